// VdsFrameRecord.h - one frame record: its time stamp, the decoder over the bytes that were
// loaded, and the encoder that writes new records.
//
// A record is the 64-byte header (VDS_FRAME_HEADER), the extension area, which starts at the
// header's last byte (63) and holds (wExtSize + 1) mod 65536 bytes (none when wExtSize is 0),
// and dwDataSize payload bytes from byte 64 + wExtSize on. The decoder reads only the bytes it
// is given and hands out views into them: a record cut short yields what lies inside. Pure
// functions, no state; the decoder allocates nothing and throws nothing.
#ifndef VELMAR_VDSFRAMERECORD_H
#define VELMAR_VDSFRAMERECORD_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "VdsFormat.h"

// A record's time: the header's whole seconds (signed) and milliseconds. Readers take the
// milliseconds as stored, 1000 or more included; writers keep them below 1000.
struct VDS_STAMP {
    std::int32_t lSec = 0;
    std::uint16_t wMs = 0;

    // The stamp as one count of milliseconds.
    std::int64_t Ms() const noexcept { return std::int64_t{lSec} * 1000 + wMs; }
    // The stamp in seconds, summed from its two fields.
    double Seconds() const noexcept { return static_cast<double>(lSec) + wMs * 0.001; }
    // The fields for llMs milliseconds (a quotient and remainder truncated toward zero);
    // llMs must lie between 0 and 2^31 seconds for Ms() to give it back.
    static VDS_STAMP FromMs(std::int64_t llMs) noexcept {
        return {static_cast<std::int32_t>(llMs / 1000), static_cast<std::uint16_t>(llMs % 1000)};
    }
    friend bool operator==(const VDS_STAMP&, const VDS_STAMP&) = default;
};

// A record decoded from the bytes that hold it.
struct VDS_FRAME_RECORD {
    std::uint32_t dwHeaderSize = 0;  // 64 in every readable record
    VDS_STAMP stamp;
    std::uint32_t dwDataSize = 0;
    std::uint16_t wExtSize = 0;
    std::span<const std::uint8_t> textArea;  // the extension area, as much of it as was given
    std::span<const std::uint8_t> payload;   // the payload, as much of it as was given
    bool bWhole = false;                     // header, extension and payload all lie in the bytes

    // 64 + wExtSize: the bytes of the header and the extension.
    std::uint32_t HeadSize() const noexcept { return VDS_FRAME_HEADER_SIZE + wExtSize; }
    // 64 + wExtSize + dwDataSize: where the next record of a frame starts.
    std::uint64_t Size() const noexcept { return std::uint64_t{HeadSize()} + dwDataSize; }
    // What the reading calls deliver: a whole record with a 64-byte header.
    bool Readable() const noexcept { return bWhole && dwHeaderSize == VDS_FRAME_HEADER_SIZE; }
};

// Decodes the record at the start of bytes. False, with record reset, when the bytes hold
// less than the 64-byte header.
[[nodiscard]] bool DecodeFrameRecord(std::span<const std::uint8_t> bytes, VDS_FRAME_RECORD& record) noexcept;

// The most text bytes (all texts with their zero bytes) one record's text block can carry.
// wExtSize stays at 65534 or below: the area's length is wExtSize + 1 modulo 65536, so 65535
// would hide the texts.
std::size_t MaxRecordTextBytes(std::size_t ulItems) noexcept;

// Appends a record to out: the header (dwHeaderSize 64, the stamp, dwDataSize, wExtSize; every
// other byte 0), then, when there are texts, one text block (type 1) with one item per text in
// order, then the payload. False, with nothing appended, when the texts do not fit one text
// block (more than 255 items or too many bytes), a text holds a zero byte, or the payload
// exceeds 4 GiB.
[[nodiscard]] bool EncodeFrameRecord(const VDS_STAMP& stamp, std::span<const std::string> texts,
                                     std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);

#endif  // VELMAR_VDSFRAMERECORD_H
