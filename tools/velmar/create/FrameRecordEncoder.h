// FrameRecordEncoder.h - builds the bytes of one frame record for a new recording.
//
// A record is the 64-byte header (dwHeaderSize 64, dwTimeSec, wTimeMs, dwDataSize,
// wExtSize; every other byte 0), the extension area, which starts at the header's last byte,
// and the payload. Texts go into one text block (type 1) in the extension area, one text item
// each, in order.
#ifndef VELMAR_TOOL_FRAMERECORDENCODER_H
#define VELMAR_TOOL_FRAMERECORDENCODER_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tool {

// The most text bytes (all texts with their zero bytes) one record's text block can carry.
// wExtSize stays at 65534 or below: readers take the area's length as wExtSize + 1 modulo
// 65536, so 65535 would hide the texts.
std::size_t MaxRecordTextBytes(std::size_t ulItems) noexcept;

// Appends the record to out. False, with nothing appended, when the texts do not fit one
// text block (more than 255 items or too many bytes) or a text holds a zero byte.
[[nodiscard]] bool EncodeFrameRecord(std::int32_t lTimeSec, std::uint16_t wTimeMs, const std::vector<std::string>& texts,
                                     std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);

}  // namespace tool

#endif  // VELMAR_TOOL_FRAMERECORDENCODER_H
