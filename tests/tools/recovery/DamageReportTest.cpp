// DamageReportTest.cpp - the words verify and recover use for a survey's damage, and the bound
// on how many damaged entries they name.
#include <gtest/gtest.h>

#include <string>

#include "recovery/DamageReport.h"

namespace {

using namespace recovery;

// Builds surveys by hand and checks the lines DescribeDamage makes of them, without reading a
// recording. Survey gives an intact header with one stream and nine frames, a length of 5000 bytes
// and the wanted number of found records; the tests then change the few fields that select a
// wording. Only the number of found records matters, so they stay default-made.
RecordingSurvey Survey(RecordingState state, std::size_t ulRecordsFound) {
    RecordingSurvey survey;
    survey.state = state;
    survey.bHeaderIntact = true;
    survey.header.nStreamCount = 1;
    survey.header.lFrameCount = 9;
    survey.ullFileLength = 5000;
    survey.scan.records.resize(ulRecordsFound);
    return survey;
}

TEST(DamageReport, NamesEachCaseInOneLine) {
    RecordingSurvey notClosed = Survey(RecordingState::kNotClosed, 4);
    notClosed.header.lFrameCount = 0;
    RecordingSurvey cut = Survey(RecordingState::kTruncated, 2);
    cut.bIndexUsed = true;
    // The entry names 2000 bytes at offset 4000, ending at 6000 and so past the 5000 the file has.
    // That makes frame 2 the first one cut.
    cut.damaged.push_back({0, 2, true, 4000, 2000});
    // With bIndexUsed left unset and no entry listed, the text must count the cut from frame 0 and
    // say the index is lost.
    RecordingSurvey lost = Survey(RecordingState::kTruncated, 3);
    const struct {
        const char* pszCase;
        const RecordingSurvey& survey;
        std::string strKind, strText;
    } kCases[] = {
        {"never closed", notClosed, "not-closed",
         "not closed: the index was never written (4 records found by scanning; `velmar recover` can rebuild it)"},
        {"layout 1 cut short", cut, "truncated",
         "truncated at byte 5000: frames from 2 on are cut (2 records found by scanning)"},
        {"index lost", lost, "truncated",
         "truncated at byte 5000: frames from 0 on are cut (3 records found by scanning, the index is lost; "
         "`velmar recover` can rebuild it)"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        const std::vector<tool::DamageLine> lines = tool::DescribeDamage(row.survey);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].strKind, row.strKind);
        EXPECT_EQ(lines[0].strText, row.strText);
    }
}

TEST(DamageReport, NamesABoundedNumberOfDamagedEntriesAndCountsTheRest) {
    // The sizes sit on both sides of the bound: at the bound no summary line follows, and one
    // above it leaves a rest of exactly 1, which needs the singular "entry".
    for (const std::size_t ulDamaged : {std::size_t{1}, tool::kListedEntries, tool::kListedEntries + 1, std::size_t{100000}}) {
        SCOPED_TRACE(ulDamaged);
        RecordingSurvey survey = Survey(RecordingState::kIndexDamaged, 0);
        for (std::size_t f = 0; f < ulDamaged; ++f)
            survey.damaged.push_back({0, static_cast<std::uint32_t>(f), true, 7, 64});
        // The third field is false here, so this entry must be neither named nor added to the
        // unlisted count.
        survey.damaged.push_back({0, 0, false, 300, 64});  // records damaged: told by the walk, not here
        const std::vector<tool::DamageLine> lines = tool::DescribeDamage(survey);
        const std::size_t ulNamed = std::min(ulDamaged, tool::kListedEntries);
        // One line per named entry, plus one for the rest if there is a rest.
        ASSERT_EQ(lines.size(), ulNamed + (ulDamaged > ulNamed ? 1 : 0));
        EXPECT_EQ(lines[0].strText, "index entry damaged at frame 0 (it names 64 bytes at offset 7)");
        if (ulDamaged > ulNamed) {
            EXPECT_EQ(lines.back().strKind, "more-index-entries-damaged");
            EXPECT_EQ(lines.back().ullUnlisted, ulDamaged - ulNamed);
            EXPECT_EQ(lines.back().strText, "and " + std::to_string(ulDamaged - ulNamed) + " more damaged index " +
                                                (ulDamaged - ulNamed == 1 ? "entry" : "entries"));
        }
    }
}

}  // namespace
