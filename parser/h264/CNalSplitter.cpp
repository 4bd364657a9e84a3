#include "h264/CNalSplitter.h"

#include <cstring>

namespace {
constexpr std::uint8_t kNalTypeMask = 0x1F;
constexpr std::size_t kMaxStartZeros = 3;   // zeros counted into a start code
}  // namespace

void CNalSplitter::Reset(std::span<const std::uint8_t> buffer) noexcept {
    m_buffer = buffer;
    m_ulCursor = 0;
}

std::size_t CNalSplitter::FindStartCode(std::size_t ulFrom, std::size_t ulLimit) const noexcept {
    if (ulLimit > m_buffer.size() || ulFrom >= ulLimit || ulLimit - ulFrom < 3) return kNone;
    std::size_t ulPos = ulFrom + 2;
    while (ulPos < ulLimit) {
        const void* pHit = std::memchr(m_buffer.data() + ulPos, 0x01, ulLimit - ulPos);
        if (pHit == nullptr) return kNone;
        ulPos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(pHit) - m_buffer.data());
        // ulPos >= ulFrom + 2, so both zeros lie at or after ulFrom.
        if (m_buffer[ulPos - 1] == 0 && m_buffer[ulPos - 2] == 0) return ulPos;
        ++ulPos;
    }
    return kNone;
}

bool CNalSplitter::FindNext(std::size_t& ulHeader, std::uint8_t& byType) noexcept {
    const std::size_t ulOne = FindStartCode(m_ulCursor, m_buffer.size());
    if (ulOne == kNone || ulOne + 1 >= m_buffer.size()) return false;
    const std::uint8_t byNalType = m_buffer[ulOne + 1] & kNalTypeMask;
    if (byNalType == 0) return false;   // a type-0 header does not open a unit
    ulHeader = ulOne + 1;
    byType = byNalType;
    m_ulCursor = ulHeader;
    return true;
}

std::size_t CNalSplitter::UnitEnd(std::size_t ulHeader, std::size_t ulMaxLength) const noexcept {
    const std::size_t ulSize = m_buffer.size();
    if (ulHeader >= ulSize) return ulSize;
    if (ulMaxLength > ulSize - ulHeader) ulMaxLength = ulSize - ulHeader;
    const std::size_t ulWindowEnd = ulHeader + ulMaxLength;
    // A start code ends the unit at most three zeros before its 0x01, so one whose 0x01 lies
    // three or more bytes past the window cannot end the unit inside it.
    const bool bScanToEnd = ulSize - ulWindowEnd <= kMaxStartZeros;
    const std::size_t ulScanLimit = bScanToEnd ? ulSize : ulWindowEnd + kMaxStartZeros;

    std::size_t ulEnd = ulWindowEnd;
    const std::size_t ulOne = FindStartCode(ulHeader + 1, ulScanLimit);
    if (ulOne != kNone) {
        if (ulOne + 1 < ulSize && (m_buffer[ulOne + 1] & kNalTypeMask) == 0) {
            ulEnd = ulOne + 1;   // the start code before a type-0 header belongs to this unit
        } else {
            // Also when the 0x01 is the buffer's last byte: that start code is not part of it.
            std::size_t ulZeros = 0;
            while (ulZeros < kMaxStartZeros && ulOne - ulZeros - 1 > ulHeader && m_buffer[ulOne - ulZeros - 1] == 0)
                ++ulZeros;
            ulEnd = ulOne - ulZeros;
        }
    } else if (bScanToEnd) {
        ulEnd = ulSize;
        for (std::size_t ulZeros = 0; ulZeros < kMaxStartZeros && ulEnd - 1 > ulHeader && m_buffer[ulEnd - 1] == 0; ++ulZeros)
            --ulEnd;
    }
    return ulEnd < ulWindowEnd ? ulEnd : ulWindowEnd;
}

std::span<const std::uint8_t> CNalSplitter::Take(std::size_t ulHeader) noexcept {
    if (ulHeader >= m_buffer.size()) return {};
    const std::size_t ulEnd = UnitEnd(ulHeader, m_buffer.size() - ulHeader);
    m_ulCursor = ulEnd;
    return m_buffer.subspan(ulHeader, ulEnd - ulHeader);
}

std::span<const std::uint8_t> CNalSplitter::Head(std::size_t ulHeader, std::size_t ulWindow) const noexcept {
    if (ulHeader >= m_buffer.size()) return {};
    return m_buffer.subspan(ulHeader, UnitEnd(ulHeader, ulWindow) - ulHeader);
}
