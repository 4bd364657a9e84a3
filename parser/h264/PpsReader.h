// PpsReader.h - pic_parameter_set_rbsp() of ITU-T H.264 7.3.2.2, read in two stages: the two
// ids first, then (against the SPS the PPS names) the rest.
#ifndef NALORA_H264_PPSREADER_H
#define NALORA_H264_PPSREADER_H

#include <array>
#include <cstdint>
#include <vector>

#include "h264/CBitReader.h"
#include "h264/ScalingList.h"
#include "h264/SpsReader.h"

struct H264_PPS {
    static constexpr std::uint32_t kMaxId = 255;
    static constexpr std::uint32_t kMaxSliceGroupsMinus1 = 7;

    std::uint32_t ulPicParameterSetId = 0;
    std::uint32_t ulSeqParameterSetId = 0;
    bool bEntropyCodingModeFlag = false;
    bool bBottomFieldPicOrderInFramePresentFlag = false;
    std::uint32_t ulNumSliceGroupsMinus1 = 0;
    std::uint32_t ulSliceGroupMapType = 0;
    std::array<std::uint32_t, kMaxSliceGroupsMinus1 + 1> aulRunLengthMinus1{};
    std::array<std::uint32_t, kMaxSliceGroupsMinus1 + 1> aulTopLeft{};
    std::array<std::uint32_t, kMaxSliceGroupsMinus1 + 1> aulBottomRight{};
    bool bSliceGroupChangeDirectionFlag = false;
    std::uint32_t ulSliceGroupChangeRateMinus1 = 0;
    std::uint32_t ulPicSizeInMapUnitsMinus1 = 0;
    std::vector<std::uint8_t> sliceGroupIds;   // map type 6 only
    std::uint32_t ulNumRefIdxL0DefaultActiveMinus1 = 0;
    std::uint32_t ulNumRefIdxL1DefaultActiveMinus1 = 0;
    bool bWeightedPredFlag = false;
    std::uint32_t ulWeightedBipredIdc = 0;
    std::int32_t nPicInitQpMinus26 = 0;
    std::int32_t nPicInitQsMinus26 = 0;
    std::int32_t nChromaQpIndexOffset = 0;
    bool bDeblockingFilterControlPresentFlag = false;
    bool bConstrainedIntraPredFlag = false;
    bool bRedundantPicCntPresentFlag = false;
    bool bTransform8x8ModeFlag = false;
    bool bPicScalingMatrixPresentFlag = false;
    H264_SCALING_MATRIX scaling;
    std::int32_t nSecondChromaQpIndexOffset = 0;

    std::uint32_t Id() const noexcept { return ulPicParameterSetId; }
};

// Stage 1: pic_parameter_set_id and seq_parameter_set_id, from the first bit after the NAL
// header byte. False when either is out of range or the reader ran out.
[[nodiscard]] bool ReadPpsIds(CBitReader& br, H264_PPS& pps) noexcept;

// Stage 3: everything after the ids, checked against sps. False on a refused value or when
// the reader ran out. May throw std::bad_alloc (the slice_group_id list).
[[nodiscard]] bool ReadPpsRest(CBitReader& br, const H264_SPS& sps, H264_PPS& pps);

#endif  // NALORA_H264_PPSREADER_H
