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
    std::int64_t llRecordedMs = 0;  // last stamp less the first, plus a frame interval
    std::int64_t llCoveredMs = 0;
    std::int64_t llMissingMs = 0;
    std::uint64_t ullGaps = 0;
    std::uint64_t ullBackward = 0;
    std::uint64_t ullRepeated = 0;  // runs of records stamped alike
    std::vector<TimelineFinding> findings;
};

// The default largest gap: five frame intervals at the header's rate.
std::int64_t DefaultMaxGapMs(std::int64_t llFrameIntervalMs) noexcept;

TimelineSummary CheckTimeline(const std::vector<StampedRecord>& records, std::int64_t llMaxGapMs,
                              std::int64_t llFrameIntervalMs);

// "time-gap", "time-backward", "time-repeated".
const char* TimelineKindName(TimelineKind kind);
// The finding in words, times at the offset from UTC ("a gap of 3600.000 s: no record from
// 2024-03-01 08:00:00.440 UTC to ...").
std::string TimelineFindingText(const TimelineFinding& finding, const TimeZone& zone = {});

}  // namespace tool

#endif  // VELMAR_TOOL_TIMELINECHECK_H
