// TimeAddressingTest.cpp - moments and ranges found on a time line, the sweep over growing
// moments, and the cuts that decode.
#include "time/TimeAddressing.h"
#include "time/TimelineCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

constexpr std::int64_t kMaxGapMs = 200;

// A time line of one record per frame, with the given stamps.
tool::Timeline StampTimeline(const std::vector<std::int64_t>& stamps) {
    tool::Timeline timeline;
    timeline.llFrameIntervalMs = 40;
    for (std::size_t i = 0; i < stamps.size(); ++i)
        timeline.entries.push_back({{static_cast<std::int32_t>(i), 0}, stamps[i]});
    return timeline;
}

// Stamps 1000, 1040, 1080 | gap | 2000, 2040, 2040 (repeated) | back to 1500.
const std::vector<std::int64_t> kStamps = {1000, 1040, 1080, 2000, 2040, 2040, 1500};

TEST(TimeAddressing, FindsTheRecordShowingAMoment) {
    struct MomentCase {
        std::int64_t llMs;
        std::optional<std::size_t> entry;
        const char* pszMiss;
    };
    const MomentCase kCases[] = {
        {1000, 0, ""},
        {1039, 0, ""},
        {1040, 1, ""},
        {1119, 2, ""},  // before a gap a record shows for one interval
        {1120, std::nullopt, "lies in a gap of the recording: no record from 1970-01-01 00:00:01.080 UTC to "
                             "1970-01-01 00:00:01.500 UTC"},
        {1500, 6, ""},  // the record after the backward jump
        {2040, 5, ""},  // of records stamped alike, the last shows: the others show for no time
        {2079, 5, ""},
        {999, std::nullopt, "is before the first record (1970-01-01 00:00:01.000 UTC)"},
        {2080, std::nullopt, "is after the last record (1970-01-01 00:00:02.040 UTC)"},
    };
    const tool::Timeline timeline = StampTimeline(kStamps);
    for (const MomentCase& row : kCases) {
        SCOPED_TRACE(row.llMs);
        const tool::MomentLookup lookup = tool::FindMoment(timeline, row.llMs, kMaxGapMs, tool::TimeZone());
        EXPECT_EQ(lookup.entry, row.entry);
        if (!row.entry) {
            EXPECT_THAT(lookup.strMiss, HasSubstr(row.pszMiss));
        }
    }
    EXPECT_EQ(tool::FindMoment(StampTimeline({}), 0, kMaxGapMs, tool::TimeZone()).strMiss, "the recording has no records");
}

TEST(TimeAddressing, FindsTheFirstAndLastRecordOfARange) {
    using Range = std::optional<std::pair<std::size_t, std::size_t>>;
    struct RangeCase {
        std::int64_t llFromMs, llToMs;
        Range range;
    };
    const RangeCase kCases[] = {
        {INT64_MIN, INT64_MAX, std::pair<std::size_t, std::size_t>{0, 6}},
        {1040, 2000, std::pair<std::size_t, std::size_t>{1, 6}},  // walking order: 1500 comes last
        {1040, 1080, std::pair<std::size_t, std::size_t>{1, 2}},  // both ends included
        {1500, 1500, std::pair<std::size_t, std::size_t>{6, 6}},
        {1081, 1499, std::nullopt},
        {3000, 4000, std::nullopt},
    };
    const tool::Timeline timeline = StampTimeline(kStamps);
    for (const RangeCase& row : kCases) {
        SCOPED_TRACE(std::to_string(row.llFromMs) + " to " + std::to_string(row.llToMs));
        EXPECT_EQ(tool::FindRange(timeline, row.llFromMs, row.llToMs), row.range);
    }
}

// One entry per token: "K" a key picture, "N" a non-key picture, "s" and "p" an SPS and a PPS
// without a picture, "sp" both, "Ksp" a key picture carrying both, "x" a record without a
// picture or parameter sets (SEI).
tool::Timeline ClassifiedTimeline(const std::vector<std::string>& tokens) {
    tool::Timeline timeline = StampTimeline(std::vector<std::int64_t>(tokens.size(), 0));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        tool::TimelineEntry& entry = timeline.entries[i];
        const std::string& strToken = tokens[i];
        entry.bClassified = true;
        entry.bPicture = strToken[0] == 'K' || strToken[0] == 'N';
        entry.nFrameType = strToken[0] == 'K' ? KIVSDK_FRAME_KEY : strToken[0] == 'N' ? KIVSDK_FRAME_NONKEY : KIVSDK_FRAME_NONE;
        entry.bSps = strToken.find('s') != std::string::npos;
        entry.bPps = strToken.find('p') != std::string::npos;
    }
    return timeline;
}

TEST(TimeAddressing, PlansCutsThatStartAtAKeyPictureWithItsParameterSets) {
    struct CutCase {
        const char* pszCase;
        std::vector<std::string> tokens;
        std::size_t ulFirst, ulLast;
        bool bCut;
        std::vector<std::size_t> leadIn;
        std::size_t ulCutFirst;
    };
    const CutCase kCases[] = {
        {"back to the key picture and its sets", {"sp", "K", "N", "N"}, 3, 3, true, {}, 0},
        {"records without a picture before the key go with it", {"sp", "x", "K", "N"}, 3, 3, true, {}, 0},
        {"sets carried by the key picture", {"Ksp", "N", "N"}, 2, 2, true, {}, 0},
        {"a later key picture takes the sets from before it", {"sp", "K", "N", "K", "N"}, 4, 4, true, {0}, 3},
        {"the sets come from two records", {"s", "K", "p", "K", "N"}, 4, 4, true, {0}, 2},
        {"only the set missing is looked for", {"s", "p", "K", "N", "s", "K", "N"}, 6, 6, true, {1}, 4},
        {"the latest sets before the cut", {"sp", "K", "sp", "K", "N"}, 4, 4, true, {}, 2},
        {"no key before: the first key after", {"N", "N", "K", "N"}, 0, 3, true, {}, 2},
        {"no key up to the last record chosen", {"N", "N", "K", "N"}, 0, 1, false, {}, 0},
    };
    for (const CutCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        const std::optional<tool::Cut> cut = tool::PlanCut(ClassifiedTimeline(row.tokens), row.ulFirst, row.ulLast);
        ASSERT_EQ(cut.has_value(), row.bCut);
        if (!cut) continue;
        EXPECT_EQ(cut->leadIn, row.leadIn);
        EXPECT_EQ(cut->ulFirst, row.ulCutFirst);
        EXPECT_EQ(cut->ulLast, row.ulLast);
        EXPECT_EQ(cut->ulRequested, row.ulFirst);
    }
}


using tool::CMomentSweep;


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
        const tool::Timeline timeline = StampTimeline(row.stamps);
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

// Showing order, clock passes and coarse stamps.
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

TEST(ShowingOrder, AGroupOfACutShowsAtItsStampsAndCountsWhatItKeepsPastTheEnd) {
    // The pyramid stamped every 40 ms, as raw and container cuts plan it.
    const Times stamps{0, 40, 80, 120, 160, 200, 240, 280, 320};
    const std::vector<bool> references{true, true, true, true, false, false, true, false, false};
    const tool::GroupShowing whole = tool::ShowGroup(kPyramid, stamps, references, std::nullopt);
    EXPECT_EQ(whole.shownStamps, (Times{0, 320, 160, 80, 40, 120, 240, 200, 280}));
    EXPECT_EQ(whole.keep, std::vector<bool>(9, true));
    EXPECT_EQ(whole.ulKeptAfterEnd, 0u);
    // Ending at b1 (40 ms) keeps P8, B4 and b2 for it, shown later.
    const tool::GroupShowing cut = tool::ShowGroup(kPyramid, stamps, references, 40);
    EXPECT_EQ(cut.keep, (std::vector<bool>{true, true, true, true, true, false, false, false, false}));
    EXPECT_EQ(cut.ulKeptAfterEnd, 3u);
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
        {"whole seconds at 2.5 fps", {0, 0, 0, 1000, 1000, 2000}, 400, 1000, {0, 400, 800, 1000, 1400, 2000}},
        // Two pictures a second at 25 fps are too few for a stamp of a second: not coarse.
        {"too few to a stamp", {0, 0, 1000, 1000}, 40, 0, {0, 0, 1000, 1000}},
        {"tenths at 25 fps", {0, 0, 100, 100, 100}, 40, 100, {0, 40, 100, 140, 180}},
        // More pictures than fit the second: the rest keep the stamp.
        {"an overfull second", {0, 0, 0, 0}, 400, 1000, {0, 400, 800, 0}},
        {"a finer rate than nothing repeats", {0, 1000, 2000}, 40, 0, {0, 1000, 2000}},
        {"milliseconds", {0, 40, 40, 80}, 40, 0, {0, 40, 40, 80}},
        {"whole seconds at 1 fps", {0, 1000, 1000}, 1000, 0, {0, 1000, 1000}},
        // A clock set back to the same second starts a run anew.
        {"runs restart", {1000, 1000, 0, 1000, 1000}, 400, 1000, {1000, 1400, 0, 1000, 1400}},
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
