// CRecordScannerTest.cpp - the scanner on hand-laid bytes: what it takes for a record, how it
// finds the next record after damage, and what it reports about a record cut at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CRecordScanner.h"
#include "CRecordingBuilder.h"

namespace {

using fixtures::Bytes;

// The payload is a four-byte start code, the NAL byte and ulPayload filler bytes, so Record(5, 20)
// carries 25 payload bytes. The filler is non-zero, which keeps it from forming another start
// code.
fixtures::FrameRecord Record(std::int32_t lSec, std::size_t ulPayload, std::uint8_t byNal = 0x65) {
    fixtures::FrameRecord record;
    record.lTimeSec = lSec;
    record.payload = Bytes{0, 0, 0, 1, byNal};
    record.payload.resize(5 + ulPayload, 0xA5);
    return record;
}

// ullFrom is the file offset where the scan starts. The check is an EXPECT because ASSERT macros
// cannot be used in a function that returns a value; after a failure the result is still returned.
VDS_SCAN_RESULT ScanBytes(const Bytes& bytes, std::uint64_t ullFrom = 0) {
    fixtures::CTempDir dir;
    const std::string strPath = dir.Path("scan.bin");
    fixtures::WriteFile(strPath, bytes);
    VDS_SCAN_RESULT result;
    EXPECT_EQ(CRecordScanner().ScanFile(strPath.c_str(), ullFrom, result), VDS_OK);
    return result;
}

TEST(CRecordScannerTest, JudgesARecordByItsHeaderAndTheStartOfItsPayload) {
    struct Case {
        const char* pszName;
        fixtures::FrameRecord record;
        RecordJudgement expected;
    };
    fixtures::FrameRecord withText = Record(5, 20);
    withText.extArea = fixtures::TextBlock({"2024-03-01 08:00:00"});
    fixtures::FrameRecord threeByteStart = Record(5, 20);
    threeByteStart.payload.erase(threeByteStart.payload.begin());
    fixtures::FrameRecord headerSize60 = Record(5, 20);
    headerSize60.dwHeaderSize = 60;
    fixtures::FrameRecord tooShort = Record(5, 0);
    // Leaves 00 00 00, too short for a start code and a NAL byte.
    tooShort.payload.resize(3);
    fixtures::FrameRecord noStartCode = Record(5, 20);
    noStartCode.payload[3] = 2;
    fixtures::FrameRecord sizePastEnd = Record(5, 20);
    // The header now claims 1000 payload bytes where 25 follow. The start of the payload is still
    // sound, so the answer is kRunsPastEnd rather than kNoRecord.
    sizePastEnd.nDataSize = 1000;
    // In the NAL byte the top bit must be 0 and the low five bits are the type: 0x65 is type 5 and
    // 0x67 type 7, while 0xE5 sets the top bit, 0x60 has type 0 and 0x7E type 30.
    const std::vector<Case> cases = {
        {"a slice, no extension", Record(5, 20), RecordJudgement::kRecord},
        {"a text extension", withText, RecordJudgement::kRecord},
        {"a three-byte start code", threeByteStart, RecordJudgement::kRecord},
        {"a sequence parameter set", Record(5, 20, 0x67), RecordJudgement::kRecord},
        {"header size 60", headerSize60, RecordJudgement::kNoRecord},
        {"a payload of three bytes", tooShort, RecordJudgement::kNoRecord},
        {"no start code", noStartCode, RecordJudgement::kNoRecord},
        {"forbidden bit set", Record(5, 20, 0xE5), RecordJudgement::kNoRecord},
        {"NAL type 0", Record(5, 20, 0x60), RecordJudgement::kNoRecord},
        {"NAL type 30", Record(5, 20, 0x7E), RecordJudgement::kNoRecord},
        {"a payload past the end", sizePastEnd, RecordJudgement::kRunsPastEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const Bytes bytes = c.record.Encode();
        VDS_SCANNED_RECORD record;
        EXPECT_EQ(JudgeRecordAt(bytes, bytes.size(), record), c.expected);
        if (c.expected == RecordJudgement::kRecord) {
            EXPECT_EQ(record.Size(), bytes.size());
            EXPECT_EQ(record.stamp.lSec, 5);
        }
    }
}

TEST(CRecordScannerTest, FindsTheRunsAroundDamageAndTheCutLastRecord) {
    Bytes file(280, 0x11);  // anything before the records
    std::vector<std::uint64_t> offsets;
    const auto add = [&](const fixtures::FrameRecord& record) {
        offsets.push_back(file.size());
        fixtures::Append(file, record.Encode());
    };
    add(Record(1, 30));
    add(Record(2, 300));
    // Damage: bytes that are no record, with a false header word and a false start code.
    const Bytes garbage{0x40, 0, 0, 0, 9, 9, 0, 0, 1, 0x65, 0x40, 0, 0};
    // 40 00 00 00 reads as 64 in little-endian and 00 00 01 65 looks like the start of a slice,
    // yet the scanner has to pass these 13 bytes and resume at the third record.
    fixtures::Append(file, garbage);
    const std::uint64_t ullGarbageAt = file.size() - garbage.size();
    add(Record(3, 70));
    add(Record(4, 5));
    const Bytes last = Record(5, 400).Encode();
    const std::uint64_t ullCutAt = file.size();
    file.insert(file.end(), last.begin(), last.begin() + 100);

    const VDS_SCAN_RESULT result = ScanBytes(file, 196);
    ASSERT_EQ(result.records.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(result.records[i].ullOffset, offsets[i]);
        EXPECT_EQ(result.records[i].stamp.lSec, static_cast<std::int32_t>(i + 1));
    }
    // The garbage splits the four records into two runs of two; the second starts at record index
    // 2.
    ASSERT_EQ(result.runs.size(), 2u);
    EXPECT_EQ(result.runs[0].ullBegin, offsets[0]);
    EXPECT_EQ(result.runs[0].ullEnd, ullGarbageAt);
    EXPECT_EQ(result.runs[1].ulFirst, 2u);
    EXPECT_EQ(result.runs[1].ulCount, 2u);
    ASSERT_TRUE(result.partial.has_value());
    EXPECT_EQ(result.partial->ullOffset, ullCutAt);
    // The full length of the record, not the 100 bytes of it that are in the file.
    EXPECT_EQ(result.partial->Size(), last.size());
    // 84 filler bytes after the scan start plus 13 of garbage make 97; the cut record's 100 bytes
    // are not counted.
    EXPECT_EQ(result.ullUnrecognisedBytes, (280u - 196u) + garbage.size());
}

TEST(CRecordScannerTest, RecordsAcrossBlockBoundariesAndLongGapsAreFound) {
    // Records with large extension areas and long stretches of zeros between them, so that
    // both the records and the search for them cross the scanner's block boundaries.
    Bytes file;
    std::vector<std::uint64_t> offsets;
    for (int i = 0; i < 12; ++i) {
        fixtures::FrameRecord record = Record(i, 100000 + 37 * i);
        record.extArea = Bytes(60000, 0x02);
        record.extArea[0] = 7;  // a block type that readers skip
        offsets.push_back(file.size());
        fixtures::Append(file, record.Encode());
        // A gap follows records 2, 5, 8 and 11, which gives the four runs of three expected below.
        // The last gap ends the file in zeros, which must not be reported as a partial record.
        if (i % 3 == 2) file.resize(file.size() + CRecordScanner::kBlockBytes / 2 + 13, 0);
    }
    const VDS_SCAN_RESULT result = ScanBytes(file);
    ASSERT_EQ(result.records.size(), offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(result.records[i].ullOffset, offsets[i]);
    EXPECT_EQ(result.runs.size(), 4u);
    EXPECT_FALSE(result.partial.has_value());
}

TEST(CRecordScannerTest, EmptyAndTinyStretchesFindNothing) {
    // Each size cuts the record short. From 4 bytes on, enough for one 32-bit word, the remainder
    // is reported as partial; 0 and 3 bytes report nothing.
    for (std::size_t ulSize : {0u, 3u, 63u, 64u, 67u}) {
        SCOPED_TRACE(ulSize);
        Bytes bytes = Record(1, 20).Encode();
        bytes.resize(ulSize);
        const VDS_SCAN_RESULT result = ScanBytes(bytes);
        EXPECT_TRUE(result.records.empty());
        EXPECT_EQ(result.partial.has_value(), ulSize >= 4);
    }
}

}  // namespace
