// MediaLibraries.h - what the tool does with FFmpeg's libraries: write and read containers,
// decode and store pictures.
//
// The code that calls FFmpeg lives in a module of its own (velmar-media, MediaModule.h), built
// when the build found libavformat, libavcodec, libswscale and libavutil, and loaded only by
// the first call below: the commands that need none of it start without FFmpeg's libraries.
// Without the module, or when it cannot be loaded, every call says so in words.
#ifndef VELMAR_TOOL_MEDIA_MEDIALIBRARIES_H
#define VELMAR_TOOL_MEDIA_MEDIALIBRARIES_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ContainerFormat.h"

namespace tool {

// True when the tool was built with FFmpeg's libraries (its module); loads nothing.
bool HaveMediaLibraries() noexcept;
// "<strWhat> is not built in: this velmar was built without FFmpeg's libraries (...)".
std::string NotBuiltInText(const std::string& strWhat);
// Loads the module on first use. Nothing when it is there; otherwise why strWhat cannot be
// done: not built in, or the module is missing or cannot be loaded.
std::optional<std::string> MediaLibrariesUnavailable(const std::string& strWhat);

// The video stream of a container being written, and its text stream if it has one.
struct ContainerStreamSetup {
    ContainerFormat format = ContainerFormat::kMp4;
    std::vector<std::vector<std::uint8_t>> sps;  // NAL units without start codes
    std::vector<std::vector<std::uint8_t>> pps;
    std::int32_t lWidth = 0;
    std::int32_t lHeight = 0;
    std::optional<std::int64_t> creationMs;  // milliseconds since 1970, kept as creation_time
    // A text stream beside the video: mov_text in MP4 and QuickTime, SubRip in Matroska
    // (ContainerCarriesText says where); the open fails for another format.
    bool bText = false;
};

// Writes one H.264 stream into a container, one packet per picture, and the cues of its text
// stream, times in milliseconds. The packets of both streams are interleaved by their times.
class IContainerWriter {
public:
    virtual ~IContainerWriter() = default;
    // annexB is the picture's access unit as stored (start codes), the packets come in decoding
    // order with their presentation and decoding times; what went wrong, if anything.
    virtual std::optional<std::string> WritePacket(std::span<const std::uint8_t> annexB, std::int64_t llPtsMs,
                                                   std::int64_t llDtsMs, std::int64_t llDurationMs, bool bKey) = 0;
    // One cue of the text stream (bText): UTF-8 lines joined by '\n' (longer than 65535 bytes
    // it is cut at a character), shown from llStartMs for llDurationMs (at least 1) on the
    // packets' time line. Cues come in time order and do not overlap.
    virtual std::optional<std::string> WriteText(std::string_view text, std::int64_t llStartMs,
                                                 std::int64_t llDurationMs) = 0;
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
    // Where PictureRate comes from, when the container offers more than one ("" otherwise).
    virtual std::string PictureRateNote() const = 0;
    virtual std::optional<std::int64_t> CreationMs() const = 0;
};

// Opens strPath; null with the cause in strError (not H.264, unreadable, ...).
std::unique_ptr<IContainerReader> OpenContainerReader(const std::string& strPath, std::string& strError);

enum class PictureFormat { kPng, kJpeg };

// Pixels in RGB, three bytes each, rows back to back.
struct RgbPicture {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<std::uint8_t> pixels;
};

// A picture held by FFmpeg's libraries (decoded, or made from RGB pixels).
class IPicture {
public:
    virtual ~IPicture() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Scaled (bicubic) to nWidth x nHeight (0 x 0: its own size) in RGB (PNG) or full-range
    // YUV 4:2:0 (JPEG), encoded and written to strPath; what went wrong, if anything.
    virtual std::optional<std::string> WriteFile(const std::string& strPath, PictureFormat format, int nWidth = 0,
                                                 int nHeight = 0) const = 0;
    // Scaled (bicubic) to nWidth x nHeight; nothing when libswscale refuses.
    virtual std::optional<RgbPicture> ToRgb(int nWidth, int nHeight) const = 0;
};

// What libavcodec marks in a picture it gives out (its decode_error_flags and corrupt flag).
enum PictureFaultBits : std::uint32_t {
    kPictureBitstreamInvalid = 1u << 0,  // its slices break the syntax
    kPictureReferenceMissing = 1u << 1,  // a picture it refers to is not there
    kPictureConcealed = 1u << 2,         // parts of it were lost and filled in
    kPictureSlicesLost = 1u << 3,        // slices of it could not be decoded
    kPictureCorrupt = 1u << 4,           // marked corrupt as a whole
};

// A picture that came out of the decoder: its tag and its PictureFaultBits (0: decoded whole).
struct DecodedPicture {
    std::int64_t llTag = -1;
    std::uint32_t ulFaults = 0;
};

// How a decoder is used: for the one picture wanted, or for every picture of a stream, each of
// which is listed with the damage marked in it. Either decodes on the caller's thread alone.
enum class DecoderUse { kOnePicture, kEveryPicture };

// Decodes access units with libavcodec's H.264 decoder: keeps the one picture wanted, or lists
// every picture that comes out.
class IPictureDecoder {
public:
    virtual ~IPictureDecoder() = default;
    // The tag of the picture to keep.
    virtual void Want(std::int64_t llTag) = 0;
    // Sends one access unit tagged llTag (-1: none); bNeeded false lets the decoder skip it
    // when no other picture refers to it. A damaged picture is just not shown.
    virtual void Send(std::span<const std::uint8_t> annexB, std::int64_t llTag, bool bNeeded) = 0;
    // Ends the stream and collects what the decoder still holds.
    virtual void Drain() = 0;
    // The picture wanted, or null when it did not decode.
    virtual std::unique_ptr<IPicture> TakeWanted() = 0;
    // DecoderUse::kEveryPicture: the pictures that came out since the last call, in showing
    // order; none is kept. A picture that never comes out did not decode.
    virtual std::vector<DecodedPicture> TakeDecoded() = 0;
};

// Null with the cause in strError.
std::unique_ptr<IPictureDecoder> OpenPictureDecoder(std::string& strError, DecoderUse use = DecoderUse::kOnePicture);

// The picture order counts of access units fed in decoding order, as libavcodec's H.264
// parser reads them (parameter sets first).
class IPictureOrderReader {
public:
    virtual ~IPictureOrderReader() = default;
    virtual int Next(std::span<const std::uint8_t> annexB) = 0;
};

// Null when the module is not there or out of memory.
std::unique_ptr<IPictureOrderReader> OpenPictureOrderReader();

// The pixels as a picture that can be written; null when the module is not there or out of memory.
std::unique_ptr<IPicture> PictureFromRgb(const RgbPicture& rgb);

}  // namespace tool

#endif  // VELMAR_TOOL_MEDIA_MEDIALIBRARIES_H
