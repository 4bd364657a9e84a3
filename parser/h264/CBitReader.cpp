/*
 * Reads fixed-width and Exp-Golomb fields from a byte span, most significant bit first. ReadUe and
 * ReadSe are built on ReadBits, so its bounds check covers them too. A failure is sticky: later
 * reads return 0, so a caller can read several fields and then test Ok() once.
 */
#include "h264/CBitReader.h"

void CBitReader::Fail() noexcept {
    m_bFailed = true;
    // Moving to the end makes BitsLeft() 0, so size checks against it refuse after a failure as
    // well.
    m_ulBitPos = m_rbsp.size() * 8;
}

std::uint32_t CBitReader::ReadBits(std::uint32_t ulCount) noexcept {
    if (m_bFailed) return 0;
    if (ulCount > 32 || ulCount > BitsLeft()) {
        Fail();
        return 0;
    }
    std::uint64_t ullValue = 0;
    std::uint32_t ulLeft = ulCount;
    while (ulLeft > 0) {
        const std::size_t ulByte = m_ulBitPos >> 3;
        const std::uint32_t ulOffset = static_cast<std::uint32_t>(m_ulBitPos & 7);
        const std::uint32_t ulAvail = 8 - ulOffset;
        const std::uint32_t ulTake = ulLeft < ulAvail ? ulLeft : ulAvail;
        // Five bits from bit offset 6 take two passes: the low 2 bits of this byte, then the top 3
        // of the next.
        const std::uint32_t ulBits = (m_rbsp[ulByte] >> (ulAvail - ulTake)) & ((1u << ulTake) - 1);
        ullValue = (ullValue << ulTake) | ulBits;
        ulLeft -= ulTake;
        m_ulBitPos += ulTake;
    }
    return static_cast<std::uint32_t>(ullValue);
}

std::uint32_t CBitReader::ReadUe() noexcept {
    std::uint32_t ulLeadingZeros = 0;
    while (ReadBits(1) == 0) {
        // A failed read also returns 0 and would otherwise count as another leading zero.
        if (m_bFailed) return 0;
        if (++ulLeadingZeros > 31) {   // the value would not fit 32 bits
            Fail();
            return 0;
        }
    }
    // 2^lz - 1 + bits stays below 2^32 - 1 for lz <= 31; computed in 64 bits all the same.
    const std::uint64_t ullValue = ((std::uint64_t{1} << ulLeadingZeros) - 1) + ReadBits(ulLeadingZeros);
    return m_bFailed ? 0 : static_cast<std::uint32_t>(ullValue);
}

std::int32_t CBitReader::ReadSe() noexcept {
    const std::int64_t llCode = ReadUe();
    // 9.1.1: odd codes are positive, even ones negative; |value| <= 2^31 - 1 fits.
    const std::int64_t llValue = (llCode & 1) ? (llCode + 1) / 2 : -(llCode / 2);
    // Code 3 gives 2 and code 4 gives -2.
    return static_cast<std::int32_t>(llValue);
}

bool CBitReader::MoreRbspData() const noexcept {
    if (m_bFailed) return false;
    std::size_t ulLast = m_rbsp.size();
    while (ulLast > 0 && m_rbsp[ulLast - 1] == 0) --ulLast;
    if (ulLast == 0) return false;   // no rbsp_stop_one_bit at all
    const std::uint8_t byLast = m_rbsp[ulLast - 1];
    std::uint32_t ulTrailingZeros = 0;
    while (((byLast >> ulTrailingZeros) & 1) == 0) ++ulTrailingZeros;
    // If the second and last byte is 0xA0, it has 5 trailing zeros and the stop bit is at 16 - 1 -
    // 5 = 10.
    const std::size_t ulStopBit = ulLast * 8 - 1 - ulTrailingZeros;
    return m_ulBitPos < ulStopBit;
}
