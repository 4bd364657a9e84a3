// TimeAddressingTest.cpp - moments and ranges found on a time line, the sweep over growing
// moments, and the cuts that decode.
#include "time/TimeAddressing.h"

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
