// InputSignature.cpp - containers told by their first bytes.
#include "InputSignature.h"

#include <cstring>

namespace tool {

namespace {

// Sync bytes at ulFirst and every ulStride bytes after it, as far as the head reaches (two at least).
bool TransportSync(std::span<const std::uint8_t> head, std::size_t ulFirst, std::size_t ulStride) {
    std::size_t ulSeen = 0;
    for (std::size_t ulAt = ulFirst; ulAt < head.size(); ulAt += ulStride, ++ulSeen)
        if (head[ulAt] != 0x47) return false;
    return ulSeen >= 2;
}

}  // namespace

std::optional<std::string> ContainerSignature(std::span<const std::uint8_t> head) {
    if (head.size() >= 8) {
        static const char* const kBoxTypes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"};
        for (const char* pszType : kBoxTypes)
            if (std::memcmp(head.data() + 4, pszType, 4) == 0) return "an MP4/QuickTime file";
    }
    if (head.size() >= 4 && head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3)
        return "a Matroska/WebM file";
    if (TransportSync(head, 0, 188) || TransportSync(head, 4, 192)) return "an MPEG-TS file";
    return std::nullopt;
}

}  // namespace tool
