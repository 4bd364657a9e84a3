// PayloadWalk.cpp - the bytes the parser's walk over one payload reads.
#include "PayloadWalk.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vidinfo {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxStartZeros = 3;  // zeros counted into a start code
constexpr std::uint8_t kNalTypeMask = 0x1F;
// The walk goes on after a unit only while more than this many bytes follow it.
constexpr std::size_t kMinRemainingToGoOn = 4;
// Bytes of a slice from its header byte on that surely cover the parser's look at its head:
// the head window, a start code's zeros beyond it and the byte that follows.
constexpr std::size_t kSliceHeadBytes = 64;

// The 0x01 of the first start code whose zeros begin at or after ulFrom and whose 0x01 lies
// before ulLimit, as the parser's splitter finds it; kNone when there is none.
std::size_t FindStartCode(const std::uint8_t* pby, std::size_t ulFrom, std::size_t ulLimit) noexcept {
    if (ulFrom >= ulLimit || ulLimit - ulFrom < 3) return kNone;
    std::size_t ulPos = ulFrom + 2;
    while (ulPos < ulLimit) {
        const void* pHit = std::memchr(pby + ulPos, 0x01, ulLimit - ulPos);
        if (pHit == nullptr) return kNone;
        ulPos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(pHit) - pby);
        if (pby[ulPos - 1] == 0 && pby[ulPos - 2] == 0) return ulPos;
        ++ulPos;
    }
    return kNone;
}

}  // namespace

std::uint32_t PayloadWalkLength(const std::uint8_t* pbyPayload, std::uint32_t ulKnown, std::uint32_t ulSize) noexcept {
    const std::size_t ulAll = ulSize;
    const std::size_t ulHave = std::min(ulKnown, ulSize);
    // Beyond the known bytes: the caller reads more (the whole payload is its own answer).
    const auto More = [&] { return static_cast<std::uint32_t>(ulHave < ulAll ? ulHave + 1 : ulAll); };
    std::size_t ulNeed = 0;  // the longest prefix a step so far needs
    const auto Answer = [&](std::size_t ulLength) { return static_cast<std::uint32_t>(std::min(std::max(ulNeed, ulLength), ulAll)); };
    std::size_t ulCursor = 0;
    for (;;) {
        // The next unit's header byte: without a start code (or a byte after it) before the end
        // the walk fails there, which only the whole payload shows.
        const std::size_t ulOne = FindStartCode(pbyPayload, ulCursor, ulHave);
        if (ulOne == kNone || ulOne + 1 >= ulHave) return More();
        const std::size_t ulHeader = ulOne + 1;
        const std::uint8_t byType = pbyPayload[ulHeader] & kNalTypeMask;
        switch (byType) {
        case 1:   // slices: the walk reads their head and ends
        case 5:
        case 19: {
            const std::size_t ulHead = ulHeader + kSliceHeadBytes;
            if (ulHead >= ulAll) return static_cast<std::uint32_t>(ulAll);
            return ulHead <= ulHave ? Answer(ulHead) : static_cast<std::uint32_t>(ulHead);
        }
        case 6:   // SEI and delimiters, stepped over; parameter sets, read whole
        case 7:
        case 8:
        case 9:
        case 13: {
            // The unit ends where the next start code begins (a type-0 header after it stays
            // inside), or at the payload's end less its trailing zeros.
            const std::size_t ulNext = FindStartCode(pbyPayload, ulHeader + 1, ulHave);
            if (ulNext == kNone || ulNext + 1 >= ulHave) return More();
            std::size_t ulEnd = ulNext + 1;
            if ((pbyPayload[ulNext + 1] & kNalTypeMask) != 0) {
                std::size_t ulZeros = 0;
                while (ulZeros < kMaxStartZeros && ulNext - ulZeros - 1 > ulHeader && pbyPayload[ulNext - ulZeros - 1] == 0)
                    ++ulZeros;
                ulEnd = ulNext - ulZeros;
            }
            // Whether the walk goes on depends on the bytes after the unit: a prefix must hold
            // more than kMinRemainingToGoOn of them wherever the payload does.
            ulNeed = std::max({ulNeed, ulNext + 2, ulEnd + kMinRemainingToGoOn + 1});
            if (ulAll - ulEnd <= kMinRemainingToGoOn) return static_cast<std::uint32_t>(ulAll);
            ulCursor = ulEnd;
            break;
        }
        default:  // the walk ends at this header: end of sequence or stream, partitions, filler,
                  // types it refuses, and a type-0 header
            return Answer(ulHeader + 1);
        }
    }
}

}  // namespace vidinfo
