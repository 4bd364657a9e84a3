#include "h264/SpsReader.h"

#include <limits>

namespace {

// The profiles whose SPS codes chroma_format_idc, the bit depths and the scaling matrix.
bool HasChromaInfo(std::uint32_t ulProfileIdc) noexcept {
    switch (ulProfileIdc) {
    case 100: case 110: case 122: case 244: case 44: return true;
    default: return false;
    }
}

// Level 1b is signalled through constraint_set3_flag with level_idc 11, so 9 is refused,
// and so is everything above 5.1.
bool IsKnownLevel(std::uint32_t ulLevelIdc) noexcept {
    switch (ulLevelIdc) {
    case 10: case 11: case 12: case 13:
    case 20: case 21: case 22:
    case 30: case 31: case 32:
    case 40: case 41: case 42:
    case 50: case 51: return true;
    default: return false;
    }
}

// The crop window must fit the coded frame (7.4.2.1.1, CropUnitX/CropUnitY). All in 64 bits:
// offsets are ue(v) values up to 2^32 - 2.
bool CropFits(const H264_SPS& sps) noexcept {
    static constexpr std::uint64_t kCropUnitX[4] = {1, 2, 2, 1};
    static constexpr std::uint64_t kCropUnitY[4] = {1, 2, 1, 1};
    const std::uint64_t ullUnitX = kCropUnitX[sps.ulChromaFormatIdc & 3];
    const std::uint64_t ullUnitY = kCropUnitY[sps.ulChromaFormatIdc & 3] * (sps.bFrameMbsOnlyFlag ? 1 : 2);
    const std::uint64_t ullCropX = ullUnitX * (std::uint64_t{sps.ulFrameCropLeftOffset} + sps.ulFrameCropRightOffset);
    const std::uint64_t ullCropY = ullUnitY * (std::uint64_t{sps.ulFrameCropTopOffset} + sps.ulFrameCropBottomOffset);
    return ullCropX <= 16 * sps.PicWidthInMbs() && ullCropY <= 16 * sps.FrameHeightInMbs();
}

// The width and height the parser reports (16 * PicWidthInMbs, 16 * FrameHeightInMbs) are
// positive 32-bit values; a set whose picture does not fit them describes no picture.
bool PictureSizeFits(const H264_SPS& sps) noexcept {
    constexpr std::uint64_t kMaxSize = std::numeric_limits<std::int32_t>::max();
    return 16 * sps.PicWidthInMbs() <= kMaxSize && 16 * sps.FrameHeightInMbs() <= kMaxSize;
}

}  // namespace

bool ReadSps(CBitReader& br, H264_SPS& sps) noexcept {
    sps.ulProfileIdc = br.ReadBits(8);         // profile_idc u(8)
    sps.ulConstraintFlags = br.ReadBits(6);    // constraint_set0_flag .. constraint_set5_flag u(1) each
    sps.ulReservedZero2Bits = br.ReadBits(2);  // reserved_zero_2bits u(2)
    sps.ulLevelIdc = br.ReadBits(8);           // level_idc u(8)
    if (!br.Ok() || !IsKnownLevel(sps.ulLevelIdc)) return false;
    sps.ulSeqParameterSetId = br.ReadUe();     // seq_parameter_set_id ue(v)
    if (!br.Ok() || sps.ulSeqParameterSetId > H264_SPS::kMaxId) return false;

    if (HasChromaInfo(sps.ulProfileIdc)) {
        sps.ulChromaFormatIdc = br.ReadUe();   // chroma_format_idc ue(v)
        if (!br.Ok() || sps.ulChromaFormatIdc > 3) return false;
        if (sps.ulChromaFormatIdc == 3) {
            sps.bSeparateColourPlaneFlag = br.ReadFlag();   // separate_colour_plane_flag u(1)
            if (sps.bSeparateColourPlaneFlag) return false;
        }
        sps.ulBitDepthLumaMinus8 = br.ReadUe();     // bit_depth_luma_minus8 ue(v)
        sps.ulBitDepthChromaMinus8 = br.ReadUe();   // bit_depth_chroma_minus8 ue(v)
        if (!br.Ok() || sps.ulBitDepthLumaMinus8 > 8 || sps.ulBitDepthChromaMinus8 > 8) return false;
        sps.bQpprimeYZeroTransformBypassFlag = br.ReadFlag();   // u(1)
        sps.bSeqScalingMatrixPresentFlag = br.ReadFlag();       // seq_scaling_matrix_present_flag u(1)
        if (sps.bSeqScalingMatrixPresentFlag &&
            !ReadScalingMatrix(br, sps.ulChromaFormatIdc != 3 ? 8 : 12, sps.scaling))
            return false;
    }

    sps.ulLog2MaxFrameNumMinus4 = br.ReadUe();   // log2_max_frame_num_minus4 ue(v)
    if (!br.Ok() || sps.ulLog2MaxFrameNumMinus4 > 12) return false;
    sps.ulPicOrderCntType = br.ReadUe();         // pic_order_cnt_type ue(v)
    if (!br.Ok() || sps.ulPicOrderCntType > 2) return false;
    if (sps.ulPicOrderCntType == 0) {
        sps.ulLog2MaxPicOrderCntLsbMinus4 = br.ReadUe();   // log2_max_pic_order_cnt_lsb_minus4 ue(v)
        if (!br.Ok() || sps.ulLog2MaxPicOrderCntLsbMinus4 > 12) return false;
    } else if (sps.ulPicOrderCntType == 1) {
        sps.bDeltaPicOrderAlwaysZeroFlag = br.ReadFlag();   // delta_pic_order_always_zero_flag u(1)
        sps.nOffsetForNonRefPic = br.ReadSe();              // offset_for_non_ref_pic se(v)
        sps.nOffsetForTopToBottomField = br.ReadSe();       // offset_for_top_to_bottom_field se(v)
        sps.ulNumRefFramesInPicOrderCntCycle = br.ReadUe(); // num_ref_frames_in_pic_order_cnt_cycle ue(v)
        if (!br.Ok() || sps.ulNumRefFramesInPicOrderCntCycle > H264_SPS::kMaxRefFramesInPocCycle) return false;
        for (std::uint32_t ulI = 0; ulI < sps.ulNumRefFramesInPicOrderCntCycle; ++ulI)
            sps.anOffsetForRefFrame[ulI] = br.ReadSe();     // offset_for_ref_frame[i] se(v)
    }
    sps.ulMaxNumRefFrames = br.ReadUe();                   // max_num_ref_frames ue(v)
    if (!br.Ok() || sps.ulMaxNumRefFrames > 16) return false;
    sps.bGapsInFrameNumValueAllowedFlag = br.ReadFlag();   // u(1)
    sps.ulPicWidthInMbsMinus1 = br.ReadUe();               // pic_width_in_mbs_minus1 ue(v)
    sps.ulPicHeightInMapUnitsMinus1 = br.ReadUe();         // pic_height_in_map_units_minus1 ue(v)
    sps.bFrameMbsOnlyFlag = br.ReadFlag();                 // frame_mbs_only_flag u(1)
    if (!br.Ok() || !PictureSizeFits(sps)) return false;
    if (!sps.bFrameMbsOnlyFlag) sps.bMbAdaptiveFrameFieldFlag = br.ReadFlag();   // u(1)
    sps.bDirect8x8InferenceFlag = br.ReadFlag();           // direct_8x8_inference_flag u(1)
    sps.bFrameCroppingFlag = br.ReadFlag();                // frame_cropping_flag u(1)
    if (sps.bFrameCroppingFlag) {
        sps.ulFrameCropLeftOffset = br.ReadUe();     // frame_crop_left_offset ue(v)
        sps.ulFrameCropRightOffset = br.ReadUe();    // frame_crop_right_offset ue(v)
        sps.ulFrameCropTopOffset = br.ReadUe();      // frame_crop_top_offset ue(v)
        sps.ulFrameCropBottomOffset = br.ReadUe();   // frame_crop_bottom_offset ue(v)
        if (!br.Ok() || !CropFits(sps)) return false;
    }
    sps.bVuiParametersPresentFlag = br.ReadFlag();   // vui_parameters_present_flag u(1)
    if (!br.Ok()) return false;
    if (sps.bVuiParametersPresentFlag) {
        if (!ReadVui(br, sps.vui)) return false;
        if (sps.vui.bBitstreamRestrictionFlag && sps.vui.ulMaxDecFrameBuffering < sps.ulMaxNumRefFrames)
            return false;
    }
    return br.Ok();
}
