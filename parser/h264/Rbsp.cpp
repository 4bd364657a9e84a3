/*
 * Strips emulation prevention bytes in one pass by counting consecutive zeros in the input, so 00
 * 00 03 01 comes out as 00 00 01.
 */
#include "h264/Rbsp.h"

std::size_t CopyRbsp(std::span<const std::uint8_t> nal, std::span<std::uint8_t> out) noexcept {
    std::size_t ulWritten = 0;
    std::uint32_t ulZeros = 0;
    for (const std::uint8_t by : nal) {
        if (ulZeros >= 2 && by == 0x03) {
            ulZeros = 0;   // the byte after an emulation_prevention_three_byte starts a new count
            continue;
        }
        if (ulWritten == out.size()) break;
        out[ulWritten++] = by;
        ulZeros = by == 0 ? ulZeros + 1 : 0;
    }
    return ulWritten;
}
