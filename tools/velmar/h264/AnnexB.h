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

// The NAL units of the buffer, each without its start code and without the zero bytes that
// follow it (trailing_zero_8bits, or the leading zero of the next 4-byte start code).
std::vector<std::span<const std::uint8_t>> SplitNalUnits(std::span<const std::uint8_t> bytes);

// The sequence and picture parameter sets of the buffer (types 7 and 8), each after a 4-byte
// start code, in order.
std::vector<std::uint8_t> ParameterSetsOf(std::span<const std::uint8_t> bytes);

// Appends the NAL units of the buffer to out as an MP4 or Matroska sample stores them: each
// with its length in 4 bytes, big-endian, before it.
void AppendLengthPrefixed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);

// The AVC decoder configuration record ("avcC") of the parameter sets: version 1, profile,
// compatibility and level from the first SPS, 4-byte NAL lengths, then every SPS and PPS
// with its 16-bit length. Empty when there is no SPS of at least 4 bytes or no PPS.
std::vector<std::uint8_t> AvcDecoderConfiguration(const std::vector<std::vector<std::uint8_t>>& sps,
                                                  const std::vector<std::vector<std::uint8_t>>& pps);

// True for the NAL unit types that carry slices of a coded picture: 1 (non-IDR), 2 (data
// partition A), 5 (IDR) and 19 (auxiliary picture); 7.4.1.
constexpr bool IsSliceNalUnit(std::uint8_t byType) noexcept {
    return byType == 1 || byType == 2 || byType == 5 || byType == 19;
}

// True when the Annex B bytes hold a NAL unit with a slice of a coded picture.
bool HasSliceNalUnit(std::span<const std::uint8_t> bytes);

// True unless the first slice of the Annex B bytes says no other picture refers to its
// picture (nal_ref_idc 0).
bool IsReferencePicture(std::span<const std::uint8_t> bytes);

}  // namespace tool

#endif  // VELMAR_TOOL_ANNEXB_H
