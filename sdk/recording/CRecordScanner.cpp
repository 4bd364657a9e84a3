// CRecordScanner.cpp - finds the frame records of a recording without trusting its tables.
#include "CRecordScanner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "CByteCursor.h"
#include "VdsFrameRecord.h"

namespace {

constexpr std::uint32_t kMinPayloadBytes = 4;   // 00 00 01 and a NAL header
constexpr std::size_t kPayloadProbeBytes = 16;  // leading zero bytes, the start code and the NAL header

// True when the first bytes of a payload begin an Annex B stream: at least two zero bytes,
// a one, then a NAL header with the forbidden bit clear and a type from 1 to 21. With bCut
// the bytes are only what the file still has: running out before a contradiction is plausible.
bool StartsAnnexB(std::span<const std::uint8_t> bytes, bool bCut) noexcept {
    std::size_t ulZeros = 0;
    while (ulZeros < bytes.size() && bytes[ulZeros] == 0) ++ulZeros;
    if (ulZeros == bytes.size()) return bCut;
    if (ulZeros < 2 || bytes[ulZeros] != 1) return false;
    if (ulZeros + 1 == bytes.size()) return bCut;
    const std::uint8_t byNal = bytes[ulZeros + 1];
    const unsigned nType = byNal & 0x1Fu;
    return (byNal & 0x80u) == 0 && nType >= 1 && nType <= 21;
}

// The window of the file the scanner looks at: [m_ullStart, m_ullStart + m_ulLength).
class CScanWindow {
public:
    CScanWindow(platform::IPlatformFile& file, std::uint64_t ullEnd) noexcept : m_file(file), m_ullEnd(ullEnd) {}

    [[nodiscard]] bool Allocate(std::uint64_t ullStretch) noexcept {
        const std::uint64_t ullBytes = std::min<std::uint64_t>(ullStretch, CRecordScanner::kBlockBytes) + kScanProbeBytes;
        try {
            m_bytes.resize(static_cast<std::size_t>(ullBytes));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Makes the bytes from ullAt on available, ulNeed of them or up to the end; false when a
    // read fails. A file shorter than expected moves the end back.
    [[nodiscard]] bool Hold(std::uint64_t ullAt, std::size_t ulNeed) noexcept {
        const std::uint64_t ullWant = std::min<std::uint64_t>(ullAt + ulNeed, m_ullEnd);
        if (ullAt >= m_ullStart && ullWant <= WindowEnd()) return true;
        if (!m_bPositioned || ullAt < m_ullStart || ullAt > WindowEnd()) {
            if (!m_file.Seek(static_cast<std::int64_t>(ullAt), platform::SeekFrom::Begin)) return false;
            m_bPositioned = true;
            m_ullStart = ullAt;
            m_ulLength = 0;
        } else {
            const auto ulKeep = static_cast<std::size_t>(WindowEnd() - ullAt);
            std::memmove(m_bytes.data(), m_bytes.data() + (ullAt - m_ullStart), ulKeep);
            m_ullStart = ullAt;
            m_ulLength = ulKeep;
        }
        while (WindowEnd() < ullWant) {
            const auto ulRoom = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(m_bytes.size() - m_ulLength, m_ullEnd - WindowEnd()));
            std::uint32_t ulGot = 0;
            if (!m_file.Read(m_bytes.data() + m_ulLength, ulRoom, ulGot)) return false;
            m_ulLength += ulGot;
            if (ulGot == 0) {
                m_ullEnd = WindowEnd();
                break;
            }
        }
        return true;
    }

    // The bytes held from ullAt on (Hold first), at most kScanProbeBytes.
    std::span<const std::uint8_t> At(std::uint64_t ullAt) const noexcept {
        const auto ulFrom = static_cast<std::size_t>(ullAt - m_ullStart);
        return {m_bytes.data() + ulFrom, std::min(m_ulLength - ulFrom, kScanProbeBytes)};
    }

    // The first position from ullAt on (Hold first) where the held bytes read 64 as a
    // little-endian word, if any.
    std::optional<std::uint64_t> FindHeaderWord(std::uint64_t ullAt) const noexcept {
        static constexpr std::uint8_t kWord[4] = {VDS_FRAME_HEADER_SIZE, 0, 0, 0};
        const std::uint8_t* pbyBegin = m_bytes.data() + (ullAt - m_ullStart);
        const std::uint8_t* pbyEnd = m_bytes.data() + m_ulLength;
        const std::uint8_t* pbyHit = std::search(pbyBegin, pbyEnd, kWord, kWord + 4);
        if (pbyHit == pbyEnd) return std::nullopt;
        return m_ullStart + static_cast<std::uint64_t>(pbyHit - m_bytes.data());
    }

    std::uint64_t WindowEnd() const noexcept { return m_ullStart + m_ulLength; }
    std::uint64_t End() const noexcept { return m_ullEnd; }

private:
    platform::IPlatformFile& m_file;
    std::uint64_t m_ullEnd;
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_ullStart = 0;
    std::size_t m_ulLength = 0;
    bool m_bPositioned = false;  // the file's position is the window's end
};

}  // namespace

RecordJudgement JudgeRecordAt(std::span<const std::uint8_t> bytes, std::uint64_t ullToEnd, VDS_SCANNED_RECORD& record) noexcept {
    std::uint32_t dwHeaderSize = 0;
    if (!CByteCursor(bytes).ReadU32(dwHeaderSize) || dwHeaderSize != VDS_FRAME_HEADER_SIZE) return RecordJudgement::kNoRecord;
    record = VDS_SCANNED_RECORD{};
    VDS_FRAME_RECORD decoded;
    if (!DecodeFrameRecord(bytes, decoded)) {
        // Only a cut header: its sizes are unknown.
        record.ulHeadSize = VDS_FRAME_HEADER_SIZE;
        return ullToEnd < VDS_FRAME_HEADER_SIZE ? RecordJudgement::kRunsPastEnd : RecordJudgement::kNoRecord;
    }
    record.ulHeadSize = decoded.HeadSize();
    record.ulDataSize = decoded.dwDataSize;
    record.stamp = decoded.stamp;
    if (record.ulDataSize < kMinPayloadBytes) return RecordJudgement::kNoRecord;
    const bool bRunsPastEnd = record.Size() > ullToEnd;
    // What the file holds of the payload's first bytes.
    const std::size_t ulProbe = std::min<std::size_t>(record.ulDataSize, kPayloadProbeBytes);
    const std::size_t ulHeld = bytes.size() > record.ulHeadSize ? bytes.size() - record.ulHeadSize : 0;
    if (!bRunsPastEnd && ulHeld < ulProbe) return RecordJudgement::kNoRecord;  // bytes shorter than the stretch
    const auto payload = bytes.subspan(std::min<std::size_t>(record.ulHeadSize, bytes.size()), std::min(ulProbe, ulHeld));
    if (!StartsAnnexB(payload, /*bCut=*/ulHeld < ulProbe)) return RecordJudgement::kNoRecord;
    return bRunsPastEnd ? RecordJudgement::kRunsPastEnd : RecordJudgement::kRecord;
}

std::int32_t CRecordScanner::Scan(platform::IPlatformFile& file, std::uint64_t ullFrom, std::uint64_t ullTo,
                                  VDS_SCAN_RESULT& result) noexcept {
    result = VDS_SCAN_RESULT{};
    std::uint64_t ullLength = 0;
    if (!file.Seek(0, platform::SeekFrom::End) || !file.GetPosition(ullLength)) return VDS_E_IO;
    ullTo = std::min(ullTo, ullLength);
    ullFrom = std::min(ullFrom, ullTo);
    result.ullBegin = ullFrom;
    result.ullEnd = ullTo;
    CScanWindow window(file, ullTo);
    if (!window.Allocate(ullTo - ullFrom)) return VDS_E_NOMEMORY;

    std::int32_t nResult = VDS_OK;
    try {
        std::uint64_t ullAt = ullFrom;
        while (ullAt < window.End()) {
            if (!window.Hold(ullAt, kScanProbeBytes)) {
                nResult = VDS_E_IO;
                break;
            }
            if (ullAt >= window.End()) break;
            VDS_SCANNED_RECORD record;
            const RecordJudgement judgement = JudgeRecordAt(window.At(ullAt), window.End() - ullAt, record);
            record.ullOffset = ullAt;
            if (judgement == RecordJudgement::kRecord) {
                if (!result.runs.empty() && result.runs.back().ullEnd == ullAt) {
                    ++result.runs.back().ulCount;
                    result.runs.back().ullEnd = record.End();
                } else {
                    result.runs.push_back({ullAt, record.End(), result.records.size(), 1});
                }
                result.records.push_back(record);
                result.partial.reset();
                ullAt = record.End();
                continue;
            }
            // The first cut record after the last whole one is the likeliest to be real.
            if (judgement == RecordJudgement::kRunsPastEnd && !result.partial) result.partial = record;
            // Search on for the next position whose first word reads 64.
            ++ullAt;
            while (ullAt + 4 <= window.End()) {
                if (!window.Hold(ullAt, kScanProbeBytes)) {
                    nResult = VDS_E_IO;
                    break;
                }
                if (const auto ullHit = window.FindHeaderWord(ullAt)) {
                    ullAt = *ullHit;
                    break;
                }
                // A word may begin in the last three bytes held.
                ullAt = std::max(ullAt + 1, window.WindowEnd() - 3);
            }
            if (nResult != VDS_OK) break;
            if (ullAt + 4 > window.End()) ullAt = window.End();
        }
    } catch (const std::bad_alloc&) {
        nResult = VDS_E_NOMEMORY;
    }
    result.ullEnd = std::min(result.ullEnd, window.End());
    std::uint64_t ullKnown = 0;
    for (const VDS_SCAN_RUN& run : result.runs) ullKnown += run.ullEnd - run.ullBegin;
    if (result.partial) ullKnown += result.ullEnd - result.partial->ullOffset;
    result.ullUnrecognisedBytes = (result.ullEnd - result.ullBegin) - ullKnown;
    return nResult;
}

std::int32_t CRecordScanner::ScanFile(const char* pszPath, std::uint64_t ullFrom, VDS_SCAN_RESULT& result) noexcept {
    result = VDS_SCAN_RESULT{};
    std::unique_ptr<platform::IPlatformFile> pFile = platform::CreatePlatformFile();
    if (!pFile) return VDS_E_NOMEMORY;
    if (pszPath == nullptr || !pFile->Open(pszPath, platform::OpenMode::ReadShared)) return VDS_E_NOTOPEN;
    const std::int32_t nResult = Scan(*pFile, ullFrom, UINT64_MAX, result);
    (void)pFile->Close();
    return nResult;
}
