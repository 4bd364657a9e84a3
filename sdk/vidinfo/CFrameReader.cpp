// CFrameReader.cpp - the frames the analysis walks, read whole in runs or sparse, on one thread.
#include "CFrameReader.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "PayloadWalk.h"
#include "VdsFormat.h"
#include "VdsFrameRecord.h"

namespace vidinfo {

namespace {

constexpr std::uint64_t kHeaderBytes = VDS_FRAME_HEADER_SIZE;

std::atomic<FrameReading> g_reading{FrameReading::ByMeasure};

}  // namespace

void SetFrameReadingForTesting(FrameReading reading) noexcept { g_reading.store(reading, std::memory_order_relaxed); }

std::uint8_t* CFrameReader::CBuffer::Reserve(std::size_t ulSize) {
    if (ulSize > m_ulCapacity || !m_pData) {
        // A buffer that grows again takes a step of some size at least.
        const std::size_t ulCapacity = std::max({ulSize, m_ulCapacity * 2, m_pData ? kGrownBufferBytes : 1});
        m_pData.reset();  // the old block goes first: no moment holds both
        m_ulCapacity = 0;
        m_pData = NewScanArray<std::uint8_t>(ulCapacity);
        m_ulCapacity = ulCapacity;
    }
    return m_pData.get();
}

CFrameReader::CFrameReader(std::shared_ptr<CVDSFile> pFile, std::int32_t lFrameCount) noexcept
    : m_pFile(std::move(pFile)), m_lFrameCount(lFrameCount) {}

bool CFrameReader::ReadWhole(std::uint32_t ulSize) const noexcept {
    switch (g_reading.load(std::memory_order_relaxed)) {
    case FrameReading::Whole:
        return true;
    case FrameReading::Sparse:
        return false;
    default:
        return ulSize <= kWholeFrameBytes || m_bUncached;
    }
}

bool CFrameReader::Next(FrameView& view) {
    view = FrameView{};
    if (m_nNextFrame >= m_lFrameCount) return false;
    const std::int32_t nFrame = m_nNextFrame;
    const auto InRun = [&] { return nFrame >= m_nRunFirst && static_cast<std::size_t>(nFrame - m_nRunFirst) < m_run.size(); };
    if (!InRun()) {
        const CVDSFile::FrameBytes bytes = FrameAt(nFrame);
        Extent extent;
        extent.dwOffset = bytes.dwOffset;
        extent.ulSize = std::min<std::uint32_t>(bytes.ulAvailable, INT32_MAX);
        if (extent.ulSize != 0) Advise(extent);
        if (extent.ulSize == 0 || ReadWhole(extent.ulSize)) {
            ReadRun();
        } else {
            ++m_nNextFrame;
            view.ulSize = extent.ulSize;
            if (ReadSparse(extent)) {
                view.ulLoaded = extent.ulSize;
                view.pulPayloadLengths = m_payloadLengths.data();
                view.ulPayloadLengths = m_payloadLengths.size();
            } else {
                // Read whole instead, with the outcome of that read.
                std::uint32_t ulRead = 0;
                if (m_pFile->ReadSpan(extent.dwOffset, m_frame.Data(), extent.ulSize, &ulRead) != VDS_OK) ulRead = 0;
                view.ulLoaded = std::min(ulRead, extent.ulSize);
            }
            view.pbyFrame = view.ulLoaded > 0 ? m_frame.Data() : nullptr;
            return true;
        }
    }
    const Extent& extent = m_run[static_cast<std::size_t>(nFrame - m_nRunFirst)];
    ++m_nNextFrame;
    view.ulSize = extent.ulSize;
    view.ulLoaded = extent.ulDelivered;
    view.pbyFrame = view.ulLoaded > 0 ? m_runBuffer.Data() + extent.ulAt : nullptr;
    return true;
}

void CFrameReader::ReadRun() {
    m_run.clear();
    m_run.reserve(std::min<std::size_t>(kExtentBatch, static_cast<std::size_t>(m_lFrameCount - m_nNextFrame)));
    m_nRunFirst = m_nNextFrame;
    std::uint32_t ulBytes = 0;
    std::uint64_t ullEnd = 0;  // where the run's bytes end in the file
    // Frames without bytes join any run; a frame read sparse ends it (unless it is the first).
    for (std::int32_t nFrame = m_nNextFrame; nFrame < m_lFrameCount && m_run.size() < kExtentBatch; ++nFrame) {
        const CVDSFile::FrameBytes bytes = FrameAt(nFrame);
        Extent extent;
        extent.dwOffset = bytes.dwOffset;
        extent.ulSize = std::min<std::uint32_t>(bytes.ulAvailable, INT32_MAX);
        if (extent.ulSize != 0) {
            if (ulBytes != 0 && (extent.dwOffset != ullEnd || extent.ulSize > kRunBytes - std::min(kRunBytes, ulBytes)))
                break;
            if (!ReadWhole(extent.ulSize) && !m_run.empty()) break;
            ullEnd = std::uint64_t{extent.dwOffset} + extent.ulSize;
        }
        extent.ulAt = ulBytes;
        ulBytes += extent.ulSize;  // stays below 2 GiB + kRunBytes: only a first frame may be large
        m_run.push_back(extent);
    }
    if (ulBytes == 0) return;
    std::uint8_t* pbyRun = m_runBuffer.Reserve(ulBytes);
    const auto first = std::find_if(m_run.begin(), m_run.end(), [](const Extent& e) { return e.ulSize != 0; });
    Extent whole = *first;
    whole.ulSize = ulBytes;
    Advise(whole);
    std::uint32_t ulRead = 0;
    if (m_pFile->ReadSpan(first->dwOffset, pbyRun, ulBytes, &ulRead) == VDS_OK) {
        // A short read (the file shrank) leaves the later frames of the run with less or nothing.
        for (Extent& extent : m_run)
            extent.ulDelivered = ulRead > extent.ulAt ? std::min(extent.ulSize, ulRead - extent.ulAt) : 0;
        return;
    }
    // Each frame on its own, so that a failed read costs only the frames it costs the reading calls.
    for (Extent& extent : m_run) {
        if (extent.ulSize == 0) continue;
        if (m_pFile->ReadSpan(extent.dwOffset, pbyRun + extent.ulAt, extent.ulSize, &ulRead) != VDS_OK) ulRead = 0;
        extent.ulDelivered = std::min(ulRead, extent.ulSize);
    }
}

// The walk of VidInfoScan.cpp over one frame, reading as it goes: the same records, the same
// bytes of each (header copy, text area, payload head) and the same reasons to stop.
bool CFrameReader::ReadSparse(const Extent& extent) {
    const std::uint8_t* pbyFrame = m_frame.Reserve(extent.ulSize);
    m_ullPieceBegin = 0;
    m_ullPieceEnd = 0;
    m_payloadLengths.clear();
    const std::uint64_t ullLoaded = extent.ulSize;
    std::uint64_t ullPos = 0;
    for (;;) {
        const std::uint64_t ullRemaining = ullLoaded - ullPos;
        // A record cut off inside its header is copied as far as it goes, and ends the frame.
        if (ullRemaining < kHeaderBytes) return Fetch(extent, ullPos, ullRemaining);
        if (!Fetch(extent, ullPos, kHeaderBytes)) return false;
        // Only the header's 64 bytes are fetched so far: its fields are all that is decoded.
        VDS_FRAME_RECORD record;
        (void)DecodeFrameRecord({pbyFrame + ullPos, kHeaderBytes}, record);
        const std::uint32_t ulHeaderSize = record.dwHeaderSize;
        const std::uint32_t ulDataSize = record.dwDataSize;
        const std::uint16_t wExtSize = record.wExtSize;
        // The header copy (dwHeaderSize + wExtSize bytes, as far as they go) and the text area.
        const std::uint64_t ullOwn = std::max(std::uint64_t{ulHeaderSize}, kHeaderBytes) + wExtSize;
        if (!Fetch(extent, ullPos, std::min(ullOwn, ullRemaining))) return false;
        if (ulHeaderSize != kHeaderBytes || kHeaderBytes + wExtSize + ulDataSize > ullRemaining) return true;

        const std::uint64_t ullPayload = ullPos + kHeaderBytes + wExtSize;
        const auto Known = [&]() -> std::uint32_t {
            if (ullPayload < m_ullPieceBegin || ullPayload >= m_ullPieceEnd) return 0;
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(m_ullPieceEnd - ullPayload, ulDataSize));
        };
        std::uint32_t ulKnown = Known();
        std::uint32_t ulLength = 0;
        while ((ulLength = PayloadWalkLength(pbyFrame + ullPayload, ulKnown, ulDataSize)) > ulKnown) {
            const std::uint64_t ullWanted = std::max<std::uint64_t>(ulLength, std::min<std::uint64_t>(ulDataSize, 2ull * ulKnown));
            if (!Fetch(extent, ullPayload, ullWanted)) return false;
            ulKnown = Known();
        }
        m_payloadLengths.push_back(ulLength);

        // The next record, walked only when its header and extension lie inside the frame.
        const std::uint64_t ullNext = ullPayload + ulDataSize;
        if (ullNext >= ullLoaded || ullLoaded - ullNext < kHeaderBytes) return true;
        if (!Fetch(extent, ullNext, kHeaderBytes)) return false;
        VDS_FRAME_RECORD next;
        (void)DecodeFrameRecord({pbyFrame + ullNext, kHeaderBytes}, next);
        if (ullLoaded - ullNext < next.HeadSize()) return true;
        ullPos = ullNext;
    }
}

bool CFrameReader::Fetch(const Extent& extent, std::uint64_t ullPos, std::uint64_t ullLength) {
    if (ullLength == 0 || (ullPos >= m_ullPieceBegin && ullPos + ullLength <= m_ullPieceEnd)) return true;
    // A span that starts inside the piece read last extends it; any other starts a new piece.
    const bool bExtends = ullPos >= m_ullPieceBegin && ullPos <= m_ullPieceEnd && m_ullPieceEnd > m_ullPieceBegin;
    const std::uint64_t ullFrom = bExtends ? m_ullPieceEnd : ullPos;
    const std::uint64_t ullTo = std::min<std::uint64_t>(std::max(ullPos + ullLength, ullFrom + kSparseReadBytes), extent.ulSize);
    const auto ulCount = static_cast<std::uint32_t>(ullTo - ullFrom);
    std::uint32_t ulRead = 0;
    if (m_pFile->ReadSpan(extent.dwOffset + ullFrom, m_frame.Data() + ullFrom, ulCount, &ulRead) != VDS_OK ||
        ulRead != ulCount)
        return false;
    if (!bExtends) m_ullPieceBegin = ullFrom;
    m_ullPieceEnd = ullTo;
    return true;
}

void CFrameReader::Advise(const Extent& extent) {
    const std::uint64_t ullAt = extent.dwOffset;
    const std::uint64_t ullWanted = ullAt + extent.ulSize + kAdviceAheadBytes;
    if (m_ullAdvisedEnd >= ullWanted || m_bUncached) return;
    std::uint64_t ullFrom = std::max(m_ullAdvisedEnd, ullAt);
    // A file found not cached is read whole to its end: reading in order keeps the kernel's
    // read-ahead ahead of the walk, which would find those pages cached and turn to sparse
    // reads that stall it.
    for (; ullFrom < ullWanted && !m_bUncached; ullFrom += kAdviceBytes)
        m_bUncached = m_pFile->AdviseReadAhead(ullFrom, kAdviceBytes);
    m_ullAdvisedEnd = ullFrom;
}

CVDSFile::FrameBytes CFrameReader::FrameAt(std::int32_t nFrame) {
    const bool bFetched = nFrame >= m_nExtentsFirst && static_cast<std::uint32_t>(nFrame - m_nExtentsFirst) < m_ulExtents;
    if (!bFetched) {
        const auto ulFrames = static_cast<std::uint32_t>(m_lFrameCount);
        if (!m_pExtents) m_pExtents = NewScanArray<CVDSFile::FrameBytes>(std::min(kExtentBatch, ulFrames));
        m_nExtentsFirst = nFrame;
        const std::uint32_t ulBatch = std::min(kExtentBatch, ulFrames - static_cast<std::uint32_t>(nFrame));
        m_ulExtents = m_pFile ? m_pFile->GetFrameExtents(0, static_cast<std::uint32_t>(nFrame), ulBatch, m_pExtents.get()) : 0;
        if (m_ulExtents == 0) return {};  // no such frame, or the file is closed
    }
    return m_pExtents[nFrame - m_nExtentsFirst];
}

}  // namespace vidinfo
