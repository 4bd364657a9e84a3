// ScalingList.h - scaling_list() of ITU-T H.264 7.3.2.1.1.1, shared by SPS and PPS.
#ifndef NALORA_H264_SCALINGLIST_H
#define NALORA_H264_SCALINGLIST_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "h264/CBitReader.h"

// Up to six 4x4 and six 8x8 lists (8x8 lists 2 to 5 only for chroma_format_idc 3).
struct H264_SCALING_MATRIX {
    std::array<bool, 12> abListPresent{};
    std::array<bool, 12> abUseDefault{};
    std::array<std::array<std::uint8_t, 16>, 6> aby4x4{};
    std::array<std::array<std::uint8_t, 64>, 6> aby8x8{};
};

// Reads the present flags and lists for ulListCount lists (at most 12) into matrix.
// Returns false when the reader ran out.
[[nodiscard]] bool ReadScalingMatrix(CBitReader& br, std::size_t ulListCount, H264_SCALING_MATRIX& matrix) noexcept;

#endif  // NALORA_H264_SCALINGLIST_H
