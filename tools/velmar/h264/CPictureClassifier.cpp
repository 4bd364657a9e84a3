// CPictureClassifier.cpp - key pictures and picture sizes from the NAL units themselves.
#include "CPictureClassifier.h"

#include <algorithm>

#include "AnnexB.h"

namespace tool {

namespace {

// Bits of a NAL unit's payload, with the emulation prevention bytes (00 00 03) dropped.
class CRbspBits {
public:
    explicit CRbspBits(std::span<const std::uint8_t> nal) : m_nal(nal) {}

    bool Ok() const noexcept { return m_bOk; }
    void Fail() noexcept { m_bOk = false; }
    // Most significant bit first. A count above 32 still moves the position but keeps just the
    // last 32 bits, so such calls serve for skipping. Past the end of the bytes the bits read as 0
    // and Ok turns false.
    std::uint32_t Bits(int nCount) {
        std::uint32_t ulValue = 0;
        for (int i = 0; i < nCount; ++i) ulValue = (ulValue << 1) | Bit();
        return ulValue;
    }
    // Counts zero bits up to the first 1, then reads as many bits again. For 00101 that is two
    // zeros, then 01: 4 - 1 + 1 = 4. More than 31 zeros count as broken input, which keeps the
    // result within 32 bits; a failed prefix gives 0.
    std::uint32_t Ue() {  // ue(v), 9.1
        int nZeros = 0;
        while (Bit() == 0 && m_bOk)
            if (++nZeros > 31) m_bOk = false;
        if (!m_bOk) return 0;
        return static_cast<std::uint32_t>((std::uint64_t{1} << nZeros) - 1 + Bits(nZeros));
    }
    // Odd codes are positive and even ones zero or negative: 1, 2, 3, 4 become 1, -1, 2, -2.
    std::int32_t Se() {  // se(v), 9.1.1
        const std::uint32_t ulCode = Ue();
        return ulCode % 2 == 1 ? static_cast<std::int32_t>((ulCode + 1) / 2) : -static_cast<std::int32_t>(ulCode / 2);
    }

private:
    // m_nBit is the number of bits already used of m_byCurrent; at 8 the next byte must be loaded
    // first. When loading fails it stays at 8, so each further call fails the same way.
    std::uint32_t Bit() {
        if (m_nBit == 8) {
            if (!NextByte()) return 0;
        }
        return (m_byCurrent >> (7 - m_nBit++)) & 1u;
    }
    // A 3 after two zero bytes is skipped and the zero count starts anew, so 00 00 03 01 is read
    // as 00 00 01. The skip comes before the end check, because the 3 may be the last byte.
    bool NextByte() {
        if (m_ulAt < m_nal.size() && m_nZeros >= 2 && m_nal[m_ulAt] == 3) {
            ++m_ulAt;
            m_nZeros = 0;
        }
        if (m_ulAt >= m_nal.size()) {
            m_bOk = false;
            return false;
        }
        m_byCurrent = m_nal[m_ulAt++];
        m_nZeros = m_byCurrent == 0 ? m_nZeros + 1 : 0;
        m_nBit = 0;
        return true;
    }

    std::span<const std::uint8_t> m_nal;
    std::size_t m_ulAt = 1;  // past the NAL unit header
    std::uint8_t m_byCurrent = 0;
    // Starts as used up, so that the first Bit loads a byte.
    int m_nBit = 8;
    int m_nZeros = 0;
    // Once false it stays false, which lets callers read a run of fields and check Ok once at the
    // end.
    bool m_bOk = true;
};

// level_idc is ten times the level, so 51 is level 5.1. Values outside the list, 9 among them,
// count as refused.
bool IsSdkLevel(std::uint32_t ulLevelIdc) noexcept {
    switch (ulLevelIdc) {
    case 10: case 11: case 12: case 13: case 20: case 21: case 22: case 30: case 31: case 32:
    case 40: case 41: case 42: case 50: case 51: return true;
    default: return false;
    }
}

// Profiles whose SPS has the chroma format, bit depth and scaling matrix fields. The answer
// decides whether ReadSps reads them at all; a wrong one would shift every field after them, the
// picture size included.
bool HasChromaFormat(std::uint32_t ulProfileIdc) noexcept {
    switch (ulProfileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: return true;
    default: return false;
    }
}

// The list has to be decoded to be skipped, since its length in bits depends on its values: once
// lNext is 0, the remaining entries have no bits. A first delta of -8 gives (8 - 8 + 256) % 256 =
// 0 and ends the list at once.
void SkipScalingList(CRbspBits& bits, int nSize) {
    std::int32_t lLast = 8, lNext = 8;
    for (int j = 0; j < nSize && bits.Ok(); ++j) {
        if (lNext != 0) lNext = (lLast + bits.Se() + 256) % 256;
        lLast = lNext == 0 ? lLast : lNext;
    }
}

struct SpsFacts {
    std::uint32_t ulLevelIdc = 0;
    std::int32_t lWidth = 0, lHeight = 0;
    std::uint32_t ulReorderFrames = 0;
};

// MaxDpbMbs of Table A-1 for a level_idc (9 is level 1b); 0 for a level the table lacks.
std::uint32_t MaxDpbMbs(std::uint32_t ulLevelIdc) noexcept {
    switch (ulLevelIdc) {
    case 9: case 10: return 396;
    case 11: return 900;
    case 12: case 13: case 20: return 2376;
    case 21: return 4752;
    case 22: case 30: return 8100;
    case 31: return 18000;
    case 32: return 20480;
    case 40: case 41: return 32768;
    case 42: return 34816;
    case 50: return 110400;
    case 51: case 52: return 184320;
    case 60: case 61: case 62: return 696320;
    default: return 0;
    }
}

void SkipHrdParameters(CRbspBits& bits) {  // E.1.2
    const std::uint32_t ulCpbCount = bits.Ue() + 1;
    // The syntax allows 32 entries at most. Fail makes ReadVuiReorderFrames return nothing,
    // whatever is read afterwards.
    if (ulCpbCount > 32) {
        bits.Fail();
        return;
    }
    bits.Bits(8);  // bit_rate_scale, cpb_size_scale
    for (std::uint32_t i = 0; i < ulCpbCount && bits.Ok(); ++i) {
        bits.Ue();
        bits.Ue();
        bits.Bits(1);
    }
    bits.Bits(20);  // the four delay and offset lengths
}

// max_num_reorder_frames of the VUI (E.1.1), when its bitstream restriction is there.
std::optional<std::uint32_t> ReadVuiReorderFrames(CRbspBits& bits) {
    // The && matters for the position: the 8 bits are there only when the flag before them is set,
    // and the 32 bits of width and height only for the value 255.
    if (bits.Bits(1) != 0 && bits.Bits(8) == 255) bits.Bits(32);  // aspect_ratio_idc, sar
    if (bits.Bits(1) != 0) bits.Bits(1);                          // overscan
    if (bits.Bits(1) != 0) {                                      // video_signal_type
        bits.Bits(4);
        if (bits.Bits(1) != 0) bits.Bits(24);  // colour description
    }
    if (bits.Bits(1) != 0) {  // chroma_loc_info
        bits.Ue();
        bits.Ue();
    }
    // Two 32-bit numbers and a flag; the value is dropped, so its loss of bits does no harm.
    if (bits.Bits(1) != 0) bits.Bits(65);  // timing_info
    const bool bNalHrd = bits.Bits(1) != 0;
    if (bNalHrd) SkipHrdParameters(bits);
    const bool bVclHrd = bits.Bits(1) != 0;
    if (bVclHrd) SkipHrdParameters(bits);
    if (bNalHrd || bVclHrd) bits.Bits(1);  // low_delay_hrd_flag
    bits.Bits(1);                          // pic_struct_present_flag
    if (bits.Bits(1) == 0 || !bits.Ok()) return std::nullopt;
    bits.Bits(1);  // motion_vectors_over_pic_boundaries_flag
    // Two size limits and two motion vector ranges stand before the reorder count.
    for (int i = 0; i < 4; ++i) bits.Ue();
    const std::uint32_t ulReorder = bits.Ue();
    if (!bits.Ok()) return std::nullopt;
    return ulReorder;
}

// The level, the cropped picture size and the pictures a decoder holds back to reorder of an
// SPS (7.3.2.1.1, 7.4.2.1.1, E.2.1); nothing when the bytes end before the picture size or
// describe no picture.
std::optional<SpsFacts> ReadSps(std::span<const std::uint8_t> nal) {
    CRbspBits bits(nal);
    SpsFacts facts;
    const std::uint32_t ulProfileIdc = bits.Bits(8);
    const std::uint32_t ulConstraints = bits.Bits(8);
    facts.ulLevelIdc = bits.Bits(8);
    bits.Ue();  // seq_parameter_set_id
    std::uint32_t ulChromaFormat = 1;
    bool bSeparatePlanes = false;
    if (HasChromaFormat(ulProfileIdc)) {
        ulChromaFormat = bits.Ue();
        if (ulChromaFormat > 3) return std::nullopt;
        // This flag is coded only for 4:4:4, so reading it for other formats would shift what
        // follows.
        if (ulChromaFormat == 3) bSeparatePlanes = bits.Bits(1) != 0;
        bits.Ue();      // bit_depth_luma_minus8
        bits.Ue();      // bit_depth_chroma_minus8
        bits.Bits(1);   // qpprime_y_zero_transform_bypass_flag
        if (bits.Bits(1) != 0)  // seq_scaling_matrix_present_flag
            for (int i = 0; i < (ulChromaFormat != 3 ? 8 : 12) && bits.Ok(); ++i)
                if (bits.Bits(1) != 0) SkipScalingList(bits, i < 6 ? 16 : 64);
    }
    bits.Ue();  // log2_max_frame_num_minus4
    // Type 2 has no fields of its own here; types 0 and 1 differ in what must be skipped.
    const std::uint32_t ulPocType = bits.Ue();
    if (ulPocType == 0) {
        bits.Ue();
    } else if (ulPocType == 1) {
        bits.Bits(1);
        bits.Se();
        bits.Se();
        const std::uint32_t ulCycle = bits.Ue();
        if (ulCycle > 255) return std::nullopt;
        for (std::uint32_t i = 0; i < ulCycle && bits.Ok(); ++i) bits.Se();
    }
    bits.Ue();     // max_num_ref_frames
    bits.Bits(1);  // gaps_in_frame_num_value_allowed_flag
    // Widened before adding, so that neither the + 1 nor the later factors of 16 and 2 can wrap
    // around 32 bits.
    const std::uint64_t ullWidthMbs = std::uint64_t{bits.Ue()} + 1;
    const std::uint64_t ullHeightUnits = std::uint64_t{bits.Ue()} + 1;
    const bool bFrameMbsOnly = bits.Bits(1) != 0;
    if (!bFrameMbsOnly) bits.Bits(1);  // mb_adaptive_frame_field_flag
    bits.Bits(1);                      // direct_8x8_inference_flag
    std::uint64_t ullCropX = 0, ullCropY = 0;
    if (bits.Bits(1) != 0) {
        // Cropping counts in chroma samples. With separate planes, or without chroma, the unit is
        // one luma sample across; vertically it doubles when the stream may hold fields.
        const std::uint32_t ulChromaArray = bSeparatePlanes ? 0 : ulChromaFormat;
        const std::uint64_t ullUnitX = ulChromaArray == 0 || ulChromaArray == 3 ? 1 : 2;
        const std::uint64_t ullUnitY = (ulChromaArray == 1 ? 2 : 1) * (bFrameMbsOnly ? 1 : 2);
        // Left and right offsets, then top and bottom below. Only each sum is used, so the order
        // in which the two calls of one sum run does not matter. For 1080 lines: 68 units give
        // 1088, and a bottom offset of 4 in units of 2 takes off 8.
        ullCropX = ullUnitX * (std::uint64_t{bits.Ue()} + bits.Ue());
        ullCropY = ullUnitY * (std::uint64_t{bits.Ue()} + bits.Ue());
    }
    // Checked before the VUI is read, so that a VUI cut short costs the reorder figure but not the
    // picture size.
    if (!bits.Ok()) return std::nullopt;
    const std::uint64_t ullWidth = ullWidthMbs * 16, ullHeight = ullHeightUnits * 16 * (bFrameMbsOnly ? 1 : 2);
    // The crop must be smaller than the picture, or the unsigned subtractions below would wrap.
    // The upper bound makes the results fit 32 bits.
    if (ullCropX >= ullWidth || ullCropY >= ullHeight || ullWidth > 65536 || ullHeight > 65536) return std::nullopt;
    facts.lWidth = static_cast<std::int32_t>(ullWidth - ullCropX);
    facts.lHeight = static_cast<std::int32_t>(ullHeight - ullCropY);
    // Without the VUI's figure, what E.2.1 infers: none for the intra profiles, else the most
    // the level's picture buffer holds. Order counts of type 2 show in decoding order.
    const std::optional<std::uint32_t> vuiReorder =
        bits.Bits(1) != 0 ? ReadVuiReorderFrames(bits) : std::nullopt;  // vui_parameters_present_flag
    // 0x10 is constraint_set3_flag, which marks the intra variants of these four profiles.
    const bool bIntra = ulProfileIdc == 44 || ((ulConstraints & 0x10) != 0 && (ulProfileIdc == 100 ||
                        ulProfileIdc == 110 || ulProfileIdc == 122 || ulProfileIdc == 244));
    const std::uint64_t ullFrameMbs = ullWidthMbs * ullHeightUnits * (bFrameMbsOnly ? 1 : 2);
    // A 1920x1088 frame has 120 * 68 = 8160 macroblocks, so level 4.0 holds 32768 / 8160 = 4
    // frames. A level missing from the table counts as 16, the cap used throughout.
    const std::uint64_t ullMaxDpbFrames =
        MaxDpbMbs(facts.ulLevelIdc) == 0 ? 16 : std::min<std::uint64_t>(MaxDpbMbs(facts.ulLevelIdc) / ullFrameMbs, 16);
    const std::uint64_t ullReorder = std::min<std::uint64_t>(vuiReorder.value_or(ullMaxDpbFrames), 16);
    facts.ulReorderFrames = ulPocType == 2 || bIntra ? 0 : static_cast<std::uint32_t>(ullReorder);
    return facts;
}

}  // namespace

// Level and size stay in the members from call to call, so a picture without an SPS in its own
// payload gets those of the last one read. An SPS behind the first slice is not reached.
std::optional<ClassifiedPicture> CPictureClassifier::Classify(std::span<const std::uint8_t> annexB) {
    // NAL unit by NAL unit up to the first slice, whose header's first bytes are all it needs.
    for (std::size_t ulCode = FindStartCode(annexB, 0); ulCode != kNoStartCode;) {
        const std::size_t ulStart = ulCode + 3;
        // A start code at the very end has no header byte to read.
        if (ulStart >= annexB.size()) break;
        const std::uint8_t byType = annexB[ulStart] & 0x1F;
        // Type 19, which IsSliceNalUnit counts, is passed over here.
        if (byType == 1 || byType == 2 || byType == 5) {
            CRbspBits bits(annexB.subspan(ulStart));
            bits.Ue();  // first_mb_in_slice
            const std::uint32_t ulSliceType = bits.Ue();
            // A slice header that cannot be read ends the search; later slices are not tried.
            if (!bits.Ok() || ulSliceType > 9) return std::nullopt;
            // Slice types 5 to 9 mean the same as 0 to 4, hence the % 5: 2 and 7 are I, 4 and 9
            // are SI.
            const bool bKey = byType == 5 || ulSliceType % 5 == 2 || ulSliceType % 5 == 4;
            return ClassifiedPicture{bKey, m_lWidth, m_lHeight};
        }
        // Found before the type check, because it both moves the loop on and marks the end of an
        // SPS.
        ulCode = FindStartCode(annexB, ulStart);
        if (byType != 7) continue;
        const std::size_t ulEnd = ulCode == kNoStartCode ? annexB.size() : ulCode;
        // An SPS that cannot be read leaves the earlier level and size in place.
        if (const std::optional<SpsFacts> sps = ReadSps(annexB.subspan(ulStart, ulEnd - ulStart))) {
            m_ulLevelIdc = sps->ulLevelIdc;
            m_lWidth = sps->lWidth;
            m_lHeight = sps->lHeight;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ReorderDepth(std::span<const std::uint8_t> spsNal) {
    if (spsNal.empty() || (spsNal[0] & 0x1F) != 7) return std::nullopt;
    const std::optional<SpsFacts> sps = ReadSps(spsNal);
    if (!sps) return std::nullopt;
    return sps->ulReorderFrames;
}

// A level of 0 stands for no SPS read yet and is not reported as refused.
bool CPictureClassifier::LevelRefusedBySdk() const noexcept { return m_ulLevelIdc != 0 && !IsSdkLevel(m_ulLevelIdc); }

}  // namespace tool
