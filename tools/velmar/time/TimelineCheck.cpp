// TimelineCheck.cpp - the time line of a recording.
#include "TimelineCheck.h"

#include "time/TimeText.h"

#include <algorithm>

namespace tool {

// Sorts the steps between record stamps into gaps, backward jumps and repeats, adds up the times
// and words each finding. CheckTimeline first asks CoarseStampResolutionMs whether the stamps are
// coarser than the frame interval; if so, SpreadCoarseStamps rewrites a copy of them through
// CStampSpreader, which counts the place in a run and leaves the arithmetic to SpreadStampMs. The
// steps are judged only after that, so findings and totals carry the spread stamps, not the
// recorded ones.
std::int64_t DefaultMaxGapMs(std::int64_t llFrameIntervalMs) noexcept { return 5 * llFrameIntervalMs; }

std::int64_t CoarseStampResolutionMs(const std::vector<std::int64_t>& stamps, std::int64_t llFrameIntervalMs) {
    if (stamps.empty() || llFrameIntervalMs <= 0) return 0;
    std::size_t ulRuns = 1;  // of records stamped alike
    // A run ends wherever the stamp changes, so a value that comes back later counts as a new run.
    for (std::size_t i = 1; i < stamps.size(); ++i) ulRuns += stamps[i] != stamps[i - 1];
    // Coarsest first, because multiples of 1000 are also multiples of 100 and 10. The first step
    // that divides every stamp decides, even when the answer is 0.
    for (const std::int64_t llStep : {1000, 100, 10}) {
        if (llStep <= llFrameIntervalMs) break;
        // At 40 ms and step 1000, 100 stamps in 4 runs give 8000 >= 4000, so 1000 is returned; 10
        // stamps in 10 runs give 800 < 10000, so 0.
        if (!std::all_of(stamps.begin(), stamps.end(), [&](std::int64_t llStamp) { return llStamp % llStep == 0; }))
            continue;
        // A stamp holds at least half the pictures the rate gives it on average.
        return 2 * stamps.size() * static_cast<std::size_t>(llFrameIntervalMs) >= ulRuns * static_cast<std::size_t>(llStep)
                   ? llStep
                   : 0;
    }
    return 0;
}

std::int64_t SpreadStampMs(std::int64_t llStampMs, std::uint64_t ullIndexInRun, std::int64_t llFrameIntervalMs,
                           std::int64_t llResolutionMs) noexcept {
    // The division rounds up to count the places that start inside the resolution: 1000 ms at 40
    // ms has 25, and index 24 lands at +960.
    if (llResolutionMs <= 0 || llFrameIntervalMs <= 0 ||
        ullIndexInRun >= static_cast<std::uint64_t>((llResolutionMs + llFrameIntervalMs - 1) / llFrameIntervalMs))
        return llStampMs;
    return llStampMs + static_cast<std::int64_t>(ullIndexInRun) * llFrameIntervalMs;
}

std::int64_t CStampSpreader::Next(std::int64_t llStampMs) noexcept {
    // Compares with the stamp as recorded, not as spread. m_bAny keeps a first stamp of 0 from
    // matching the initial value.
    m_ullRunIndex = m_bAny && llStampMs == m_llRunStampMs ? m_ullRunIndex + 1 : 0;
    m_llRunStampMs = llStampMs;
    m_bAny = true;
    return SpreadStampMs(llStampMs, m_ullRunIndex, m_llIntervalMs, m_llResolutionMs);
}

void SpreadCoarseStamps(std::vector<std::int64_t>& stamps, std::int64_t llFrameIntervalMs, std::int64_t llResolutionMs) {
    if (llResolutionMs <= 0) return;
    CStampSpreader spreader(llFrameIntervalMs, llResolutionMs);
    for (std::int64_t& llStamp : stamps) llStamp = spreader.Next(llStamp);
}

std::string CoarseStampNote(std::int64_t llResolutionMs, std::int64_t llFrameIntervalMs) {
    return "the stamps have a resolution of " + FormatSeconds(llResolutionMs) + " s, coarser than the rate (" +
           std::to_string(llFrameIntervalMs) + " ms a picture): the pictures of one stamp are spread at the rate";
}

TimelineSummary CheckTimeline(const std::vector<StampedRecord>& recordsAsStamped, std::int64_t llMaxGapMs,
                              std::int64_t llFrameIntervalMs) {
    TimelineSummary summary;
    summary.llMaxGapMs = llMaxGapMs;
    summary.llFrameIntervalMs = llFrameIntervalMs;
    if (recordsAsStamped.empty()) return summary;
    std::vector<std::int64_t> stamps;
    for (const StampedRecord& record : recordsAsStamped) stamps.push_back(record.llStampMs);
    summary.llStampResolutionMs = CoarseStampResolutionMs(stamps, llFrameIntervalMs);
    std::vector<StampedRecord> records = recordsAsStamped;
    if (summary.llStampResolutionMs != 0) {
        SpreadCoarseStamps(stamps, llFrameIntervalMs, summary.llStampResolutionMs);
        for (std::size_t i = 0; i < records.size(); ++i) records[i].llStampMs = stamps[i];
    }
    // Without backward jumps this equals covered plus missing time. Stamps 0, 40, 80, 1080 at 40
    // ms with a largest gap of 200 give 1120 = 160 + 960.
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
                // The last finding is this run's own: any other step clears bInRun before a new
                // finding can follow.
                ++summary.findings.back().ullRecords;
            } else {
                ++summary.ullRepeated;
                // Starts at 2 because the step joins two records; three alike give one finding
                // with ullRecords 3.
                summary.findings.push_back({TimelineKind::kRepeated, records[i].place, llStamp, llPrevious, 2});
            }
            bInRun = true;
            // Skips the reset below, which would split the run into several findings.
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
        // Subtracted the other way round from a gap, so the length reads as positive.
        return "the clock runs back " + FormatSeconds(finding.llPreviousMs - finding.llStampMs) + " s, from " +
               FormatMoment(finding.llPreviousMs, zone) + " to " + strAt;
    case TimelineKind::kRepeated: break;
    }
    return std::to_string(finding.ullRecords) + " records stamped alike, " + strAt;
}

}  // namespace tool
