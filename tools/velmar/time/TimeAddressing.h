// TimeAddressing.h - finds records by wall-clock time, and the cuts that decode.
//
// A recording's clock need not run evenly: it may stop (a gap), jump back, or stamp several
// records alike. The lookups therefore go by the records' stamps in walking order, never by
// a rate:
// - a moment T is shown by the first record, in walking order, whose stamp is at or before T
//   and whose next record's stamp is after T; a record before a gap, a backward jump or the
//   end shows its picture for one frame interval only, so a moment inside a gap, before the
//   first record or after the last finds no record (and the miss says which);
// - a range from A to B holds the records whose stamps lie between A and B, both included.
// A cut that starts on a record that is not a key picture starts at the key picture at or
// before it, with the records without a picture right before that key picture (parameter
// sets, SEI), and the latest parameter sets before it when those do not carry them.
#ifndef VELMAR_TOOL_TIMEADDRESSING_H
#define VELMAR_TOOL_TIMEADDRESSING_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TimeZone.h"
#include "walk/CFrameWalker.h"
#include "walk/CRecordingHandle.h"
#include "walk/RecordSpan.h"

namespace tool {

class CProgressBar;

struct TimelineEntry {
    RecordPlace place;
    std::int64_t llStampMs = 0;
    bool bClassified = false;  // the fields below are known
    bool bNalsKnown = false;   // bPicture, bSps and bPps are known (the frame type may not be)
    std::int32_t nFrameType = KIVSDK_FRAME_NONE;
    bool bPicture = false;  // the payload holds slices of a picture
    bool bSps = false;      // ... a sequence parameter set
    bool bPps = false;      // ... a picture parameter set
};

// Every record of a recording in walking order, with the lines for the frames whose walk
// ended early (their records before the damage are kept).
struct Timeline {
    std::vector<TimelineEntry> entries;
    std::vector<std::string> problems;
    std::int64_t llFrameIntervalMs = 40;  // from the recording's rate
    // Stamps coarser than the rate (TimelineCheck): the entries' stamps are spread at the rate.
    std::int64_t llStampResolutionMs = 0;
};

// Walks every frame of the recording, classifying each payload.
Timeline ReadTimeline(const std::string& strPath, const CRecordingHandle& recording, std::uint64_t ullFileLength,
                      CProgressBar* pProgress);

// Every record's place and stamp from the record headers alone: the file layer reads the 64
// bytes of each header, not the payloads, so finding a moment costs little however large the
// recording. No entry is classified yet (ClassifyAround does that where a cut needs it).
Timeline ReadStampTimeline(const std::string& strPath);

// Classifies the entries a cut through ulEntry needs: back to the key picture at or before it
// (and further back to the latest parameter sets, where that picture does not carry them)
// and, with bToNextKey, on to the next key picture. The walk goes back in growing steps; the
// walker must classify and belong to the recording the timeline was read from.
void ClassifyAround(Timeline& timeline, CFrameWalker& walker, std::size_t ulEntry, bool bToNextKey);

// FrameIntervalMs of the recording's header rate (read with the file layer).
std::int64_t RecordingFrameIntervalMs(const std::string& strPath);
// Milliseconds per frame at the header's rate (numerator frames per denominator seconds);
// one second for a rate that is not set.
std::int64_t FrameIntervalMs(std::uint32_t dwNumerator, std::uint32_t dwDenominator) noexcept;

// The entry showing the moment, or why there is none.
struct MomentLookup {
    std::optional<std::size_t> entry;     // the first, in walking order
    std::vector<std::size_t> occurrences;  // every entry showing it: more than one where the clock ran back
    std::string strMiss;  // "lies in a gap ...", "is before the first record ...", ...
};
MomentLookup FindMoment(const Timeline& timeline, std::int64_t llMs, std::int64_t llMaxGapMs, const TimeZone& zone);

// The entries showing moments that only grow, as FindMoment finds them one by one, in time
// that follows the entries rather than the moments: each entry's span is taken in once, and
// a moment no entry shows tells where the next span begins, so a series can jump the gap.
class CMomentSweep {
public:
    CMomentSweep(const Timeline& timeline, std::int64_t llMaxGapMs);
    struct Shown {
        std::optional<std::size_t> entry;          // the entry FindMoment would find
        std::optional<std::int64_t> llNextStartMs;  // without one: where the next span begins, if any does
    };
    // llMs no earlier than the moment asked before.
    Shown At(std::int64_t llMs);

private:
    struct Span {
        std::int64_t llStart, llEnd;
        std::size_t ulEntry;
    };
    std::vector<Span> m_spans;     // by start
    std::size_t m_ulNext = 0;      // the first span not taken in yet
    std::vector<Span> m_active;    // a heap: the lowest entry on top
};

// The first and the last entry whose stamps lie in [llFromMs, llToMs], or nothing.
std::optional<std::pair<std::size_t, std::size_t>> FindRange(const Timeline& timeline, std::int64_t llFromMs,
                                                             std::int64_t llToMs);

// The passes of the clock through [llFromMs, llToMs]: the first and the last entry of each
// (stamped inside it), in walking order. A new pass begins where the clock, after running back
// by more than sixteen frame intervals (further than B pictures reorder), comes into the
// range again: a clock set back passes a range twice.
std::vector<std::pair<std::size_t, std::size_t>> FindPasses(const Timeline& timeline, std::int64_t llFromMs,
                                                            std::int64_t llToMs);

// A cut through the recording that decodes.
struct Cut {
    std::vector<std::size_t> leadIn;  // earlier entries with the parameter sets the cut needs
    std::size_t ulFirst = 0;          // the first entry of the cut proper
    std::size_t ulLast = 0;
    std::size_t ulRequested = 0;      // the entry the cut was asked to start at
};
// The cut of the entries ulFirst to ulLast, started at the key picture at or before ulFirst
// (or, with none before it, at the first key picture after it; nothing when there is none
// up to ulLast).
std::optional<Cut> PlanCut(const Timeline& timeline, std::size_t ulFirst, std::size_t ulLast);

// Showing order. A group of pictures runs from a key picture to the next one, in walking
// (decoding) order. Its stamps, taken in walking order, are handed out in showing order: the
// picture shown k-th gets the k-th stamp. So the group's pictures show at the stamps stored,
// evenly when the recorder stamped evenly, and the picture stored in a record need not be the
// one showing at that record's stamp.
//
// The showing rank of each picture of a group, from the picture order counts in decoding
// order (pictures with equal counts keep their decoding order).
std::vector<std::size_t> ShowingRanks(std::span<const int> orders);
// The time each picture of a group shows at, in decoding order: times[rank[i]].
std::vector<std::int64_t> ShowingTimes(std::span<const std::int64_t> times, std::span<const std::size_t> ranks);

// The pictures of a group that a cut ending with the last picture shown at or before llLastMs
// keeps: those up to the last such picture in decoding order, less the ones shown after
// llLastMs that no picture refers to. The others shown after it stay, as the pictures
// before need them to decode.
std::vector<bool> PicturesShownUpTo(std::span<const std::int64_t> shownStamps, const std::vector<bool>& references,
                                    std::int64_t llLastMs);

// One group of a cut, its pictures in decoding order: the stamp each shows at (the group's
// stamps handed out in showing order) and whether the cut keeps it. Without an end every
// picture is kept; with one, PicturesShownUpTo says which.
struct GroupShowing {
    std::vector<std::size_t> ranks;
    std::vector<std::int64_t> shownStamps;
    std::vector<bool> keep;
    std::size_t ulKeptAfterEnd = 0;  // kept, though shown after the end, as others need them
};
GroupShowing ShowGroup(std::span<const int> orders, std::span<const std::int64_t> stamps,
                       const std::vector<bool>& references, std::optional<std::int64_t> showUntilMs);

// Decoding times for the pictures of a group, given their presentation times in decoding
// order (all distinct). A decoding time is the presentation time nDelay places earlier in
// showing order, one frame interval apart before the group's first; nDelay grows to the
// reordering the group needs (so no picture is decoded after it is shown) and carries over to
// the next group, as a decoder's delay does. A constant-rate stream thus decodes one interval
// apart. The times never go below llLastDts + 1, which becomes the last one given.
std::vector<std::int64_t> DecodingTimes(std::span<const std::int64_t> pts, std::int64_t llIntervalMs,
                                        std::size_t& nDelay, std::int64_t& llLastDts);

}  // namespace tool

#endif  // VELMAR_TOOL_TIMEADDRESSING_H
