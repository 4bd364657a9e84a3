// PictureRate.h - a picture rate as an exact fraction, parsed from "25", "29.97" or "30000/1001".
#ifndef VELMAR_TOOL_PICTURERATE_H
#define VELMAR_TOOL_PICTURERATE_H

#include <cstdint>
#include <optional>
#include <string>

#include "RecoveryWriter.h"

namespace tool {

struct PictureRate {
    std::uint32_t dwNumerator = 25;   // pictures ...
    std::uint32_t dwDenominator = 1;  // ... per this many seconds
};

// The rate in lowest terms, or nothing for text that is not a positive rate of at most
// 1000 pictures per second (both terms must fit 32 bits). The NTSC rates as they are written,
// 23.976, 29.97, 59.94 and 119.88, are 24000/1001, 30000/1001, 60000/1001 and 120000/1001.
std::optional<PictureRate> ParsePictureRate(const std::string& strText);

// Milliseconds from the first picture to picture ullIndex, rounded down.
std::uint64_t PictureOffsetMs(const PictureRate& rate, std::uint64_t ullIndex) noexcept;

// The duration to hand CVDSFile::Create for an index of a given number of frames.
using recovery::IndexDurationFor;

}  // namespace tool

#endif  // VELMAR_TOOL_PICTURERATE_H
