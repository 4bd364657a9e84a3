// SubtitleCuesTest.cpp - the cues of the time on screen: where they start and end, what they read.
#include "media/SubtitleCues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tool::SubtitleCue;

constexpr std::int64_t kStartMs = 1709280000000;  // 2024-03-01 08:00:00 UTC

// The time in the clip and the recorded stamp are given apart, because cues are placed by the
// first and split and labelled by the second.
struct Picture {
    std::int64_t llTimeMs;
    // Negative offsets reach stamps before 1970: -kStartMs - 500 gives the stamp -500.
    std::int64_t llStampOffsetMs;  // after kStartMs
    std::vector<std::string> texts;
};

// Feeds the pictures in order and collects the cues. Add returns a cue only when a picture closes
// the one before it, so the last cue comes from Finish; without that call it would be lost.
std::vector<SubtitleCue> Plan(const std::vector<Picture>& pictures, const tool::TimeZone& zone = {}) {
    tool::CSubtitleCues cues(zone, /*llFrameIntervalMs=*/40, /*llMaxGapMs=*/200);
    std::vector<SubtitleCue> planned;
    for (const Picture& picture : pictures)
        if (auto cue = cues.Add(picture.llTimeMs, kStartMs + picture.llStampOffsetMs, picture.texts)) planned.push_back(*cue);
    if (auto cue = cues.Finish()) planned.push_back(*cue);
    EXPECT_FALSE(cues.Finish()) << "a second Finish has nothing left";
    return planned;
}

void ExpectCues(const std::vector<SubtitleCue>& cues, const std::vector<SubtitleCue>& expected) {
    // The sizes must agree before the loop indexes both lists. A failed assertion leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(cues.size(), expected.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cues[i].llStartMs, expected[i].llStartMs);
        EXPECT_EQ(cues[i].llEndMs, expected[i].llEndMs);
        EXPECT_EQ(cues[i].strText, expected[i].strText);
    }
}

TEST(SubtitleCues, OneCuePerSecondOfTheClockAndPerChangeOfTheTexts) {
    struct CueCase {
        const char* pszCase;
        std::vector<Picture> pictures;
        std::vector<SubtitleCue> cues;
    };
    // A cue ends where the next one starts, or one interval of 40 ms after its last picture when a
    // gap or the end follows. In the first row stamp 1000 opens a new second, so the first cue
    // ends at 80 and the last at 120 + 40 = 160. A step of exactly 200 ms is still no gap, so that
    // cue runs on to 400. Stamps before 1970 need rounding down: -500 and -460 lie in second -1
    // and 0 in second 0, while rounding towards zero would merge all three.
    const CueCase kCases[] = {
        {"a second of the clock is one cue, until the next second's first picture",
         {{0, 920, {"Cam"}}, {40, 960, {"Cam"}}, {80, 1000, {"Cam"}}, {120, 1040, {"Cam"}}},
         {{0, 80, "2024-03-01T08:00:00.920Z\nCam"}, {80, 160, "2024-03-01T08:00:01.000Z\nCam"}}},
        {"texts that change start a cue within the second",
         {{0, 0, {"Cam", "TXN 1"}}, {40, 40, {"Cam", "TXN 1"}}, {80, 80, {"Cam", "TXN 2"}}},
         {{0, 80, "2024-03-01T08:00:00.000Z\nCam\nTXN 1"}, {80, 120, "2024-03-01T08:00:00.080Z\nCam\nTXN 2"}}},
        {"a gap ends the cue a frame interval after its last picture",
         {{0, 0, {}}, {40, 40, {}}, {3600040, 3600040, {}}},
         {{0, 80, "2024-03-01T08:00:00.000Z"}, {3600040, 3600080, "2024-03-01T09:00:00.040Z"}}},
        {"a step up to the largest gap is no gap, even across a second",
         {{0, 700, {}}, {200, 900, {}}, {400, 1100, {}}},
         {{0, 400, "2024-03-01T08:00:00.700Z"}, {400, 440, "2024-03-01T08:00:01.100Z"}}},
        {"a clock set back within its second is still that second; back across one is another",
         {{0, 1500, {}}, {40, 1100, {}}, {80, 900, {}}},
         {{0, 80, "2024-03-01T08:00:01.500Z"}, {80, 120, "2024-03-01T08:00:00.900Z"}}},
        {"texts from files: control characters become spaces, bad UTF-8 U+FFFD, empty items go",
         {{0, 0, {"a\nb\tc", "", "\xC3\xA9\xFF"}}},
         {{0, 40, "2024-03-01T08:00:00.000Z\na b c\n\xC3\xA9\xEF\xBF\xBD"}}},
        {"stamps before 1970 fall in their own second",
         {{0, -kStartMs - 500, {}}, {40, -kStartMs - 460, {}}, {80, -kStartMs, {}}},
         {{0, 80, "1969-12-31T23:59:59.500Z"}, {80, 120, "1970-01-01T00:00:00.000Z"}}},
    };
    for (const CueCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        ExpectCues(Plan(row.pictures), row.cues);
    }
    // Without a picture no cue is open, so Finish has nothing to return.
    EXPECT_TRUE(Plan({}).empty());
}

// 08:00 UTC is 13:30 at +05:30, and the label ends in the zone's offset instead of Z. Only the
// text changes; start and end stay in the clip's time.
TEST(SubtitleCues, ReadTheTimeInTheZone) {
    std::string strError;
    const auto zone = tool::TimeZone::Parse("+05:30", strError);
    ASSERT_TRUE(zone) << strError;
    ExpectCues(Plan({{0, 40, {}}}, *zone), {{0, 40, "2024-03-01T13:30:00.040+05:30"}});
}

TEST(SubtitleCues, SrtFilesAndTheirNames) {
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, thus 01:02:03,004. SRT puts a comma before the
    // milliseconds and ends a cue with an empty line.
    EXPECT_EQ(tool::SrtCue(7, {3723004, 3724000, "a\nb"}), "7\n01:02:03,004 --> 01:02:04,000\na\nb\n\n");
    // 360000000 ms is 100 hours: the hours grow to a third digit and do not wrap.
    EXPECT_EQ(tool::SrtCue(1, {360000000, 360000040, "x"}), "1\n100:00:00,000 --> 100:00:00,040\nx\n\n");
    // Only the last extension of the file name is replaced, and a dot in a folder's name is none.
    // An output that already ends in .srt gets a second one, or its cues would go to the output's
    // own path.
    const std::pair<const char*, const char*> kNames[] = {
        {"clip.ts", "clip.srt"},          {"clip", "clip.srt"},           {"cases/17/clip.h264", "cases/17/clip.srt"},
        {"v1.2/clip", "v1.2/clip.srt"},   {"clip.srt", "clip.srt.srt"},   {"clip.tar.ts", "clip.tar.srt"},
    };
    for (const auto& [pszOutput, pszSidecar] : kNames) EXPECT_EQ(tool::SidecarPathFor(pszOutput), pszSidecar) << pszOutput;
}

}  // namespace
