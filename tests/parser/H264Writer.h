// H264Writer.h - test-only writer of H.264 syntax: a bit writer (u(n), ue(v), se(v)),
// emulation prevention, NAL units and Annex B payloads, and builders for SPS, SPS extension,
// PPS and slice headers whose every element a test can set. Written from ITU-T H.264
// 7.3.2.1.1, 7.3.2.1.2, 7.3.2.2, 7.3.3 and Annex E independently of the parser.
#ifndef NALORA_TESTS_H264WRITER_H
#define NALORA_TESTS_H264WRITER_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace h264test {

using Bytes = std::vector<std::uint8_t>;

// Appends bits from the top of each byte down and yields a plain RBSP. Escaping is left to Nal(),
// so positions and alignment here count unescaped bytes.
class CBitWriter {
public:
    // Writes the low ulBits bits, highest first, and silently drops anything above them. A width
    // of 0 writes nothing; the shift limits the width to 64.
    void U(std::uint32_t ulBits, std::uint64_t ullValue) {
        // The index is unsigned, so it is tested before it is decremented; the body sees ulBits -
        // 1 down to 0.
        for (std::uint32_t ulI = ulBits; ulI-- > 0;) Bit((ullValue >> ulI) & 1);
    }
    void Flag(bool bValue) { Bit(bValue ? 1 : 0); }
    // ue(v) for 0 .. 2^32 - 2.
    void Ue(std::uint64_t ullValue) {
        // Exp-Golomb codes the value plus one. For 3 the code is 4, or 100 in binary, and ulBits
        // becomes 2, so 00 and then 100 are written. In 64 bits the addition can't wrap for a
        // 32-bit value.
        const std::uint64_t ullCode = ullValue + 1;
        std::uint32_t ulBits = 0;
        while ((ullCode >> ulBits) > 1) ++ulBits;
        U(ulBits, 0);
        // The leading one of the code also ends the run of zeros, hence one bit more than the
        // prefix.
        U(ulBits + 1, ullCode);
    }
    // Positive values take the odd codes and the others the even ones: 1 becomes 1, -1 becomes 2,
    // 2 becomes 3, -3 becomes 6 and 0 stays 0.
    void Se(std::int64_t llValue) { Ue(llValue > 0 ? 2 * static_cast<std::uint64_t>(llValue) - 1 : 2 * static_cast<std::uint64_t>(-llValue)); }
    // rbsp_trailing_bits(): the stop bit, then zeros to the byte boundary.
    void Trailing() {
        // At a byte boundary this adds a whole byte, 0x80.
        Bit(1);
        while (m_ulBitCount % 8 != 0) Bit(0);
    }
    // Zero bits to the next byte boundary (no stop bit).
    void Align() {
        while (m_ulBitCount % 8 != 0) Bit(0);
    }
    std::size_t BitCount() const { return m_ulBitCount; }
    // The reference lives only as long as the writer. The builders below return Bytes by value,
    // which copies the data before their local writer is destroyed.
    const Bytes& Data() const { return m_bytes; }   // a partial last byte is zero-padded

private:
    void Bit(std::uint32_t ulBit) {
        // A new byte starts as zero, so only one bits have to be set; this is also what pads a
        // partial last byte.
        if (m_ulBitCount % 8 == 0) m_bytes.push_back(0);
        if (ulBit) m_bytes.back() |= static_cast<std::uint8_t>(0x80u >> (m_ulBitCount % 8));
        ++m_ulBitCount;
    }
    Bytes m_bytes;
    // m_bytes always holds this count divided by 8, rounded up.
    std::size_t m_ulBitCount = 0;
};

// Inserts emulation_prevention_three_byte where 7.4.1 requires it (also after a final 00 00).
inline Bytes AddEmulationPrevention(const Bytes& rbsp) {
    Bytes out;
    std::size_t ulZeros = 0;
    for (std::uint8_t by : rbsp) {
        // Four zero bytes show the rule: the third gets a 3 in front, the count restarts, and the
        // last two zeros get a 3 at the end, giving 00 00 03 00 00 03.
        if (ulZeros >= 2 && by <= 3) {
            out.push_back(3);
            ulZeros = 0;
        }
        out.push_back(by);
        ulZeros = by == 0 ? ulZeros + 1 : 0;
    }
    // An RBSP that ends in a stop bit has a nonzero last byte, so this concerns only data written
    // without one.
    if (ulZeros >= 2) out.push_back(3);
    return out;
}

// A NAL unit: header byte (nal_ref_idc 3 unless given) and the escaped RBSP.
inline Bytes Nal(std::uint8_t byType, const Bytes& rbsp, std::uint8_t byRefIdc = 3) {
    // For type 7 with nal_ref_idc 3 this is 0x67. The type must stay below 32, or it would run
    // into the bits of nal_ref_idc.
    Bytes out{static_cast<std::uint8_t>((byRefIdc << 5) | byType)};
    const Bytes escaped = AddEmulationPrevention(rbsp);
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

// An Annex B payload: every unit behind a 4-byte start code.
inline Bytes AnnexB(std::initializer_list<Bytes> units) {
    Bytes out;
    for (const Bytes& unit : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// Joins the parts as they are and adds no start codes, so a test can also append raw or cut-off
// bytes.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct HrdFields {
    std::uint32_t ulCpbCntMinus1 = 0;
    std::uint32_t ulBitRateScale = 4;
    std::uint32_t ulCpbSizeScale = 6;
    // Goes into three 5-bit length fields, so it must lie in 0 to 31.
    std::uint32_t ulDelayLength = 23;
};

inline void WriteHrd(CBitWriter& bw, const HrdFields& hrd) {
    bw.Ue(hrd.ulCpbCntMinus1);
    bw.U(4, hrd.ulBitRateScale);
    bw.U(4, hrd.ulCpbSizeScale);
    // Count minus one means that the default 0 still writes one entry. The 64-bit counter lets the
    // loop end even for a count field of 0xFFFFFFFF.
    for (std::uint64_t ullI = 0; ullI <= hrd.ulCpbCntMinus1; ++ullI) {
        bw.Ue(1000 + ullI);   // bit_rate_value_minus1
        bw.Ue(2000 + ullI);   // cpb_size_value_minus1
        // cbr_flag alternates, starting with 0 for the first entry.
        bw.Flag(ullI % 2 == 1);
    }
    bw.U(5, hrd.ulDelayLength);
    bw.U(5, hrd.ulDelayLength);
    bw.U(5, hrd.ulDelayLength);
    bw.U(5, 24);
}

struct VuiFields {
    bool bAspect = true;
    std::uint32_t ulAspectRatioIdc = 1;
    std::uint32_t ulSarWidth = 4, ulSarHeight = 3;
    bool bOverscan = true;
    bool bVideoSignal = true;
    bool bColourDescription = true;
    bool bChromaLoc = true;
    bool bTiming = true;
    // With two ticks per frame, 50 / (2 * 1) gives 25 frames per second.
    std::uint32_t ulNumUnitsInTick = 1, ulTimeScale = 50;
    bool bNalHrd = false;
    HrdFields nalHrd;
    bool bVclHrd = false;
    HrdFields vclHrd;
    bool bBitstreamRestriction = true;
    std::uint32_t ulMaxNumReorderFrames = 2;
    std::uint32_t ulMaxDecFrameBuffering = 4;
};

// Each present flag is written even when its part is left out, since a reader needs it to know
// what follows.
inline void WriteVui(CBitWriter& bw, const VuiFields& vui) {
    bw.Flag(vui.bAspect);
    if (vui.bAspect) {
        bw.U(8, vui.ulAspectRatioIdc);
        // 255 is Extended_SAR, the one value followed by an explicit width and height; otherwise
        // the two SAR fields are ignored.
        if (vui.ulAspectRatioIdc == 255) {
            bw.U(16, vui.ulSarWidth);
            bw.U(16, vui.ulSarHeight);
        }
    }
    bw.Flag(vui.bOverscan);
    if (vui.bOverscan) bw.Flag(true);
    bw.Flag(vui.bVideoSignal);
    if (vui.bVideoSignal) {
        bw.U(3, 5);
        bw.Flag(false);
        bw.Flag(vui.bColourDescription);
        if (vui.bColourDescription) {
            bw.U(8, 1);
            bw.U(8, 1);
            bw.U(8, 1);
        }
    }
    bw.Flag(vui.bChromaLoc);
    if (vui.bChromaLoc) {
        bw.Ue(1);
        bw.Ue(2);
    }
    bw.Flag(vui.bTiming);
    if (vui.bTiming) {
        bw.U(32, vui.ulNumUnitsInTick);
        bw.U(32, vui.ulTimeScale);
        bw.Flag(true);
    }
    bw.Flag(vui.bNalHrd);
    if (vui.bNalHrd) WriteHrd(bw, vui.nalHrd);
    bw.Flag(vui.bVclHrd);
    if (vui.bVclHrd) WriteHrd(bw, vui.vclHrd);
    if (vui.bNalHrd || vui.bVclHrd) bw.Flag(false);   // low_delay_hrd_flag
    bw.Flag(true);                                     // pic_struct_present_flag
    bw.Flag(vui.bBitstreamRestriction);
    if (vui.bBitstreamRestriction) {
        // The elements before the two settable ones are fixed, but they must be there to keep the
        // later ones in place.
        bw.Flag(true);
        bw.Ue(2);
        bw.Ue(1);
        bw.Ue(16);
        bw.Ue(16);
        bw.Ue(vui.ulMaxNumReorderFrames);
        bw.Ue(vui.ulMaxDecFrameBuffering);
    }
}

// Scaling lists: every present list codes deltas that walk through a few values and, when
// bEndEarly, a delta that makes nextScale 0 so the rest of the list repeats the last value.
struct ScalingFields {
    // Written exactly as given, not derived from chroma_format_idc. A reader expects 8 lists in an
    // SPS, or 12 when chroma_format_idc is 3, so another number shifts every element after them.
    std::size_t ulLists = 0;         // 0: no matrix
    bool bEndEarly = true;
};

inline void WriteScalingLists(CBitWriter& bw, std::size_t ulLists, bool bEndEarly) {
    for (std::size_t ulI = 0; ulI < ulLists; ++ulI) {
        // Lists 2, 5, 8 and 11 are the absent ones.
        const bool bPresent = ulI % 3 != 2;   // a mix of present and absent lists
        bw.Flag(bPresent);
        if (!bPresent) continue;
        const std::size_t ulSize = ulI < 6 ? 16 : 64;
        std::int64_t llLast = 8;
        for (std::size_t ulJ = 0; ulJ < ulSize; ++ulJ) {
            if (bEndEarly && ulJ == 5) {
                // In list 0 the fifth value is 36, so -36 is coded here. Ending at index 5 rather
                // than 0 matters: a zero at the first position would select the default list
                // instead.
                bw.Se(-llLast);   // nextScale 0: the list ends here
                break;
            }
            // The values lie in 8 to 47 and are never 0, so no list ends by accident. List 0
            // starts 8, 15, 22, 29, 36, coded as deltas 0, 7, 7, 7, 7.
            const std::int64_t llNext = 8 + static_cast<std::int64_t>((ulJ * 7 + ulI) % 40);
            std::int64_t llDelta = llNext - llLast;
            if (llDelta > 127) llDelta -= 256;
            if (llDelta < -128) llDelta += 256;
            bw.Se(llDelta);
            llLast = llNext;
        }
    }
}

struct SpsFields {
    std::uint32_t ulProfileIdc = 100;
    std::uint32_t ulConstraintFlags = 0;
    std::uint32_t ulLevelIdc = 40;
    // The ue(v) fields are 64 bits wide, so a test can also write values beyond what a parser
    // accepts.
    std::uint64_t ullSpsId = 0;
    std::uint64_t ullChromaFormatIdc = 1;
    bool bSeparateColourPlane = false;
    std::uint64_t ullBitDepthLumaMinus8 = 0;
    std::uint64_t ullBitDepthChromaMinus8 = 0;
    ScalingFields scaling;
    std::uint64_t ullLog2MaxFrameNumMinus4 = 0;
    std::uint64_t ullPocType = 0;
    std::uint64_t ullLog2MaxPocLsbMinus4 = 2;
    std::uint64_t ullNumRefFramesInPocCycle = 3;
    std::uint64_t ullMaxNumRefFrames = 4;
    std::uint64_t ullWidthMbsMinus1 = 119;
    // 68 units of 16 rows make 1088 luma rows; reaching 1080 takes cropping, which is off by
    // default.
    std::uint64_t ullHeightMapUnitsMinus1 = 67;
    bool bFrameMbsOnly = true;
    bool bCropping = false;
    // Counted in crop units, not samples. For 4:2:0 frames a unit is 2 rows, so a bottom value of
    // 4 removes 8 rows and turns 1088 into 1080.
    std::uint64_t ullCropLeft = 0, ullCropRight = 0, ullCropTop = 0, ullCropBottom = 0;
    bool bVui = false;
    VuiFields vui;
    bool bTrailing = true;   // false: the RBSP stops after the last element, no stop bit
};

// Profiles whose SPS codes chroma_format_idc and the bit depths (as the parser reads it).
inline bool HasChromaInfo(std::uint32_t ulProfileIdc) {
    return ulProfileIdc == 100 || ulProfileIdc == 110 || ulProfileIdc == 122 || ulProfileIdc == 244 ||
           ulProfileIdc == 44;
}

inline void WriteSpsBody(CBitWriter& bw, const SpsFields& sps) {
    bw.U(8, sps.ulProfileIdc);
    bw.U(6, sps.ulConstraintFlags);
    // Fills the constraint flags up to a byte, so the defaults start with 0x64, 0x00, 0x28.
    bw.U(2, 0);
    bw.U(8, sps.ulLevelIdc);
    bw.Ue(sps.ullSpsId);
    // For other profiles, such as 77, the chroma, bit depth and scaling fields are silently left
    // out, even if a test has set them.
    if (HasChromaInfo(sps.ulProfileIdc)) {
        bw.Ue(sps.ullChromaFormatIdc);
        if (sps.ullChromaFormatIdc == 3) bw.Flag(sps.bSeparateColourPlane);
        bw.Ue(sps.ullBitDepthLumaMinus8);
        bw.Ue(sps.ullBitDepthChromaMinus8);
        bw.Flag(false);   // qpprime_y_zero_transform_bypass_flag
        bw.Flag(sps.scaling.ulLists != 0);
        WriteScalingLists(bw, sps.scaling.ulLists, sps.scaling.bEndEarly);
    }
    bw.Ue(sps.ullLog2MaxFrameNumMinus4);
    bw.Ue(sps.ullPocType);
    // Type 2, like any value above 1, adds no elements of its own.
    if (sps.ullPocType == 0) {
        bw.Ue(sps.ullLog2MaxPocLsbMinus4);
    } else if (sps.ullPocType == 1) {
        bw.Flag(false);
        bw.Se(-3);
        bw.Se(5);
        bw.Ue(sps.ullNumRefFramesInPocCycle);
        // The offsets cycle through -3 to 3; the default count of 3 gives -3, -2, -1.
        for (std::uint64_t ullI = 0; ullI < sps.ullNumRefFramesInPocCycle; ++ullI)
            bw.Se(static_cast<std::int64_t>(ullI % 7) - 3);
    }
    bw.Ue(sps.ullMaxNumRefFrames);
    bw.Flag(false);   // gaps_in_frame_num_value_allowed_flag
    bw.Ue(sps.ullWidthMbsMinus1);
    bw.Ue(sps.ullHeightMapUnitsMinus1);
    bw.Flag(sps.bFrameMbsOnly);
    if (!sps.bFrameMbsOnly) bw.Flag(true);   // mb_adaptive_frame_field_flag
    bw.Flag(true);                            // direct_8x8_inference_flag
    bw.Flag(sps.bCropping);
    if (sps.bCropping) {
        bw.Ue(sps.ullCropLeft);
        bw.Ue(sps.ullCropRight);
        bw.Ue(sps.ullCropTop);
        bw.Ue(sps.ullCropBottom);
    }
    bw.Flag(sps.bVui);
    if (sps.bVui) WriteVui(bw, sps.vui);
}

inline Bytes SpsRbsp(const SpsFields& sps) {
    CBitWriter bw;
    WriteSpsBody(bw, sps);
    // Without the stop bit the last byte is still filled up with zeros by the writer.
    if (sps.bTrailing) bw.Trailing();
    return bw.Data();
}

inline Bytes SpsNal(const SpsFields& sps) { return Nal(7, SpsRbsp(sps)); }

struct SpsExtFields {
    std::uint64_t ullSpsId = 0;
    std::uint64_t ullAuxFormatIdc = 1;
    std::uint64_t ullBitDepthAuxMinus8 = 0;
};

inline Bytes SpsExtNal(const SpsExtFields& ext) {
    CBitWriter bw;
    bw.Ue(ext.ullSpsId);
    bw.Ue(ext.ullAuxFormatIdc);
    if (ext.ullAuxFormatIdc == 1 || ext.ullAuxFormatIdc == 2) {
        bw.Ue(ext.ullBitDepthAuxMinus8);
        bw.Flag(true);
        // The alpha values take the bit depth plus one: depth 8 gives 9 bits, so 511 and 0 are
        // written. The shift below needs a width under 32.
        const std::uint32_t ulBits = static_cast<std::uint32_t>(ext.ullBitDepthAuxMinus8) + 9;
        bw.U(ulBits, (1u << ulBits) - 1);
        bw.U(ulBits, 0);
    }
    bw.Flag(false);   // additional_extension_flag
    bw.Trailing();
    return Nal(13, bw.Data());
}

struct PpsFields {
    std::uint64_t ullPpsId = 0;
    std::uint64_t ullSpsId = 0;
    bool bCabac = true;
    std::uint64_t ullNumSliceGroupsMinus1 = 0;
    std::uint64_t ullMapType = 0;
    // The lists are written as long as they are and not checked against ullNumSliceGroupsMinus1,
    // so a test must size them to match.
    std::vector<std::uint64_t> runLengthMinus1;          // type 0, one per group
    std::vector<std::uint64_t> topLeft, bottomRight;     // type 2, one per group but the last
    std::uint64_t ullChangeRateMinus1 = 0;               // types 3 to 5
    std::uint64_t ullPicSizeInMapUnitsMinus1 = 0;        // type 6
    std::vector<std::uint32_t> sliceGroupIds;            // type 6
    std::uint64_t ullRefIdxL0Minus1 = 2;
    std::uint64_t ullRefIdxL1Minus1 = 0;
    std::int64_t llPicInitQpMinus26 = -3;
    std::int64_t llChromaQpIndexOffset = -2;
    bool bExtension = false;   // the elements behind more_rbsp_data()
    bool bTransform8x8 = true;
    std::size_t ulScalingLists = 0;
    std::int64_t llSecondChromaQpIndexOffset = 5;
    bool bTrailing = true;
};

// Gives 0 for 1, and 2 for both 3 and 4.
inline std::uint32_t CeilLog2(std::uint64_t ullValue) {
    std::uint32_t ulBits = 0;
    while ((std::uint64_t{1} << ulBits) < ullValue) ++ulBits;
    return ulBits;
}

inline Bytes PpsRbsp(const PpsFields& pps) {
    CBitWriter bw;
    bw.Ue(pps.ullPpsId);
    bw.Ue(pps.ullSpsId);
    bw.Flag(pps.bCabac);
    bw.Flag(false);   // bottom_field_pic_order_in_frame_present_flag
    bw.Ue(pps.ullNumSliceGroupsMinus1);
    // With a single slice group the map type and all its lists are skipped, whatever the fields
    // say.
    if (pps.ullNumSliceGroupsMinus1 > 0) {
        bw.Ue(pps.ullMapType);
        if (pps.ullMapType == 0) {
            for (std::uint64_t ullRun : pps.runLengthMinus1) bw.Ue(ullRun);
        } else if (pps.ullMapType == 2) {
            // topLeft sets the count, so bottomRight must be at least as long.
            for (std::size_t ulI = 0; ulI < pps.topLeft.size(); ++ulI) {
                bw.Ue(pps.topLeft[ulI]);
                bw.Ue(pps.bottomRight[ulI]);
            }
        } else if (pps.ullMapType >= 3 && pps.ullMapType <= 5) {
            bw.Flag(true);
            bw.Ue(pps.ullChangeRateMinus1);
        } else if (pps.ullMapType == 6) {
            bw.Ue(pps.ullPicSizeInMapUnitsMinus1);
            // Three groups take 2 bits per id; higher bits of an id would be cut off.
            const std::uint32_t ulBits = CeilLog2(pps.ullNumSliceGroupsMinus1 + 1);
            for (std::uint32_t ulId : pps.sliceGroupIds) bw.U(ulBits, ulId);
        }
    }
    bw.Ue(pps.ullRefIdxL0Minus1);
    bw.Ue(pps.ullRefIdxL1Minus1);
    bw.Flag(false);   // weighted_pred_flag
    bw.U(2, 0);       // weighted_bipred_idc
    bw.Se(pps.llPicInitQpMinus26);
    bw.Se(0);         // pic_init_qs_minus26
    bw.Se(pps.llChromaQpIndexOffset);
    bw.Flag(true);    // deblocking_filter_control_present_flag
    bw.Flag(false);   // constrained_intra_pred_flag
    bw.Flag(false);   // redundant_pic_cnt_present_flag
    // When off, the stop bit follows at once, and this is how more_rbsp_data() tells a reader that
    // nothing else comes.
    if (pps.bExtension) {
        bw.Flag(pps.bTransform8x8);
        bw.Flag(pps.ulScalingLists != 0);
        WriteScalingLists(bw, pps.ulScalingLists, true);
        bw.Se(pps.llSecondChromaQpIndexOffset);
    }
    if (pps.bTrailing) bw.Trailing();
    return bw.Data();
}

inline Bytes PpsNal(const PpsFields& pps) { return Nal(8, PpsRbsp(pps)); }

// The start of a slice header and some bytes standing for the rest of the slice.
inline Bytes SliceRbsp(std::uint64_t ullFirstMb, std::uint64_t ullSliceType, std::uint64_t ullPpsId,
                       std::size_t ulBodyBytes = 16) {
    CBitWriter bw;
    bw.Ue(ullFirstMb);
    bw.Ue(ullSliceType);
    bw.Ue(ullPpsId);
    bw.U(4, 0x9);   // frame_num and the like: any bits
    // U keeps the low 8 bits, so the pattern starts 0x5A, 0x7F and simply wraps once the product
    // passes 255.
    for (std::size_t ulI = 0; ulI < ulBodyBytes; ++ulI) bw.U(8, 0x5A ^ (ulI * 37));
    bw.Trailing();
    return bw.Data();
}

inline Bytes SliceNal(std::uint8_t byType, std::uint64_t ullSliceType, std::uint64_t ullPpsId = 0,
                      std::uint64_t ullFirstMb = 0, std::size_t ulBodyBytes = 16) {
    // An IDR unit must not have nal_ref_idc 0. Type 5 gets the header 0x65 and type 1 gets 0x41.
    return Nal(byType, SliceRbsp(ullFirstMb, ullSliceType, ullPpsId, ulBodyBytes), byType == 5 ? 3 : 2);
}

// Slice types, Table 7-6.
inline constexpr std::uint64_t kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4;

}  // namespace h264test

#endif  // NALORA_TESTS_H264WRITER_H
