// SliceHeaderReader.h - the first elements of slice_header() (ITU-T H.264 7.3.3).
#ifndef NALORA_H264_SLICEHEADERREADER_H
#define NALORA_H264_SLICEHEADERREADER_H

#include <cstddef>
#include <cstdint>
#include <span>

// Raw bytes of a slice unit that hold its first three header elements wherever emulation
// prevention bytes fall: the header byte plus three ue(v) within the limits below take at most
// 95 bits, 12 RBSP bytes, which at most 18 raw bytes carry. The window is generously larger.
inline constexpr std::size_t kSliceHeadWindow = 32;

struct H264_SLICE_START {
    std::uint32_t ulFirstMbInSlice = 0;
    std::uint32_t ulSliceType = 0;
    std::uint32_t ulPicParameterSetId = 0;

    // slice_type 2 or 7 (Table 7-6).
    bool IsIntra() const noexcept { return ulSliceType % 5 == 2; }
};

// Reads the NAL header byte, first_mb_in_slice, slice_type and pic_parameter_set_id from an
// RBSP copy that starts at the header byte. False when a read runs out, first_mb_in_slice is
// 2^31 or more, slice_type is above 9 or names an SP or SI slice, or pic_parameter_set_id is
// above 255; start is then only partly written.
[[nodiscard]] bool ReadSliceStart(std::span<const std::uint8_t> rbsp, H264_SLICE_START& start) noexcept;

// The same from the first raw bytes of a slice unit (at most kSliceHeadWindow of them, from its
// header byte): makes the RBSP copy on the stack and reads it. For a head of at least
// kSliceHeadWindow bytes the answers equal those from a copy of the whole unit.
[[nodiscard]] bool ReadSliceStartFromHead(std::span<const std::uint8_t> head, H264_SLICE_START& start) noexcept;

#endif  // NALORA_H264_SLICEHEADERREADER_H
