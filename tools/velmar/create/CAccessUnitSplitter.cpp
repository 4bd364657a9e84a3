// CAccessUnitSplitter.cpp - cuts an H.264 Annex B byte stream into access units.
#include "CAccessUnitSplitter.h"

#include <utility>

#include "h264/AnnexB.h"

namespace tool {

namespace {

// NAL unit types that open a new access unit when they follow a picture, 7.4.1.2.3.
bool StartsAccessUnit(std::uint8_t byType) noexcept {
    return byType == 6 || byType == 7 || byType == 8 || byType == 9 || (byType >= 14 && byType <= 18);
}

// The VCL NAL units of a primary coded picture that carry first_mb_in_slice: coded slices
// (1, 5) and data partition A (2). Auxiliary slices (19) follow the primary picture.
bool IsPrimaryVcl(std::uint8_t byType) noexcept { return byType == 1 || byType == 2 || byType == 5; }

// Pending bytes are compacted once this much lies before the current access unit.
constexpr std::size_t kCompactThreshold = 1u << 20;

}  // namespace

CAccessUnitSplitter::CAccessUnitSplitter(AccessUnitSink sink) : m_sink(std::move(sink)) {}

void CAccessUnitSplitter::Push(std::span<const std::uint8_t> bytes) {
    if (m_ulAuStart >= kCompactThreshold && m_ulAuStart * 2 >= m_bytes.size()) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_ulAuStart));
        m_ulScanPos -= m_ulAuStart;
        m_ulLastNal = m_ulLastNal >= m_ulAuStart ? m_ulLastNal - m_ulAuStart : 0;
        m_ulAuStart = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    Scan(false);
}

void CAccessUnitSplitter::Finish() {
    Scan(true);
    if (m_ulAuStart < m_bytes.size()) Emit(m_bytes.size());
    m_bytes.clear();
    m_ulAuStart = m_ulScanPos = m_ulLastNal = 0;
    m_bAuHasPicture = false;
}

void CAccessUnitSplitter::Scan(bool bFinal) {
    const std::span<const std::uint8_t> bytes(m_bytes);
    for (;;) {
        const std::size_t ulStart = FindStartCode(bytes, m_ulScanPos);
        if (ulStart == kNoStartCode) {
            // A start code may straddle this push and the next: look again at the last two bytes.
            if (bytes.size() >= 2 && m_ulScanPos < bytes.size() - 2) m_ulScanPos = bytes.size() - 2;
            return;
        }
        const std::size_t ulHeader = ulStart + 3;
        // Deciding needs the header byte and, for a slice, the byte holding first_mb_in_slice.
        if (!bFinal && ulHeader + 1 >= bytes.size()) {
            m_ulScanPos = ulStart;
            return;
        }
        if (ulHeader >= bytes.size()) return;  // a start code that ends the stream has no unit
        ++m_ullNalUnits;
        const std::uint8_t byType = bytes[ulHeader] & 0x1F;
        bool bNewUnit = false;
        if (StartsAccessUnit(byType)) {
            bNewUnit = m_bAuHasPicture;
        } else if (IsPrimaryVcl(byType)) {
            // first_mb_in_slice ue(v), 7.3.3, is the first element after the header byte; it
            // is 0 exactly when its first bit is 1. No emulation prevention byte can come
            // before that bit.
            const bool bFirstMb = ulHeader + 1 < bytes.size() && (bytes[ulHeader + 1] & 0x80) != 0;
            bNewUnit = m_bAuHasPicture && bFirstMb;
        }
        if (bNewUnit) {
            // Zero bytes before the prefix (zero_byte, trailing_zero_8bits) go with the new unit.
            std::size_t ulCut = ulStart;
            while (ulCut > m_ulAuStart && ulCut > m_ulLastNal + 1 && bytes[ulCut - 1] == 0) --ulCut;
            Emit(ulCut);
            m_bAuHasPicture = false;
        }
        if (IsPrimaryVcl(byType)) m_bAuHasPicture = true;
        m_ulLastNal = ulHeader;
        m_ulScanPos = ulHeader;
    }
}

void CAccessUnitSplitter::Emit(std::size_t ulEnd) {
    ++m_ullAccessUnits;
    m_sink(std::span<const std::uint8_t>(m_bytes).subspan(m_ulAuStart, ulEnd - m_ulAuStart));
    m_ulAuStart = ulEnd;
}

}  // namespace tool
