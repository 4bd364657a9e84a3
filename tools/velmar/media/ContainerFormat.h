// ContainerFormat.h - the files extract writes: a raw H.264 stream or a container, chosen by
// --format or by the output's extension.
#ifndef VELMAR_TOOL_CONTAINERFORMAT_H
#define VELMAR_TOOL_CONTAINERFORMAT_H

#include <optional>
#include <string>

namespace tool {

enum class ContainerFormat {
    kAnnexB,    // the payloads back to back: .h264, .264, standard output, a name without extension
    kMp4,       // .mp4, .m4v
    kMatroska,  // .mkv
    kMpegTs,    // .ts, .m2ts, .mts
    kQuickTime, // .mov
};

// From a --format value: "h264", "mp4", "mov", "mkv" or "ts"; nothing for another name.
std::optional<ContainerFormat> ContainerFormatByName(const std::string& strName);
// From the output's extension (case-insensitive); raw H.264 for "-" and a name without
// extension; nothing for an extension that names no format written here (.avi).
std::optional<ContainerFormat> ContainerFormatForPath(const std::string& strPath);
// The names --format takes and the extensions, for messages: ".h264, .mp4, .mov, .mkv or .ts".
extern const char* const kContainerExtensions;
// The --format name of a format ("mp4").
const char* ContainerFormatName(ContainerFormat format);
// True for a container with a text stream libavformat writes and reads back as subtitles:
// MP4 and QuickTime (mov_text), Matroska (SubRip). MPEG-TS would carry SubRip only as
// private data that no reader takes for subtitles, and a raw stream has no streams at all.
bool ContainerCarriesText(ContainerFormat format) noexcept;

}  // namespace tool

#endif  // VELMAR_TOOL_CONTAINERFORMAT_H
