// SubtitleCues.h - the time on screen: cues of the recorder's clock and the records' text items,
// for a container's text stream or an SRT file beside the output.
//
// One cue per second of the clock: a cue starts with the first picture shown, and a new one
// with each picture stamped in another second than the cue's first picture, whose text items
// differ from the cue's, or that shows more than the largest gap after the picture before. A
// cue lasts until the next one starts; before a gap and at the end, until a frame interval
// after its last picture. An hour of footage is 3,600 cues, plus one per change of the texts.
//
// A cue reads the stamp of its first picture in ISO 8601 with milliseconds in the zone, then
// the text items, one a line (well-formed UTF-8, control characters as spaces, empty items
// left out). Cue times are on the packets' time line (CPresentationClock): milliseconds after
// the first picture, gaps kept.
#ifndef VELMAR_TOOL_SUBTITLECUES_H
#define VELMAR_TOOL_SUBTITLECUES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"
#include "time/TimeZone.h"

namespace tool {

struct SubtitleCue {
    std::int64_t llStartMs = 0;
    std::int64_t llEndMs = 0;  // after llStartMs
    std::string strText;       // lines joined by '\n'
};

class CSubtitleCues {
public:
    CSubtitleCues(TimeZone zone, std::int64_t llFrameIntervalMs, std::int64_t llMaxGapMs);

    // The next picture in showing order: its time on the packets' time line (not before the
    // picture's before), its stamp and its record's text items. The cue it ends, if any.
    std::optional<SubtitleCue> Add(std::int64_t llTimeMs, std::int64_t llStampMs, const std::vector<std::string>& texts);
    // The cue still open, ended a frame interval after its last picture; nothing when none is.
    std::optional<SubtitleCue> Finish();

private:
    TimeZone m_zone;
    std::int64_t m_llIntervalMs;
    std::int64_t m_llMaxGapMs;
    std::optional<SubtitleCue> m_open;
    std::int64_t m_llOpenSecond = 0;
    std::vector<std::string> m_openTexts;
    std::int64_t m_llLastTimeMs = 0;
};

// One cue as SRT: its number, "HH:MM:SS,mmm --> HH:MM:SS,mmm" (hours grow past 99), the text
// and an empty line.
std::string SrtCue(std::uint64_t ullNumber, const SubtitleCue& cue);

// Where the cues go when the output's container has none: the output's name with ".srt" for
// its extension ("clip.ts" gives "clip.srt", "clip" gives "clip.srt"), or with ".srt" added to
// a name that ends in ".srt" already.
std::string SidecarPathFor(const std::string& strOutput);

// The cues of an output without a text stream, written as an SRT file when it finishes.
class CSrtSidecar {
public:
    CSrtSidecar(std::string strPath, TimeZone zone, std::int64_t llFrameIntervalMs);
    // As CSubtitleCues::Add.
    void Add(std::int64_t llTimeMs, std::int64_t llStampMs, const std::vector<std::string>& texts);
    // Writes the file whole or not at all (CAtomicOutputFile, replacing one there); what went
    // wrong, if anything. Nothing is written before: an export that fails leaves a file there.
    Status Finish();
    const std::string& Path() const noexcept { return m_strPath; }
    std::uint64_t Cues() const noexcept { return m_ullCues; }

private:
    void Append(const SubtitleCue& cue);

    std::string m_strPath;
    CSubtitleCues m_cues;
    std::string m_strSrt;
    std::uint64_t m_ullCues = 0;
};

}  // namespace tool

#endif  // VELMAR_TOOL_SUBTITLECUES_H
