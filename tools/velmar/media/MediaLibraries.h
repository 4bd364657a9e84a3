// MediaLibraries.h - what the tool does with FFmpeg's libraries: write and read containers,
// decode and store pictures.
//
// Built from the files of this folder when the build found libavformat, libavcodec,
// libswscale and libavutil; otherwise NoMediaLibraries.cpp stands in, and every call says
// that the feature is not built in.
#ifndef VELMAR_TOOL_MEDIA_MEDIALIBRARIES_H
#define VELMAR_TOOL_MEDIA_MEDIALIBRARIES_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ContainerFormat.h"

namespace tool {

// True when the tool was built with FFmpeg's libraries.
bool HaveMediaLibraries() noexcept;
// "<strWhat> is not built in: this velmar was built without FFmpeg's libraries (...)".
std::string NotBuiltInText(const std::string& strWhat);

// The one video stream of a container being written.
struct ContainerStreamSetup {
    ContainerFormat format = ContainerFormat::kMp4;
    std::vector<std::vector<std::uint8_t>> sps;  // NAL units without start codes
    std::vector<std::vector<std::uint8_t>> pps;
    std::int32_t lWidth = 0;
    std::int32_t lHeight = 0;
    std::optional<std::int64_t> creationMs;  // milliseconds since 1970, kept as creation_time
};

// Writes one H.264 stream into a container, one packet per picture, times in milliseconds.
class IContainerWriter {
public:
    virtual ~IContainerWriter() = default;
    // annexB is the picture's access unit as stored (start codes); what went wrong, if anything.
    virtual std::optional<std::string> WritePacket(std::span<const std::uint8_t> annexB, std::int64_t llPtsMs,
                                                   std::int64_t llDurationMs, bool bKey) = 0;
    // Writes the container's index and closes the file.
    virtual std::optional<std::string> Finish() = 0;
};

// Creates strPath (replacing it); null with the cause in strError.
std::unique_ptr<IContainerWriter> OpenContainerWriter(const std::string& strPath, const ContainerStreamSetup& setup,
                                                      std::string& strError);

// One access unit read from a container, as an Annex B stream.
struct ContainerPacket {
    std::vector<std::uint8_t> annexB;
    std::optional<std::int64_t> timeMs;  // a presentation time, in the stored order (CContainerReader)
};

// Reads the H.264 stream of an MP4/QuickTime, Matroska/WebM or MPEG-TS file.
class IContainerReader {
public:
    virtual ~IContainerReader() = default;
    // The next packet; false at the end or on a failure (then strError says what).
    virtual bool Next(ContainerPacket& packet, std::string& strError) = 0;
    // What the container says before the first packet (nothing when it does not say).
    virtual std::optional<std::uint64_t> PacketCountHint() const = 0;
    virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> PictureRate() const = 0;  // numerator, denominator
    virtual std::optional<std::int64_t> CreationMs() const = 0;
};

// Opens strPath; null with the cause in strError (not H.264, unreadable, ...).
std::unique_ptr<IContainerReader> OpenContainerReader(const std::string& strPath, std::string& strError);

}  // namespace tool

#endif  // VELMAR_TOOL_MEDIA_MEDIALIBRARIES_H
