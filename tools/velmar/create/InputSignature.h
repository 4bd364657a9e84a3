// InputSignature.h - what the first bytes of an input say it is, when it is a container and
// not an H.264 Annex B stream.
#ifndef VELMAR_TOOL_INPUTSIGNATURE_H
#define VELMAR_TOOL_INPUTSIGNATURE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tool {

// "an MP4/QuickTime file" (a box type such as ftyp or moov at byte 4), "a Matroska/WebM file"
// (the EBML magic 1A 45 DF A3), "an MPEG-TS file" (sync bytes 0x47 every 188 bytes, or every
// 192 after a 4-byte time code), or nothing.
std::optional<std::string> ContainerSignature(std::span<const std::uint8_t> head);

}  // namespace tool

#endif  // VELMAR_TOOL_INPUTSIGNATURE_H
