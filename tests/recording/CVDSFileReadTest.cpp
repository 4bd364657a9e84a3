// Tests of the reading side of CVDSFile against files laid out by the independent fixture
// builder: opening, the bad-input refusals, the queries and reads, and I/O failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "CFailingFile.h"
#include "CRecordingBuilder.h"
#include "CVDSFile.h"
#include "RecordingTestSupport.h"

namespace {

using fixtures::Bytes;
using fixtures::CRecordingBuilder;
using fixtures::FailurePlan;

// Each test lays out a recording in memory, writes it to a temporary folder with Put and opens it
// through CVDSFile. Most files start from Valid(3), one stream with three frames and ten index
// slots, and are then patched, cut or extended. The failure tests put CFailingFileScope in place
// before the file is opened, so that chosen platform calls fail. Out-parameters are filled with
// odd values before many calls, so an answer that was never written shows up as a mismatch.
class CVDSFileRead : public ::testing::Test {
protected:
    // The default name is reused, so a second Put in the same test replaces the earlier file.
    // Tests that need two files at once must pass their own names.
    std::string Put(const Bytes& bytes, const std::string& strName = "rec.vds") {
        const std::string strPath = m_dir.Path(strName);
        fixtures::WriteFile(strPath, bytes);
        return strPath;
    }
    fixtures::CTempDir m_dir;
};

Bytes ValidBytes() { return CRecordingBuilder::Valid(3).Build(); }
Bytes Cut(Bytes bytes, std::size_t ulSize) {
    bytes.resize(ulSize);
    return bytes;
}
// The header fields patched below are the magic at 0, the frame count at 4, the index slots at 8,
// the version at 12 and the stream count at 16. Nothing else is adjusted, so the header then
// disagrees with the rest of the file.
Bytes WithU32(Bytes bytes, std::size_t ulAt, std::uint32_t dwValue) {
    fixtures::PutU32(bytes, ulAt, dwValue);
    return bytes;
}
// Valid(3) with index entries of stream 0 replaced by (offset, size) pairs.
Bytes WithFrames(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries, std::uint32_t dwVersion = 0x20000) {
    CRecordingBuilder builder = CRecordingBuilder::Valid(3);
    builder.dwVersion = dwVersion;
    std::uint32_t f = 0;
    // Only the index entry changes and no frame data moves. Frames beyond the given pairs keep the
    // entry the builder made, which is why some rows spell out a third pair.
    for (const auto& [dwOffset, dwSize] : entries) builder.OverrideIndexEntry(0, f++, dwOffset, dwSize);
    return builder.Build();
}
// Two streams; stream 1 gets two frames whose second entry is placed as given.
Bytes TwoStreams(std::uint32_t dwSecondOffset) {
    CRecordingBuilder builder = CRecordingBuilder::Valid(3);
    builder.nStreamCount = 2;
    builder.SetFrame(1, 0, Bytes(50, 1));
    builder.SetFrame(1, 1, Bytes(50, 2));
    // Zero means that the entry stays where the builder placed it. Offset 200 lies inside the
    // stream table, before any frame data, and so below the end of the stream's first frame.
    if (dwSecondOffset != 0) builder.OverrideIndexEntry(1, 1, dwSecondOffset, 50);
    return builder.Build();
}

// The file is made by a function and not stored in the table, so each row builds its bytes only
// when the test reaches it. The lambdas capture nothing, which lets them convert to this plain
// pointer.
struct BadRecording {
    const char* pszCase;
    Bytes (*make)();
    std::int32_t nExpected;
};

// A frame may start exactly at the end of the one before: 400 + 100 = 500 accepts a start of 500
// and refuses 450. In the wrap row 0x200 + 0xFFFFFFFF is 0x1000001FF; kept in 32 bits it would be
// 0x1FF and the next start of 0x200 would pass. Zero index slots give VDS_E_NOMEMORY even with an
// unknown version, so that check takes precedence over the version check.
const BadRecording kBadRecordings[] = {
    {"empty file", [] { return Bytes{}; }, VDS_E_BADFILE},
    {"12-byte file", [] { return Cut(ValidBytes(), 12); }, VDS_E_BADFILE},
    {"header cut at 195", [] { return Cut(ValidBytes(), 195); }, VDS_E_BADFILE},
    {"header without stream table", [] { return Cut(ValidBytes(), 196); }, VDS_E_BADFILE},
    {"wrong magic", [] { return WithU32(ValidBytes(), 0, 0x5234544Bu); }, VDS_E_BADFILE},
    {"version 3", [] { return WithU32(ValidBytes(), 12, 0x00030000u); }, VDS_E_BADFILE},
    {"version 0", [] { return WithU32(ValidBytes(), 12, 0); }, VDS_E_BADFILE},
    {"zero streams",
     [] {
         CRecordingBuilder builder = CRecordingBuilder::Valid(3);
         builder.nStreamCount = 0;
         return builder.Build();
     },
     VDS_E_NOMEMORY},
    {"zero index slots", [] { return WithU32(WithU32(ValidBytes(), 8, 0), 4, 0); }, VDS_E_NOMEMORY},
    {"zero index slots, unknown version", [] { return WithU32(WithU32(WithU32(ValidBytes(), 8, 0), 4, 0), 12, 7); },
     VDS_E_NOMEMORY},
    {"stream table cut short", [] { return Cut(TwoStreams(0), 196 + 84 + 40); }, VDS_E_BADFILE},
    {"layout 2 index larger than the file", [] { return WithU32(ValidBytes(), 8, 1000); }, VDS_E_BADFILE},
    {"layout 1 index cut short",
     [] {
         // Ten slots of 12 bytes need 120 bytes behind the stream table, and 100 are left.
         CRecordingBuilder builder = CRecordingBuilder::Valid(3);
         builder.dwVersion = 0x00010000u;
         return Cut(builder.Build(), 196 + 84 + 100);
     },
     VDS_E_BADFILE},
    {"stream count 2^32 - 1", [] { return WithU32(ValidBytes(), 16, 0xFFFFFFFFu); }, VDS_E_BADFILE},
    // 0x030C30C4 x 84 and 0x15555556 x 12 both wrap to a few bytes in 32-bit arithmetic.
    {"stream table size wrapping 32 bits", [] { return WithU32(ValidBytes(), 16, 0x030C30C4u); }, VDS_E_BADFILE},
    {"index size wrapping 32 bits", [] { return WithU32(ValidBytes(), 8, 0x15555556u); }, VDS_E_BADFILE},
    {"index slots 2^32 - 1", [] { return WithU32(ValidBytes(), 8, 0xFFFFFFFFu); }, VDS_E_BADFILE},
    {"layout 1 index slots 2^32 - 1",
     [] {
         CRecordingBuilder builder = CRecordingBuilder::Valid(3);
         builder.dwVersion = 0x00010000u;
         return WithU32(builder.Build(), 8, 0xFFFFFFFFu);
     },
     VDS_E_BADFILE},
    {"frame count above index slots", [] { return WithU32(ValidBytes(), 4, 11); }, VDS_E_BADFILE},
    {"frame count 2^32 - 1", [] { return WithU32(ValidBytes(), 4, 0xFFFFFFFFu); }, VDS_E_BADFILE},
    {"index out of order", [] { return WithFrames({{400, 100}, {450, 10}}); }, VDS_E_BADINDEX},
    {"layout 1 index out of order", [] { return WithFrames({{400, 100}, {450, 10}}, 0x00010000u); }, VDS_E_BADINDEX},
    {"an empty entry keeps the end before it", [] { return WithFrames({{400, 100}, {0, 0}, {450, 10}}); },
     VDS_E_BADINDEX},
    {"empty first frame, later frames out of order", [] { return WithFrames({{0, 0}, {400, 10}, {300, 10}}); },
     VDS_E_BADINDEX},
    {"second stream out of order", [] { return TwoStreams(200); }, VDS_E_BADINDEX},
    // Offsets are compared unsigned: 0x7FFFFFF0 lies below the end of a frame at 2 GiB.
    {"offsets compared unsigned", [] { return WithFrames({{0x80000000u, 16}, {0x7FFFFFF0u, 16}}); }, VDS_E_BADINDEX},
    // Accepted files next to the refused ones, so that the rule is not simply "refuse".
    {"empty entry between frames", [] { return WithFrames({{400, 100}, {0, 0}, {500, 20}}); }, VDS_OK},
    // Frame ends are kept in 64 bits: a frame that ends past 4 GiB lets no later frame start
    // below its end, so frames of a stream never share bytes.
    {"end past 4 GiB", [] { return WithFrames({{0xFFFFFF00u, 0x200}, {0x200, 16}, {0x300, 16}}); }, VDS_E_BADINDEX},
    {"end that wrapped to the same start",
     [] { return WithFrames({{0x200u, 0xFFFFFFFFu}, {0x200u, 0xFFFFFFFFu}, {0, 0}}); }, VDS_E_BADINDEX},
    {"end just below 4 GiB", [] { return WithFrames({{0x200u, 0xFFFFFD00u}, {0xFFFFFF00u, 16}, {0, 0}}); }, VDS_OK},
    {"an entry at offset 0 skipped whatever its size", [] { return WithFrames({{0, 0x7FFFFFFF}, {0x200, 16}, {0x300, 16}}); }, VDS_OK},
    {"entries beyond the frame count not checked",
     [] {
         CRecordingBuilder builder = CRecordingBuilder::Valid(3);
         // Slot 5 is inside the ten slots but beyond the three frames. Its offset 10 lies below
         // every frame end, so checking it would refuse the file.
         builder.OverrideIndexEntry(0, 5, 10, 10);
         return builder.Build();
     },
     VDS_OK},
    {"streams interleaved in the body", [] { return TwoStreams(0); }, VDS_OK},
};

TEST_F(CVDSFileRead, RefusesDamagedFilesAndStaysUsable) {
    const std::string strGood = Put(ValidBytes(), "good.vds");
    // One object serves all rows, so state left behind by a refused open would disturb the good
    // open that follows.
    CVDSFile file;
    for (const auto& row : kBadRecordings) {
        SCOPED_TRACE(row.pszCase);
        const Bytes bytes = row.make();
        const std::string strPath = Put(bytes);
        {
            // The watch lives only in this block, so it covers the Open under test and not the
            // good open further down.
            fixtures::CTableAllocWatch watch;
            EXPECT_EQ(file.Open(strPath.c_str()), row.nExpected);
            // Memory follows what the file holds, never what its header claims.
            EXPECT_LE(watch.Largest(), bytes.size());
        }
        if (row.nExpected != VDS_OK) {
            EXPECT_EQ(file.GetStreamCount(), -1);
            EXPECT_EQ(file.GetFileLength(), 0u);
        }
        // Needed for the rows that are accepted, because Open refuses an object that already has a
        // file. After a refused open the call has nothing to close.
        file.CloseFile();
        ASSERT_EQ(file.Open(strGood.c_str()), VDS_OK);
        EXPECT_EQ(file.GetFrameCount(), 3);
        file.CloseFile();
    }
}

TEST_F(CVDSFileRead, RefusesPathsThatAreNotRecordings) {
    const std::string strGood = Put(ValidBytes(), "good.vds");
    // A std::string cannot hold a null pointer, so a flag marks the row that passes one. A folder
    // gets a different code from a missing path.
    const struct {
        const char* pszCase;
        std::string strPath;
        bool bNull;
        std::int32_t nExpected;
    } kRows[] = {
        {"missing file", m_dir.Path("missing.vds"), false, VDS_E_NOTOPEN},
        {"missing folder", m_dir.Path("no-such-folder/x.vds"), false, VDS_E_NOTOPEN},
        {"null path", "", true, VDS_E_NOTOPEN},
        {"a folder", m_dir.Path(""), false, VDS_E_BADFILE},
    };
    CVDSFile file;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(file.Open(row.bNull ? nullptr : row.strPath.c_str()), row.nExpected);
        EXPECT_EQ(file.GetStreamCount(), -1);
        ASSERT_EQ(file.Open(strGood.c_str()), VDS_OK) << "the object stays usable";
        file.CloseFile();
    }
}

TEST_F(CVDSFileRead, OpenTurnsPlatformFailuresIntoCodes) {
    // The plans number the calls from 1 within one Open. The short reads stop just under what is
    // needed where it matters: 83 of the 84 bytes of a stream entry, and 119 of the 120 bytes of
    // ten index slots.
    struct Row {
        const char* pszCase;
        void (*plan)(FailurePlan&);
        std::int32_t nExpected;
        int nCloses;  // every file that was opened is closed again
    };
    // Open's calls in order: open, seek to the end, position, seek back, read the header,
    // read the stream table, seek to the index (layout 2), read the index.
    const Row kRows[] = {
        {"no file object", [](FailurePlan& p) { p.bFactoryFails = true; }, VDS_E_NOMEMORY, 0},
        {"open fails", [](FailurePlan& p) { p.nFailOpenAt = 1; }, VDS_E_BADFILE, 0},
        {"length seek fails", [](FailurePlan& p) { p.nFailSeekAt = 1; }, VDS_E_IO, 1},
        {"length query fails", [](FailurePlan& p) { p.nFailPositionAt = 1; }, VDS_E_IO, 1},
        {"rewind fails", [](FailurePlan& p) { p.nFailSeekAt = 2; }, VDS_E_IO, 1},
        {"header read fails", [](FailurePlan& p) { p.nFailReadAt = 1; }, VDS_E_IO, 1},
        {"stream table read fails", [](FailurePlan& p) { p.nFailReadAt = 2; }, VDS_E_IO, 1},
        {"index seek fails", [](FailurePlan& p) { p.nFailSeekAt = 3; }, VDS_E_IO, 1},
        {"index read fails", [](FailurePlan& p) { p.nFailReadAt = 3; }, VDS_E_IO, 1},
        {"header read short", [](FailurePlan& p) { p.nShortReadAt = 1, p.ulShortReadBytes = 100; }, VDS_E_BADFILE, 1},
        {"stream table read short", [](FailurePlan& p) { p.nShortReadAt = 2, p.ulShortReadBytes = 83; }, VDS_E_BADFILE, 1},
        {"index read short", [](FailurePlan& p) { p.nShortReadAt = 3, p.ulShortReadBytes = 119; }, VDS_E_BADFILE, 1},
    };
    const std::string strPath = Put(ValidBytes());
    fixtures::CFailingFileScope scope;
    CVDSFile file;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        // Clears the call counts as well as the planned failures, so that "the second seek" means
        // the second one of this row's Open.
        scope.Reset();
        row.plan(scope.Plan());
        EXPECT_EQ(file.Open(strPath.c_str()), row.nExpected);
        EXPECT_EQ(file.GetStreamCount(), -1);
        // Must be read before the next Reset, which starts the count again. Zero is expected where
        // no file was ever opened.
        EXPECT_EQ(scope.Plan().nCloses, row.nCloses);
        scope.Reset();
        ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
        file.CloseFile();
    }
}

TEST_F(CVDSFileRead, Layout1IndexIsReadWhereTheStreamTableEnds) {
    CRecordingBuilder builder = CRecordingBuilder::Valid(3);
    builder.dwVersion = 0x00010000u;
    const std::string strPath = Put(builder.Build());
    fixtures::CFailingFileScope scope;
    CVDSFile file;
    ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
    EXPECT_EQ(scope.Plan().nSeeks, 2);  // the length and the rewind: no seek for the index
    file.CloseFile();
    scope.Reset();
    // The third read is the index, after the header and the stream table; its failure proves that
    // the index is fetched by a read of its own.
    scope.Plan().nFailReadAt = 3;
    EXPECT_EQ(file.Open(strPath.c_str()), VDS_E_IO);
}

// A recording with content in every place: two streams, blocks, time range.
CRecordingBuilder RichRecording(std::uint32_t dwVersion) {
    // Stream 1 has frames 0 and 3 only, which leaves empty entries between them, and stream 0 gets
    // no info block. Later tests rely on these gaps and on the sizes set here: formats of 5 and 9
    // bytes, info of 4, extra data of 21.
    CRecordingBuilder builder = CRecordingBuilder::Valid(4, 2);
    builder.dwVersion = dwVersion;
    builder.nStreamCount = 2;
    builder.lRecordFrameCount = 12;
    builder.dwStartTime = 1000;
    builder.dwEndTime = 2000;
    builder.dwRateNumerator = 30000;
    builder.dwRateDenominator = 1001;
    builder.SetFrame(1, 0, Bytes(33, 0x51));
    builder.SetFrame(1, 3, Bytes(7, 0x53));
    builder.SetFormat(0, Bytes{1, 2, 3, 4, 5});
    builder.SetFormat(1, Bytes(9, 0x99));
    builder.SetInfo(1, Bytes{'i', 'n', 'f', 'o'});
    builder.SetExtra(Bytes(21, 0xE0));
    return builder;
}

// Return codes and numbers go into counts and the bytes read go into blocks, both in the order of
// the calls. The defaulted comparison then covers everything at once.
struct Answers {
    std::vector<std::int32_t> counts;
    std::vector<Bytes> blocks;
    bool operator==(const Answers&) const = default;
};

// Asks on purpose for one stream and one frame too many, stream 2 of two and frame 12 of twelve
// slots, so that refusals are compared along with the successes.
Answers AskEverything(CVDSFile& file) {
    Answers answers;
    auto& counts = answers.counts;
    counts = {file.GetStreamCount(), file.GetRecordFrameCount(), file.GetFrameCount(),
              static_cast<std::int32_t>(file.GetRateNumerator()), static_cast<std::int32_t>(file.GetRateDenominator()),
              static_cast<std::int32_t>(file.GetExtraDataSize())};
    std::uint32_t dwStart = 0, dwEnd = 0;
    counts.push_back(file.GetTimeRange(&dwStart, &dwEnd));
    counts.push_back(static_cast<std::int32_t>(dwStart));
    counts.push_back(static_cast<std::int32_t>(dwEnd));
    Bytes extra(64, 0);
    std::uint32_t dwSize = 64;
    counts.push_back(file.ReadExtraData(extra.data(), &dwSize));
    extra.resize(dwSize);
    answers.blocks.push_back(extra);
    for (std::uint32_t s = 0; s < 3; ++s) {
        counts.push_back(file.GetStreamType(s));
        std::int32_t lSize = 0;
        // The first call has no buffer and only fetches the size; the second reads that many
        // bytes.
        counts.push_back(file.ReadStreamFormat(s, nullptr, &lSize));
        Bytes format(static_cast<std::size_t>(lSize > 0 ? lSize : 0));
        counts.push_back(file.ReadStreamFormat(s, format.data(), &lSize));
        answers.blocks.push_back(format);
        Bytes info(16, 0);
        std::uint32_t dwInfo = 16;
        counts.push_back(file.ReadStreamInfo(s, info.data(), &dwInfo));
        info.resize(dwInfo);
        answers.blocks.push_back(info);
        for (std::uint32_t f = 0; f < 13; ++f) {
            Bytes frame(512, 0);
            std::int32_t lFrame = 512;
            counts.push_back(file.ReadFrame(s, f, frame.data(), &lFrame));
            // The call sets the size to 0 when it refuses, so the cast never sees a negative
            // number and a refused frame leaves an empty block.
            frame.resize(static_cast<std::size_t>(lFrame));
            answers.blocks.push_back(frame);
        }
    }
    return answers;
}

TEST_F(CVDSFileRead, BothLayoutsGiveTheSameAnswers) {
    CVDSFile file1;
    CVDSFile file2;
    // The files need separate names because both stay open until the comparison is done.
    ASSERT_EQ(file1.Open(Put(RichRecording(0x00010000u).Build(), "v1.vds").c_str()), VDS_OK);
    ASSERT_EQ(file2.Open(Put(RichRecording(0x00020000u).Build(), "v2.vds").c_str()), VDS_OK);
    const Answers answers = AskEverything(file1);
    EXPECT_EQ(answers, AskEverything(file2));
    // Spot checks that the answers are the file's content and not two equal failures.
    EXPECT_EQ(file2.GetStreamCount(), 2);
    EXPECT_EQ(file2.GetFrameCount(), 4);
    EXPECT_EQ(file2.GetExtraDataSize(), 21u);
    // The extra data is the first block that AskEverything stores.
    EXPECT_EQ(answers.blocks[0], Bytes(21, 0xE0));
    Bytes frame(7);
    std::int32_t lSize = 7;
    ASSERT_EQ(file1.ReadFrame(1, 3, frame.data(), &lSize), VDS_OK);
    EXPECT_EQ(frame, Bytes(7, 0x53));
    VDS_STREAM_ENTRY entry{};
    ASSERT_TRUE(file1.GetStreamEntry(1, entry));
    EXPECT_EQ(entry.dwInfoSize, 4u);
    EXPECT_EQ(entry.dwFormatSize, 9u);
    EXPECT_FALSE(file1.GetStreamEntry(2, entry));
}

TEST_F(CVDSFileRead, ReadFrameSizesAndLimits) {
    // Frame 0 holds one record of 64 + 16 bytes, frame 1 of 64 + 17, frame 2 of 64 + 18.
    const Bytes bytes = CRecordingBuilder::Valid(3).Build();
    CVDSFile file;
    ASSERT_EQ(file.Open(Put(bytes).c_str()), VDS_OK);
    // 99 is no valid answer for any of these calls, so a size that was left alone would be
    // noticed, on refusals too.
    std::int32_t lSize = 99;
    EXPECT_EQ(file.ReadFrame(0, 1, nullptr, &lSize), VDS_OK);
    EXPECT_EQ(lSize, 81);
    lSize = 99;
    EXPECT_EQ(file.ReadFrame(0, 3, nullptr, &lSize), VDS_OK);  // frame lFrameCount, inside the capacity
    EXPECT_EQ(lSize, 0);
    lSize = 99;
    EXPECT_EQ(file.ReadFrame(0, 10, nullptr, &lSize), VDS_E_INVALIDARG);  // frame lRecordFrameCount
    EXPECT_EQ(lSize, 0);
    lSize = 99;
    EXPECT_EQ(file.ReadFrame(1, 0, nullptr, &lSize), VDS_E_INVALIDARG);
    EXPECT_EQ(lSize, 0);
    EXPECT_EQ(file.ReadFrame(0, 0, nullptr, nullptr), VDS_E_INVALIDARG);

    // The first frame starts behind the header and one stream entry, 196 + 84 = 280, and is 80
    // bytes long.
    const Bytes expected(bytes.begin() + 280, bytes.begin() + 280 + 80);
    Bytes buffer(500, 0xCD);
    // A buffer smaller than the frame is no error: ten bytes are read, the size says ten, and the
    // 0xCD behind them shows that nothing was written further.
    lSize = 10;
    EXPECT_EQ(file.ReadFrame(0, 0, buffer.data(), &lSize), VDS_OK);
    EXPECT_EQ(lSize, 10);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 10, buffer.begin()));
    EXPECT_EQ(buffer[10], 0xCD);
    lSize = 500;
    EXPECT_EQ(file.ReadFrame(0, 0, buffer.data(), &lSize), VDS_OK);
    EXPECT_EQ(lSize, 80);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    EXPECT_EQ(buffer[80], 0xCD);

    // A negative capacity is refused before anything is read into the buffer.
    std::fill(buffer.begin(), buffer.end(), 0xCD);
    lSize = -1;
    EXPECT_EQ(file.ReadFrame(0, 0, buffer.data(), &lSize), VDS_E_INVALIDARG);
    EXPECT_EQ(buffer, Bytes(500, 0xCD));
    // With a buffer given, a size of 0 is a request for no bytes and not a question about the
    // frame's size, so the answer stays 0 and not 80.
    lSize = 0;
    EXPECT_EQ(file.ReadFrame(0, 0, buffer.data(), &lSize), VDS_OK);
    EXPECT_EQ(lSize, 0);
}

TEST_F(CVDSFileRead, LoadedCountAndAvailableSizeFollowTheFile) {
    CRecordingBuilder builder = CRecordingBuilder::Valid(3);
    // The start of frame 2: the body begins at 280, and frames 0 and 1 take 80 and 81 bytes. The
    // override keeps this offset and changes only the size.
    const std::uint32_t dwFrame2 = 280 + 80 + 81;
    builder.OverrideIndexEntry(0, 2, dwFrame2, 10000);  // claims more than the file holds
    const Bytes bytes = builder.Build();
    // Everything from the start of frame 2 to the end of the file counts as available, whatever it
    // belongs to.
    const std::uint32_t ulHeld = static_cast<std::uint32_t>(bytes.size()) - dwFrame2;
    CVDSFile file;
    ASSERT_EQ(file.Open(Put(bytes).c_str()), VDS_OK);
    EXPECT_EQ(file.GetFileLength(), bytes.size());
    EXPECT_EQ(file.GetFrameAvailableSize(0, 2), ulHeld);
    EXPECT_EQ(file.GetFrameAvailableSize(0, 1), 81u);
    // Slot 5 is empty but within the ten slots, slot 10 is outside them, and stream 1 does not
    // exist. This query has no error code, so all three answer 0.
    EXPECT_EQ(file.GetFrameAvailableSize(0, 5), 0u);
    EXPECT_EQ(file.GetFrameAvailableSize(0, 10), 0u);
    EXPECT_EQ(file.GetFrameAvailableSize(1, 0), 0u);

    std::vector<std::uint8_t> buffer(10000);
    std::int32_t lSize = 10000;
    std::uint32_t ulLoaded = 7;
    EXPECT_EQ(file.ReadFrameLoaded(0, 2, buffer.data(), &lSize, &ulLoaded), VDS_OK);
    EXPECT_EQ(lSize, 10000);  // the count asked for, as ReadFrame reports it
    // Only the loaded count shows that the file ended early; the return code and lSize look like
    // those of a full read.
    EXPECT_EQ(ulLoaded, ulHeld);
    EXPECT_TRUE(std::equal(bytes.begin() + dwFrame2, bytes.end(), buffer.begin()));
    lSize = 50;
    EXPECT_EQ(file.ReadFrameLoaded(0, 1, buffer.data(), &lSize, &ulLoaded), VDS_OK);
    EXPECT_EQ(ulLoaded, 50u);
    file.CloseFile();
    EXPECT_EQ(file.GetFrameAvailableSize(0, 1), 0u);
    EXPECT_EQ(file.GetFileLength(), 0u);

    // A frame that starts beyond the end of the file holds nothing.
    CRecordingBuilder beyond = CRecordingBuilder::Valid(3);
    beyond.OverrideIndexEntry(0, 2, 1000000, 50);
    ASSERT_EQ(file.Open(Put(beyond.Build(), "beyond.vds").c_str()), VDS_OK);
    EXPECT_EQ(file.GetFrameAvailableSize(0, 2), 0u);
    lSize = 50;
    // Reading from beyond the end succeeds with nothing loaded, so a caller has to look at
    // ulLoaded before using the buffer.
    EXPECT_EQ(file.ReadFrameLoaded(0, 2, buffer.data(), &lSize, &ulLoaded), VDS_OK);
    EXPECT_EQ(ulLoaded, 0u);
}

// Offset 0 is "no frame": whatever size the entry stores, the frame reads as zero bytes rather
// than as the file's first bytes.
TEST_F(CVDSFileRead, AnEntryAtOffsetZeroIsNoFrame) {
    CRecordingBuilder builder = CRecordingBuilder::Valid(3);
    builder.OverrideIndexEntry(0, 1, 0, 5000);
    CVDSFile file;
    ASSERT_EQ(file.Open(Put(builder.Build()).c_str()), VDS_OK);
    // Without a buffer the incoming size is ignored, so -1 is accepted here although it is refused
    // when a buffer is passed.
    std::int32_t lSize = -1;
    EXPECT_EQ(file.ReadFrame(0, 1, nullptr, &lSize), VDS_OK);
    EXPECT_EQ(lSize, 0);
    EXPECT_EQ(file.GetFrameAvailableSize(0, 1), 0u);
    Bytes buffer(5000, 0xCD);
    lSize = 5000;
    std::uint32_t ulLoaded = 7;
    EXPECT_EQ(file.ReadFrameLoaded(0, 1, buffer.data(), &lSize, &ulLoaded), VDS_OK);
    EXPECT_EQ(lSize, 0);
    EXPECT_EQ(ulLoaded, 0u);
    // The untouched fill shows that no byte was read from the start of the file.
    EXPECT_EQ(buffer, Bytes(5000, 0xCD));
}

TEST_F(CVDSFileRead, BlocksAreReadAsStored) {
    CRecordingBuilder builder = RichRecording(0x00020000u);
    const Bytes bytes = builder.Build();
    CVDSFile file;
    ASSERT_EQ(file.Open(Put(bytes).c_str()), VDS_OK);

    EXPECT_EQ(file.ReadStreamFormat(0, nullptr, nullptr), VDS_E_INVALIDARG);
    std::int32_t lSize = 0;
    EXPECT_EQ(file.ReadStreamFormat(0, nullptr, &lSize), VDS_OK);
    EXPECT_EQ(lSize, 5);
    EXPECT_EQ(file.ReadStreamFormat(2, nullptr, &lSize), VDS_E_INVALIDARG);
    EXPECT_EQ(lSize, 0);
    // A count larger than the block reads on past its end and stays as asked.
    VDS_STREAM_ENTRY entry{};
    // The entry supplies the block's offset, so the expected bytes can be taken from the file
    // image: the five stored ones and the three that happen to follow.
    ASSERT_TRUE(file.GetStreamEntry(0, entry));
    Bytes format(8, 0);
    lSize = 8;
    EXPECT_EQ(file.ReadStreamFormat(0, format.data(), &lSize), VDS_OK);
    EXPECT_EQ(lSize, 8);
    EXPECT_EQ(format, Bytes(bytes.begin() + entry.dwFormatOffset, bytes.begin() + entry.dwFormatOffset + 8));
    lSize = -5;
    EXPECT_EQ(file.ReadStreamFormat(0, format.data(), &lSize), VDS_E_INVALIDARG);

    std::uint32_t dwSize = 0;
    EXPECT_EQ(file.ReadExtraData(nullptr, &dwSize), VDS_OK);
    EXPECT_EQ(dwSize, 21u);
    Bytes extra(100, 0);
    // Extra data is limited to the stored 21 bytes when more is asked for, unlike the stream
    // format above, which returns the full count requested.
    dwSize = 100;
    EXPECT_EQ(file.ReadExtraData(extra.data(), &dwSize), VDS_OK);
    EXPECT_EQ(dwSize, 21u);
    dwSize = 4;
    EXPECT_EQ(file.ReadExtraData(extra.data(), &dwSize), VDS_OK);
    EXPECT_EQ(dwSize, 4u);
    EXPECT_EQ(file.ReadExtraData(extra.data(), nullptr), VDS_E_INVALIDARG);

    // Without a buffer the 9 is not a limit; it is replaced by the stored size.
    dwSize = 9;
    EXPECT_EQ(file.ReadStreamInfo(1, nullptr, &dwSize), VDS_OK);
    EXPECT_EQ(dwSize, 4u);
    Bytes info(10, 0xCD);
    // Two of the four stored bytes are asked for, and the third buffer byte must keep its fill.
    dwSize = 2;
    EXPECT_EQ(file.ReadStreamInfo(1, info.data(), &dwSize), VDS_OK);
    EXPECT_EQ(dwSize, 2u);
    EXPECT_EQ(info[0], 'i');
    EXPECT_EQ(info[2], 0xCD);
    // A stream without an info block reads zero bytes and succeeds.
    dwSize = 10;
    EXPECT_EQ(file.ReadStreamInfo(0, info.data(), &dwSize), VDS_OK);
    EXPECT_EQ(dwSize, 0u);
    dwSize = 10;
    EXPECT_EQ(file.ReadStreamInfo(2, info.data(), &dwSize), VDS_E_INVALIDARG);
    EXPECT_EQ(dwSize, 0u);
    file.CloseFile();

    // Without an extra block.
    ASSERT_EQ(file.Open(Put(ValidBytes(), "plain.vds").c_str()), VDS_OK);
    EXPECT_EQ(file.GetExtraDataSize(), 0u);
    dwSize = 10;
    // A missing extra block is an error, while a missing info block reads as zero bytes with
    // VDS_OK.
    EXPECT_EQ(file.ReadExtraData(extra.data(), &dwSize), VDS_E_INVALIDARG);
    EXPECT_EQ(dwSize, 0u);
}

TEST_F(CVDSFileRead, ReadFailuresBecomeIoErrors) {
    using Read = std::int32_t (*)(CVDSFile&);
    // Each entry wraps one read call with a buffer of its own, so the loop below can treat them
    // alike. The format, extra and info sizes match the blocks RichRecording stores.
    const std::pair<const char*, Read> kReads[] = {
        {"ReadFrame",
         [](CVDSFile& f) {
             std::uint8_t by[100];
             std::int32_t lSize = 100;
             return f.ReadFrame(0, 0, by, &lSize);
         }},
        {"ReadStreamFormat",
         [](CVDSFile& f) {
             std::uint8_t by[5];
             std::int32_t lSize = 5;
             return f.ReadStreamFormat(0, by, &lSize);
         }},
        {"ReadExtraData",
         [](CVDSFile& f) {
             std::uint8_t by[21];
             std::uint32_t dwSize = 21;
             return f.ReadExtraData(by, &dwSize);
         }},
        {"ReadStreamInfo",
         [](CVDSFile& f) {
             std::uint8_t by[4];
             std::uint32_t dwSize = 4;
             return f.ReadStreamInfo(1, by, &dwSize);
         }},
    };
    const std::string strPath = Put(RichRecording(0x00020000u).Build());
    // In place before Open, so that the file the object holds is one whose calls can be made to
    // fail.
    fixtures::CFailingFileScope scope;
    CVDSFile file;
    ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
    for (const auto& [pszCase, read] : kReads) {
        SCOPED_TRACE(pszCase);
        // A successful read first, so that the errors after it can only come from the planned
        // failures.
        EXPECT_EQ(read(file), VDS_OK);
        // The seek and the read are failed separately because each call does both, and either one
        // must end in VDS_E_IO. A planned failure hits one call only, as the last read of the loop
        // confirms.
        scope.Plan().FailNextSeek();
        EXPECT_EQ(read(file), VDS_E_IO);
        scope.Plan().FailNextRead();
        EXPECT_EQ(read(file), VDS_E_IO);
        EXPECT_EQ(read(file), VDS_OK);  // the file stays usable
    }
    std::uint8_t by[100];
    std::int32_t lSize = 100;
    // The count must be set to 0 on failure, so that a caller never takes an old value for loaded
    // bytes.
    std::uint32_t ulLoaded = 5;
    scope.Plan().FailNextRead();
    EXPECT_EQ(file.ReadFrameLoaded(0, 0, by, &lSize, &ulLoaded), VDS_E_IO);
    EXPECT_EQ(ulLoaded, 0u);
}

TEST_F(CVDSFileRead, QueriesOutsideAnOpenFile) {
    CVDSFile file;
    // Run before the first open and again after a close, because both states must give the same
    // answers. The sizes start at 5 to show that they are set to 0 even when the call is refused.
    auto expectClosed = [&file] {
        EXPECT_EQ(file.GetStreamCount(), -1);
        EXPECT_EQ(file.GetRecordFrameCount(), -1);
        EXPECT_EQ(file.GetFrameCount(), -1);
        EXPECT_EQ(file.GetStreamType(0), -1);
        EXPECT_EQ(file.GetExtraDataSize(), 0u);
        EXPECT_EQ(file.ValidateIndex(), VDS_E_NOTOPEN);
        std::int32_t lSize = 5;
        EXPECT_EQ(file.ReadFrame(0, 0, nullptr, &lSize), VDS_E_NOTOPEN);
        EXPECT_EQ(lSize, 0);
        lSize = 5;
        EXPECT_EQ(file.ReadStreamFormat(0, nullptr, &lSize), VDS_E_NOTOPEN);
        EXPECT_EQ(lSize, 0);
        std::uint32_t dwSize = 5;
        EXPECT_EQ(file.ReadExtraData(nullptr, &dwSize), VDS_E_NOTOPEN);
        EXPECT_EQ(dwSize, 0u);
        dwSize = 5;
        EXPECT_EQ(file.ReadStreamInfo(0, nullptr, &dwSize), VDS_E_NOTOPEN);
        EXPECT_EQ(dwSize, 0u);
    };
    expectClosed();
    // GetTimeRange succeeds without an open file; on a new object it overwrites the 9s with zeros.
    std::uint32_t dwStart = 9, dwEnd = 9;
    EXPECT_EQ(file.GetTimeRange(&dwStart, &dwEnd), VDS_OK);
    EXPECT_EQ(dwStart, 0u);
    EXPECT_EQ(dwEnd, 0u);
    file.CloseFile();  // nothing open: nothing happens

    ASSERT_EQ(file.Open(Put(RichRecording(0x00020000u).Build()).c_str()), VDS_OK);
    EXPECT_EQ(file.GetStreamType(1), static_cast<std::int32_t>(0x34363248u));
    EXPECT_EQ(file.GetStreamType(2), -1);
    EXPECT_EQ(file.ValidateIndex(), VDS_OK);
    // A second open is refused and the open file stays usable.
    EXPECT_EQ(file.Open(Put(ValidBytes(), "other.vds").c_str()), VDS_E_ALREADYOPEN);
    // Four frames belong to the first file; the refused one has three.
    EXPECT_EQ(file.GetFrameCount(), 4);
    file.CloseFile();
    expectClosed();
    // The header of the closed file still answers the calls that need no open file.
    EXPECT_EQ(file.GetTimeRange(&dwStart, &dwEnd), VDS_OK);
    EXPECT_EQ(dwStart, 1000u);
    EXPECT_EQ(dwEnd, 2000u);
    EXPECT_EQ(file.GetRateNumerator(), 30000u);
    EXPECT_EQ(file.GetRateDenominator(), 1001u);
}

TEST_F(CVDSFileRead, DestroyingAnOpenObjectClosesTheFile) {
    const std::string strPath = Put(ValidBytes());
    fixtures::CFailingFileScope scope;
    {
        CVDSFile file;
        ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
        // Checked while the object is still alive, so the single close counted after the block can
        // only come from the destructor.
        EXPECT_EQ(scope.Plan().nCloses, 0);
    }
    EXPECT_EQ(scope.Plan().nCloses, 1);
    // A failed close while reading is reported through the trace only.
    fixtures::CDebugCapture capture;
    CVDSFile file;
    ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
    // CloseFile hands back no code here, so the captured trace line is the only sign of the
    // failure. The object must count as closed all the same, which the last check confirms.
    scope.Plan().FailNextClose();
    file.CloseFile();
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(fixtures::TraceText(capture.Lines()[0]), "CVDSFile::CloseFile() exception! Filename=" + strPath + "\n");
    EXPECT_EQ(file.GetStreamCount(), -1);
}

TEST_F(CVDSFileRead, ConcurrentReadsOfOneObjectAreSerialised) {
    // Each read is a seek and a read on one file position: without the object's lock,
    // threads would read each other's frames.
    CRecordingBuilder builder;
    builder.lRecordFrameCount = 8;
    // Each frame has its own length, 300 to 307, and its own fill byte, 1 to 8, so a frame
    // delivered to the wrong thread is recognised by either.
    for (std::uint32_t f = 0; f < 8; ++f) builder.SetFrame(0, f, Bytes(300 + f, static_cast<std::uint8_t>(f + 1)));
    CVDSFile file;
    ASSERT_EQ(file.Open(Put(builder.Build()).c_str()), VDS_OK);
    // The threads only count mismatches, and the one assertion is made on the main thread after
    // they have ended.
    std::atomic<int> nWrong{0};
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&file, &nWrong, t] {
            std::vector<std::uint8_t> buffer(400);
            for (int i = 0; i < 300; ++i) {
                // Starting each thread one frame further on makes them want different frames at
                // about the same time, so a mixed-up file position gives a visibly wrong result.
                const std::uint32_t f = (t + static_cast<std::uint32_t>(i)) % 8;
                std::int32_t lSize = 400;
                // The order matters: the fill bytes are counted only once the call has succeeded
                // and the length is right, which also keeps the count inside the 400-byte buffer.
                if (file.ReadFrame(0, f, buffer.data(), &lSize) != VDS_OK || lSize != static_cast<std::int32_t>(300 + f) ||
                    std::count(buffer.begin(), buffer.begin() + lSize, static_cast<std::uint8_t>(f + 1)) != lSize)
                    ++nWrong;
            }
        });
    }
    // All threads must end before the result is read and before the file and counter they refer to
    // go out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(nWrong.load(), 0);
}

}  // namespace
