// TimelineCheck.h - the time line of a recording: where its clock stops, runs back or stands.
//
// Consecutive records (in walking order) are compared by their stamps. A step longer than the
// largest gap allowed is a gap; a step below zero a backward jump; a step of zero a repeated
// stamp (a run of records stamped alike is one finding). Each record shows its picture up to
// the next record's stamp, or for one frame interval before a gap, a backward jump or the end
// (as the moment lookups of TimeAddressing take it). The summary gives the recorded span (the
// last stamp less the first, plus the last picture's interval), the covered time (what the
// pictures show, added up) and the missing time (the gaps, less the interval of the picture
// before each).
#ifndef VELMAR_TOOL_TIMELINECHECK_H
#define VELMAR_TOOL_TIMELINECHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "TimeZone.h"
#include "walk/RecordSpan.h"

namespace tool {

struct StampedRecord {
    RecordPlace place;
    std::int64_t llStampMs = 0;
};

enum class TimelineKind { kGap, kBackward, kRepeated };

struct TimelineFinding {
    TimelineKind kind = TimelineKind::kGap;
    RecordPlace place;              // the record after the step (the first of a repeated run)
    std::int64_t llStampMs = 0;     // its stamp
    std::int64_t llPreviousMs = 0;  // the stamp of the record before it
    std::uint64_t ullRecords = 1;   // records stamped alike, for a repeated run (2 and more)
};

struct TimelineSummary {
    std::int64_t llMaxGapMs = 0;
    std::int64_t llFrameIntervalMs = 0;
    std::int64_t llStampResolutionMs = 0;  // stamps coarser than the rate, spread before the check (0: not)
    std::int64_t llRecordedMs = 0;  // last stamp less the first, plus a frame interval
    std::int64_t llCoveredMs = 0;
    std::int64_t llMissingMs = 0;
    std::uint64_t ullGaps = 0;
    std::uint64_t ullBackward = 0;
    std::uint64_t ullRepeated = 0;  // runs of records stamped alike
    std::vector<TimelineFinding> findings;
};

// Stamps coarser than the rate. A recorder that stamps whole seconds (or tenths, or
// hundredths) gives a run of records one stamp. When every stamp is a multiple of 1000, 100 or
// 10 ms (the coarsest such step), that step is longer than a frame interval and the runs of
// records stamped alike hold on average at least half the pictures the rate gives the step,
// it is the stamps' resolution; otherwise 0. Spreading gives the k-th record of a run
// stamped alike the stamp plus k frame intervals, as long as that stays inside the stamp's
// resolution (the records after keep the stamp): the pictures of one stamp play evenly at the
// header's rate.
std::int64_t CoarseStampResolutionMs(const std::vector<std::int64_t>& stamps, std::int64_t llFrameIntervalMs);
std::int64_t SpreadStampMs(std::int64_t llStampMs, std::uint64_t ullIndexInRun, std::int64_t llFrameIntervalMs,
                           std::int64_t llResolutionMs) noexcept;
void SpreadCoarseStamps(std::vector<std::int64_t>& stamps, std::int64_t llFrameIntervalMs, std::int64_t llResolutionMs);
// The same for stamps given one by one in walking order (an export's pictures).
class CStampSpreader {
public:
    CStampSpreader(std::int64_t llFrameIntervalMs = 0, std::int64_t llResolutionMs = 0) noexcept
        : m_llIntervalMs(llFrameIntervalMs), m_llResolutionMs(llResolutionMs) {}
    // The next stamp as the time line has it.
    std::int64_t Next(std::int64_t llStampMs) noexcept;

private:
    std::int64_t m_llIntervalMs, m_llResolutionMs;
    std::int64_t m_llRunStampMs = 0;  // the last stamp as recorded, and its place in its run
    std::uint64_t m_ullRunIndex = 0;
    bool m_bAny = false;
};
// "the stamps have a resolution of 1 s, coarser than the rate (40 ms a picture): the pictures
// of one stamp are spread at the rate"
std::string CoarseStampNote(std::int64_t llResolutionMs, std::int64_t llFrameIntervalMs);

// The default largest gap: five frame intervals at the header's rate.
std::int64_t DefaultMaxGapMs(std::int64_t llFrameIntervalMs) noexcept;

// Spreads stamps coarser than the rate first (llStampResolutionMs says so).
TimelineSummary CheckTimeline(const std::vector<StampedRecord>& records, std::int64_t llMaxGapMs,
                              std::int64_t llFrameIntervalMs);

// "time-gap", "time-backward", "time-repeated".
const char* TimelineKindName(TimelineKind kind);
// The finding in words, times at the offset from UTC ("a gap of 3600.000 s: no record from
// 2024-03-01 08:00:00.440 UTC to ...").
std::string TimelineFindingText(const TimelineFinding& finding, const TimeZone& zone = {});

}  // namespace tool

#endif  // VELMAR_TOOL_TIMELINECHECK_H
