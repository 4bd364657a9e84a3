/*
 * Parses a picture parameter set into H264_PPS, refusing values that its arrays or the picture
 * size cannot accommodate. ReadPpsIds comes first, because the SPS id it reads names the set that
 * ReadPpsRest needs for its map-unit checks and its scaling list count. ReadPpsRest expects the
 * reader to stand just after the two ids. When either returns false, the H264_PPS may be partly
 * filled and must not be used as a complete set.
 */
#include "h264/PpsReader.h"

namespace {

// Ceil(Log2(n)) for n >= 1: the width of a slice_group_id (7.4.2.2).
std::uint32_t CeilLog2(std::uint32_t ulValue) noexcept {
    // Gives 2 for 3 or 4 and 3 for 5 to 8; the 64-bit shift lets the loop end even for values
    // above 2^31.
    std::uint32_t ulBits = 0;
    while ((std::uint64_t{1} << ulBits) < ulValue) ++ulBits;
    return ulBits;
}

bool ReadSliceGroups(CBitReader& br, const H264_SPS& sps, H264_PPS& pps) {
    // Both sizes come from the SPS, and the width must not be zero because case 2 divides by it.
    const std::uint64_t ullPicSize = sps.PicSizeInMapUnits();
    const std::uint64_t ullPicWidth = sps.PicWidthInMbs();
    pps.ulSliceGroupMapType = br.ReadUe();   // slice_group_map_type ue(v)
    if (!br.Ok() || pps.ulSliceGroupMapType > 6) return false;
    switch (pps.ulSliceGroupMapType) {
    case 0:
        // One run for each group, the last included; the caller has capped ulNumSliceGroupsMinus1
        // at 7, so the index stays within the 8 entries.
        for (std::uint32_t ulGroup = 0; ulGroup <= pps.ulNumSliceGroupsMinus1; ++ulGroup) {
            pps.aulRunLengthMinus1[ulGroup] = br.ReadUe();   // run_length_minus1[iGroup] ue(v)
            if (!br.Ok() || pps.aulRunLengthMinus1[ulGroup] >= ullPicSize) return false;
        }
        break;
    case 2:
        // One rectangle fewer than there are groups: the last group takes the map units that no
        // rectangle covers.
        for (std::uint32_t ulGroup = 0; ulGroup < pps.ulNumSliceGroupsMinus1; ++ulGroup) {
            const std::uint32_t ulTopLeft = br.ReadUe();       // top_left[iGroup] ue(v)
            const std::uint32_t ulBottomRight = br.ReadUe();   // bottom_right[iGroup] ue(v)
            // The remainders compare columns. With a width of 10, corners 12 and 31 are in order
            // as addresses, but columns 2 and 1 are not, so the pair is refused.
            if (!br.Ok() || ulTopLeft > ulBottomRight || ulBottomRight >= ullPicSize ||
                ulTopLeft % ullPicWidth > ulBottomRight % ullPicWidth)
                return false;
            pps.aulTopLeft[ulGroup] = ulTopLeft;
            pps.aulBottomRight[ulGroup] = ulBottomRight;
        }
        break;
    case 3: case 4: case 5:
        pps.bSliceGroupChangeDirectionFlag = br.ReadFlag();   // slice_group_change_direction_flag u(1)
        pps.ulSliceGroupChangeRateMinus1 = br.ReadUe();       // slice_group_change_rate_minus1 ue(v)
        // These evolving map types are defined for exactly two slice groups.
        if (!br.Ok() || pps.ulNumSliceGroupsMinus1 != 1 || pps.ulSliceGroupChangeRateMinus1 >= ullPicSize)
            return false;
        break;
    case 6: {
        pps.ulPicSizeInMapUnitsMinus1 = br.ReadUe();   // pic_size_in_map_units_minus1 ue(v)
        const std::uint64_t ullCount = std::uint64_t{pps.ulPicSizeInMapUnitsMinus1} + 1;
        if (!br.Ok() || ullCount != ullPicSize) return false;
        // The caller comes here only with ulNumSliceGroupsMinus1 above 0, so the width is at least
        // 1 and the division below never divides by zero. Three groups need 2 bits, so 100 map
        // units need 200 bits.
        const std::uint32_t ulIdBits = CeilLog2(pps.ulNumSliceGroupsMinus1 + 1);   // 1..3
        // The ids must lie in the set itself: never allocate for more than its bits can hold.
        if (ullCount > br.BitsLeft() / ulIdBits) return false;
        pps.sliceGroupIds.resize(static_cast<std::size_t>(ullCount));
        for (std::uint8_t& byId : pps.sliceGroupIds) {
            const std::uint32_t ulId = br.ReadBits(ulIdBits);   // slice_group_id[i] u(v)
            // The width can code more ids than exist: with three groups, 2 bits can also hold 3,
            // which is refused.
            if (ulId > pps.ulNumSliceGroupsMinus1) return false;
            byId = static_cast<std::uint8_t>(ulId);
        }
        break;
    }
    default:   // 1: dispersed map, nothing coded
        break;
    }
    return br.Ok();
}

}  // namespace

bool ReadPpsIds(CBitReader& br, H264_PPS& pps) noexcept {
    pps.ulPicParameterSetId = br.ReadUe();   // pic_parameter_set_id ue(v)
    pps.ulSeqParameterSetId = br.ReadUe();   // seq_parameter_set_id ue(v)
    // A failed reader returns 0, which would pass both range tests, so Ok() has to be tested as
    // well.
    return br.Ok() && pps.ulPicParameterSetId <= H264_PPS::kMaxId && pps.ulSeqParameterSetId <= H264_SPS::kMaxId;
}

bool ReadPpsRest(CBitReader& br, const H264_SPS& sps, H264_PPS& pps) {
    pps.bEntropyCodingModeFlag = br.ReadFlag();                   // entropy_coding_mode_flag u(1)
    pps.bBottomFieldPicOrderInFramePresentFlag = br.ReadFlag();   // u(1)
    pps.ulNumSliceGroupsMinus1 = br.ReadUe();                     // num_slice_groups_minus1 ue(v)
    // This limit must hold before ReadSliceGroups uses the count to index its arrays.
    if (!br.Ok() || pps.ulNumSliceGroupsMinus1 > H264_PPS::kMaxSliceGroupsMinus1) return false;
    if (pps.ulNumSliceGroupsMinus1 > 0 && !ReadSliceGroups(br, sps, pps)) return false;
    pps.ulNumRefIdxL0DefaultActiveMinus1 = br.ReadUe();   // num_ref_idx_l0_default_active_minus1 ue(v)
    pps.ulNumRefIdxL1DefaultActiveMinus1 = br.ReadUe();   // num_ref_idx_l1_default_active_minus1 ue(v)
    if (!br.Ok() || pps.ulNumRefIdxL0DefaultActiveMinus1 > 31 || pps.ulNumRefIdxL1DefaultActiveMinus1 > 31)
        return false;
    pps.bWeightedPredFlag = br.ReadFlag();        // weighted_pred_flag u(1)
    pps.ulWeightedBipredIdc = br.ReadBits(2);     // weighted_bipred_idc u(2)
    pps.nPicInitQpMinus26 = br.ReadSe();          // pic_init_qp_minus26 se(v)
    pps.nPicInitQsMinus26 = br.ReadSe();          // pic_init_qs_minus26 se(v)
    pps.nChromaQpIndexOffset = br.ReadSe();       // chroma_qp_index_offset se(v)
    pps.bDeblockingFilterControlPresentFlag = br.ReadFlag();   // u(1)
    pps.bConstrainedIntraPredFlag = br.ReadFlag();             // constrained_intra_pred_flag u(1)
    pps.bRedundantPicCntPresentFlag = br.ReadFlag();           // redundant_pic_cnt_present_flag u(1)
    if (!br.Ok()) return false;
    // Default for a set that ends here; the optional part below overwrites it when present.
    pps.nSecondChromaQpIndexOffset = pps.nChromaQpIndexOffset;
    if (br.MoreRbspData()) {
        pps.bTransform8x8ModeFlag = br.ReadFlag();          // transform_8x8_mode_flag u(1)
        pps.bPicScalingMatrixPresentFlag = br.ReadFlag();   // pic_scaling_matrix_present_flag u(1)
        if (pps.bPicScalingMatrixPresentFlag) {
            // Gives 6 lists without the 8x8 transform, 8 with it, and 12 when chroma_format_idc is
            // 3.
            const std::size_t ulLists = 6 + (pps.bTransform8x8ModeFlag ? (sps.ulChromaFormatIdc != 3 ? 2 : 6) : 0);
            if (!ReadScalingMatrix(br, ulLists, pps.scaling)) return false;
        }
        pps.nSecondChromaQpIndexOffset = br.ReadSe();   // second_chroma_qp_index_offset se(v)
    }
    return br.Ok();
}
