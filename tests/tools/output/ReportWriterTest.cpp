// ReportWriterTest.cpp - one report, written by each format's writer.
#include "output/ReportWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <stdexcept>

namespace {

// Checks the text, JSON and CSV report writers by running them on fixed reports into string
// streams. Text and CSV output is compared as exact strings or prefixes, while JSON is parsed back
// and read field by field, so its layout may change but its keys and values may not. The verify
// test takes its input from DamagedReport, whose problems differ in which place fields are set.
// Info and frame reports are written in steps, Begin, the entries, then End, and are read only
// after End.
tool::VerifyReport DamagedReport() {
    tool::VerifyReport report;
    report.strFile = "rec.vds";
    report.ullFrames = 3;
    report.ullRecords = 5;
    report.problems = {
        {"not-closed", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "the recording was never closed", true},
        {"index-out-of-order", 0, 2, std::nullopt, std::nullopt, "frame 2 lies before frame 1", false},
        {"record-overrun", std::nullopt, 1, 0, 64, "the record runs past its frame", false},
    };
    report.notes = {{"time-gap", std::nullopt, 2, 0, std::nullopt, "a gap of 5.000 s", false}};
    return report;
}

TEST(ReportWriter, WritesVerifyProblemsWithTheirPlaces) {
    std::ostringstream text;
    tool::NewTextReportWriter(text)->WriteVerify(DamagedReport());
    // The place is built from the fields that are set: "frame 2" alone, or "frame 1 record 0" with
    // offset 64 in brackets. Stream 0 of the second problem appears only in the JSON.
    EXPECT_EQ(text.str(),
              "rec.vds: 3 problems (3 frames, 5 records walked)\n"
              "  the recording was never closed\n"
              "  frame 2: index-out-of-order: frame 2 lies before frame 1\n"
              "  frame 1 record 0 (frame offset 64): record-overrun: the record runs past its frame\n"
              "  note: frame 2 record 0: time-gap: a gap of 5.000 s\n");

    std::ostringstream json;
    tool::NewJsonReportWriter(json)->WriteVerify(DamagedReport());
    const nlohmann::json document = nlohmann::json::parse(json.str());
    EXPECT_EQ(document["clean"], false);
    ASSERT_EQ(document["problems"].size(), 3u);
    // An unset place must be written as null, not left out: on a const document, operator[]
    // requires the key to exist.
    EXPECT_TRUE(document["problems"][0]["frame"].is_null());
    EXPECT_EQ(document["problems"][1]["stream"], 0);
    EXPECT_EQ(document["problems"][2]["offset"], 64);
    EXPECT_EQ(document["notes"][0]["kind"], "time-gap");

    std::ostringstream csv;
    // CSV has no form for a verify report, so calling it is a programming error and throws.
    EXPECT_THROW(tool::NewCsvReportWriter(csv)->WriteVerify(DamagedReport()), std::logic_error);
}

TEST(ReportWriter, SetsInfoReportsApartAfterAFailedFileToo) {
    tool::InfoReport report;
    report.strFile = "b.vds";
    std::ostringstream text;
    const auto pWriter = tool::NewTextReportWriter(text);
    pWriter->BeginInfo();
    pWriter->AddInfoFailure("a.vds", "is not a recording");
    pWriter->AddInfo(report);
    pWriter->EndInfo();
    // rfind with position 0 is a prefix test. The blank line must come first although the failed
    // file put nothing into this stream: a failure counts as a file when reports are set apart.
    EXPECT_EQ(text.str().rfind("\nb.vds (0 bytes)\n", 0), 0u) << text.str();

    std::ostringstream json;
    const auto pJson = tool::NewJsonReportWriter(json);
    pJson->BeginInfo();
    pJson->AddInfoFailure("a.vds", "is not a recording");
    pJson->AddInfo(report);
    pJson->EndInfo();
    const nlohmann::json document = nlohmann::json::parse(json.str());
    ASSERT_EQ(document["files"].size(), 2u);
    EXPECT_EQ(document["files"][0]["error"], "is not a recording");
    EXPECT_EQ(document["files"][1]["file"], "b.vds");
}

TEST(ReportWriter, WritesTheSameFrameRowInEveryFormat) {
    tool::FrameRow row{7, 1, 1709280000, 40, 64, 9, 100, KIVSDK_FRAME_KEY, 640, 360, "a b", {"a", "b"}};
    tool::FramesTail tail{1, {{8, 2, "the record runs past its frame"}}};
    std::ostringstream csv, json;
    for (auto* pOut : {&csv, &json}) {
        const auto pWriter = pOut == &csv ? tool::NewCsvReportWriter(*pOut) : tool::NewJsonReportWriter(*pOut);
        // Fixed(60) is an offset in minutes: 1709280000 is 08:00:00 UTC, shown as 09:00:00+01:00.
        pWriter->BeginFrames({"rec.vds", 9, tool::TimeZone::Fixed(60)});
        pWriter->AddFrameRow(row);
        pWriter->EndFrames(tail);
    }
    // Milliseconds are padded to three digits, so 40 becomes ".040". The exact match also shows
    // that the tail's problem adds nothing to the CSV.
    EXPECT_EQ(csv.str(),
              "frame,record,time,header_size,extension_size,payload_size,type,width,height,text,texts,iso_time\n"
              "7,1,1709280000.040,64,9,100,key,640,360,a b,a | b,2024-03-01T09:00:00.040+01:00\n");
    const nlohmann::json document = nlohmann::json::parse(json.str());
    const nlohmann::json& record = document["records"][0];
    EXPECT_EQ(record["iso_time"], "2024-03-01T09:00:00.040+01:00");
    EXPECT_EQ(record["texts"], nlohmann::json::array({"a", "b"}));
    EXPECT_EQ(document["record_count"], 1);
    EXPECT_EQ(document["problems"][0]["record"], 2);
}

}  // namespace
