#include "h264/VuiReader.h"

namespace {

constexpr std::uint32_t kExtendedSar = 255;          // Table E-1
constexpr std::uint32_t kLastSpecifiedAspect = 16;   // 17..254 are reserved

// hrd_parameters(), E.1.2
bool ReadHrd(CBitReader& br, H264_HRD& hrd) noexcept {
    hrd.ulCpbCntMinus1 = br.ReadUe();   // cpb_cnt_minus1 ue(v)
    if (!br.Ok() || hrd.ulCpbCntMinus1 > H264_HRD::kMaxCpbCntMinus1) return false;
    hrd.ulBitRateScale = br.ReadBits(4);   // bit_rate_scale u(4)
    hrd.ulCpbSizeScale = br.ReadBits(4);   // cpb_size_scale u(4)
    for (std::uint32_t ulI = 0; ulI <= hrd.ulCpbCntMinus1; ++ulI) {
        hrd.aulBitRateValueMinus1[ulI] = br.ReadUe();   // bit_rate_value_minus1[i] ue(v)
        hrd.aulCpbSizeValueMinus1[ulI] = br.ReadUe();   // cpb_size_value_minus1[i] ue(v)
        hrd.abCbrFlag[ulI] = br.ReadFlag();             // cbr_flag[i] u(1)
    }
    hrd.ulInitialCpbRemovalDelayLengthMinus1 = br.ReadBits(5);   // u(5)
    hrd.ulCpbRemovalDelayLengthMinus1 = br.ReadBits(5);          // u(5)
    hrd.ulDpbOutputDelayLengthMinus1 = br.ReadBits(5);           // u(5)
    hrd.ulTimeOffsetLength = br.ReadBits(5);                     // time_offset_length u(5)
    return br.Ok();
}

}  // namespace

bool ReadVui(CBitReader& br, H264_VUI& vui) noexcept {
    vui.bAspectRatioInfoPresentFlag = br.ReadFlag();   // aspect_ratio_info_present_flag u(1)
    if (vui.bAspectRatioInfoPresentFlag) {
        vui.ulAspectRatioIdc = br.ReadBits(8);   // aspect_ratio_idc u(8)
        if (vui.ulAspectRatioIdc == kExtendedSar) {
            vui.ulSarWidth = br.ReadBits(16);    // sar_width u(16)
            vui.ulSarHeight = br.ReadBits(16);   // sar_height u(16)
        } else if (vui.ulAspectRatioIdc > kLastSpecifiedAspect) {
            vui.bAspectRatioInfoPresentFlag = false;   // reserved value: no aspect information
        }
    }
    vui.bOverscanInfoPresentFlag = br.ReadFlag();   // overscan_info_present_flag u(1)
    if (vui.bOverscanInfoPresentFlag) vui.bOverscanAppropriateFlag = br.ReadFlag();
    vui.bVideoSignalTypePresentFlag = br.ReadFlag();   // video_signal_type_present_flag u(1)
    if (vui.bVideoSignalTypePresentFlag) {
        vui.ulVideoFormat = br.ReadBits(3);                 // video_format u(3)
        vui.bVideoFullRangeFlag = br.ReadFlag();            // video_full_range_flag u(1)
        vui.bColourDescriptionPresentFlag = br.ReadFlag();  // colour_description_present_flag u(1)
        if (vui.bColourDescriptionPresentFlag) {
            vui.ulColourPrimaries = br.ReadBits(8);          // colour_primaries u(8)
            vui.ulTransferCharacteristics = br.ReadBits(8);  // transfer_characteristics u(8)
            vui.ulMatrixCoefficients = br.ReadBits(8);       // matrix_coefficients u(8)
        }
    }
    vui.bChromaLocInfoPresentFlag = br.ReadFlag();   // chroma_loc_info_present_flag u(1)
    if (vui.bChromaLocInfoPresentFlag) {
        vui.ulChromaSampleLocTypeTopField = br.ReadUe();      // ue(v)
        vui.ulChromaSampleLocTypeBottomField = br.ReadUe();   // ue(v)
    }
    vui.bTimingInfoPresentFlag = br.ReadFlag();   // timing_info_present_flag u(1)
    if (vui.bTimingInfoPresentFlag) {
        vui.ulNumUnitsInTick = br.ReadBits(32);   // num_units_in_tick u(32)
        vui.ulTimeScale = br.ReadBits(32);        // time_scale u(32)
        vui.bFixedFrameRateFlag = br.ReadFlag();  // fixed_frame_rate_flag u(1)
        if (vui.ulNumUnitsInTick == 0 || vui.ulTimeScale == 0)
            vui.bTimingInfoPresentFlag = false;   // zero timing: no timing information
    }
    vui.bNalHrdParametersPresentFlag = br.ReadFlag();   // nal_hrd_parameters_present_flag u(1)
    if (!br.Ok()) return false;
    if (vui.bNalHrdParametersPresentFlag && !ReadHrd(br, vui.nalHrd)) return false;
    vui.bVclHrdParametersPresentFlag = br.ReadFlag();   // vcl_hrd_parameters_present_flag u(1)
    if (!br.Ok()) return false;
    if (vui.bVclHrdParametersPresentFlag && !ReadHrd(br, vui.vclHrd)) return false;
    if (vui.bNalHrdParametersPresentFlag || vui.bVclHrdParametersPresentFlag)
        vui.bLowDelayHrdFlag = br.ReadFlag();   // low_delay_hrd_flag u(1)
    vui.bPicStructPresentFlag = br.ReadFlag();       // pic_struct_present_flag u(1)
    vui.bBitstreamRestrictionFlag = br.ReadFlag();   // bitstream_restriction_flag u(1)
    if (vui.bBitstreamRestrictionFlag) {
        vui.bMotionVectorsOverPicBoundariesFlag = br.ReadFlag();   // u(1)
        vui.ulMaxBytesPerPicDenom = br.ReadUe();         // max_bytes_per_pic_denom ue(v)
        vui.ulMaxBitsPerMbDenom = br.ReadUe();           // max_bits_per_mb_denom ue(v)
        vui.ulLog2MaxMvLengthHorizontal = br.ReadUe();   // log2_max_mv_length_horizontal ue(v)
        vui.ulLog2MaxMvLengthVertical = br.ReadUe();     // log2_max_mv_length_vertical ue(v)
        vui.ulMaxNumReorderFrames = br.ReadUe();         // max_num_reorder_frames ue(v)
        vui.ulMaxDecFrameBuffering = br.ReadUe();        // max_dec_frame_buffering ue(v)
    }
    return br.Ok();
}
