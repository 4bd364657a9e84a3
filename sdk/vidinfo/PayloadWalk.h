// PayloadWalk.h - how many bytes of a payload the classification of it reads.
//
// The parser classifies a payload by walking its NAL units up to the start of the first slice:
// it steps over access unit delimiters and SEI, reads every parameter set, and reads the head of
// that slice only. PayloadWalkLength follows the same steps over the start codes alone and
// answers a prefix length whose classification is the payload's own: the parser given those
// bytes (as a payload of that length) meets the same units, reads the same bytes and ends where
// it ends on the whole payload, its end-of-payload rules included.
#ifndef VELMAR_PAYLOADWALK_H
#define VELMAR_PAYLOADWALK_H

#include <cstdint>

namespace vidinfo {

// From the first ulKnown bytes at pbyPayload (ulKnown <= ulSize) of a payload of ulSize bytes:
// at most ulKnown, the prefix length that classifies as the whole payload does; more than
// ulKnown (at most ulSize) when the walk needs bytes beyond the known ones, which the caller
// then supplies, at least that many, and asks again.
std::uint32_t PayloadWalkLength(const std::uint8_t* pbyPayload, std::uint32_t ulKnown, std::uint32_t ulSize) noexcept;

}  // namespace vidinfo

#endif  // VELMAR_PAYLOADWALK_H
