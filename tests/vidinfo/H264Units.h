// H264Units.h - a test-only writer of small H.264 NAL units (SPS, PPS, slice headers).
//
// Builds Annex B payloads for scan tests when no real clip is needed: an SPS of a given
// picture size, a PPS naming it, and slices of which only the first header elements matter
// (first_mb_in_slice, slice_type, pic_parameter_set_id). Emulation prevention is applied.
#ifndef VELMAR_TESTS_H264UNITS_H
#define VELMAR_TESTS_H264UNITS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace h264test {

using Bytes = std::vector<std::uint8_t>;

// Writes big-endian bits, u(n) and ue(v)/se(v) as in H.264 7.2 and 9.1.
class CBitWriter {
public:
    void PutBits(std::uint32_t ulValue, int nCount) {
        for (int i = nCount - 1; i >= 0; --i) PutBit((ulValue >> i) & 1u);
    }
    void PutUe(std::uint32_t ulValue) {
        const std::uint64_t ullCode = std::uint64_t{ulValue} + 1;
        int nBits = 0;
        while ((ullCode >> nBits) > 1) ++nBits;
        PutBits(0, nBits);
        for (int i = nBits; i >= 0; --i) PutBit(static_cast<std::uint32_t>((ullCode >> i) & 1u));
    }
    void PutSe(std::int32_t lValue) {
        PutUe(lValue > 0 ? static_cast<std::uint32_t>(2 * lValue - 1) : static_cast<std::uint32_t>(-2 * std::int64_t{lValue}));
    }
    // rbsp_trailing_bits(): a one bit, then zeros up to the byte boundary.
    Bytes TakeRbsp() {
        PutBit(1);
        while (m_nBit != 0) PutBit(0);
        return m_bytes;
    }

private:
    void PutBit(std::uint32_t ulBit) {
        if (m_nBit == 0) m_bytes.push_back(0);
        if (ulBit) m_bytes.back() = static_cast<std::uint8_t>(m_bytes.back() | (0x80u >> m_nBit));
        m_nBit = (m_nBit + 1) % 8;
    }
    Bytes m_bytes;
    int m_nBit = 0;
};

// Start code, header byte, then the RBSP with emulation_prevention_three_byte inserted (7.4.1).
inline Bytes Nal(std::uint8_t byHeader, const Bytes& rbsp) {
    Bytes nal{0, 0, 0, 1, byHeader};
    int nZeros = 0;
    for (std::uint8_t by : rbsp) {
        if (nZeros >= 2 && by <= 3) {
            nal.push_back(3);
            nZeros = 0;
        }
        nal.push_back(by);
        nZeros = by == 0 ? nZeros + 1 : 0;
    }
    return nal;
}

// A baseline SPS (7.3.2.1.1) of nWidth x nCodedHeight pixels, both multiples of 16.
inline Bytes Sps(int nWidth, int nCodedHeight, std::uint32_t ulSpsId = 0) {
    CBitWriter bits;
    bits.PutBits(66, 8);      // profile_idc u(8): baseline
    bits.PutBits(0xC0, 8);    // constraint_set0..5_flag, reserved_zero_2bits
    bits.PutBits(30, 8);      // level_idc u(8)
    bits.PutUe(ulSpsId);      // seq_parameter_set_id ue(v)
    bits.PutUe(0);            // log2_max_frame_num_minus4 ue(v)
    bits.PutUe(2);            // pic_order_cnt_type ue(v)
    bits.PutUe(1);            // max_num_ref_frames ue(v)
    bits.PutBits(0, 1);       // gaps_in_frame_num_value_allowed_flag u(1)
    bits.PutUe(static_cast<std::uint32_t>(nWidth / 16 - 1));        // pic_width_in_mbs_minus1
    bits.PutUe(static_cast<std::uint32_t>(nCodedHeight / 16 - 1));  // pic_height_in_map_units_minus1
    bits.PutBits(1, 1);       // frame_mbs_only_flag u(1)
    bits.PutBits(1, 1);       // direct_8x8_inference_flag u(1)
    bits.PutBits(0, 1);       // frame_cropping_flag u(1)
    bits.PutBits(0, 1);       // vui_parameters_present_flag u(1)
    return Nal(0x67, bits.TakeRbsp());
}

// A PPS (7.3.2.2) naming SPS ulSpsId.
inline Bytes Pps(std::uint32_t ulPpsId = 0, std::uint32_t ulSpsId = 0) {
    CBitWriter bits;
    bits.PutUe(ulPpsId);  // pic_parameter_set_id ue(v)
    bits.PutUe(ulSpsId);  // seq_parameter_set_id ue(v)
    bits.PutBits(0, 1);   // entropy_coding_mode_flag u(1)
    bits.PutBits(0, 1);   // bottom_field_pic_order_in_frame_present_flag u(1)
    bits.PutUe(0);        // num_slice_groups_minus1 ue(v)
    bits.PutUe(0);        // num_ref_idx_l0_default_active_minus1 ue(v)
    bits.PutUe(0);        // num_ref_idx_l1_default_active_minus1 ue(v)
    bits.PutBits(0, 1);   // weighted_pred_flag u(1)
    bits.PutBits(0, 2);   // weighted_bipred_idc u(2)
    bits.PutSe(0);        // pic_init_qp_minus26 se(v)
    bits.PutSe(0);        // pic_init_qs_minus26 se(v)
    bits.PutSe(0);        // chroma_qp_index_offset se(v)
    bits.PutBits(1, 1);   // deblocking_filter_control_present_flag u(1)
    bits.PutBits(0, 1);   // constrained_intra_pred_flag u(1)
    bits.PutBits(0, 1);   // redundant_pic_cnt_present_flag u(1)
    return Nal(0x68, bits.TakeRbsp());
}

// A slice NAL unit: the first three header elements (7.3.3), then filler standing for the rest.
inline Bytes Slice(std::uint8_t byHeader, std::uint32_t ulSliceType, std::size_t ulFiller = 24) {
    CBitWriter bits;
    bits.PutUe(0);            // first_mb_in_slice ue(v)
    bits.PutUe(ulSliceType);  // slice_type ue(v)
    bits.PutUe(0);            // pic_parameter_set_id ue(v)
    Bytes rbsp = bits.TakeRbsp();
    for (std::size_t i = 0; i < ulFiller; ++i) rbsp.push_back(static_cast<std::uint8_t>(0x5A + i));
    return Nal(byHeader, rbsp);
}
inline Bytes IdrSlice() { return Slice(0x65, 7); }  // nal_unit_type 5, slice_type 7 (I, all)
inline Bytes PSlice() { return Slice(0x41, 5); }    // nal_unit_type 1, slice_type 5 (P, all)
inline Bytes ISlice() { return Slice(0x41, 7); }    // nal_unit_type 1, slice_type 7 (I, all)

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace h264test

#endif  // VELMAR_TESTS_H264UNITS_H
