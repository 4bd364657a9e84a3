// CBitReader.h - big-endian bit reading over an RBSP (ITU-T H.264 7.2, 9.1).
//
// The reader never touches a byte outside the span it was given. Past the end every read
// yields 0 and Ok() turns false for good; callers check Ok() where a value is about to size
// a loop, index a table or be stored. The span normally carries the 8 zero bytes that the
// RBSP copy appends, so the first 64 bits past a set's real end still read as zero.
#ifndef NALORA_H264_CBITREADER_H
#define NALORA_H264_CBITREADER_H

#include <cstddef>
#include <cstdint>
#include <span>

class CBitReader {
public:
    explicit CBitReader(std::span<const std::uint8_t> rbsp) noexcept : m_rbsp(rbsp) {}

    // u(n) for n = 0..32; a larger count fails.
    std::uint32_t ReadBits(std::uint32_t ulCount) noexcept;
    bool ReadFlag() noexcept { return ReadBits(1) != 0; }
    // ue(v), 9.1: fails beyond 31 leading zero bits, so the largest value is 2^32 - 2.
    std::uint32_t ReadUe() noexcept;
    // se(v), 9.1.1: the mapping of ue(v) onto -(2^31 - 1) .. 2^31 - 1.
    std::int32_t ReadSe() noexcept;
    // more_rbsp_data(), 7.2: true while a 1 bit follows the read position that is not the
    // last 1 bit of the RBSP (the rbsp_stop_one_bit). False once the reader has failed.
    bool MoreRbspData() const noexcept;

    bool Ok() const noexcept { return !m_bFailed; }
    std::size_t BitsLeft() const noexcept { return m_rbsp.size() * 8 - m_ulBitPos; }
    std::size_t BitPosition() const noexcept { return m_ulBitPos; }

private:
    void Fail() noexcept;

    std::span<const std::uint8_t> m_rbsp;
    std::size_t m_ulBitPos = 0;
    bool m_bFailed = false;   // an explicit flag, not the sign of a counter
};

#endif  // NALORA_H264_CBITREADER_H
