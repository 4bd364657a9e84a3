// TimelineCheck.cpp - the time line of a recording.
#include "TimelineCheck.h"

#include "time/TimeText.h"

namespace tool {

std::int64_t DefaultMaxGapMs(std::int64_t llFrameIntervalMs) noexcept { return 5 * llFrameIntervalMs; }

TimelineSummary CheckTimeline(const std::vector<StampedRecord>& records, std::int64_t llMaxGapMs,
                              std::int64_t llFrameIntervalMs) {
    TimelineSummary summary;
    summary.llMaxGapMs = llMaxGapMs;
    if (records.empty()) return summary;
    summary.llRecordedMs = records.back().llStampMs - records.front().llStampMs + llFrameIntervalMs;
    summary.llCoveredMs = llFrameIntervalMs;  // the last picture
    bool bInRun = false;  // the step before was a repeat as well
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::int64_t llPrevious = records[i - 1].llStampMs, llStamp = records[i].llStampMs;
        const std::int64_t llStep = llStamp - llPrevious;
        const TimelineFinding finding{TimelineKind::kGap, records[i].place, llStamp, llPrevious, 1};
        if (llStep > llMaxGapMs) {
            ++summary.ullGaps;
            summary.llCoveredMs += llFrameIntervalMs;
            summary.llMissingMs += llStep - llFrameIntervalMs;
            summary.findings.push_back(finding);
        } else if (llStep < 0) {
            ++summary.ullBackward;
            summary.llCoveredMs += llFrameIntervalMs;
            summary.findings.push_back(finding);
            summary.findings.back().kind = TimelineKind::kBackward;
        } else if (llStep == 0) {
            // A run of records stamped alike is one finding, at the record that repeats first.
            if (bInRun) {
                ++summary.findings.back().ullRecords;
            } else {
                ++summary.ullRepeated;
                summary.findings.push_back({TimelineKind::kRepeated, records[i].place, llStamp, llPrevious, 2});
            }
            bInRun = true;
            continue;
        } else {
            summary.llCoveredMs += llStep;
        }
        bInRun = false;
    }
    return summary;
}

const char* TimelineKindName(TimelineKind kind) {
    switch (kind) {
    case TimelineKind::kGap: return "time-gap";
    case TimelineKind::kBackward: return "time-backward";
    case TimelineKind::kRepeated: return "time-repeated";
    }
    return "time";
}

std::string TimelineFindingText(const TimelineFinding& finding, const TimeZone& zone) {
    const std::string strAt = FormatMoment(finding.llStampMs, zone);
    switch (finding.kind) {
    case TimelineKind::kGap:
        return "a gap of " + FormatSeconds(finding.llStampMs - finding.llPreviousMs) + " s: no record from " +
               FormatMoment(finding.llPreviousMs, zone) + " to " + strAt;
    case TimelineKind::kBackward:
        return "the clock runs back " + FormatSeconds(finding.llPreviousMs - finding.llStampMs) + " s, from " +
               FormatMoment(finding.llPreviousMs, zone) + " to " + strAt;
    case TimelineKind::kRepeated: break;
    }
    return std::to_string(finding.ullRecords) + " records stamped alike, " + strAt;
}

}  // namespace tool
