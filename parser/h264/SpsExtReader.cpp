/*
 * Parses the extension strictly in bitstream order, each ue(v) length deciding where the next
 * element starts, and stops at the first refused value, leaving ext partly written.
 */
#include "h264/SpsExtReader.h"

bool ReadSpsExt(CBitReader& br, H264_SPS_EXT& ext) noexcept {
    ext.ulSeqParameterSetId = br.ReadUe();   // seq_parameter_set_id ue(v)
    if (!br.Ok() || ext.ulSeqParameterSetId > 31) return false;
    ext.ulAuxFormatIdc = br.ReadUe();        // aux_format_idc ue(v)
    if (!br.Ok() || ext.ulAuxFormatIdc > 3) return false;
    if (ext.ulAuxFormatIdc == 1 || ext.ulAuxFormatIdc == 2) {
        ext.ulBitDepthAuxMinus8 = br.ReadUe();   // bit_depth_aux_minus8 ue(v)
        if (!br.Ok() || ext.ulBitDepthAuxMinus8 > 4) return false;
        // One bit more than the sample depth: 0 gives 9 bits, the largest accepted value 4 gives
        // 13.
        const std::uint32_t ulAlphaBits = ext.ulBitDepthAuxMinus8 + 9;
        ext.bAlphaIncrFlag = br.ReadFlag();                     // alpha_incr_flag u(1)
        ext.ulAlphaOpaqueValue = br.ReadBits(ulAlphaBits);      // alpha_opaque_value u(v)
        ext.ulAlphaTransparentValue = br.ReadBits(ulAlphaBits); // alpha_transparent_value u(v)
    }
    ext.bAdditionalExtensionFlag = br.ReadFlag();   // additional_extension_flag u(1)
    // Also covers the alpha reads above, which have no check of their own.
    return br.Ok();
}
