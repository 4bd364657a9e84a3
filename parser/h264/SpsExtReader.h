// SpsExtReader.h - seq_parameter_set_extension_rbsp() of ITU-T H.264 7.3.2.1.2.
#ifndef NALORA_H264_SPSEXTREADER_H
#define NALORA_H264_SPSEXTREADER_H

#include <cstdint>

#include "h264/CBitReader.h"

struct H264_SPS_EXT {
    std::uint32_t ulSeqParameterSetId = 0;
    std::uint32_t ulAuxFormatIdc = 0;
    std::uint32_t ulBitDepthAuxMinus8 = 0;
    bool bAlphaIncrFlag = false;
    std::uint32_t ulAlphaOpaqueValue = 0;
    std::uint32_t ulAlphaTransparentValue = 0;
    bool bAdditionalExtensionFlag = false;

    std::uint32_t Id() const noexcept { return ulSeqParameterSetId; }
};

// Reads the extension from the first bit after the NAL header byte. aux_format_idc 3 is
// read as 0 (no alpha elements follow). False on a refused value or when the reader ran out.
[[nodiscard]] bool ReadSpsExt(CBitReader& br, H264_SPS_EXT& ext) noexcept;

#endif  // NALORA_H264_SPSEXTREADER_H
