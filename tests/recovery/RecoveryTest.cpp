// RecoveryTest.cpp - the probe, the survey and the rebuild of velmar_recovery, in-process, on
// small recordings laid out byte by byte: cut at every byte from the end of the stream table,
// with index entries, record headers or a run of payload bytes damaged, never closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "CVDSFile.h"
#include "Recovery.h"

namespace {

using namespace recovery;
using fixtures::Bytes;

// Where the body begins in a recording with one stream: the 196-byte header and one 84-byte stream
// entry, 280 in all. With more streams, or with the index in front of the body, the first record
// lies further on.
constexpr std::size_t kTableEnd = 196 + 84;

// Builds a record whose payload is a start code, the slice byte and ulPayload filler bytes, so it
// encodes to 64 + 5 + ulPayload bytes when there is no extension. The filler begins at a value
// taken from the time, cut to one byte: second 1000 starts at 0x68, second 1001 at 0x69. Records
// of different frames therefore differ in content as well as in time.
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

// Odd frames get a second record, so four frames hold six records, in groups of 1, 2, 1 and 2. The
// first one is 64 + 5 + 6 = 75 bytes and fills offsets 280 to 355. The offsets are summed here by
// hand, which holds only while the builder puts the frames back to back behind the stream table.
SmallRecording MakeSmall(int nFrames = 4) {
    SmallRecording small;
    fixtures::CRecordingBuilder builder;
    // One slot for each frame, so the index is exactly nFrames x 12 bytes at the end of the file.
    // Tests that damage or cut off the index find it by counting back from the end.
    builder.lRecordFrameCount = static_cast<std::uint32_t>(nFrames);
    // Differs from the 25/1 that a rebuild uses without a header, so a test can tell a rate that
    // was carried over from one that was filled in.
    builder.dwRateNumerator = 30000;
    builder.dwRateDenominator = 1001;
    builder.dwStreamParam = 9;
    std::size_t ulAt = kTableEnd;
    for (int f = 0; f < nFrames; ++f) {
        std::vector<fixtures::FrameRecord> frame{Record(1000 + f, 6 + 3 * f, f == 0 ? 0x65 : 0x41)};
        if (f % 2 == 1) frame.push_back(Record(1000 + f, 4, 0x01));
        // Must come before the records are encoded below, since both the stored bytes and the
        // running offset include the extension.
        if (f == 2) frame[0].extArea = fixtures::TextBlock({"at two"});
        // Taken before the frame's records are added, so it is the index of the first of them: 0,
        // 1, 3, 4 for four frames.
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

// Reads stream 0 back through the file layer rather than the recovery code, so the output is
// judged by an independent reader. The checks are EXPECTs because an ASSERT cannot leave a
// function that returns a value.
ReadBack ReadRecording(const std::string& strPath) {
    ReadBack back;
    CVDSFile file;
    EXPECT_EQ(file.Open(strPath.c_str()), VDS_OK);
    back.dwRateNumerator = file.GetRateNumerator();
    back.dwRateDenominator = file.GetRateDenominator();
    (void)file.GetTimeRange(&back.dwStart, &back.dwEnd);
    back.nStreamType = file.GetStreamType(0);
    for (std::int32_t f = 0; f < file.GetFrameCount(); ++f) {
        // The first call passes no buffer and only fetches the size; the second fills a buffer of
        // that size.
        std::int32_t lSize = 0;
        EXPECT_EQ(file.ReadFrame(0, static_cast<std::uint32_t>(f), nullptr, &lSize), VDS_OK);
        Bytes frame(static_cast<std::size_t>(lSize));
        EXPECT_EQ(file.ReadFrame(0, static_cast<std::uint32_t>(f), frame.data(), &lSize), VDS_OK);
        std::size_t ulCount = 0;
        // Stops when fewer than 64 bytes are left, since no whole header fits; such a tail is
        // neither stored nor counted.
        for (std::size_t ulAt = 0; ulAt + 64 <= frame.size(); ++ulCount) {
            // A record is its 64-byte header, the extension whose 16-bit length is at 61, and the
            // payload whose 32-bit length is at 28. With no extension and 11 payload bytes that
            // makes 75. A record that claims more than the frame holds is clipped below, and then
            // compares unequal to the original.
            const std::size_t ulSize = 64 + (frame[ulAt + 61] | frame[ulAt + 62] << 8) + fixtures::GetU32(frame, ulAt + 28);
            back.records.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(ulAt),
                                      frame.begin() + static_cast<std::ptrdiff_t>(std::min(ulAt + ulSize, frame.size())));
            ulAt += ulSize;
        }
        back.recordsPerFrame.push_back(ulCount);
    }
    return back;
}

// googletest builds a new fixture for each test, so each one has its own directory. Inside a test
// in.vds and out.vds are overwritten by each further call, so a result has to be read before the
// next recovery.
class Recovery : public ::testing::Test {
protected:
    std::string Write(const Bytes& bytes) {
        fixtures::WriteFile(m_dir.Path("in.vds"), bytes);
        return m_dir.Path("in.vds");
    }
    // Writes the rebuilt recording out.vds; the outcome.
    RecoveryOutcome Write(const std::string& strInput, const RecordingSurvey& survey, RecoverySettings settings = {}) {
        CRecordingInput input;
        EXPECT_TRUE(input.Open(strInput));
        CVDSFile file;
        const RecoveryOutcome outcome = WriteRecovery(input, survey, settings, file, m_dir.Path("out.vds").c_str());
        // The index is written on closing, so the file has to be closed before a caller opens
        // out.vds.
        file.CloseFile();
        return outcome;
    }
    // Recovers; the output's path, or "" when the writer failed.
    std::string Recover(const std::string& strInput, const RecordingSurvey& survey, RecoverySettings settings = {}) {
        // A failure is recorded here, and the empty path lets the caller stop with an ASSERT
        // instead of reading an output left by an earlier round.
        const RecoveryOutcome outcome = Write(strInput, survey, settings);
        EXPECT_EQ(outcome.failure, RecoveryFailure::kNone);
        return outcome.failure == RecoveryFailure::kNone ? m_dir.Path("out.vds") : std::string();
    }
    fixtures::CTempDir m_dir;
};

TEST_F(Recovery, AnIntactRecordingIsCopiedFrameForFrame) {
    const SmallRecording small = MakeSmall();
    const std::string strInput = Write(small.file);
    const RecordingSurvey survey = SurveyRecording(strInput);
    EXPECT_EQ(survey.state, RecordingState::kIntact);
    EXPECT_TRUE(survey.damaged.empty());
    EXPECT_EQ(survey.ulKeptFrames, 4u);
    const std::string strOutput = Recover(strInput, survey);
    ASSERT_FALSE(strOutput.empty());
    const ReadBack back = ReadRecording(strOutput);
    EXPECT_EQ(back.records, small.records);
    EXPECT_EQ(back.recordsPerFrame, (std::vector<std::size_t>{1, 2, 1, 2}));
    EXPECT_EQ(back.dwRateNumerator, 30000u);
    EXPECT_EQ(back.dwRateDenominator, 1001u);
    EXPECT_EQ(back.dwStart, 1000u);
    EXPECT_EQ(back.dwEnd, 1003u);
}

TEST_F(Recovery, ACutAtEveryByteKeepsExactlyTheRecordsBeforeIt) {
    const SmallRecording small = MakeSmall();
    // The end of the last record, which is also where the index begins. Cuts below it cost
    // records; cuts from here on cost only index entries.
    const std::size_t ulBodyEnd = small.offsets.back() + small.records.back().size();
    for (std::size_t ulCut = kTableEnd; ulCut < small.file.size(); ++ulCut) {
        SCOPED_TRACE("cut at " + std::to_string(ulCut));
        const std::string strInput = Write(Bytes(small.file.begin(), small.file.begin() + static_cast<std::ptrdiff_t>(ulCut)));
        std::vector<Bytes> expected;
        // A record counts only when its last byte lies before the cut: a cut at 355 keeps the
        // first record, a cut at 354 keeps none.
        for (std::size_t r = 0; r < small.records.size(); ++r)
            if (small.offsets[r] + small.records[r].size() <= ulCut) expected.push_back(small.records[r]);
        const RecordingSurvey survey = SurveyRecording(strInput);
        ASSERT_FALSE(survey.error);
        EXPECT_EQ(survey.state, RecordingState::kTruncated);
        EXPECT_EQ(survey.ullFileLength, ulCut);
        // A cut inside a record leaves it partial; one inside the index leaves every record.
        EXPECT_EQ(survey.scan.partial.has_value(), ulCut < ulBodyEnd && expected.size() < small.records.size() &&
                                                       ulCut - small.offsets[expected.size()] >= 4);
        // With no whole record there is nothing to rebuild, so the survey's count is checked and
        // the writer is not run.
        if (expected.empty()) {
            EXPECT_EQ(survey.RecordsKept(), 0u);
            continue;
        }
        const std::string strOutput = Recover(strInput, survey);
        ASSERT_FALSE(strOutput.empty());
        const ReadBack back = ReadRecording(strOutput);
        EXPECT_EQ(back.records, expected);
        // The cut has damaged the index, so the original grouping is gone and the default of one
        // record to a frame applies. The two records of frame 1 come back as two frames.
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
    // Each record is 64 + 5 + 20 = 89 bytes, so this drops all of frame 3 and the last 5 bytes of
    // frame 2. Frames 0 and 1 stay whole.
    bytes.resize(bytes.size() - records[3].size() - 5);  // into frame 2
    const std::string strInput = Write(bytes);
    const RecordingSurvey survey = SurveyRecording(strInput);
    EXPECT_EQ(survey.state, RecordingState::kTruncated);
    EXPECT_EQ(survey.ulKeptFrames, 2u);
    ASSERT_FALSE(survey.damaged.empty());
    EXPECT_EQ(survey.damaged.front().ulFrame, 2u);  // the first frame the cut reaches
    EXPECT_EQ(survey.scan.records.size(), 2u);
    const std::string strOutput = Recover(strInput, survey);
    ASSERT_FALSE(strOutput.empty());
    EXPECT_EQ(ReadRecording(strOutput).records, std::vector<Bytes>(records.begin(), records.begin() + 2));
}

TEST_F(Recovery, EachKindOfDamageKeepsEveryUndamagedRecordAndIsNamed) {
    const SmallRecording small = MakeSmall(6);
    // Six entries of 12 bytes close the file. Within an entry the size is at byte 4 and the offset
    // at byte 8, which is what the first two cases flip bits in.
    const std::size_t ulIndexAt = small.file.size() - 6 * 12;
    struct Case {
        const char* pszName;
        std::function<void(Bytes&)> damage;
        RecordingState state;
        std::optional<std::uint32_t> damagedEntry;  // the one frame whose entry points beside its records
        std::vector<std::size_t> lost;  // records not recovered
        std::uint32_t ulKeptFrames;     // every other frame, before the damage and after it
    };
    const std::vector<Case> cases = {
        {"frame 3's offset", [&](Bytes& f) { f[ulIndexAt + 3 * 12 + 8] ^= 0x20; }, RecordingState::kIndexDamaged,
         3, {}, 5},
        {"frame 2's size", [&](Bytes& f) { f[ulIndexAt + 2 * 12 + 4] ^= 0x01; }, RecordingState::kIndexDamaged,
         2, {}, 5},
        {"the header of frame 4's record", [&](Bytes& f) { f[small.offsets[small.frameFirst[4]]] = 60; },
         RecordingState::kRecordsDamaged, std::nullopt, {small.frameFirst[4]}, 5},
        {"frame 1's first payload bytes", [&](Bytes& f) {
             for (std::size_t i = 0; i < 5; ++i) f[small.offsets[small.frameFirst[1]] + 64 + i] = 0xFF;
         },
         RecordingState::kIntact, std::nullopt, {}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Bytes bytes = small.file;
        c.damage(bytes);
        const std::string strInput = Write(bytes);
        const RecordingSurvey survey = SurveyRecording(strInput);
        EXPECT_EQ(survey.state, c.state);
        EXPECT_EQ(survey.ulKeptFrames, c.ulKeptFrames);
        // A frame can also be listed because its records are damaged while its entry is sound.
        // Only those with bEntry set are collected, so the case with the broken record header
        // expects an empty list here.
        std::vector<std::uint32_t> entries;
        for (const DamagedEntry& damaged : survey.damaged)
            if (damaged.bEntry) entries.push_back(damaged.ulFrame);
        EXPECT_EQ(entries, c.damagedEntry ? std::vector<std::uint32_t>{*c.damagedEntry} : std::vector<std::uint32_t>{});
        // Cut from the damaged bytes, not from the original: overwritten payload bytes are not
        // noticed by the survey and must be copied as they are. Only a record named in lost is
        // left out.
        std::vector<Bytes> expected;
        for (std::size_t r = 0; r < small.records.size(); ++r)
            if (std::find(c.lost.begin(), c.lost.end(), r) == c.lost.end())
                expected.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(small.offsets[r]),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(small.offsets[r] + small.records[r].size()));
        const std::string strOutput = Recover(strInput, survey);
        ASSERT_FALSE(strOutput.empty());
        const ReadBack back = ReadRecording(strOutput);
        EXPECT_EQ(back.records, expected);
        // Frame 4 has a single record, so when its header is destroyed the frame holds nothing,
        // yet it must still be there for frame 5 to keep its number.
        EXPECT_EQ(back.recordsPerFrame.size(), 6u) << "every frame keeps its number";
    }
}

TEST_F(Recovery, DamageInTheMiddleRebuildsOnlyTheFramesThatFail) {
    // 30 frames of 5 records each.
    fixtures::CRecordingBuilder builder;
    builder.lRecordFrameCount = 30;
    std::vector<std::size_t> firstOffset;  // of each frame
    std::size_t ulAt = kTableEnd;
    for (std::uint32_t f = 0; f < 30; ++f) {
        std::vector<fixtures::FrameRecord> frame;
        // The five records are 75 to 79 bytes long, 385 a frame, so frame 15 begins at 280 + 15 x
        // 385 = 6055.
        for (int r = 0; r < 5; ++r) frame.push_back(Record(static_cast<std::int32_t>(100 + f), 6 + r, r == 0 ? 0x65 : 0x41));
        const Bytes bytes = fixtures::EncodeRecords(frame);
        firstOffset.push_back(ulAt);
        ulAt += bytes.size();
        builder.SetFrame(0, f, bytes);
    }
    const Bytes intact = builder.Build();
    const std::size_t ulIndexAt = intact.size() - 30 * 12;
    struct Case {
        const char* pszName;
        std::function<void(Bytes&)> damage;
        unsigned nRecordsPerFrame;
        std::vector<std::size_t> recordsPerFrame;  // of the rebuilt recording
    };
    // Starts from five records in each of the 30 frames and replaces the counts of the frames
    // listed, so a case names only what the damage changes.
    const auto fives = [](std::initializer_list<std::pair<std::size_t, std::size_t>> changes) {
        std::vector<std::size_t> counts(30, 5);
        for (const auto& [f, n] : changes) counts[f] = n;
        return counts;
    };
    // A zeroed header costs frame 15 one record and leaves the other four in place. Entries
    // pointing at offset 7, inside the file header, leave ten sound records without a frame. These
    // are dealt to frames 15 and 16: five each, or one to the first and the remaining nine to the
    // last. Either way the total stays at 150.
    const Case cases[] = {
        {"a record header of frame 15 zeroed", [&](Bytes& b) { std::fill_n(b.begin() + firstOffset[15], 64, 0); }, 1,
         fives({{15, 4}})},
        {"the entries of frames 15 and 16 pointing elsewhere, five to a frame",
         [&](Bytes& b) {
             for (std::size_t f : {15u, 16u}) fixtures::PutU32(b, ulIndexAt + f * 12 + 8, 7);
         },
         5, fives({})},
        {"the same, one to a frame: the last damaged frame takes the rest",
         [&](Bytes& b) {
             for (std::size_t f : {15u, 16u}) fixtures::PutU32(b, ulIndexAt + f * 12 + 8, 7);
         },
         1, fives({{15, 1}, {16, 9}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Bytes bytes = intact;
        c.damage(bytes);
        const std::string strInput = Write(bytes);
        const RecordingSurvey survey = SurveyRecording(strInput, c.nRecordsPerFrame);
        // Frames on both sides of the damage are kept, not just those in front of it.
        EXPECT_FALSE(survey.bKeptPrefix);
        const std::string strOutput = Recover(strInput, survey);
        ASSERT_FALSE(strOutput.empty());
        const ReadBack back = ReadRecording(strOutput);
        EXPECT_EQ(back.recordsPerFrame, c.recordsPerFrame);
        EXPECT_EQ(back.dwRateNumerator, 25u);
    }
}

TEST_F(Recovery, AHostileRateReservesTheIndexOnce) {
    // A rate just above one frame per second whose duration x rate does not fit 32 bits:
    // Create gets one slot, and the index is reserved for every frame at once (the time that
    // saves is measured by tests/recovery/measure.sh, not here).
    SmallRecording small = MakeSmall(6);
    fixtures::PutU32(small.file, 20, 4294967295u);
    fixtures::PutU32(small.file, 24, 4294967294u);
    const std::string strInput = Write(small.file);
    const RecordingSurvey survey = SurveyRecording(strInput);
    const RecoveryOutcome outcome = Write(strInput, survey);
    ASSERT_EQ(outcome.failure, RecoveryFailure::kNone);
    EXPECT_EQ(outcome.ullSlots, 1u);
    CVDSFile file;
    ASSERT_EQ(file.Open(m_dir.Path("out.vds").c_str()), VDS_OK);
    // Six frames come back although Create was given one slot, so the index must have grown
    // without losing an entry.
    EXPECT_EQ(file.GetFrameCount(), 6);
    EXPECT_EQ(ReadRecording(m_dir.Path("out.vds")).records, small.records);
    EXPECT_EQ(file.GetRateNumerator(), 4294967295u);
}

TEST_F(Recovery, ARecordingNeverClosedIsRebuiltFromItsRecords) {
    // What a writer leaves when it dies before CloseFile: the header and stream table as
    // Create wrote them (no frames counted), the frames, and no index.
    const SmallRecording small = MakeSmall(5);
    // Drops the five index entries, 60 bytes. The next two steps clear the frame count in the
    // header and take 10 bytes off the last record, leaving 77 of its 87.
    Bytes bytes(small.file.begin(), small.file.end() - 5 * 12);
    fixtures::PutU32(bytes, 4, 0);
    bytes.resize(bytes.size() - 10);  // the last record half written
    const std::string strInput = Write(bytes);
    // There is no index to group by, so the caller's two records to a frame apply: the six whole
    // records make three frames.
    const RecordingSurvey survey = SurveyRecording(strInput, 2);
    EXPECT_EQ(survey.state, RecordingState::kNotClosed);
    EXPECT_EQ(survey.scan.records.size(), small.records.size() - 1);
    ASSERT_TRUE(survey.scan.partial.has_value());
    EXPECT_EQ(survey.scan.partial->ullOffset, small.offsets.back());

    RecoverySettings settings;
    settings.dwRateNumerator = 25;
    settings.dwStreamType = 0x31323334u;
    const std::string strOutput = Recover(strInput, survey, settings);
    ASSERT_FALSE(strOutput.empty());
    const ReadBack back = ReadRecording(strOutput);
    EXPECT_EQ(back.records, std::vector<Bytes>(small.records.begin(), small.records.end() - 1));
    EXPECT_EQ(back.recordsPerFrame, (std::vector<std::size_t>{2, 2, 2}));  // --records-per-frame 2
    EXPECT_EQ(back.dwRateNumerator, 25u);
    // Only the numerator was given, and the denominator becomes 1; the header's 1001 is not mixed
    // with the new numerator.
    EXPECT_EQ(back.dwRateDenominator, 1u);
    EXPECT_EQ(back.nStreamType, 0x31323334);
    EXPECT_EQ(back.dwStart, 1000u);
    // Second 1004 belonged to the half-written record, so the range ends with the last record that
    // was kept.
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
    // The header still holds 30000/1001 behind the broken magic, but nothing in it is used: the
    // rate falls back to 25 and the stream type to H.264.
    EXPECT_EQ(back.dwRateNumerator, 25u);
    EXPECT_EQ(back.nStreamType, static_cast<std::int32_t>(kFourccH264));
}

TEST_F(Recovery, ARateThatWouldAskForAHugeIndexIsRefusedUntilOneIsGiven) {
    SmallRecording small = MakeSmall();
    fixtures::PutU32(small.file, 20, 4000000000u);  // dwRateNumerator: one second, 4e9 slots
    fixtures::PutU32(small.file, 24, 1u);
    const std::string strInput = Write(small.file);
    const RecordingSurvey survey = SurveyRecording(strInput);
    const RecoveryOutcome refused = Write(strInput, survey);
    EXPECT_EQ(refused.failure, RecoveryFailure::kIndexTooLarge);
    EXPECT_EQ(refused.ullSlots, 4000000000u);
    // The refusal comes before the output is created, so no empty or half-written out.vds is left
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path("")), {}), 1);  // the input alone
    RecoverySettings settings;
    // The same survey is used again. The rate in the settings takes precedence over the header's,
    // which brings the index back to a reasonable size.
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
    // Three frames in each of two streams. A seventh would mean that the extra block had been
    // taken for a record.
    EXPECT_EQ(survey.RecordsKept(), 6u);
    const RecoveryOutcome outcome = Write(strInput, survey);
    ASSERT_EQ(outcome.failure, RecoveryFailure::kNone);
    // The format block of stream 0, the info block of stream 1 and the extra block.
    EXPECT_EQ(outcome.ulBlocksCopied, 3u);
    // Surveying the output shows that it is a sound recording itself, and that the copied extra
    // block is not counted as a record there either.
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

TEST_F(Recovery, BlocksSharedByStreamsAreCopiedOnce) {
    // 500 streams whose format and info blocks all name the same 50 KB: the output must not
    // hold them 1000 times over.
    constexpr std::uint32_t kStreams = 500;
    fixtures::CRecordingBuilder builder;
    builder.nStreamCount = kStreams;
    builder.lRecordFrameCount = 1;
    builder.SetFrame(0, 0, Record(10, 8, 0x41).Encode());
    builder.SetFormat(0, Bytes(50000, 0x5A));
    Bytes input = builder.Build();
    const std::uint32_t dwFormatSize = fixtures::GetU32(input, 196 + 76);
    const std::uint32_t dwFormatOffset = fixtures::GetU32(input, 196 + 80);
    // Points the format fields (size at 76, offset at 80) and the info fields (size at 16, offset
    // at 12) of each 84-byte stream entry at the one block already in the file.
    for (std::uint32_t s = 0; s < kStreams; ++s) {
        fixtures::PutU32(input, 196 + s * 84 + 76, dwFormatSize);
        fixtures::PutU32(input, 196 + s * 84 + 80, dwFormatOffset);
        fixtures::PutU32(input, 196 + s * 84 + 16, dwFormatSize);  // the info block: the same bytes
        fixtures::PutU32(input, 196 + s * 84 + 12, dwFormatOffset);
    }
    const std::string strInput = Write(input);
    const RecordingSurvey survey = SurveyRecording(strInput);
    ASSERT_EQ(survey.state, RecordingState::kIntact);
    const RecoveryOutcome outcome = Write(strInput, survey);
    ASSERT_EQ(outcome.failure, RecoveryFailure::kNone);
    EXPECT_EQ(outcome.ulBlocksCopied, 1u);
    // 500 streams with two references each make 1000; the first is copied and the other 999 reuse
    // it.
    EXPECT_EQ(outcome.ulBlocksShared, 2 * kStreams - 1);
    // The header, tables and an index of a second of slots per stream; the block once.
    EXPECT_LT(std::filesystem::file_size(m_dir.Path("out.vds")), 4 * input.size());
    CVDSFile file;
    ASSERT_EQ(file.Open(m_dir.Path("out.vds").c_str()), VDS_OK);
    std::vector<std::uint8_t> block(dwFormatSize);
    for (std::uint32_t s : {0u, 1u, kStreams - 1}) {
        // Set anew for each stream because the call receives it by pointer and may change it.
        std::uint32_t dwSize = dwFormatSize;
        ASSERT_EQ(file.ReadStreamInfo(s, block.data(), &dwSize), VDS_OK) << s;
        EXPECT_EQ(block, Bytes(50000, 0x5A)) << s;
    }
}

}  // namespace
