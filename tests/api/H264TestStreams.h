// H264TestStreams.h - a test-only bit writer and the few H.264 NAL units the stream-query
// tests feed to a handle's parser: baseline SPS of a chosen size, PPS, and slices.
#ifndef VELMAR_TESTS_H264TESTSTREAMS_H
#define VELMAR_TESTS_H264TESTSTREAMS_H

#include <cstdint>
#include <vector>

namespace h264test {

using Bytes = std::vector<std::uint8_t>;

// Writes big-endian bits, ue(v) and se(v) (H.264 9.1), and the RBSP trailing bits.
class CBitWriter {
public:
    void Bits(std::uint32_t ulValue, int nCount) {
        for (int i = nCount - 1; i >= 0; --i) Bit((ulValue >> i) & 1u);
    }
    void Ue(std::uint32_t ulValue) {
        const std::uint64_t ullCode = std::uint64_t{ulValue} + 1;
        int nBits = 0;
        while ((ullCode >> nBits) > 1) ++nBits;
        Bits(0, nBits);
        for (int i = nBits; i >= 0; --i) Bit(static_cast<std::uint32_t>((ullCode >> i) & 1u));
    }
    void Se(std::int32_t lValue) {
        Ue(lValue > 0 ? static_cast<std::uint32_t>(2 * lValue - 1) : static_cast<std::uint32_t>(-2 * std::int64_t{lValue}));
    }
    // rbsp_stop_one_bit and alignment zeros (7.3.2.11).
    Bytes Finish() {
        Bit(1);
        while (m_nBit != 0) Bit(0);
        return m_bytes;
    }

private:
    void Bit(std::uint32_t ulBit) {
        if (m_nBit == 0) m_bytes.push_back(0);
        if (ulBit) m_bytes.back() |= static_cast<std::uint8_t>(0x80u >> m_nBit);
        m_nBit = (m_nBit + 1) % 8;
    }
    Bytes m_bytes;
    int m_nBit = 0;
};

// A NAL unit with a 4-byte start code; emulation prevention (7.4.1) applied to the RBSP.
inline Bytes Nal(std::uint8_t byHeader, const Bytes& rbsp) {
    Bytes nal{0, 0, 0, 1, byHeader};
    int nZeros = 0;
    for (const std::uint8_t by : rbsp) {
        if (nZeros >= 2 && by <= 3) {
            nal.push_back(3);
            nZeros = 0;
        }
        nal.push_back(by);
        nZeros = by == 0 ? nZeros + 1 : 0;
    }
    return nal;
}

// A baseline (profile_idc 66) SPS, 7.3.2.1.1, of nWidthMbs x nHeightMapUnits macroblocks.
inline Bytes Sps(std::uint32_t ulWidthMbs, std::uint32_t ulHeightMapUnits, bool bFrameMbsOnly = true,
                 std::uint32_t ulSpsId = 0) {
    CBitWriter bits;
    bits.Bits(66, 8);  // profile_idc u(8)
    bits.Bits(0, 8);   // constraint_set flags and reserved_zero_2bits
    bits.Bits(30, 8);  // level_idc u(8)
    bits.Ue(ulSpsId);  // seq_parameter_set_id ue(v)
    bits.Ue(0);        // log2_max_frame_num_minus4 ue(v)
    bits.Ue(2);        // pic_order_cnt_type ue(v)
    bits.Ue(1);        // max_num_ref_frames ue(v)
    bits.Bits(0, 1);   // gaps_in_frame_num_value_allowed_flag u(1)
    bits.Ue(ulWidthMbs - 1);        // pic_width_in_mbs_minus1 ue(v)
    bits.Ue(ulHeightMapUnits - 1);  // pic_height_in_map_units_minus1 ue(v)
    bits.Bits(bFrameMbsOnly ? 1 : 0, 1);  // frame_mbs_only_flag u(1)
    if (!bFrameMbsOnly) bits.Bits(0, 1);  // mb_adaptive_frame_field_flag u(1)
    bits.Bits(1, 1);  // direct_8x8_inference_flag u(1)
    bits.Bits(0, 1);  // frame_cropping_flag u(1)
    bits.Bits(0, 1);  // vui_parameters_present_flag u(1)
    return Nal(0x67, bits.Finish());
}

// A PPS, 7.3.2.2, naming SPS ulSpsId.
inline Bytes Pps(std::uint32_t ulPpsId = 0, std::uint32_t ulSpsId = 0) {
    CBitWriter bits;
    bits.Ue(ulPpsId);  // pic_parameter_set_id ue(v)
    bits.Ue(ulSpsId);  // seq_parameter_set_id ue(v)
    bits.Bits(0, 1);   // entropy_coding_mode_flag u(1)
    bits.Bits(0, 1);   // bottom_field_pic_order_in_frame_present_flag u(1)
    bits.Ue(0);        // num_slice_groups_minus1 ue(v)
    bits.Ue(0);        // num_ref_idx_l0_default_active_minus1 ue(v)
    bits.Ue(0);        // num_ref_idx_l1_default_active_minus1 ue(v)
    bits.Bits(0, 1);   // weighted_pred_flag u(1)
    bits.Bits(0, 2);   // weighted_bipred_idc u(2)
    bits.Se(0);        // pic_init_qp_minus26 se(v)
    bits.Se(0);        // pic_init_qs_minus26 se(v)
    bits.Se(0);        // chroma_qp_index_offset se(v)
    bits.Bits(1, 1);   // deblocking_filter_control_present_flag u(1)
    bits.Bits(0, 1);   // constrained_intra_pred_flag u(1)
    bits.Bits(0, 1);   // redundant_pic_cnt_present_flag u(1)
    return Nal(0x68, bits.Finish());
}

// A slice NAL unit: the first header elements (7.3.3) and a few bytes of made-up data.
inline Bytes Slice(std::uint8_t byHeader, std::uint32_t ulSliceType) {
    CBitWriter bits;
    bits.Ue(0);            // first_mb_in_slice ue(v)
    bits.Ue(ulSliceType);  // slice_type ue(v)
    bits.Ue(0);            // pic_parameter_set_id ue(v)
    bits.Bits(0, 4);       // frame_num u(4)
    bits.Bits(0x5A5A5A, 24);
    return Nal(byHeader, bits.Finish());
}

inline Bytes IdrSlice() { return Slice(0x65, 7); }  // nal_unit_type 5, I slice
inline Bytes PSlice() { return Slice(0x41, 5); }    // nal_unit_type 1, P slice
inline Bytes EndOfSequence() { return Bytes{0, 0, 0, 1, 0x0A}; }

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

}  // namespace h264test

#endif  // VELMAR_TESTS_H264TESTSTREAMS_H
