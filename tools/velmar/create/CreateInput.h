// CreateInput.h - the access units velmar create wraps, read in one pass: from an H.264
// Annex B file, from a pipe or standard input, or (with FFmpeg's libraries) from an MP4,
// Matroska or MPEG-TS file.
//
// A container is told by its first bytes (InputSignature) and never taken for Annex B. An
// Annex B file can be counted first (a read without writing), so that the recording's index
// is sized exactly; a pipe is read once and its units are handed on as they come. Either is
// refused once it shows no start code within a bounded prefix, or holds an access unit longer
// than a recording's frame can hold: what create keeps in memory stays bounded.
#ifndef VELMAR_TOOL_CREATEINPUT_H
#define VELMAR_TOOL_CREATEINPUT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Result.h"
#include "time/PictureRate.h"
#include "media/MediaLibraries.h"

namespace tool {

class CAccessUnitSplitter;
class CProgressBar;

// What an Annex B input may make create hold before it gives up on it.
struct AnnexBLimits {
    // Bytes read without a start code: beyond them the input is no Annex B stream.
    std::uint64_t ullStartCodeWindow = 1u << 20;
    // The longest access unit: one record of the largest frame a recording holds (WriteFrame's
    // 32-bit signed size), less the record's header and the largest text area.
    std::uint64_t ullMaxUnitBytes = 0x7FFFFFFFu - 64 - 65536;
};

enum class InputKind {
    kAnnexBFile,    // a regular file
    kAnnexBStream,  // a pipe, FIFO, terminal or standard input ("-"): read once
    kContainer,     // MP4/QuickTime, Matroska/WebM or MPEG-TS, through libavformat
};

class CCreateInput {
public:
    // Receives one access unit and, from a container, its packet time in milliseconds; a
    // failure ends the reading.
    using UnitSink = std::function<Status(std::span<const std::uint8_t>, std::optional<std::int64_t>)>;

    explicit CCreateInput(AnnexBLimits limits = {});
    ~CCreateInput();

    // Opens the input and looks at its first bytes; why it cannot be used, if it cannot.
    Status Open(const std::string& strPath);
    InputKind Kind() const noexcept { return m_kind; }
    // The size in bytes of a regular file.
    std::optional<std::uint64_t> ByteSize() const noexcept { return m_byteSize; }
    // Counts the access units of an Annex B file (a whole read); why not, if not
    // (FailureKind::kNotH264 for a file without a start code).
    Status Count();
    // Access units known before writing: counted, or the container's own figure bounded by
    // what its size can hold (the index sized from it grows with the packets read).
    std::optional<std::uint64_t> UnitCount() const;
    std::optional<PictureRate> SourceRate() const;   // a container's
    std::string SourceRateNote() const;              // which of a container's rates that is ("" if it has one)
    std::optional<std::int64_t> CreationMs() const;  // a container's creation_time
    // Hands every access unit to the sink, once; the sink's failure, or the input's
    // (FailureKind::kNotH264 for an Annex B input without a start code).
    Status Read(const UnitSink& sink, CProgressBar* pProgress);

private:
    Status ReadAnnexB(const UnitSink& sink, CProgressBar* pProgress);
    // Why the bytes read so far (ullRead of them) are refused, if they are.
    Status BeyondLimits(const CAccessUnitSplitter& splitter, std::uint64_t ullRead) const;

    AnnexBLimits m_limits;

    std::string m_strPath;
    InputKind m_kind = InputKind::kAnnexBFile;
    std::optional<std::uint64_t> m_byteSize;
    std::optional<std::uint64_t> m_counted;
    std::FILE* m_pStream = nullptr;  // a stream's handle (standard input is not closed)
    bool m_bOwnStream = false;
    std::vector<std::uint8_t> m_head;  // a stream's first bytes, read to look at them
    std::unique_ptr<IContainerReader> m_pContainer;
};

}  // namespace tool

#endif  // VELMAR_TOOL_CREATEINPUT_H
