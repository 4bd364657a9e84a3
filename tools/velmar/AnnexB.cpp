// AnnexB.cpp - start codes and NAL unit types of an H.264 byte stream.
#include "AnnexB.h"

#include <cstring>

namespace tool {

// Returns the index of the first zero of 00 00 01, at or after ulFrom, or kNoStartCode. For 00 00
// 00 01 the result is 1, so the extra leading zero stays before the match.
std::size_t FindStartCode(std::span<const std::uint8_t> bytes, std::size_t ulFrom) noexcept {
    const std::size_t ulSize = bytes.size();
    // Look for the 0x01 and check the two zeros before it; memchr does the fast part.
    std::size_t ulPos = ulFrom + 2;
    while (ulPos < ulSize) {
        const void* pFound = std::memchr(bytes.data() + ulPos, 0x01, ulSize - ulPos);
        if (pFound == nullptr) return kNoStartCode;
        ulPos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(pFound) - bytes.data());
        if (bytes[ulPos - 1] == 0 && bytes[ulPos - 2] == 0) return ulPos - 2;
        // This 0x01 lacked its two zeros; stepping past it keeps memchr from finding it again.
        ++ulPos;
    }
    return kNoStartCode;
}

std::vector<std::uint8_t> ListNalUnitTypes(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> types;
    for (std::size_t ulPos = FindStartCode(bytes, 0); ulPos != kNoStartCode; ulPos = FindStartCode(bytes, ulPos + 3)) {
        // A start code that ends the input has no header byte to read.
        if (ulPos + 3 >= bytes.size()) break;
        // The low five bits of the header byte are the type: 0x65 gives 5, an IDR slice.
        types.push_back(static_cast<std::uint8_t>(bytes[ulPos + 3] & 0x1F));
    }
    return types;
}

}  // namespace tool
