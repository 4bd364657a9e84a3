// ReadCursor.h - where the frame walk of one open recording stands between the reading calls.
//
// KivSDK_ReadDataInfo loads a frame into the host's buffer (pFrame) and KivSDK_ReadData steps
// through its frame records; the cursor remembers the walk from call to call. Besides the three
// fields of the walk it keeps what makes the walk safe on hostile bytes: how many bytes really
// arrived in pFrame, whether a frame was loaded since the last measurement, and the header
// fields of the current record, captured from the frame when the record becomes current, so
// that a continuation copy into the same buffer cannot change what the payload read relies on.
// A payload is delivered only for the record whose header the host was shown last (by the load
// or by a continuation), so a host that sizes its buffer from that header gets what it sized.
// The cursor is used only while its handle's cursor lock is held; it allocates nothing.
#ifndef VELMAR_READCURSOR_H
#define VELMAR_READCURSOR_H

#include <cstdint>

struct ReadCursor {
    std::uint8_t* pFrame = nullptr;  // host buffer of the last load; not owned
    std::int32_t lFrameSize = 0;     // size measured last by KivSDK_ReadDataSize
    std::int32_t lPos = 0;           // offset of the current record in the loaded frame

    std::uint32_t ulLoaded = 0;  // bytes that really arrived in pFrame at the last load
    bool bLoaded = false;        // a frame was loaded into a real buffer since the last measurement
    bool bRecordHeld = false;    // the current record's 64-byte header lies inside the loaded bytes
    bool bHeadShown = false;     // the current record's header was brought to the host
    // Fields of the current record's header, valid while bRecordHeld.
    std::uint32_t dwHeaderSize = 0;
    std::uint16_t wExtSize = 0;
    std::uint32_t dwDataSize = 0;
    // Where the current record's header and extension lie intact in pFrame: at lPos until a
    // continuation moves them to the start of the same buffer.
    std::uint32_t ulHeaderAt = 0;

    // KivSDK_ReadDataSize succeeded: a new walk over lSize bytes, nothing loaded yet.
    void Measure(std::int32_t lSize) noexcept;
    // A load succeeded: ulLoadedBytes bytes of the frame are in pBuffer (null: a size query).
    void Load(void* pBuffer, std::uint32_t ulLoadedBytes) noexcept;
    // KivSDK_ReadData delivered the current record: the next one becomes current, its header
    // not yet shown.
    void Step() noexcept;
    // No record is left: the walk of the loaded frame is over and the next call loads a frame.
    void Rewind() noexcept;
    // All fields back to zero (the handle is being closed).
    void Clear() noexcept;

    // 64 + wExtSize: the bytes of the current record's header and extension.
    std::uint32_t HeadSize() const noexcept { return 64u + wExtSize; }
    // The current record's header and extension lie inside the loaded bytes.
    bool HeadLoaded() const noexcept;
    // The current record's header, extension and payload lie inside the loaded bytes.
    bool RecordLoaded() const noexcept;

private:
    // Reads the header fields of the record at lPos if its 64 bytes were loaded.
    void CaptureCurrent() noexcept;
};

#endif  // VELMAR_READCURSOR_H
