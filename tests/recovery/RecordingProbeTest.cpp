// RecordingProbeTest.cpp - the probe's verdict is the file layer's, with the cause in words,
// and the index check names every broken rule through its visitor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "CVDSFile.h"
#include "Recovery.h"

namespace {

using namespace recovery;
using fixtures::Bytes;

// Gives the healthy recording that the cases then spoil: five frames in stream 0, one second
// apart, each holding one record of a 64-byte header and a 6-byte payload. The last payload byte
// is the frame number, so no two frames have the same bytes.
fixtures::CRecordingBuilder Valid() {
    fixtures::CRecordingBuilder builder;
    for (std::uint32_t f = 0; f < 5; ++f) {
        fixtures::FrameRecord record;
        record.lTimeSec = static_cast<std::int32_t>(f);
        record.payload = Bytes{0, 0, 0, 1, 0x41, static_cast<std::uint8_t>(f)};
        builder.SetFrame(0, f, fixtures::EncodeRecords({record}));
    }
    return builder;
}

struct ProbeCase {
    const char* pszCase;
    std::function<Bytes()> bytes;
    std::int32_t nCode;
    std::string strWords;
};

TEST(RecordingProbe, SaysWhyTheFileLayerRefusesAFileFromOneReadOfItsTables) {
    const auto mutated = [](auto change) {
        // The builder is changed and built only when the row runs, and each call starts from a
        // fresh Valid(), so one row's damage cannot reach the next.
        return [change] {
            auto builder = Valid();
            change(builder);
            return builder.Build();
        };
    };
    const ProbeCase kCases[] = {
        {"intact", mutated([](auto&) {}), VDS_OK, ""},
        {"twelve bytes", [] { return Bytes(12, 0); }, VDS_E_BADFILE, "too short for a recording header (12 bytes)"},
        {"wrong magic", mutated([](auto& b) { b.dwMagic = 0x12345678; }), VDS_E_BADFILE, "not a recording (wrong magic)"},
        {"unknown version", mutated([](auto& b) { b.dwVersion = 0x00030000u; }), VDS_E_BADFILE,
         "unsupported version 0x00030000"},
        {"no slots", mutated([](auto& b) { b.lRecordFrameCount = 0; }), VDS_E_NOMEMORY, "the frame index has no slots"},
        {"an index larger than the file",
         [] {
             // Patched after Build(), so the file stays small while its header names 268435456
             // slots. At 12 bytes an entry that index would take about 3.2 GB.
             Bytes bytes = Valid().Build();
             fixtures::PutU32(bytes, 8, 0x10000000u);
             return bytes;
         },
         VDS_E_BADFILE, "the stream table and frame index the header names (1 streams x 268435456 slots) do not fit in the file"},
        {"more frames than slots", mutated([](auto& b) { b.llFrameCount = 12; }), VDS_E_BADFILE, ""},
        {"out of order",
         [] {
             auto builder = Valid();
             // Points frame 3 back at offset 280, the end of the tables, where frame 0 begins.
             // That is before frame 2 ends, so the order is broken.
             builder.OverrideIndexEntry(0, 3, 196 + 84, 10);
             return builder.Build();
         },
         VDS_E_BADINDEX, ""},
    };
    fixtures::CTempDir dir;
    for (const ProbeCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        const std::string strPath = dir.Path("probe.vds");
        fixtures::WriteFile(strPath, row.bytes());
        CRecordingInput input;
        ASSERT_TRUE(input.Open(strPath));
        const RecordingProbe probe = ProbeRecording(input);
        EXPECT_EQ(probe.nCode, row.nCode);
        // Empty words are an expectation of their own: the last two rows are refused with a code
        // but without a text.
        if (row.strWords.empty()) {
            EXPECT_TRUE(probe.strWords.empty()) << probe.strWords;
        } else {
            // rfind from position 0 can match only at the start, so this is a prefix test and the
            // probe may add more after the expected words.
            EXPECT_EQ(probe.strWords.rfind(row.strWords, 0), 0u) << probe.strWords;
        }
        CVDSFile file;
        EXPECT_EQ(file.Open(strPath.c_str()), row.nCode) << "the probe's code is the file layer's";
    }
}

TEST(IndexCheck, VisitsEveryBrokenRuleUntilToldToStop) {
    auto builder = Valid();
    builder.lRecordFrameCount = 5;
    builder.llFrameCount = 7;  // two frames beyond the index
    builder.OverrideIndexEntry(0, 2, 196 + 84, 10);             // before frame 1's end
    builder.OverrideIndexEntry(0, 4, 196 + 84 + 5000, 100000);  // past the end of the file
    fixtures::CTempDir dir;
    const std::string strPath = dir.Path("index.vds");
    fixtures::WriteFile(strPath, builder.Build());
    CRecordingInput input;
    ASSERT_TRUE(input.Open(strPath));
    const RecordingProbe probe = ProbeRecording(input);
    EXPECT_EQ(probe.nCode, VDS_E_BADFILE);  // more frames than slots, before the order

    std::vector<std::pair<IndexProblemKind, std::uint64_t>> found;
    // The layout is usable although the probe refused the file. Returning true asks for the next
    // problem, and the visit itself returns true when it was not stopped. Frames 5 and 6 both lie
    // beyond the five slots, but they are reported once, at the first of them.
    EXPECT_TRUE(VisitIndexProblems(probe.layout, [&](const IndexProblem& problem) {
        found.emplace_back(problem.kind, problem.ullFrame);
        return true;
    }));
    const std::vector<std::pair<IndexProblemKind, std::uint64_t>> expected{
        {IndexProblemKind::kOrder, 2}, {IndexProblemKind::kPastEnd, 4}, {IndexProblemKind::kBeyondIndex, 5}};
    EXPECT_EQ(found, expected);

    std::size_t ulSeen = 0;
    // The visitor returns true for the first problem and false for the second, so the third is not
    // delivered and the visit returns false.
    EXPECT_FALSE(VisitIndexProblems(probe.layout, [&](const IndexProblem&) { return ++ulSeen < 2; }));
    EXPECT_EQ(ulSeen, 2u);
}

}  // namespace
