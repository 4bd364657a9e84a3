// RecoveryTest.cpp - the survey, verify's damage cases and recover's writer, in-process, on
// small recordings laid out byte by byte: cut at every byte from the end of the stream table,
// with one index entry, one record header or a run of payload bytes damaged, never closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/CAtomicOutputFile.h"
#include "CRecordingBuilder.h"
#include "recovery/CRecordingSurvey.h"
#include "CVDSFile.h"
#include "recovery/DamageReport.h"
#include "recovery/RecoveryWriter.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace tool;
using fixtures::Bytes;

// Builds small recordings in memory, damages their bytes, and checks what the survey says about
// them and which records the recovery writes out. The usual path is MakeSmall, a change to the
// bytes, Write, SurveyRecording, then Recover with that survey, and ReadRecording to compare the
// records byte for byte. MakeSmall notes where each record lies, counting from this constant, byte
// 280, so tests can aim at a header, a payload or an index entry. The last tests check the output
// file class on its own, where a target is replaced only on commit.
constexpr std::size_t kTableEnd = 196 + 84;

// The payload is a start code, the NAL byte and ulPayload filler bytes, so ulPayload 6 gives 11
// bytes. The filler starts from the seconds, cut to a byte, so that records of different seconds
// differ; the milliseconds are derived from them too.
fixtures::FrameRecord Record(std::int32_t lSec, std::size_t ulPayload, std::uint8_t byNal) {
    fixtures::FrameRecord record;
    record.lTimeSec = lSec;
    record.wTimeMs = static_cast<std::uint16_t>(lSec * 7 % 1000);
    record.payload = Bytes{0, 0, 0, 1, byNal};
    for (std::size_t i = 0; i < ulPayload; ++i) record.payload.push_back(static_cast<std::uint8_t>(0x80 + i + lSec));
    return record;
}

// A small recording: frames of one or two records (key and non-key slices, some with a text),
// and where each record lies in the file.
struct SmallRecording {
    Bytes file;
    std::vector<Bytes> records;           // each record's bytes, in file order
    std::vector<std::size_t> offsets;     // where each begins
    std::vector<std::size_t> frameFirst;  // the first record of each frame
};

// Odd frames get a second record, so four frames hold 1, 2, 1 and 2 records and frameFirst is 0,
// 1, 3, 4. The offsets are summed up here and hold only while the builder lays the frames end to
// end from kTableEnd.
SmallRecording MakeSmall(int nFrames = 4) {
    SmallRecording small;
    fixtures::CRecordingBuilder builder;
    builder.lRecordFrameCount = static_cast<std::uint32_t>(nFrames);
    builder.dwRateNumerator = 30000;
    builder.dwRateDenominator = 1001;
    builder.dwStreamParam = 9;
    std::size_t ulAt = kTableEnd;
    for (int f = 0; f < nFrames; ++f) {
        std::vector<fixtures::FrameRecord> frame{Record(1000 + f, 6 + 3 * f, f == 0 ? 0x65 : 0x41)};
        if (f % 2 == 1) frame.push_back(Record(1000 + f, 4, 0x01));
        // The text goes in before Encode runs, so its length is part of the record's size and of
        // the offsets after it.
        if (f == 2) frame[0].extArea = fixtures::TextBlock({"at two"});
        small.frameFirst.push_back(small.records.size());
        for (const auto& record : frame) {
            small.records.push_back(record.Encode());
            small.offsets.push_back(ulAt);
            ulAt += small.records.back().size();
        }
        builder.SetFrame(0, static_cast<std::uint32_t>(f), fixtures::EncodeRecords(frame));
    }
    small.file = builder.Build();
    return small;
}

// The records of every frame of a recording, in frame order, split by their headers.
struct ReadBack {
    std::vector<Bytes> records;
    std::vector<std::size_t> recordsPerFrame;
    std::uint32_t dwRateNumerator = 0, dwRateDenominator = 0, dwStart = 0, dwEnd = 0;
    std::int32_t nStreamType = 0;
};

// Reads stream 0 only. Each frame is split again into records by the sizes in their headers, so a
// test can compare both the records and how they are grouped.
ReadBack ReadRecording(const std::string& strPath) {
    ReadBack back;
    CVDSFile file;
    EXPECT_EQ(file.Open(strPath.c_str()), VDS_OK);
    back.dwRateNumerator = file.GetRateNumerator();
    back.dwRateDenominator = file.GetRateDenominator();
    (void)file.GetTimeRange(&back.dwStart, &back.dwEnd);
    back.nStreamType = file.GetStreamType(0);
    for (std::int32_t f = 0; f < file.GetFrameCount(); ++f) {
        std::int32_t lSize = 0;
        // The call with a null buffer asks for the size; the next one fills a buffer of that size.
        EXPECT_EQ(file.ReadFrame(0, static_cast<std::uint32_t>(f), nullptr, &lSize), VDS_OK);
        Bytes frame(static_cast<std::size_t>(lSize));
        EXPECT_EQ(file.ReadFrame(0, static_cast<std::uint32_t>(f), frame.data(), &lSize), VDS_OK);
        std::size_t ulCount = 0;
        // Fewer than 64 bytes left cannot hold a header, so the walk stops there.
        for (std::size_t ulAt = 0; ulAt + 64 <= frame.size(); ++ulCount) {
            // A record is its 64-byte header, an extension area with a 16-bit little-endian length
            // at byte 61, and a payload with a 32-bit length at byte 28. With no extension and 11
            // payload bytes that is 75. The copy below is clipped to the frame, so a wrong length
            // cannot read past the buffer.
            const std::size_t ulSize = 64 + (frame[ulAt + 61] | frame[ulAt + 62] << 8) + fixtures::GetU32(frame, ulAt + 28);
            back.records.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(ulAt),
                                      frame.begin() + static_cast<std::ptrdiff_t>(std::min(ulAt + ulSize, frame.size())));
            ulAt += ulSize;
        }
        back.recordsPerFrame.push_back(ulCount);
    }
    return back;
}

class Recovery : public ::testing::Test {
protected:
    // The name is fixed, so a second call in the same test replaces the first input.
    std::string Write(const Bytes& bytes) {
        fixtures::WriteFile(m_dir.Path("in.vds"), bytes);
        return m_dir.Path("in.vds");
    }
    // Surveys and recovers; the output's path, or "" when the writer failed.
    std::string Recover(const std::string& strInput, const RecordingSurvey& survey, RecoverySettings settings = {}) {
        const std::string strOutput = m_dir.Path("out.vds");
        const RecoveryOutcome outcome = WriteRecovery(strInput, survey, settings, strOutput);
        // The streamed message is evaluated only when the expectation fails, which is exactly when
        // error holds a value.
        EXPECT_FALSE(outcome.error) << *outcome.error;
        return outcome.error ? std::string() : strOutput;
    }
    fixtures::CTempDir m_dir;
};

TEST_F(Recovery, AnIntactRecordingIsCopiedFrameForFrame) {
    const SmallRecording small = MakeSmall();
    const std::string strInput = Write(small.file);
    const RecordingSurvey survey = SurveyRecording(strInput);
    EXPECT_EQ(survey.state, RecordingState::kIntact);
    EXPECT_TRUE(DescribeDamage(survey).empty());
    EXPECT_EQ(survey.ulKeptFrames, 4u);
    const std::string strOutput = Recover(strInput, survey);
    ASSERT_FALSE(strOutput.empty());
    const ReadBack back = ReadRecording(strOutput);
    EXPECT_EQ(back.records, small.records);
    // The grouping survives because the intact index says which records share a frame.
    EXPECT_EQ(back.recordsPerFrame, (std::vector<std::size_t>{1, 2, 1, 2}));
    EXPECT_EQ(back.dwRateNumerator, 30000u);
    EXPECT_EQ(back.dwRateDenominator, 1001u);
    EXPECT_EQ(back.dwStart, 1000u);
    EXPECT_EQ(back.dwEnd, 1003u);
}

TEST_F(Recovery, ACutAtEveryByteKeepsExactlyTheRecordsBeforeIt) {
    const SmallRecording small = MakeSmall();
    // From here to the end of the file lies the index, four entries of 12 bytes.
    const std::size_t ulBodyEnd = small.offsets.back() + small.records.back().size();
    for (std::size_t ulCut = kTableEnd; ulCut < small.file.size(); ++ulCut) {
        SCOPED_TRACE("cut at " + std::to_string(ulCut));
        const std::string strInput = Write(Bytes(small.file.begin(), small.file.begin() + static_cast<std::ptrdiff_t>(ulCut)));
        std::vector<Bytes> expected;
        // A record counts as kept only if its last byte lies before the cut.
        for (std::size_t r = 0; r < small.records.size(); ++r)
            if (small.offsets[r] + small.records[r].size() <= ulCut) expected.push_back(small.records[r]);
        const RecordingSurvey survey = SurveyRecording(strInput);
        ASSERT_FALSE(survey.error);
        EXPECT_EQ(survey.state, RecordingState::kTruncated);
        const std::vector<DamageLine> damage = DescribeDamage(survey);
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_EQ(damage[0].strText.rfind("truncated at byte " + std::to_string(ulCut) + ": frames from ", 0), 0u)
            << damage[0].strText;
        // A cut inside a record leaves it partial; one inside the index leaves every record.
        EXPECT_EQ(survey.scan.partial.has_value(), ulCut < ulBodyEnd && expected.size() < small.records.size() &&
                                                       ulCut - small.offsets[expected.size()] >= 4);
        // With no whole record there is nothing to recover, so the writer is not called.
        if (expected.empty()) {
            EXPECT_EQ(survey.RecordsKept(), 0u);
            continue;
        }
        const std::string strOutput = Recover(strInput, survey);
        ASSERT_FALSE(strOutput.empty());
        const ReadBack back = ReadRecording(strOutput);
        EXPECT_EQ(back.records, expected);
        // The index is gone with the cut, so the grouping is lost and each record becomes a frame
        // of its own. The rate still comes from the undamaged header.
        EXPECT_EQ(back.recordsPerFrame, std::vector<std::size_t>(expected.size(), 1));
        EXPECT_EQ(back.dwRateNumerator, 30000u);
    }
}

TEST_F(Recovery, ALayout1RecordingCutShortKeepsItsIndexUpToTheCut) {
    // The index lies in front of the body: a cut leaves it whole, naming frames past the end.
    fixtures::CRecordingBuilder builder;
    builder.dwVersion = 0x00010000u;
    builder.lRecordFrameCount = 4;
    std::vector<Bytes> records;
    for (std::uint32_t f = 0; f < 4; ++f) {
        records.push_back(Record(50 + static_cast<std::int32_t>(f), 20, 0x41).Encode());
        builder.SetFrame(0, f, records.back());
    }
    Bytes bytes = builder.Build();
    // Drops the whole last record and five bytes of the one before, which leaves two frames whole.
    bytes.resize(bytes.size() - records[3].size() - 5);  // into frame 2
    const std::string strInput = Write(bytes);
    const RecordingSurvey survey = SurveyRecording(strInput);
    EXPECT_EQ(survey.state, RecordingState::kTruncated);
    EXPECT_EQ(survey.ulKeptFrames, 2u);
    const std::vector<DamageLine> damage = DescribeDamage(survey);
    ASSERT_EQ(damage.size(), 1u);
    // The index is still readable, so the text names frame 2 as the first one cut, without the
    // words about a lost index.
    EXPECT_EQ(damage[0].strText, "truncated at byte " + std::to_string(bytes.size()) +
                                     ": frames from 2 on are cut (2 records found by scanning)");
    const std::string strOutput = Recover(strInput, survey);
    ASSERT_FALSE(strOutput.empty());
    EXPECT_EQ(ReadRecording(strOutput).records, std::vector<Bytes>(records.begin(), records.begin() + 2));
}

TEST_F(Recovery, EachKindOfDamageKeepsEveryUndamagedRecordAndIsNamed) {
    const SmallRecording small = MakeSmall(6);
    // The index is the tail of the file, 12 bytes a frame. The cases below change an entry's size
    // at byte 4 or its offset at byte 8; for frame 3's offset that is ulIndexAt + 44.
    const std::size_t ulIndexAt = small.file.size() - 6 * 12;
    struct Case {
        const char* pszName;
        std::function<void(Bytes&)> damage;
        RecordingState state;
        std::string strDamage;        // the damage line verify prints, "" for none of its own
        std::vector<std::size_t> lost;  // records not recovered
        // Counts the frames in front of the first damaged one, not the undamaged ones: damage at
        // frame 3 of six gives 3.
        std::uint32_t ulKeptFrames;
    };
    // A damaged index entry loses no record, since the scan still finds it. A damaged record
    // header loses that one record: with six frames, frameFirst[4] is record 6. Damaged payload
    // bytes go unnoticed, so the recording still counts as intact.
    const std::vector<Case> cases = {
        {"frame 3's offset", [&](Bytes& f) { f[ulIndexAt + 3 * 12 + 8] ^= 0x20; }, RecordingState::kIndexDamaged,
         "index entry damaged at frame 3", {}, 3},
        {"frame 2's size", [&](Bytes& f) { f[ulIndexAt + 2 * 12 + 4] ^= 0x01; }, RecordingState::kIndexDamaged,
         "index entry damaged at frame 2", {}, 2},
        {"the header of frame 4's record", [&](Bytes& f) { f[small.offsets[small.frameFirst[4]]] = 60; },
         RecordingState::kRecordsDamaged, "", {small.frameFirst[4]}, 4},
        {"frame 1's first payload bytes", [&](Bytes& f) {
             // Overwrites the start code and the NAL byte; this record has no extension area, so
             // its payload begins right after the 64-byte header.
             for (std::size_t i = 0; i < 5; ++i) f[small.offsets[small.frameFirst[1]] + 64 + i] = 0xFF;
         },
         RecordingState::kIntact, "", {}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case starts from an undamaged copy, so the damage does not add up.
        Bytes bytes = small.file;
        c.damage(bytes);
        const std::string strInput = Write(bytes);
        const RecordingSurvey survey = SurveyRecording(strInput);
        EXPECT_EQ(survey.state, c.state);
        EXPECT_EQ(survey.ulKeptFrames, c.ulKeptFrames);
        const std::vector<DamageLine> damage = DescribeDamage(survey);
        if (c.strDamage.empty()) {
            // Damage in a record gives no line here, as DescribeDamage speaks only of the index
            // and the file as a whole.
            EXPECT_TRUE(damage.empty());
        } else {
            ASSERT_EQ(damage.size(), 1u);
            EXPECT_EQ(damage[0].strText.rfind(c.strDamage + " (it names ", 0), 0u) << damage[0].strText;
        }
        // The expected records are cut from the damaged bytes, not taken from small.records:
        // overwritten payload must be copied as it stands.
        std::vector<Bytes> expected;
        for (std::size_t r = 0; r < small.records.size(); ++r)
            if (std::find(c.lost.begin(), c.lost.end(), r) == c.lost.end())
                expected.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(small.offsets[r]),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(small.offsets[r] + small.records[r].size()));
        const std::string strOutput = Recover(strInput, survey);
        ASSERT_FALSE(strOutput.empty());
        EXPECT_EQ(ReadRecording(strOutput).records, expected);
    }
}

TEST_F(Recovery, ARecordingNeverClosedIsRebuiltFromItsRecords) {
    // What a writer leaves when it dies before CloseFile: the header and stream table as
    // Create wrote them (no frames counted), the frames, and no index.
    const SmallRecording small = MakeSmall(5);
    // Five frames hold seven records; taking off the 60 index bytes makes the last record the end
    // of the file.
    Bytes bytes(small.file.begin(), small.file.end() - 5 * 12);
    // Byte 4 of the header holds the frame count; zero is what marks the recording as never
    // closed.
    fixtures::PutU32(bytes, 4, 0);
    bytes.resize(bytes.size() - 10);  // the last record half written
    const std::string strInput = Write(bytes);
    // With no index to group by, the second argument sets how many records make a frame: the six
    // whole ones become three frames of two.
    const RecordingSurvey survey = SurveyRecording(strInput, 2);
    EXPECT_EQ(survey.state, RecordingState::kNotClosed);
    const std::vector<DamageLine> damage = DescribeDamage(survey);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].strText, "not closed: the index was never written (" +
                                     std::to_string(small.records.size() - 1) +
                                     " records found by scanning; `velmar recover` can rebuild it)");
    ASSERT_TRUE(survey.scan.partial.has_value());
    // The half-written record is reported by its offset but is not among the recovered ones.
    EXPECT_EQ(survey.scan.partial->ullOffset, small.offsets.back());

    RecoverySettings settings;
    // Only the numerator is given, and the result must be 25/1: the header's 1001 may not be left
    // under the new numerator.
    settings.dwRateNumerator = 25;
    settings.dwStreamType = 0x31323334u;
    const std::string strOutput = Recover(strInput, survey, settings);
    ASSERT_FALSE(strOutput.empty());
    const ReadBack back = ReadRecording(strOutput);
    EXPECT_EQ(back.records, std::vector<Bytes>(small.records.begin(), small.records.end() - 1));
    EXPECT_EQ(back.recordsPerFrame, (std::vector<std::size_t>{2, 2, 2}));  // --records-per-frame 2
    EXPECT_EQ(back.dwRateNumerator, 25u);
    EXPECT_EQ(back.dwRateDenominator, 1u);
    EXPECT_EQ(back.nStreamType, 0x31323334);
    EXPECT_EQ(back.dwStart, 1000u);
    // The last record, of second 1004, was the half-written one, so the range ends with frame 3.
    EXPECT_EQ(back.dwEnd, 1003u);
}

TEST_F(Recovery, WithoutAHeaderEverythingComesFromTheScan) {
    const SmallRecording small = MakeSmall();
    Bytes bytes = small.file;
    bytes[0] ^= 0xFF;  // the magic
    const std::string strInput = Write(bytes);
    const RecordingSurvey survey = SurveyRecording(strInput);
    EXPECT_EQ(survey.state, RecordingState::kNoHeader);
    const std::string strOutput = Recover(strInput, survey);
    ASSERT_FALSE(strOutput.empty());
    const ReadBack back = ReadRecording(strOutput);
    EXPECT_EQ(back.records, small.records);
    // With no header to ask and no settings given, the rate falls back to 25/1 and the stream type
    // to H.264.
    EXPECT_EQ(back.dwRateNumerator, 25u);
    EXPECT_EQ(back.nStreamType, static_cast<std::int32_t>(kStreamTypeH264));
}

TEST_F(Recovery, ARateThatWouldAskForAHugeIndexIsRefusedUntilOneIsGiven) {
    SmallRecording small = MakeSmall();
    // At 12 bytes an index entry, that many slots would take 48 GB.
    fixtures::PutU32(small.file, 20, 4000000000u);  // dwRateNumerator: one second, 4e9 slots
    fixtures::PutU32(small.file, 24, 1u);
    const std::string strInput = Write(small.file);
    const RecordingSurvey survey = SurveyRecording(strInput);
    // WriteRecovery is called directly because Recover would count the expected refusal as a test
    // failure.
    const RecoveryOutcome refused = WriteRecovery(strInput, survey, {}, m_dir.Path("out.vds"));
    ASSERT_TRUE(refused.error);
    // The message has to name the option that gets the user past the refusal.
    EXPECT_NE(refused.error->find("--fps"), std::string::npos) << *refused.error;
    // A refusal may leave neither an output nor a temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path("")), {}), 1);  // the input alone
    RecoverySettings settings;
    settings.dwRateNumerator = 25;
    const std::string strOutput = Recover(strInput, survey, settings);
    ASSERT_FALSE(strOutput.empty());
    EXPECT_EQ(ReadRecording(strOutput).records, small.records);
}

TEST_F(Recovery, BlocksTheTablesNameAreCopiedAndTheStreamsKept) {
    fixtures::CRecordingBuilder builder;
    builder.nStreamCount = 2;
    builder.lRecordFrameCount = 3;
    for (std::uint32_t f = 0; f < 3; ++f) {
        builder.SetFrame(0, f, Record(10 + static_cast<std::int32_t>(f), 8, 0x41).Encode());
        builder.SetFrame(1, f, Record(20 + static_cast<std::int32_t>(f), 9, 0x41).Encode());
    }
    builder.SetFormat(0, Bytes{1, 2, 3});
    builder.SetInfo(1, Bytes{4, 5});
    // A block whose bytes read as a record: they stay the block's.
    const Bytes extra = Record(99, 8, 0x41).Encode();
    builder.SetExtra(extra);
    const std::string strInput = Write(builder.Build());
    const RecordingSurvey survey = SurveyRecording(strInput);
    EXPECT_EQ(survey.state, RecordingState::kIntact);
    EXPECT_EQ(survey.RecordsKept(), 6u);
    const RecoveryOutcome outcome = WriteRecovery(strInput, survey, {}, m_dir.Path("out.vds"));
    ASSERT_FALSE(outcome.error);
    // The format block of stream 0, the info block of stream 1 and the extra data.
    EXPECT_EQ(outcome.ulBlocksCopied, 3u);
    // ReadRecording sees stream 0 only, so a second survey checks that the records of both streams
    // arrived.
    const RecordingSurvey again = SurveyRecording(m_dir.Path("out.vds"));
    EXPECT_EQ(again.state, RecordingState::kIntact);
    EXPECT_EQ(again.RecordsKept(), 6u);
    CVDSFile file;
    ASSERT_EQ(file.Open(m_dir.Path("out.vds").c_str()), VDS_OK);
    EXPECT_EQ(file.GetStreamCount(), 2);
    EXPECT_EQ(file.GetFrameCount(), 3);
    std::uint8_t abyInfo[2] = {};
    std::uint32_t dwSize = 2;
    EXPECT_EQ(file.ReadStreamInfo(1, abyInfo, &dwSize), VDS_OK);
    EXPECT_EQ(abyInfo[1], 5);
    EXPECT_EQ(file.GetExtraDataSize(), extra.size());
}

TEST(AtomicOutputFile, TheTargetIsTouchedOnlyByTheCommit) {
    fixtures::CTempDir dir;
    const std::string strTarget = dir.Path("target.vds");
    fixtures::WriteFile(strTarget, Bytes{1, 2, 3});
    {
        CAtomicOutputFile output(strTarget);
        // Begin returns the cause of a failure, so a false result means success.
        ASSERT_FALSE(output.Begin());
        // The temporary file has to share the target's directory: a rename replaces a file in one
        // step only within one file system.
        EXPECT_EQ(std::filesystem::path(output.TemporaryPath()).parent_path(), std::filesystem::path(strTarget).parent_path());
        fixtures::WriteFile(output.TemporaryPath(), Bytes{9});
        EXPECT_EQ(fixtures::ReadFile(strTarget), (Bytes{1, 2, 3}));
    }  // not committed: only the temporary file goes
    EXPECT_EQ(fixtures::ReadFile(strTarget), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 1);

    CAtomicOutputFile output(strTarget);
    ASSERT_FALSE(output.Begin());
    fixtures::WriteFile(output.TemporaryPath(), Bytes{7, 7});
    ASSERT_FALSE(output.Commit());
    EXPECT_EQ(fixtures::ReadFile(strTarget), (Bytes{7, 7}));
    // The commit moves the temporary file, so the target is again the only entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 1);
}

TEST(AtomicOutputFile, ATargetThatIsNoRegularFileIsRefused) {
    fixtures::CTempDir dir;
    std::filesystem::create_directory(dir.Path("folder"));
    // Here a returned cause is the wanted result.
    EXPECT_TRUE(CAtomicOutputFile(dir.Path("folder")).Begin());
#ifndef _WIN32
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    CAtomicOutputFile fifo(dir.Path("fifo"));
    const auto strCause = fifo.Begin();
    ASSERT_TRUE(strCause);
    EXPECT_NE(strCause->find("not a regular file"), std::string::npos);
    // The refusal must leave the FIFO in place; replacing it would cut off whoever reads from it.
    EXPECT_TRUE(std::filesystem::is_fifo(dir.Path("fifo")));
    // A link to a recording is followed: the link stays and the file it names is replaced.
    fixtures::WriteFile(dir.Path("real.vds"), Bytes{1});
    std::filesystem::create_symlink(dir.Path("real.vds"), dir.Path("link.vds"));
    CAtomicOutputFile link(dir.Path("link.vds"));
    ASSERT_FALSE(link.Begin());
    fixtures::WriteFile(link.TemporaryPath(), Bytes{2});
    ASSERT_FALSE(link.Commit());
    // is_symlink looks at the link itself, so this would fail if the commit had renamed over the
    // link's own path.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.vds")));
    EXPECT_EQ(fixtures::ReadFile(dir.Path("real.vds")), Bytes{2});
#endif
}

}  // namespace
