// SpsReader.h - seq_parameter_set_data() of ITU-T H.264 7.3.2.1.1 with its checks.
#ifndef NALORA_H264_SPSREADER_H
#define NALORA_H264_SPSREADER_H

#include <array>
#include <cstdint>

#include "h264/CBitReader.h"
#include "h264/ScalingList.h"
#include "h264/VuiReader.h"

struct H264_SPS {
    static constexpr std::uint32_t kMaxId = 31;
    static constexpr std::uint32_t kMaxRefFramesInPocCycle = 255;

    std::uint32_t ulProfileIdc = 0;
    std::uint32_t ulConstraintFlags = 0;   // constraint_set0..5_flag, set0 in bit 5
    std::uint32_t ulReservedZero2Bits = 0;
    std::uint32_t ulLevelIdc = 0;
    std::uint32_t ulSeqParameterSetId = 0;
    std::uint32_t ulChromaFormatIdc = 1;   // 1 unless coded (high profiles)
    bool bSeparateColourPlaneFlag = false;
    std::uint32_t ulBitDepthLumaMinus8 = 0;
    std::uint32_t ulBitDepthChromaMinus8 = 0;
    bool bQpprimeYZeroTransformBypassFlag = false;
    bool bSeqScalingMatrixPresentFlag = false;   // false: flat scaling
    H264_SCALING_MATRIX scaling;
    std::uint32_t ulLog2MaxFrameNumMinus4 = 0;
    std::uint32_t ulPicOrderCntType = 0;
    std::uint32_t ulLog2MaxPicOrderCntLsbMinus4 = 0;
    bool bDeltaPicOrderAlwaysZeroFlag = false;
    std::int32_t nOffsetForNonRefPic = 0;
    std::int32_t nOffsetForTopToBottomField = 0;
    std::uint32_t ulNumRefFramesInPicOrderCntCycle = 0;
    std::array<std::int32_t, kMaxRefFramesInPocCycle> anOffsetForRefFrame{};
    std::uint32_t ulMaxNumRefFrames = 0;
    bool bGapsInFrameNumValueAllowedFlag = false;
    std::uint32_t ulPicWidthInMbsMinus1 = 0;
    std::uint32_t ulPicHeightInMapUnitsMinus1 = 0;
    bool bFrameMbsOnlyFlag = false;
    bool bMbAdaptiveFrameFieldFlag = false;
    bool bDirect8x8InferenceFlag = false;
    bool bFrameCroppingFlag = false;
    std::uint32_t ulFrameCropLeftOffset = 0;
    std::uint32_t ulFrameCropRightOffset = 0;
    std::uint32_t ulFrameCropTopOffset = 0;
    std::uint32_t ulFrameCropBottomOffset = 0;
    bool bVuiParametersPresentFlag = false;
    H264_VUI vui;

    std::uint32_t Id() const noexcept { return ulSeqParameterSetId; }
    // Derived sizes (7.4.2.1.1); the coded values have no range limit, so 64 bits.
    std::uint64_t PicWidthInMbs() const noexcept { return std::uint64_t{ulPicWidthInMbsMinus1} + 1; }
    std::uint64_t PicHeightInMapUnits() const noexcept { return std::uint64_t{ulPicHeightInMapUnitsMinus1} + 1; }
    std::uint64_t FrameHeightInMbs() const noexcept { return (bFrameMbsOnlyFlag ? 1u : 2u) * PicHeightInMapUnits(); }
    std::uint64_t PicSizeInMapUnits() const noexcept { return PicWidthInMbs() * PicHeightInMapUnits(); }
};

// Reads seq_parameter_set_data() from the first bit after the NAL header byte. Returns false
// when a value breaks the accepted ranges (level_idc, ids, bit depths, a picture size beyond a
// positive int32, crop window, HRD and bitstream-restriction checks) or the syntax runs past
// the reader's end.
[[nodiscard]] bool ReadSps(CBitReader& br, H264_SPS& sps) noexcept;

#endif  // NALORA_H264_SPSREADER_H
