// VuiReader.h - vui_parameters() and hrd_parameters() of ITU-T H.264 Annex E.1.
#ifndef NALORA_H264_VUIREADER_H
#define NALORA_H264_VUIREADER_H

#include <array>
#include <cstdint>

#include "h264/CBitReader.h"

// hrd_parameters(), E.1.2. cpb_cnt_minus1 is accepted up to 30, so 31 entries at most.
struct H264_HRD {
    static constexpr std::uint32_t kMaxCpbCntMinus1 = 30;
    std::uint32_t ulCpbCntMinus1 = 0;
    std::uint32_t ulBitRateScale = 0;
    std::uint32_t ulCpbSizeScale = 0;
    std::array<std::uint32_t, kMaxCpbCntMinus1 + 1> aulBitRateValueMinus1{};
    std::array<std::uint32_t, kMaxCpbCntMinus1 + 1> aulCpbSizeValueMinus1{};
    std::array<bool, kMaxCpbCntMinus1 + 1> abCbrFlag{};
    std::uint32_t ulInitialCpbRemovalDelayLengthMinus1 = 0;
    std::uint32_t ulCpbRemovalDelayLengthMinus1 = 0;
    std::uint32_t ulDpbOutputDelayLengthMinus1 = 0;
    std::uint32_t ulTimeOffsetLength = 0;
};

// vui_parameters(), E.1.1.
struct H264_VUI {
    bool bAspectRatioInfoPresentFlag = false;   // false also for a reserved aspect_ratio_idc
    std::uint32_t ulAspectRatioIdc = 0;
    std::uint32_t ulSarWidth = 0;
    std::uint32_t ulSarHeight = 0;
    bool bOverscanInfoPresentFlag = false;
    bool bOverscanAppropriateFlag = false;
    bool bVideoSignalTypePresentFlag = false;
    std::uint32_t ulVideoFormat = 5;
    bool bVideoFullRangeFlag = false;
    bool bColourDescriptionPresentFlag = false;
    std::uint32_t ulColourPrimaries = 2;
    std::uint32_t ulTransferCharacteristics = 2;
    std::uint32_t ulMatrixCoefficients = 2;
    bool bChromaLocInfoPresentFlag = false;
    std::uint32_t ulChromaSampleLocTypeTopField = 0;
    std::uint32_t ulChromaSampleLocTypeBottomField = 0;
    bool bTimingInfoPresentFlag = false;        // false also when a timing value is 0
    std::uint32_t ulNumUnitsInTick = 0;
    std::uint32_t ulTimeScale = 0;
    bool bFixedFrameRateFlag = false;
    bool bNalHrdParametersPresentFlag = false;
    H264_HRD nalHrd;
    bool bVclHrdParametersPresentFlag = false;
    H264_HRD vclHrd;
    bool bLowDelayHrdFlag = false;
    bool bPicStructPresentFlag = false;
    bool bBitstreamRestrictionFlag = false;
    bool bMotionVectorsOverPicBoundariesFlag = false;
    std::uint32_t ulMaxBytesPerPicDenom = 0;
    std::uint32_t ulMaxBitsPerMbDenom = 0;
    std::uint32_t ulLog2MaxMvLengthHorizontal = 0;
    std::uint32_t ulLog2MaxMvLengthVertical = 0;
    std::uint32_t ulMaxNumReorderFrames = 0;
    std::uint32_t ulMaxDecFrameBuffering = 0;
};

// Reads vui_parameters(); false when the reader ran out or an hrd_parameters() has
// cpb_cnt_minus1 above 30. The check against max_num_ref_frames is the SPS reader's.
[[nodiscard]] bool ReadVui(CBitReader& br, H264_VUI& vui) noexcept;

#endif  // NALORA_H264_VUIREADER_H
