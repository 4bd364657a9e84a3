#include "ReadCursor.h"

#include <span>

#include "VdsFrameRecord.h"

void ReadCursor::Measure(std::int32_t lSize) noexcept {
    lFrameSize = lSize;
    lPos = 0;
    // pFrame stays as it was, but the buffer behind it may be gone: nothing counts as loaded.
    ulLoaded = 0;
    bLoaded = false;
    bRecordHeld = false;
    bHeadShown = false;
    ulHeaderAt = 0;
}

void ReadCursor::Load(void* pBuffer, std::uint32_t ulLoadedBytes) noexcept {
    pFrame = static_cast<std::uint8_t*>(pBuffer);
    lPos = 0;
    // A null buffer is a size query for the file layer: nothing arrived that could be walked.
    bLoaded = pFrame != nullptr;
    ulLoaded = bLoaded ? ulLoadedBytes : 0;
    CaptureCurrent();
    bHeadShown = bRecordHeld;  // the first record's header is the start of the loaded buffer
}

void ReadCursor::Step() noexcept {
    // Only called after RecordLoaded() held, so the sum stays within ulLoaded (an int32 count).
    lPos = static_cast<std::int32_t>(static_cast<std::uint32_t>(lPos) + dwHeaderSize + wExtSize + dwDataSize);
    CaptureCurrent();
    bHeadShown = false;
}

void ReadCursor::Rewind() noexcept {
    // The fields of the last record walked must not outlive the walk: as after a measurement,
    // nothing is current and nothing counts as loaded until the next load.
    Measure(lFrameSize);
}

void ReadCursor::Clear() noexcept { *this = ReadCursor{}; }

bool ReadCursor::HeadLoaded() const noexcept {
    return bRecordHeld && std::uint64_t{static_cast<std::uint32_t>(lPos)} + HeadSize() <= ulLoaded;
}

bool ReadCursor::RecordLoaded() const noexcept {
    return bRecordHeld &&
           std::uint64_t{static_cast<std::uint32_t>(lPos)} + VDS_FRAME_HEADER_SIZE + wExtSize + dwDataSize <= ulLoaded;
}

void ReadCursor::CaptureCurrent() noexcept {
    ulHeaderAt = static_cast<std::uint32_t>(lPos);
    VDS_FRAME_RECORD record;
    bRecordHeld = bLoaded && lPos >= 0 && static_cast<std::uint32_t>(lPos) <= ulLoaded &&
                  DecodeFrameRecord(std::span<const std::uint8_t>(pFrame + lPos, ulLoaded - static_cast<std::uint32_t>(lPos)),
                                    record);
    // A record not held leaves its fields at zero.
    dwHeaderSize = record.dwHeaderSize;
    dwDataSize = record.dwDataSize;
    wExtSize = record.wExtSize;
}
