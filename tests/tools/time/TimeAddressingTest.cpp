// TimeAddressingTest.cpp - stamps handed out in showing order, the pictures a time cut keeps,
// and the decoding times of a container.
#include "time/TimeAddressing.h"
#include "time/TimelineCheck.h"

#include <gtest/gtest.h>

namespace {

using Times = std::vector<std::int64_t>;

// x264's group of eight with a B pyramid: decoding order I0 P8 B4 b2 b1 b3 B6 b5 b7 ...
const std::vector<int> kPyramid{0, 16, 8, 4, 2, 6, 12, 10, 14};

TEST(ShowingOrder, HandsTheStampsOutInShowingOrder) {
    struct Case {
        const char* pszCase;
        std::vector<int> orders;
        Times stamps;  // in walking order
        Times shown;   // the time each picture shows at, in walking order
    };
    const Case kCases[] = {
        {"no B pictures", {0, 2, 4, 6}, {0, 40, 80, 120}, {0, 40, 80, 120}},
        {"one B picture", {0, 4, 2, 6}, {0, 40, 80, 120}, {0, 80, 40, 120}},
        {"pyramid", kPyramid, {0, 40, 80, 120, 160, 200, 240, 280, 320}, {0, 320, 160, 80, 40, 120, 240, 200, 280}},
        {"uneven stamps go with their place", {0, 4, 2}, {0, 100, 110}, {0, 110, 100}},
        {"equal counts keep their order", {0, 2, 2, 1}, {0, 40, 80, 120}, {0, 80, 120, 40}},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        const std::vector<std::size_t> ranks = tool::ShowingRanks(row.orders);
        EXPECT_EQ(tool::ShowingTimes(row.stamps, ranks), row.shown);
    }
}

TEST(ShowingOrder, ACutKeepsThePicturesShownInTimeAndWhatTheyNeed) {
    // The pyramid at 40 ms: shown stamps in walking order, and which pictures others refer to.
    const Times shown{0, 320, 160, 80, 40, 120, 240, 200, 280};
    const std::vector<bool> references{true, true, true, true, false, false, true, false, false};
    struct Case {
        std::int64_t llLastMs;
        std::vector<bool> keep;
    };
    const Case kCases[] = {
        {0, {true, false, false, false, false, false, false, false, false}},
        // b1 at 40 needs P8, B4 and b2, which show after the end.
        {40, {true, true, true, true, true, false, false, false, false}},
        {120, {true, true, true, true, true, true, false, false, false}},
        // b5 at 200 needs B6; b3 shows in time; b7 neither shows in time nor is needed.
        {200, {true, true, true, true, true, true, true, true, false}},
        {320, std::vector<bool>(9, true)},
        {-1, std::vector<bool>(9, false)},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.llLastMs);
        EXPECT_EQ(tool::PicturesShownUpTo(shown, references, row.llLastMs), row.keep);
    }
}

TEST(ShowingOrder, DecodingTimesStepOneIntervalBehindTheShowing) {
    struct Case {
        const char* pszCase;
        std::vector<Times> groups;  // presentation times in decoding order, group by group
        std::vector<Times> dts;
        std::size_t ulDelay;
    };
    const Case kCases[] = {
        {"no B pictures", {{0, 40, 80}, {120, 160}}, {{0, 40, 80}, {120, 160}}, 0},
        {"one B picture", {{0, 80, 40, 160, 120}, {200, 280, 240}}, {{-40, 0, 40, 80, 120}, {160, 200, 240}}, 1},
        {"pyramid", {{0, 320, 160, 80, 40, 120, 240, 200, 280}},
         {{-120, -80, -40, 0, 40, 80, 120, 160, 200}}, 3},
        // The delay a later group needs carries on; the times never run back.
        {"deeper later", {{0, 40}, {80, 160, 120}, {200, 280, 240}}, {{0, 40}, {41, 80, 120}, {160, 200, 240}}, 1},
        {"uneven stamps", {{0, 100, 50, 300}}, {{-40, 0, 50, 100}}, 1},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        std::size_t ulDelay = 0;
        std::int64_t llLastDts = INT64_MIN / 2;
        for (std::size_t g = 0; g < row.groups.size(); ++g) {
            const Times dts = tool::DecodingTimes(row.groups[g], 40, ulDelay, llLastDts);
            EXPECT_EQ(dts, row.dts[g]) << "group " << g;
            for (std::size_t i = 0; i < dts.size(); ++i) EXPECT_LE(dts[i], row.groups[g][i]) << i;
        }
        EXPECT_EQ(ulDelay, row.ulDelay);
    }
}

}  // namespace

namespace {

tool::Timeline StampTimeline(const Times& stamps) {
    tool::Timeline timeline;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        tool::TimelineEntry entry;
        entry.place = {static_cast<std::int32_t>(i), 0};
        entry.llStampMs = stamps[i];
        timeline.entries.push_back(entry);
    }
    return timeline;
}

TEST(ClockPasses, ARangeIsPassedOnceForEachTimeTheClockComesBack) {
    using Passes = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        const char* pszCase;
        Times stamps;
        std::int64_t llFrom, llTo;
        Passes passes;
    };
    const Case kCases[] = {
        {"even", {0, 40, 80, 120, 160}, 40, 120, {{1, 3}}},
        {"none", {0, 40, 80}, 100, 200, {}},
        {"set back 2 s past the range", {2920, 2960, 3000, 3040, 3080, 1000, 2920, 2960, 3000}, 2900, 3000,
         {{0, 2}, {6, 8}}},
        {"set back inside the range", {2000, 2500, 3000, 2200, 2600}, 2000, 4000, {{0, 2}, {3, 4}}},
        // Stamps given in showing order run back a few pictures: still one pass.
        {"B pictures stamped as shown", {0, 120, 40, 80, 240, 160, 200}, 0, 200, {{0, 6}}},
        {"a repeated stamp", {0, 40, 40, 80}, 0, 80, {{0, 3}}},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(tool::FindPasses(StampTimeline(row.stamps), row.llFrom, row.llTo), row.passes);
    }
}

TEST(ClockPasses, AMomentTheClockPassesTwiceHasTwoOccurrences) {
    const tool::Timeline timeline = StampTimeline({0, 40, 80, 120, 40, 80, 120});
    const tool::MomentLookup lookup = tool::FindMoment(timeline, 90, 1000, tool::TimeZone());
    ASSERT_TRUE(lookup.entry);
    EXPECT_EQ(*lookup.entry, 2u);
    EXPECT_EQ(lookup.occurrences, (std::vector<std::size_t>{2, 5}));
}

}  // namespace

namespace {

TEST(CoarseStamps, StampsCoarserThanTheRateAreSpreadAtIt) {
    struct Case {
        const char* pszCase;
        Times stamps;
        std::int64_t llIntervalMs;
        std::int64_t llResolutionMs;
        Times spread;
    };
    const Case kCases[] = {
        {"whole seconds at 25 fps", {0, 0, 0, 1000, 1000, 2000}, 40, 1000, {0, 40, 80, 1000, 1040, 2000}},
        {"tenths at 25 fps", {0, 0, 100, 100, 100}, 40, 100, {0, 40, 100, 140, 180}},
        // More pictures than fit the second: the rest keep the stamp.
        {"an overfull second", {0, 0, 0, 0}, 400, 1000, {0, 400, 800, 0}},
        {"a finer rate than nothing repeats", {0, 1000, 2000}, 40, 0, {0, 1000, 2000}},
        {"milliseconds", {0, 40, 40, 80}, 40, 0, {0, 40, 40, 80}},
        {"whole seconds at 1 fps", {0, 1000, 1000}, 1000, 0, {0, 1000, 1000}},
        // A clock set back to the same second starts a run anew.
        {"runs restart", {1000, 1000, 0, 1000, 1000}, 40, 1000, {1000, 1040, 0, 1000, 1040}},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(tool::CoarseStampResolutionMs(row.stamps, row.llIntervalMs), row.llResolutionMs);
        Times stamps = row.stamps;
        tool::SpreadCoarseStamps(stamps, row.llIntervalMs, row.llResolutionMs);
        EXPECT_EQ(stamps, row.spread);
    }
}

}  // namespace
