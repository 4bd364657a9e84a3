/*
 * Reads the first three fields of a slice header, stopping at the PPS id. ReadSliceStartFromHead
 * unescapes the unit's head into a stack buffer, then hands it to ReadSliceStart.
 */
#include "h264/SliceHeaderReader.h"

#include <array>

#include "h264/CBitReader.h"
#include "h264/Rbsp.h"

bool ReadSliceStart(std::span<const std::uint8_t> rbsp, H264_SLICE_START& start) noexcept {
    CBitReader br(rbsp);
    br.ReadBits(8);   // forbidden_zero_bit, nal_ref_idc, nal_unit_type
    start.ulFirstMbInSlice = br.ReadUe();   // first_mb_in_slice ue(v)
    if (!br.Ok() || start.ulFirstMbInSlice >= 0x80000000u) return false;
    start.ulSliceType = br.ReadUe();        // slice_type ue(v)
    if (!br.Ok() || start.ulSliceType > 9) return false;
    const std::uint32_t ulBaseType = start.ulSliceType % 5;
    if (ulBaseType == 3 || ulBaseType == 4) return false;   // SP and SI slices are not judged
    start.ulPicParameterSetId = br.ReadUe();   // pic_parameter_set_id ue(v)
    return br.Ok() && start.ulPicParameterSetId <= 255;
}

bool ReadSliceStartFromHead(std::span<const std::uint8_t> head, H264_SLICE_START& start) noexcept {
    std::array<std::uint8_t, kSliceHeadWindow + kRbspZeroTail> rbsp{};
    // Capping the copy at the window keeps the last kRbspZeroTail bytes zero, whatever the head's
    // length.
    const std::size_t ulLength = CopyRbsp(head, std::span(rbsp).first(kSliceHeadWindow));
    return ReadSliceStart(std::span(rbsp).first(ulLength + kRbspZeroTail), start);
}
