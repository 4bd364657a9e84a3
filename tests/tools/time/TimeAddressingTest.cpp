// TimeAddressingTest.cpp - the sweep over growing moments finds what FindMoment finds, and
// where the next picture shows when none does.
#include "time/TimeAddressing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tool::CMomentSweep;
using tool::Timeline;

Timeline StampedAt(const std::vector<std::int64_t>& stamps) {
    Timeline timeline;
    timeline.llFrameIntervalMs = 40;
    for (const std::int64_t llStamp : stamps) {
        tool::TimelineEntry entry;
        entry.llStampMs = llStamp;
        timeline.entries.push_back(entry);
    }
    return timeline;
}

TEST(MomentSweep, FindsWhatFindMomentFindsAndWhereTheNextPictureShows) {
    constexpr std::int64_t kMaxGapMs = 1000;
    const struct {
        const char* pszCase;
        std::vector<std::int64_t> stamps;
    } kRows[] = {
        {"an even clock", {0, 40, 80, 120, 160}},
        {"a gap", {0, 40, 80, 5000, 5040}},
        {"a jump back", {0, 40, 80, 20, 60, 100}},
        {"stamps repeated", {0, 40, 40, 40, 80}},
        {"a jump back over the start", {1000, 1040, 0, 40, 1080}},
        {"one record", {500}},
        {"far apart", {0, 200000000}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        const Timeline timeline = StampedAt(row.stamps);
        CMomentSweep sweep(timeline, kMaxGapMs);
        const std::int64_t llLast = *std::max_element(row.stamps.begin(), row.stamps.end());
        const std::int64_t llStep = llLast > 100000 ? 9973 : 7;
        for (std::int64_t llAt = -50; llAt <= llLast + 100; llAt += llStep) {
            SCOPED_TRACE(llAt);
            const CMomentSweep::Shown shown = sweep.At(llAt);
            EXPECT_EQ(shown.entry, tool::FindMoment(timeline, llAt, kMaxGapMs, tool::TimeZone()).entry);
            if (shown.entry) continue;
            // The earliest later moment some record shows: a record's showing begins at its stamp.
            std::optional<std::int64_t> next;
            for (const std::int64_t llStamp : row.stamps)
                if (llStamp > llAt && (!next || llStamp < *next) && tool::FindMoment(timeline, llStamp, kMaxGapMs, tool::TimeZone()).entry)
                    next = llStamp;
            EXPECT_EQ(shown.llNextStartMs, next);
        }
    }
}

}  // namespace
