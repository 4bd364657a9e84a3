// TimelineCheckTest.cpp - stamp sequences and the findings and spans the time-line check gives.
#include "time/TimelineCheck.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tool::TimelineKind;

constexpr std::int64_t kIntervalMs = 40;
// The largest step that still counts as continuous: 200 passes, 201 is a gap.
constexpr std::int64_t kMaxGapMs = 200;

struct ExpectedFinding {
    TimelineKind kind;
    // It also indexes the row's stamps, and the loop reads the stamp before it, so it must be at
    // least 1.
    std::int32_t nAt;  // the frame of the record after the step (the records are frames 0, 1, ...)
    // For a repeated run this is its full length, first record included; a gap or a backward jump
    // has 1.
    std::uint64_t ullRecords;
};

struct TimelineCase {
    const char* pszCase;
    std::vector<std::int64_t> stamps;
    std::vector<ExpectedFinding> findings;
    // Recorded runs from the earliest stamp to the latest plus one interval. Covered adds up what
    // each record shows, and missing is each gap less one interval. For 0, 40, 1040, 1080 that
    // gives 1120, 4 * 40 = 160 and 1000 - 40 = 960. After a backward jump covered can exceed
    // recorded, as time passed twice counts twice.
    std::int64_t llRecordedMs, llCoveredMs, llMissingMs;
};

// The frame number is the record's position, which lets a finding's place be compared with nAt.
std::vector<tool::StampedRecord> Records(const std::vector<std::int64_t>& stamps) {
    std::vector<tool::StampedRecord> records;
    for (std::size_t i = 0; i < stamps.size(); ++i) records.push_back({{static_cast<std::int32_t>(i), 0}, stamps[i]});
    return records;
}

TEST(TimelineCheck, FindsGapsBackwardJumpsAndRepeatedRuns) {
    const TimelineCase kCases[] = {
        {"no records", {}, {}, 0, 0, 0},
        {"one record shows for one interval", {5000}, {}, 40, 40, 0},
        {"an even clock", {0, 40, 80, 120}, {}, 160, 160, 0},
        {"a step of the largest gap is no gap", {0, 200}, {}, 240, 240, 0},
        {"a step one past it is", {0, 201}, {{TimelineKind::kGap, 1, 1}}, 241, 80, 161},
        {"a gap: the picture before it shows one interval", {0, 40, 1040, 1080}, {{TimelineKind::kGap, 2, 1}}, 1120,
         160, 960},
        {"a backward jump", {1000, 1040, 1020, 1060}, {{TimelineKind::kBackward, 2, 1}}, 100, 160, 0},
        {"a run of repeats is one finding", {0, 40, 40, 40, 80}, {{TimelineKind::kRepeated, 2, 3}}, 120, 120, 0},
        {"two runs are two findings",
         {0, 0, 40, 40},
         {{TimelineKind::kRepeated, 1, 2}, {TimelineKind::kRepeated, 3, 2}},
         80, 80, 0},
        {"a gap ends a run",
         {0, 0, 1000, 1000},
         {{TimelineKind::kRepeated, 1, 2}, {TimelineKind::kGap, 2, 1}, {TimelineKind::kRepeated, 3, 2}},
         1040, 80, 960},
    };
    for (const TimelineCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        const tool::TimelineSummary summary = tool::CheckTimeline(Records(row.stamps), kMaxGapMs, kIntervalMs);
        EXPECT_EQ(summary.llMaxGapMs, kMaxGapMs);
        EXPECT_EQ(summary.llRecordedMs, row.llRecordedMs);
        EXPECT_EQ(summary.llCoveredMs, row.llCoveredMs);
        EXPECT_EQ(summary.llMissingMs, row.llMissingMs);
        // Stops the test on a mismatch, since the loop below indexes both lists with the same i.
        ASSERT_EQ(summary.findings.size(), row.findings.size());
        // Indexed by the kind's numeric value, so those values must stay within 0 to 2.
        std::uint64_t ullCounts[3] = {};
        for (std::size_t i = 0; i < row.findings.size(); ++i) {
            const tool::TimelineFinding& found = summary.findings[i];
            EXPECT_EQ(found.kind, row.findings[i].kind) << "finding " << i;
            EXPECT_EQ(found.place.nFrame, row.findings[i].nAt) << "finding " << i;
            EXPECT_EQ(found.ullRecords, row.findings[i].ullRecords) << "finding " << i;
            EXPECT_EQ(found.llStampMs, row.stamps[static_cast<std::size_t>(row.findings[i].nAt)]);
            // In a repeated run nAt is the second record, so both stamps are equal.
            EXPECT_EQ(found.llPreviousMs, row.stamps[static_cast<std::size_t>(row.findings[i].nAt) - 1]);
            ++ullCounts[static_cast<int>(row.findings[i].kind)];
        }
        EXPECT_EQ(summary.ullGaps, ullCounts[static_cast<int>(TimelineKind::kGap)]);
        EXPECT_EQ(summary.ullBackward, ullCounts[static_cast<int>(TimelineKind::kBackward)]);
        EXPECT_EQ(summary.ullRepeated, ullCounts[static_cast<int>(TimelineKind::kRepeated)]);
    }
}

TEST(TimelineCheck, NamesEachFindingInWords) {
    // The steps are +3600000, -1000 and 0 ms, giving one finding of each kind in record order.
    const std::vector<tool::StampedRecord> records = Records({0, 3600000, 3599000, 3599000});
    const tool::TimelineSummary summary = tool::CheckTimeline(records, kMaxGapMs, kIntervalMs);
    ASSERT_EQ(summary.findings.size(), 3u);
    EXPECT_STREQ(tool::TimelineKindName(summary.findings[0].kind), "time-gap");
    // The text gives the whole step between the two stamps, not the missing time, which is one
    // interval shorter.
    EXPECT_EQ(tool::TimelineFindingText(summary.findings[0]),
              "a gap of 3600.000 s: no record from 1970-01-01 00:00:00.000 UTC to 1970-01-01 01:00:00.000 UTC");
    // The zone shifts only the printed clock times; the length of the jump stays 1.000 s.
    EXPECT_EQ(tool::TimelineFindingText(summary.findings[1], tool::TimeZone::Fixed(120)),
              "the clock runs back 1.000 s, from 1970-01-01 03:00:00.000 +02:00 to 1970-01-01 02:59:59.000 +02:00");
    EXPECT_EQ(tool::TimelineFindingText(summary.findings[2]), "2 records stamped alike, 1970-01-01 00:59:59.000 UTC");
}

}  // namespace
