// AnnexB.h - start codes and NAL unit types of an H.264 byte stream (ITU-T H.264 Annex B).
#ifndef VELMAR_TOOL_ANNEXB_H
#define VELMAR_TOOL_ANNEXB_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tool {

inline constexpr std::size_t kNoStartCode = static_cast<std::size_t>(-1);

// Position of the first byte of the next start code prefix 00 00 01 that begins at or after
// ulFrom, or kNoStartCode.
std::size_t FindStartCode(std::span<const std::uint8_t> bytes, std::size_t ulFrom) noexcept;

// nal_unit_type of every NAL unit in the buffer, in order (a start code that is the last
// bytes of the buffer has no header byte and is not counted).
std::vector<std::uint8_t> ListNalUnitTypes(std::span<const std::uint8_t> bytes);

// True for the NAL unit types that carry slices of a coded picture: 1 (non-IDR), 2 (data
// partition A), 5 (IDR) and 19 (auxiliary picture); 7.4.1.
constexpr bool IsSliceNalUnit(std::uint8_t byType) noexcept {
    return byType == 1 || byType == 2 || byType == 5 || byType == 19;
}

}  // namespace tool

#endif  // VELMAR_TOOL_ANNEXB_H
