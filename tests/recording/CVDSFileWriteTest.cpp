// Tests of the writing side of CVDSFile: files it writes are compared byte by byte with the
// independent fixture builder and read back with the reader; argument refusals, Create's
// error texts, write failures and a failing write-back are driven through the injected file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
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

// Exercises the writing half of CVDSFile on real files in a temporary folder. A typical test
// creates a recording, writes frames and blocks, closes it, and compares the bytes on disk with a
// CRecordingBuilder given the same content in the same order; many then read the result back. The
// close comes before the comparison because it appends the index and rewrites the stream table and
// header. Failure tests install a CFailingFileScope, whose plan counts seeks, writes and closes
// and makes a chosen one fail. After a refused or failed call they check the result code, the
// tables still readable through the object, and the file left behind.
constexpr std::uint32_t kStreamType = 0x34363248u;
// Both constants reach the file through CreateSimple and the expected image through
// ExpectedSimple, so a change here keeps the two sides in step.
constexpr std::uint32_t kStreamParam = 7;

// GoogleTest builds a new fixture object for each test, so each test gets its own folder and tests
// cannot see one another's recordings.
class CVDSFileWrite : public ::testing::Test {
protected:
    // The default name means repeated calls of Path() in one test give the same file. Loops rely
    // on Create replacing what the previous round left there.
    std::string Path(const std::string& strName = "out.vds") const { return m_dir.Path(strName); }
    fixtures::CTempDir m_dir;
};

// A new recording of nStreams streams with nSlots index slots (rate 1/1, duration nSlots).
std::int32_t CreateSimple(CVDSFile& file, const std::string& strPath, std::uint32_t nStreams, std::uint32_t nSlots) {
    // Mind the argument order: duration comes before the stream count, and the rate denominator
    // before the numerator. With rate 1/1 the slot count is nSlots * 1 / 1, so the duration can be
    // used directly as the number of slots.
    return file.Create(strPath.c_str(), kStreamType, kStreamParam, nSlots, nStreams, 1, 1);
}

// The builder set up as CreateSimple lays out a file; frames and blocks are added by the test.
CRecordingBuilder ExpectedSimple(std::uint32_t nStreams, std::uint32_t nSlots) {
    // The expected image is put together without CVDSFile, so a mistake in the writer cannot hide
    // by appearing on both sides of the comparison.
    CRecordingBuilder builder;
    builder.nStreamCount = nStreams;
    // Slots per stream, not frames written: the index has this many entries for each stream even
    // when no frame is stored.
    builder.lRecordFrameCount = nSlots;
    builder.dwRateNumerator = 1;
    builder.dwRateDenominator = 1;
    builder.dwStreamType = kStreamType;
    builder.dwStreamParam = kStreamParam;
    return builder;
}

// A distinct fill value for each block makes a misplaced or mixed-up block show in a byte
// comparison. The parentheses matter: braces would make a two-byte list of the size and the value.
Bytes Fill(std::size_t ulSize, std::uint8_t byValue) { return Bytes(ulSize, byValue); }

// A frame as the reader returns it (empty for a frame never written).
Bytes ReadBack(CVDSFile& file, std::uint32_t nStream, std::uint32_t ulPos) {
    // The first call passes no buffer and only asks for the size; the second fetches the data. A
    // failed size query also returns an empty result, so comparing with Bytes{} does not tell an
    // error from an unwritten frame.
    std::int32_t lSize = 0;
    if (file.ReadFrame(nStream, ulPos, nullptr, &lSize) != VDS_OK || lSize <= 0) return {};
    Bytes bytes(static_cast<std::size_t>(lSize));
    // EXPECT is used since the ASSERT macros need a function returning void. After a failure here
    // the zero-filled buffer is still returned and the caller's comparison fails too.
    EXPECT_EQ(file.ReadFrame(nStream, ulPos, bytes.data(), &lSize), VDS_OK);
    return bytes;
}
// Same two steps as ReadBack, for the format block of one stream.
Bytes ReadFormat(CVDSFile& file, std::uint32_t nStream) {
    std::int32_t lSize = 0;
    if (file.ReadStreamFormat(nStream, nullptr, &lSize) != VDS_OK || lSize <= 0) return {};
    Bytes bytes(static_cast<std::size_t>(lSize));
    EXPECT_EQ(file.ReadStreamFormat(nStream, bytes.data(), &lSize), VDS_OK);
    return bytes;
}
// The size is unsigned for this call, so testing for 0 is enough. A stream that never got an info
// block gives an empty result.
Bytes ReadInfo(CVDSFile& file, std::uint32_t nStream) {
    std::uint32_t dwSize = 0;
    if (file.ReadStreamInfo(nStream, nullptr, &dwSize) != VDS_OK || dwSize == 0) return {};
    Bytes bytes(dwSize);
    EXPECT_EQ(file.ReadStreamInfo(nStream, bytes.data(), &dwSize), VDS_OK);
    return bytes;
}
// The extra block belongs to the whole recording, hence no stream number.
Bytes ReadExtra(CVDSFile& file) {
    std::uint32_t dwSize = 0;
    if (file.ReadExtraData(nullptr, &dwSize) != VDS_OK || dwSize == 0) return {};
    Bytes bytes(dwSize);
    EXPECT_EQ(file.ReadExtraData(bytes.data(), &dwSize), VDS_OK);
    return bytes;
}

// The number of slots per stream is duration * numerator / denominator in 32-bit unsigned
// arithmetic. The multiplication comes first: 7 * 25 = 175, then 175 / 2 = 87. In the last row
// 0x10000 * 0x10001 is 0x100010000, of which 0x10000 remains.
TEST_F(CVDSFileWrite, CreateSizesTheIndexFromDurationAndRate) {
    const struct {
        // The fields follow the order in the rows, numerator first, whereas Create takes the
        // denominator first; the call below swaps them.
        std::uint32_t dwDuration, dwRateNumerator, dwRateDenominator, nStreams, lExpectedSlots;
    } kRows[] = {
        {7, 25, 2, 1, 87},             // 175 / 2, the remainder dropped
        {10, 1, 1, 2, 10},             // the 604-byte empty recording
        {3, 30000, 1001, 3, 89},       // 90000 / 1001
        {0x10000, 0x10001, 1, 1, 0x10000},  // the product keeps its low 32 bits
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.lExpectedSlots);
        const std::string strPath = Path();
        CVDSFile file;
        ASSERT_EQ(file.Create(strPath.c_str(), kStreamType, kStreamParam, row.dwDuration, row.nStreams,
                              row.dwRateDenominator, row.dwRateNumerator),
                  VDS_OK);
        EXPECT_EQ(file.GetRecordFrameCount(), static_cast<std::int32_t>(row.lExpectedSlots));
        EXPECT_EQ(file.GetStreamCount(), static_cast<std::int32_t>(row.nStreams));
        // Slots are only room for frames: a new recording has its full index but counts no frame.
        EXPECT_EQ(file.GetFrameCount(), 0);
        // The highest valid stream number is used, which shows that the type was set as far as the
        // last stream.
        EXPECT_EQ(file.GetStreamType(row.nStreams - 1), static_cast<std::int32_t>(kStreamType));
        // Must come before the comparison, because the index reaches the disk only when the file
        // is closed.
        file.CloseFile();
        // The builder is given the slot count worked out by hand, not the duration, so the
        // expected size does not depend on the writer's own calculation.
        CRecordingBuilder expected = ExpectedSimple(row.nStreams, row.lExpectedSlots);
        expected.dwRateNumerator = row.dwRateNumerator;
        expected.dwRateDenominator = row.dwRateDenominator;
        EXPECT_EQ(fixtures::ReadFile(strPath), expected.Build());
    }
    CVDSFile file;
    ASSERT_EQ(file.Create(Path().c_str(), kStreamType, kStreamParam, 10, 2, 1, 1), VDS_OK);
    file.CloseFile();
    // 196 header bytes, 2 * 84 for the stream table and 2 * 10 * 12 for the index: 196 + 168 + 240
    // = 604.
    EXPECT_EQ(std::filesystem::file_size(Path()), 604u);
}

// Mixes frames of two streams with blocks of each kind, leaves frame 2 and several entries empty,
// and checks the result three ways: through the writer while open, as bytes on disk, and through a
// separate reader.
TEST_F(CVDSFileWrite, RoundTripMatchesTheLayoutByteForByte) {
    fixtures::FrameRecord record;
    record.lTimeSec = 5;
    record.payload = Fill(40, 0xA0);
    const Bytes frame00 = record.Encode();
    const Bytes piece1 = Fill(100, 0xB1);
    const Bytes piece2 = Fill(50, 0xB2);
    const Bytes frame01 = Fill(77, 0xC0);
    const Bytes frame13 = Fill(9, 0xD3);
    const Bytes extra = Fill(21, 0xE0);
    const Bytes format0{1, 2, 3, 4, 5};
    const Bytes info1{'i', 'n', 'f', 'o'};
    const Bytes format1 = Fill(9, 0x99);

    const std::string strPath = Path();
    CVDSFile file;
    EXPECT_EQ(file.SetTimeRange(1000, 2000), VDS_OK);  // before Create: goes into the file
    // Duration 4 at rate 3/1 gives 4 * 3 / 1 = 12 slots, the count given to the builder below.
    ASSERT_EQ(file.Create(strPath.c_str(), kStreamType, kStreamParam, 4, 2, 1, 3), VDS_OK);
    ASSERT_EQ(file.WriteFrame(0, 0, frame00.data(), static_cast<std::int32_t>(frame00.size())), VDS_OK);
    // Stream 1 has nothing at position 0 yet, so this call begins the frame and the next one
    // extends it to 100 + 50 = 150 bytes.
    ASSERT_EQ(file.AppendData(1, 0, piece1.data(), 100), VDS_OK);
    ASSERT_EQ(file.AppendData(1, 0, piece2.data(), 50), VDS_OK);
    ASSERT_EQ(file.WriteFrame(0, 1, frame01.data(), 77), VDS_OK);
    // Position 3 raises the frame count to 4 although nothing was written at position 2. The count
    // is the highest position reached here plus one, not the number of stored frames.
    ASSERT_EQ(file.WriteFrame(1, 3, frame13.data(), 9), VDS_OK);
    ASSERT_EQ(file.WriteExtraData(extra.data(), 21), VDS_OK);
    ASSERT_EQ(file.WriteStreamFormat(0, format0.data(), 5), VDS_OK);
    ASSERT_EQ(file.WriteStreamInfo(1, info1.data(), 4), VDS_OK);
    ASSERT_EQ(file.WriteStreamFormat(1, format1.data(), 9), VDS_OK);
    // In write mode the reads see the tables as written so far.
    EXPECT_EQ(file.GetFrameCount(), 4);
    // Reading between writes also moves the file position, yet the final image must still match,
    // so the writer may not depend on where a read left the file.
    EXPECT_EQ(ReadBack(file, 0, 1), frame01);
    EXPECT_EQ(ReadFormat(file, 1), format1);
    file.CloseFile();

    // The two appended pieces are expected as one frame with one index entry.
    Bytes whole = piece1;
    fixtures::Append(whole, piece2);
    CRecordingBuilder expected = ExpectedSimple(2, 12);
    expected.dwRateNumerator = 3;
    expected.dwStartTime = 1000;
    expected.dwEndTime = 2000;
    // The setters below are called in the order of the writes above, since the comparison covers
    // where each block lies in the file. Moving a write means moving its setter too.
    expected.SetFrame(0, 0, frame00);
    expected.SetFrame(1, 0, whole);
    expected.SetFrame(0, 1, frame01);
    expected.SetFrame(1, 3, frame13);
    expected.SetExtra(extra);
    expected.SetFormat(0, format0);
    expected.SetInfo(1, info1);
    expected.SetFormat(1, format1);
    const Bytes bytes = fixtures::ReadFile(strPath);
    ASSERT_EQ(bytes, expected.Build());
    EXPECT_EQ(fixtures::GetU32(bytes, 12), 0x00020000u) << "the writer makes layout 2";

    // The reader returns what was written.
    CVDSFile reader;
    ASSERT_EQ(reader.Open(strPath.c_str()), VDS_OK);
    EXPECT_EQ(reader.GetFrameCount(), 4);
    EXPECT_EQ(reader.GetRecordFrameCount(), 12);
    EXPECT_EQ(ReadBack(reader, 0, 0), frame00);
    EXPECT_EQ(ReadBack(reader, 1, 0), whole);
    EXPECT_EQ(ReadBack(reader, 1, 3), frame13);
    // An entry inside the counted range that was never written: reading it gives nothing, not the
    // bytes of a neighbouring frame.
    EXPECT_EQ(ReadBack(reader, 0, 3), Bytes{});
    EXPECT_EQ(ReadExtra(reader), extra);
    EXPECT_EQ(ReadFormat(reader, 0), format0);
    EXPECT_EQ(ReadInfo(reader, 1), info1);
    EXPECT_EQ(ReadInfo(reader, 0), Bytes{});
    std::uint32_t dwStart = 0, dwEnd = 0;
    EXPECT_EQ(reader.GetTimeRange(&dwStart, &dwEnd), VDS_OK);
    EXPECT_EQ(dwStart, 1000u);
    EXPECT_EQ(dwEnd, 2000u);
    EXPECT_EQ(reader.GetRateNumerator(), 3u);
}

// Blocks are added at the end and never overwritten in place. The table entry then points to the
// newest copy, while the older copy stays in the file as unused bytes.
TEST_F(CVDSFileWrite, WritingABlockAgainRepointsToTheNewCopy) {
    const std::string strPath = Path();
    CVDSFile file;
    ASSERT_EQ(CreateSimple(file, strPath, 1, 10), VDS_OK);
    // The second block is shorter, so a reader that kept the old size of 30 would return more than
    // the expected 8 bytes.
    const Bytes first = Fill(30, 1), second = Fill(8, 2);
    ASSERT_EQ(file.WriteStreamFormat(0, first.data(), 30), VDS_OK);
    ASSERT_EQ(file.WriteStreamFormat(0, second.data(), 8), VDS_OK);
    ASSERT_EQ(file.WriteExtraData(first.data(), 30), VDS_OK);
    ASSERT_EQ(file.WriteExtraData(second.data(), 8), VDS_OK);
    ASSERT_EQ(file.WriteStreamInfo(0, first.data(), 30), VDS_OK);
    ASSERT_EQ(file.WriteStreamInfo(0, second.data(), 8), VDS_OK);
    file.CloseFile();
    // Header 196, one stream entry 84, both copies of three blocks 3 * 38 = 114, and the index 1 *
    // 10 * 12 = 120, together 514 bytes. The 30 replaced bytes of each block are still counted.
    EXPECT_EQ(std::filesystem::file_size(strPath), 196u + 84 + 3 * (30 + 8) + 120);
    ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
    EXPECT_EQ(ReadFormat(file, 0), second);
    EXPECT_EQ(ReadExtra(file), second);
    EXPECT_EQ(ReadInfo(file, 0), second);
}

// The index has the same number of slots for each stream, so growth caused by one stream enlarges
// the table of the others as well. Entries already filled must keep their stream and position when
// the table is rebuilt.
TEST_F(CVDSFileWrite, IndexGrowsAcrossStreamsAsFarAsNeeded) {
    const Bytes a = Fill(10, 0xAA), b = Fill(20, 0xBB), c = Fill(30, 0xCC);
    const std::string strPath = Path();
    CVDSFile file;
    ASSERT_EQ(CreateSimple(file, strPath, 2, 5), VDS_OK);
    ASSERT_EQ(file.WriteFrame(1, 2, a.data(), 10), VDS_OK);
    // Slots 0 to 4 exist, so position 5 is the first one outside; one step of 10 gives 15 slots.
    ASSERT_EQ(file.WriteFrame(0, 5, b.data(), 20), VDS_OK);
    EXPECT_EQ(file.GetRecordFrameCount(), 15);
    // The entry of stream 1 was made before the growth that stream 0 caused, so it must have moved
    // with its stream.
    EXPECT_EQ(ReadBack(file, 1, 2), a);
    // The added slots must start out empty; leftover memory in them would look like frames.
    for (std::uint32_t f = 5; f < 15; ++f) EXPECT_EQ(ReadBack(file, 1, f), Bytes{}) << f;
    // Far beyond the slots: steps of 10 until the frame has one.
    ASSERT_EQ(file.AppendData(1, 40, c.data(), 30), VDS_OK);
    // From 15 slots the steps go 25, 35, 45, and 45 is the first count with a slot for position
    // 40. The frame count becomes 40 + 1 = 41.
    EXPECT_EQ(file.GetRecordFrameCount(), 45);
    EXPECT_EQ(file.GetFrameCount(), 41);
    file.CloseFile();

    CRecordingBuilder expected = ExpectedSimple(2, 45);
    expected.SetFrame(1, 2, a);
    expected.SetFrame(0, 5, b);
    expected.SetFrame(1, 40, c);
    EXPECT_EQ(fixtures::ReadFile(strPath), expected.Build());
}

// When a larger index cannot be had, the call must fail before it touches the old index, the frame
// count or the file.
TEST_F(CVDSFileWrite, RefusedGrowthKeepsTheIndex) {
    const Bytes a = Fill(10, 0xAA);
    const std::string strPath = Path();
    CVDSFile file;
    ASSERT_EQ(CreateSimple(file, strPath, 1, 10), VDS_OK);
    ASSERT_EQ(file.WriteFrame(0, 0, a.data(), 10), VDS_OK);
    {
        // Refuses table allocations from the first one on, for the length of this block.
        fixtures::CTableAllocWatch watch(/*ulRefuseFrom=*/1);
        EXPECT_EQ(file.WriteFrame(0, 10, a.data(), 10), VDS_E_NOMEMORY);
        EXPECT_EQ(file.AppendData(0, 12, a.data(), 10), VDS_E_NOMEMORY);
        // Positions 10 and 12 both need a single step to 20 slots: 20 * 12 bytes * 1 stream = 240.
        // Seeing 240 twice also shows that the first refusal did not leave a larger slot count
        // behind.
        EXPECT_EQ(watch.Sizes(), (std::vector<std::size_t>{240, 240}));
    }
    {
        // A slot count that no 32-bit index size can hold is refused without an allocation.
        fixtures::CTableAllocWatch watch;
        // At 12 bytes an entry, a slot count above this position needs far more than 32 bits can
        // express. A wrapped size would lead to a small allocation and writes past its end, hence
        // the refusal before allocating.
        EXPECT_EQ(file.WriteFrame(0, 0xFFFFFFF0u, a.data(), 10), VDS_E_NOMEMORY);
        EXPECT_TRUE(watch.Sizes().empty());
    }
    EXPECT_EQ(file.GetRecordFrameCount(), 10);
    EXPECT_EQ(file.GetFrameCount(), 1);
    EXPECT_EQ(ReadBack(file, 0, 0), a);
    file.CloseFile();
    CRecordingBuilder expected = ExpectedSimple(1, 10);
    expected.SetFrame(0, 0, a);
    // The refused frames left no bytes behind either: the body holds only the first frame.
    EXPECT_EQ(fixtures::ReadFile(strPath), expected.Build());
}

// Covers how a write chooses between beginning and extending a frame. AppendData extends only when
// the position is the latest one, count - 1, and that stream already has data there; otherwise it
// begins the frame anew. WriteFrame begins anew each time. Both set the count to position + 1 when
// they begin a frame.
TEST_F(CVDSFileWrite, FramesBegunExtendedAndRestarted) {
    struct Op {
        // True calls AppendData, false WriteFrame.
        bool bAppend;
        std::uint32_t nStream, ulPos;
        std::uint8_t byFill;
        std::int32_t lSize;
    };
    // A frame expected after reopening. Its position may lie beyond the frame count: lowering the
    // count does not clear later index entries, as frame 4 shows in the case that ends with a
    // count of 4.
    struct Frame {
        std::uint32_t nStream, ulPos;
        Bytes bytes;
    };
    const struct {
        const char* pszCase;
        std::vector<Op> ops;
        std::int32_t lFrameCount;
        std::vector<Frame> frames;
    } kRows[] = {
        {"two pieces of the latest frame make one",
         {{true, 0, 0, 1, 100}, {true, 0, 0, 2, 50}},
         1,
         {{0, 0, [] {
               Bytes bytes = Fill(100, 1);
               fixtures::Append(bytes, Fill(50, 2));
               return bytes;
           }()}}},
        {"an earlier frame starts afresh and lowers the count",
         {{false, 0, 0, 1, 5}, {false, 0, 1, 2, 5}, {false, 0, 2, 3, 5}, {false, 0, 3, 4, 5}, {false, 0, 4, 5, 5},
          {true, 0, 3, 9, 7}},
         4,
         {{0, 3, Fill(7, 9)}, {0, 2, Fill(5, 3)}, {0, 4, Fill(5, 5)}}},
        {"only the latest frame is extended",
         {{true, 0, 0, 1, 5}, {true, 0, 1, 2, 5}, {true, 0, 0, 3, 6}},
         1,
         {{0, 0, Fill(6, 3)}, {0, 1, Fill(5, 2)}}},
        {"an empty entry of the latest frame is begun, not extended",
         {{false, 0, 2, 1, 5}, {true, 1, 2, 2, 8}, {true, 1, 2, 3, 4}},
         3,
         {{0, 2, Fill(5, 1)}, {1, 2, [] {
               Bytes bytes = Fill(8, 2);
               fixtures::Append(bytes, Fill(4, 3));
               return bytes;
           }()}}},
        {"WriteFrame sets the count, also lower", {{false, 0, 5, 1, 3}, {false, 0, 2, 2, 3}}, 3,
         {{0, 5, Fill(3, 1)}, {0, 2, Fill(3, 2)}}},
        {"WriteFrame replaces, never extends", {{false, 0, 0, 1, 3}, {false, 0, 0, 2, 4}}, 1, {{0, 0, Fill(4, 2)}}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        const std::string strPath = Path();
        CVDSFile file;
        ASSERT_EQ(CreateSimple(file, strPath, 2, 10), VDS_OK);
        for (const Op& op : row.ops) {
            const Bytes data = Fill(static_cast<std::size_t>(op.lSize), op.byFill);
            EXPECT_EQ(op.bAppend ? file.AppendData(op.nStream, op.ulPos, data.data(), op.lSize)
                                 : file.WriteFrame(op.nStream, op.ulPos, data.data(), op.lSize),
                      VDS_OK);
        }
        // Checked on the writer and again after reopening, so the count kept in memory and the one
        // stored in the header must agree.
        EXPECT_EQ(file.GetFrameCount(), row.lFrameCount);
        file.CloseFile();
        ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
        EXPECT_EQ(file.GetFrameCount(), row.lFrameCount);
        for (const Frame& frame : row.frames) EXPECT_EQ(ReadBack(file, frame.nStream, frame.ulPos), frame.bytes);
    }
}

// The trace line of a refused AppendData, filled in as the writer fills it in.
std::string AppendRefusalText(const void* pData, std::int32_t lSize, std::uint32_t nStreamNo, std::uint32_t ulPos,
                              std::uint32_t lRecordFrameCount, const std::string& strFileName) {
    // The pointer is printed as a signed decimal number and the unsigned values through %d, so a
    // stream number or position above 0x7FFFFFFF would appear negative.
    char szText[512];
    std::snprintf(szText, sizeof szText,
                  "(CVDSFile::AppendData) Invalidate Parameter ... pData = %lld,lSize = %d,nStreamNo=%d,ulPos=%d,"
                  "lRecordFrameCount=%d,fn=%s\n",
                  static_cast<long long>(reinterpret_cast<std::intptr_t>(pData)), static_cast<int>(lSize),
                  static_cast<int>(nStreamNo), static_cast<int>(ulPos), static_cast<int>(lRecordFrameCount),
                  strFileName.c_str());
    return szText;
}

// The same table runs twice, first against an open writer and then against the closed object. The
// pairs of codes show which check comes first: bad data or size is reported even when closed, and
// a stream number out of range likewise, except by WriteStreamFormat, which answers VDS_E_NOTOPEN
// for it in both states.
TEST_F(CVDSFileWrite, RefusedArgumentsGetTheirCodesAndDamageNothing) {
    static const Bytes kData = Fill(16, 0x5C);
    const void* pData = kData.data();
    using Call = std::function<std::int32_t(CVDSFile&)>;
    const struct {
        const char* pszCase;
        Call call;
        std::int32_t nWhenOpen;    // on a writer with 2 streams; VDS_OK: a valid call, made only when closed
        std::int32_t nWhenClosed;  // after that writer was closed
        bool bTraced;              // a refused AppendData reports its arguments
        // The size, stream and data pointer expected in the trace line; these three are used only
        // by rows with bTraced set.
        std::int32_t lTraceSize;
        std::uint32_t nTraceStream;
        const void* pTraceData;
    } kRows[] = {
        {"WriteFrame null data", [](CVDSFile& f) { return f.WriteFrame(0, 0, nullptr, 16); }, VDS_E_INVALIDARG,
         VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteFrame size 0", [=](CVDSFile& f) { return f.WriteFrame(0, 0, pData, 0); }, VDS_E_INVALIDARG,
         VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteFrame negative size", [=](CVDSFile& f) { return f.WriteFrame(0, 0, pData, -16); }, VDS_E_INVALIDARG,
         VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteFrame stream out of range", [=](CVDSFile& f) { return f.WriteFrame(2, 0, pData, 16); },
         VDS_E_INVALIDARG, VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteFrame without a file", [=](CVDSFile& f) { return f.WriteFrame(1, 0, pData, 16); }, VDS_OK,
         VDS_E_NOTOPEN, false, 0, 0, nullptr},
        {"AppendData null data", [](CVDSFile& f) { return f.AppendData(1, 3, nullptr, 16); }, VDS_E_INVALIDARG,
         VDS_E_INVALIDARG, true, 16, 1, nullptr},
        {"AppendData size 0", [=](CVDSFile& f) { return f.AppendData(0, 3, pData, 0); }, VDS_E_INVALIDARG,
         VDS_E_INVALIDARG, true, 0, 0, pData},
        {"AppendData stream out of range", [=](CVDSFile& f) { return f.AppendData(2, 3, pData, 16); },
         VDS_E_INVALIDARG, VDS_E_INVALIDARG, true, 16, 2, pData},
        {"AppendData without a file", [=](CVDSFile& f) { return f.AppendData(1, 3, pData, 16); }, VDS_OK,
         VDS_E_NOTOPEN, false, 0, 0, nullptr},
        {"WriteStreamFormat null data", [](CVDSFile& f) { return f.WriteStreamFormat(0, nullptr, 4); },
         VDS_E_INVALIDARG, VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteStreamFormat size 0", [=](CVDSFile& f) { return f.WriteStreamFormat(0, pData, 0); }, VDS_E_INVALIDARG,
         VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteStreamFormat stream out of range", [=](CVDSFile& f) { return f.WriteStreamFormat(2, pData, 4); },
         VDS_E_NOTOPEN, VDS_E_NOTOPEN, false, 0, 0, nullptr},
        {"WriteStreamFormat without a file", [=](CVDSFile& f) { return f.WriteStreamFormat(1, pData, 4); }, VDS_OK,
         VDS_E_NOTOPEN, false, 0, 0, nullptr},
        {"WriteExtraData null data", [](CVDSFile& f) { return f.WriteExtraData(nullptr, 4); }, VDS_E_INVALIDARG,
         VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteExtraData size 0", [=](CVDSFile& f) { return f.WriteExtraData(pData, 0); }, VDS_E_INVALIDARG,
         VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteExtraData without a file", [=](CVDSFile& f) { return f.WriteExtraData(pData, 4); }, VDS_OK,
         VDS_E_NOTOPEN, false, 0, 0, nullptr},
        {"WriteStreamInfo null data", [](CVDSFile& f) { return f.WriteStreamInfo(0, nullptr, 4); },
         VDS_E_INVALIDARG, VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteStreamInfo size 0", [=](CVDSFile& f) { return f.WriteStreamInfo(0, pData, 0); }, VDS_E_INVALIDARG,
         VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteStreamInfo stream out of range", [=](CVDSFile& f) { return f.WriteStreamInfo(2, pData, 4); },
         VDS_E_INVALIDARG, VDS_E_INVALIDARG, false, 0, 0, nullptr},
        {"WriteStreamInfo without a file", [=](CVDSFile& f) { return f.WriteStreamInfo(1, pData, 4); }, VDS_OK,
         VDS_E_NOTOPEN, false, 0, 0, nullptr},
        {"SetTimeRange", [](CVDSFile& f) { return f.SetTimeRange(0, 0); }, VDS_OK, VDS_OK, false, 0, 0, nullptr},
    };
    const std::string strPath = Path();
    const Bytes frame = Fill(33, 0x77);
    CVDSFile file;
    ASSERT_EQ(CreateSimple(file, strPath, 2, 10), VDS_OK);
    // One stored frame gives the refused calls something to damage: its bytes, its index entry and
    // the count of 1.
    ASSERT_EQ(file.WriteFrame(0, 0, frame.data(), 33), VDS_OK);
    for (const auto& row : kRows) {
        // Making these valid calls on the open writer would change the file and break the byte
        // comparison after the loop.
        if (row.nWhenOpen == VDS_OK) continue;  // these rows test the closed object
        SCOPED_TRACE(row.pszCase);
        fixtures::CDebugCapture capture;
        EXPECT_EQ(row.call(file), row.nWhenOpen);
        // ASSERT rather than EXPECT, because the next step reads the first line and needs it to
        // exist.
        ASSERT_EQ(capture.Lines().size(), row.bTraced ? 1u : 0u);
        if (row.bTraced) {
            // The 3 is the position passed by each traced row and the 10 is the slot count of this
            // recording; new traced rows have to use position 3 too.
            EXPECT_EQ(fixtures::TraceText(capture.Lines()[0]),
                      AppendRefusalText(row.pTraceData, row.lTraceSize, row.nTraceStream, 3, 10, strPath));
        }
    }
    EXPECT_EQ(file.GetFrameCount(), 1);
    file.CloseFile();
    CRecordingBuilder expected = ExpectedSimple(2, 10);
    expected.SetFrame(0, 0, frame);
    const Bytes bytes = fixtures::ReadFile(strPath);
    EXPECT_EQ(bytes, expected.Build()) << "refused calls wrote nothing";

    // After the close, stream 1 still passes the range check and gets VDS_E_NOTOPEN, while stream
    // 2 gets VDS_E_INVALIDARG. The closed object therefore still checks against the two streams of
    // its last recording.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        fixtures::CDebugCapture capture;
        EXPECT_EQ(row.call(file), row.nWhenClosed);
        EXPECT_EQ(capture.Lines().size(), row.bTraced ? 1u : 0u);
    }
    EXPECT_EQ(fixtures::ReadFile(strPath), bytes);
    // A fresh object has no streams: every stream number is out of range before the open check.
    CVDSFile fresh;
    // Stream 0 is refused as an argument here, unlike on the closed writer above, where streams 0
    // and 1 were known.
    EXPECT_EQ(fresh.WriteFrame(0, 0, pData, 16), VDS_E_INVALIDARG);
    EXPECT_EQ(fresh.WriteStreamInfo(0, pData, 16), VDS_E_INVALIDARG);
    EXPECT_EQ(fresh.WriteStreamFormat(0, pData, 16), VDS_E_NOTOPEN);
    EXPECT_EQ(fresh.WriteExtraData(pData, 16), VDS_E_NOTOPEN);
}

// Follows Create through its stages: the table sizes, the rate, the file object, then the header
// as first write and the stream table as second. Each failure must leave the object closed and
// ready for another Create.
TEST_F(CVDSFileWrite, CreateFailuresLeaveTheirText) {
    using Plan = std::function<void(FailurePlan&)>;
    const struct {
        const char* pszCase;
        Plan plan;
        std::uint32_t nStreams, dwDuration, dwRateDenominator;
        std::int32_t nExpected;
        const char* pszText;  // nullptr: the text of the previous failure stays
        // Whether the failure came late enough for the file to exist on disk; it is then left
        // there, but closed.
        bool bFileMade;
    } kRows[] = {
        {"zero streams", {}, 0, 10, 1, VDS_E_NOMEMORY, "Error: [0-9]+", false},
        {"zero slots", {}, 1, 0, 1, VDS_E_NOMEMORY, "Error: [0-9]+", false},
        {"no file object", [](FailurePlan& p) { p.bFactoryFails = true; }, 1, 10, 1, VDS_E_NOMEMORY,
         "new CFile pointer failed", false},
        {"rate denominator 0", {}, 1, 10, 0, VDS_E_INVALIDARG, nullptr, false},
        {"header write fails", [](FailurePlan& p) { p.nFailWriteAt = 1, p.nCause = platform::kCauseDiskFull; }, 1, 10,
         1, VDS_E_IO, "ERROR: Disk full\n", true},
        {"stream table write fails", [](FailurePlan& p) { p.nFailWriteAt = 2, p.nCause = platform::kCauseHardIO; }, 1,
         10, 1, VDS_E_IO, "ERROR: Hardware error\n", true},
        {"write fails with a cause without text", [](FailurePlan& p) { p.nFailWriteAt = 1, p.nCause = 3; }, 1, 10, 1,
         VDS_E_IO, nullptr, true},
    };
    fixtures::CFailingFileScope scope;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        // Each row needs its own name: the last step of a row leaves a good recording behind,
        // which would spoil the existence check of the next row if the path were shared.
        const std::string strPath = Path(std::string(row.pszCase) + ".vds");
        CVDSFile file;
        // A failure with a known text first, so that "left as it was" can be seen.
        scope.Reset();
        // Plants the text "new CFile pointer failed". Rows whose text is nullptr expect to find
        // exactly this text afterwards.
        scope.Plan().bFactoryFails = true;
        ASSERT_EQ(CreateSimple(file, strPath, 1, 10), VDS_E_NOMEMORY);
        // Drops the planted failure and restarts the counters, so nFailWriteAt counts from the
        // first write of the Create under test.
        scope.Reset();
        // Rows without a plan hold an empty std::function, and calling one of those would throw.
        if (row.plan) row.plan(scope.Plan());
        EXPECT_EQ(file.Create(strPath.c_str(), kStreamType, kStreamParam, row.dwDuration, row.nStreams,
                              row.dwRateDenominator, 1),
                  row.nExpected);
        // The pattern must match the whole text, including the line break at its end. A pattern is
        // needed because the number in "Error: [0-9]+" is not fixed.
        EXPECT_TRUE(std::regex_match(file.GetLastErrorText(),
                                     std::regex(row.pszText != nullptr ? row.pszText : "new CFile pointer failed")))
            << file.GetLastErrorText();
        EXPECT_EQ(file.GetStreamCount(), -1);
        EXPECT_EQ(std::filesystem::exists(strPath), row.bFileMade);
        EXPECT_EQ(scope.Plan().nCloses, row.bFileMade ? 1 : 0) << "a file that was opened is closed again";
        // The object is reusable.
        scope.Reset();
        EXPECT_EQ(CreateSimple(file, strPath, 1, 10), VDS_OK);
        file.CloseFile();
        EXPECT_EQ(fixtures::ReadFile(strPath), ExpectedSimple(1, 10).Build());
    }
}

TEST_F(CVDSFileWrite, CreateNamesTheCauseOfAFailedOpen) {
    // Indexed by cause number, 0 to 15. A nullptr marks a cause without a text, for which Create
    // leaves the previous text alone.
    const char* const kTexts[] = {
        "ERROR: No error\n",        "ERROR: unspecified error\n", "ERROR: File not found\n",
        nullptr,                    "ERROR: tooManyOpenFiles\n",  "ERROR: Access Denied\n",
        "ERROR: Invalid file\n",    "ERROR: removeCurrentDir \n", "ERROR: Catalog number of full\n",
        "ERROR: badSeek \n",        "ERROR: Hardware error\n",    "ERROR: sharing Violation\n",
        "ERROR: lockViolation \n",  "ERROR: Disk full\n",         "ERROR: End Of File\n",
        nullptr,
    };
    // The same order as kTexts, without the "ERROR: " in front and without the blanks and line
    // break at the end: entry 7 goes from "ERROR: removeCurrentDir \n" to "removeCurrentDir".
    // Entries must be added to both tables together.
    const char* const kCauses[] = {
        "No error",      "unspecified error", "File not found",
        nullptr,         "tooManyOpenFiles",  "Access Denied",
        "Invalid file",  "removeCurrentDir",  "Catalog number of full",
        "badSeek",       "Hardware error",    "sharing Violation",
        "lockViolation", "Disk full",         "End Of File",
        nullptr,
    };
    const std::string strPath = Path();
    fixtures::CFailingFileScope scope;
    CVDSFile file;
    // Starts at -1 to include a cause below the table, which must be treated like one without a
    // text.
    for (std::int32_t nCause = -1; nCause < 16; ++nCause) {
        SCOPED_TRACE(nCause);
        scope.Reset();
        // Plants a known text again in each round; without it the text of the previous cause would
        // remain and the nullptr cases could not be told apart.
        scope.Plan().bFactoryFails = true;
        ASSERT_EQ(CreateSimple(file, strPath, 1, 10), VDS_E_NOMEMORY);
        scope.Reset();
        scope.Plan().nFailOpenAt = 1;
        scope.Plan().nCause = nCause;
        EXPECT_EQ(CreateSimple(file, strPath, 1, 10), VDS_E_BADFILE);
        // The check for a negative cause keeps -1 from being used as an index.
        const char* pszText = nCause >= 0 ? kTexts[nCause] : nullptr;
        EXPECT_EQ(file.GetLastErrorText(), pszText != nullptr ? pszText : "new CFile pointer failed");
        // The cause alone, for a tool's error line.
        const char* pszCause = nCause >= 0 ? kCauses[nCause] : nullptr;
        EXPECT_EQ(file.GetLastErrorCause(), pszCause != nullptr ? pszCause : "new CFile pointer failed");
        EXPECT_EQ(file.GetStreamCount(), -1);
        EXPECT_EQ(scope.Plan().nCloses, 0) << "a file that never opened is not closed";
    }
}

// Both files stay open while other objects try to create over them. A refusal is not enough: the
// attempt must not have truncated the file before it failed, so the contents are checked
// afterwards.
TEST_F(CVDSFileWrite, CreateOnFilesItCannotHave) {
    const std::string strBusy = Path("busy.vds");
    CVDSFile writer;
    ASSERT_EQ(CreateSimple(writer, strBusy, 1, 10), VDS_OK);
    const Bytes readBytes = CRecordingBuilder::Valid(3).Build();
    const std::string strRead = Path("read.vds");
    fixtures::WriteFile(strRead, readBytes);
    CVDSFile reader;
    ASSERT_EQ(reader.Open(strRead.c_str()), VDS_OK);
    const struct {
        const char* pszCase;
        std::string strPath;
        std::int32_t nExpected;
        const char* pszText;
    } kRows[] = {
        {"a folder", Path(""), VDS_E_BADFILE, "ERROR: Access Denied\n"},
        {"held by another writer", strBusy, VDS_E_BADFILE, "ERROR: sharing Violation\n"},
        {"held by a reader", strRead, VDS_E_BADFILE, "ERROR: sharing Violation\n"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        CVDSFile file;
        EXPECT_EQ(CreateSimple(file, row.strPath, 1, 10), row.nExpected);
        EXPECT_EQ(file.GetLastErrorText(), row.pszText);
    }
    // The refused writers truncated neither the recording being read nor the one being written.
    EXPECT_EQ(reader.GetFrameCount(), 3);
    // The reader's file is compared only after it has been closed, and the reader object is then
    // reused below.
    reader.CloseFile();
    EXPECT_EQ(fixtures::ReadFile(strRead), readBytes);
    const Bytes frame = Fill(12, 3);
    // The writer must still be able to go on after another object was refused its file.
    ASSERT_EQ(writer.WriteFrame(0, 0, frame.data(), 12), VDS_OK);
    writer.CloseFile();
    CRecordingBuilder expected = ExpectedSimple(1, 10);
    expected.SetFrame(0, 0, frame);
    EXPECT_EQ(fixtures::ReadFile(strBusy), expected.Build());
    // Create while a file is open.
    ASSERT_EQ(reader.Open(strBusy.c_str()), VDS_OK);
    // An object holds one file at a time. The check comes before the new file is made, so
    // other.vds must not appear on disk.
    EXPECT_EQ(CreateSimple(reader, Path("other.vds"), 1, 10), VDS_E_ALREADYOPEN);
    EXPECT_EQ(reader.GetLastErrorText(), "Error: m_nOpened >= 1");
    EXPECT_EQ(reader.GetLastErrorCause(), "Error: m_nOpened >= 1") << "only the file layer's causes lose a prefix";
    EXPECT_EQ(ReadBack(reader, 0, 0), frame) << "the open file stays usable";
    EXPECT_FALSE(std::filesystem::exists(Path("other.vds")));
}

// A writer with one frame and every kind of block, as the write-failure cases start from.
struct BaseRecording {
    // The four sizes and fill values all differ, so a table entry pointing to the wrong block
    // cannot pass unnoticed.
    Bytes frame = Fill(40, 0x10);
    Bytes format = Fill(6, 0x20);
    Bytes info = Fill(7, 0x30);
    Bytes extra = Fill(8, 0x40);

    // Needs a writer with at least two streams, as the info block goes to stream 1. The ASSERT
    // macros leave only this function when they fail; the calling test goes on.
    void Write(CVDSFile& file) const {
        ASSERT_EQ(file.WriteFrame(0, 0, frame.data(), 40), VDS_OK);
        ASSERT_EQ(file.WriteExtraData(extra.data(), 8), VDS_OK);
        ASSERT_EQ(file.WriteStreamFormat(0, format.data(), 6), VDS_OK);
        ASSERT_EQ(file.WriteStreamInfo(1, info.data(), 7), VDS_OK);
    }
    // Has to repeat the order of Write: frame, extra, format, info. It also fixes the recording at
    // 2 streams and 10 slots, which callers must pass to CreateSimple.
    Bytes Expected() const {
        CRecordingBuilder builder = ExpectedSimple(2, 10);
        builder.SetFrame(0, 0, frame);
        builder.SetExtra(extra);
        builder.SetFormat(0, format);
        builder.SetInfo(1, info);
        return builder.Build();
    }
    // Everything the failing call could have disturbed reads as before.
    void ExpectUnchanged(CVDSFile& file) const {
        // Reads through the still open object, so it tests the tables in memory; callers compare
        // the file itself after the close.
        EXPECT_EQ(file.GetFrameCount(), 1);
        EXPECT_EQ(ReadBack(file, 0, 0), frame);
        EXPECT_EQ(ReadBack(file, 0, 1), Bytes{});
        EXPECT_EQ(ReadFormat(file, 0), format);
        EXPECT_EQ(ReadInfo(file, 1), info);
        EXPECT_EQ(ReadExtra(file), extra);
    }
};

// Combines each write operation with a failure at each of its steps: the seek, the position query,
// the write, and a start offset that does not fit. The tables may be changed only after the data
// has been written, so they must come through each combination unchanged.
TEST_F(CVDSFileWrite, FailedWritesReportAndKeepTheTables) {
    // kLastError: the operation reports the OS error number rather than VDS_E_IO.
    constexpr std::int32_t kLastError = 1;
    // Static so that the lambdas can use it without a capture; only lambdas without captures
    // convert to the plain function pointers of Call.
    static const Bytes kData = Fill(5, 0xF0);
    using Call = std::int32_t (*)(CVDSFile&);
    const std::pair<const char*, Call> kOps[] = {
        {"WriteFrame new frame", [](CVDSFile& f) { return f.WriteFrame(0, 1, kData.data(), 5); }},
        {"AppendData extending", [](CVDSFile& f) { return f.AppendData(0, 0, kData.data(), 5); }},
        {"AppendData new frame", [](CVDSFile& f) { return f.AppendData(0, 1, kData.data(), 5); }},
        {"WriteStreamFormat", [](CVDSFile& f) { return f.WriteStreamFormat(0, kData.data(), 5); }},
        {"WriteExtraData", [](CVDSFile& f) { return f.WriteExtraData(kData.data(), 5); }},
        {"WriteStreamInfo", [](CVDSFile& f) { return f.WriteStreamInfo(1, kData.data(), 5); }},
    };
    // Runs parallel to kOps by index: both AppendData cases and WriteStreamInfo return the
    // system's number, the others VDS_E_IO. A new operation needs its entry here at the same
    // place.
    const std::int32_t kReportsLastError[] = {0, kLastError, kLastError, 0, 0, kLastError};
    using Plan = void (*)(FailurePlan&);
    const std::pair<const char*, Plan> kFailures[] = {
        {"seek", [](FailurePlan& p) { p.FailNextSeek(); }},
        {"position", [](FailurePlan& p) { p.FailNextPosition(); }},
        {"write", [](FailurePlan& p) { p.FailNextWrite(); }},
        // Offsets are 32-bit: nothing may begin at 4 GiB. No OS error stands behind this one.
        {"at 4 GiB", [](FailurePlan& p) { p.ullPositionBias = 0x100000000ull; }},
    };
    const BaseRecording base;
    fixtures::CFailingFileScope scope;
    for (const auto& [pszFailure, plan] : kFailures) {
        for (std::size_t i = 0; i < std::size(kOps); ++i) {
            SCOPED_TRACE(std::string(kOps[i].first) + ", " + pszFailure);
            scope.Reset();
            const std::string strPath = Path();
            CVDSFile file;
            ASSERT_EQ(CreateSimple(file, strPath, 2, 10), VDS_OK);
            base.Write(file);
            const auto ullSize = std::filesystem::file_size(strPath);
            // Set only after the base recording is written, so that the failure hits the operation
            // under test and not the preparation.
            plan(scope.Plan());
            const std::int32_t nResult = kOps[i].second(file);
            // The bias must be gone before the read-back and the close, which use the same file
            // and have to see its real positions.
            scope.Plan().ullPositionBias = 0;
            const bool bNoOsError = std::string(pszFailure) == "at 4 GiB";
            // With the bias the system calls themselves succeed and there is no error number to
            // pass on, so even the operations that normally report one return VDS_E_IO.
            if (kReportsLastError[i] == kLastError && !bNoOsError) {
                EXPECT_NE(scope.Plan().dwLastError, 0u);
                EXPECT_EQ(nResult, static_cast<std::int32_t>(scope.Plan().dwLastError));
            } else {
                EXPECT_EQ(nResult, VDS_E_IO);
            }
            // Taken while the file is still open, since the close adds the index and changes the
            // size in any case.
            EXPECT_EQ(std::filesystem::file_size(strPath), ullSize) << "nothing was written";
            base.ExpectUnchanged(file);
            file.CloseFile();
            EXPECT_EQ(fixtures::ReadFile(strPath), base.Expected());
        }
    }
}

// The index grows before the data is written and is not shrunk again when the write fails. The
// caller sees more slots, but no new frame.
TEST_F(CVDSFileWrite, GrowthBeforeAFailedWriteStays) {
    const Bytes a = Fill(9, 1);
    fixtures::CFailingFileScope scope;
    const std::string strPath = Path();
    CVDSFile file;
    ASSERT_EQ(CreateSimple(file, strPath, 1, 10), VDS_OK);
    ASSERT_EQ(file.WriteFrame(0, 3, a.data(), 9), VDS_OK);
    scope.Plan().FailNextWrite();
    EXPECT_EQ(file.WriteFrame(0, 10, a.data(), 9), VDS_E_IO);
    // Position 10 is just outside 10 slots, so one step makes 20. The count stays at 3 + 1 = 4,
    // from the frame stored earlier.
    EXPECT_EQ(file.GetRecordFrameCount(), 20);
    EXPECT_EQ(file.GetFrameCount(), 4);
    file.CloseFile();
    // The close writes the grown index: 20 entries, of which only number 3 is filled.
    CRecordingBuilder expected = ExpectedSimple(1, 20);
    expected.SetFrame(0, 3, a);
    EXPECT_EQ(fixtures::ReadFile(strPath), expected.Build());
}

// The write calls do not check the mode themselves with a code of their own; the refusal comes
// from the file opened for reading, and each operation reports it in its usual way.
TEST_F(CVDSFileWrite, WritesToAFileOpenForReadingFail) {
    const Bytes original = CRecordingBuilder::Valid(3).Build();
    const std::string strPath = Path();
    fixtures::WriteFile(strPath, original);
    const Bytes data = Fill(4, 1);
    CVDSFile file;
    ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
    EXPECT_EQ(file.WriteFrame(0, 0, data.data(), 4), VDS_E_IO);
    EXPECT_EQ(file.WriteStreamFormat(0, data.data(), 4), VDS_E_IO);
    EXPECT_EQ(file.WriteExtraData(data.data(), 4), VDS_E_IO);
    // These two report the OS error number of the refused write.
    const std::int32_t nAppend = file.AppendData(0, 2, data.data(), 4);
    // Only the sign is checked, because the numbers for a refused write differ between platforms.
    EXPECT_GT(nAppend, 0);
    EXPECT_GT(file.WriteStreamInfo(0, data.data(), 4), 0);
    EXPECT_EQ(file.GetFrameCount(), 3);
    file.CloseFile();  // no write-back for a reader
    EXPECT_EQ(fixtures::ReadFile(strPath), original);
}

// CloseFile returns nothing to test, so a failed write-back shows only in one trace line and in
// the state of the file. Each row stops the close at a later step and states which of the parts
// made it to disk.
TEST_F(CVDSFileWrite, FailedWriteBackIsOnlyTracedAndLeavesWhatWasWritten) {
    const BaseRecording base;
    const Bytes full = base.Expected();
    // Before the close the file holds the header and stream table as Create wrote them and
    // the body, but no index. The close appends the index, then puts the stream table and
    // last the header in place: stopped at any step, the header on disk counts frames only
    // when the index and stream table are there too.
    constexpr std::ptrdiff_t kTablesEnd = 196 + 2 * 84, kIndexBytes = 2 * 10 * 12;
    // Builds the state just before the close. The image of an empty recording is cut after 196 +
    // 168 = 364 bytes, which drops its index, and the 40 + 8 + 6 + 7 = 61 body bytes of the full
    // image are added: 425 bytes.
    Bytes before = ExpectedSimple(2, 10).Build();
    before.resize(kTablesEnd);
    before.insert(before.end(), full.begin() + kTablesEnd, full.end() - kIndexBytes);
    using Expect = Bytes (*)(const Bytes& before, const Bytes& full);
    // The failure came before any byte of the index was written.
    const auto kUnchanged = [](const Bytes& before, const Bytes&) { return before; };
    // The index is in place, giving 425 + 240 = 665 bytes, but the stream table and header are
    // still those from Create, so the header counts no frames.
    const auto kIndexOnly = [](const Bytes& before, const Bytes& full) {
        Bytes bytes = before;
        bytes.insert(bytes.end(), full.end() - kIndexBytes, full.end());
        return bytes;
    };
    // Takes the 196 header bytes from before the close and the rest from the finished file.
    const auto kAllButHeader = [](const Bytes& before, const Bytes& full) {
        Bytes bytes(before.begin(), before.begin() + 196);
        bytes.insert(bytes.end(), full.begin() + 196, full.end());
        return bytes;
    };
    // Here the close of the file fails after the last write, so the contents are already complete.
    const auto kComplete = [](const Bytes&, const Bytes& full) { return full; };
    using Plan = void (*)(FailurePlan&);
    // The close makes three seeks and three writes, for index, stream table and header in turn.
    // The counters hold what has been done so far, so nSeeks + 2 means the second seek from now
    // and nWrites + 3 the third write.
    const struct {
        const char* pszCase;
        Plan plan;
        Expect expect;
    } kRows[] = {
        {"seek to the end", [](FailurePlan& p) { p.FailNextSeek(); }, kUnchanged},
        {"index write", [](FailurePlan& p) { p.FailNextWrite(); }, kUnchanged},
        {"seek to the stream table", [](FailurePlan& p) { p.nFailSeekAt = p.nSeeks + 2; }, kIndexOnly},
        {"stream table write", [](FailurePlan& p) { p.nFailWriteAt = p.nWrites + 2; }, kIndexOnly},
        {"seek to the start", [](FailurePlan& p) { p.nFailSeekAt = p.nSeeks + 3; }, kAllButHeader},
        {"header write", [](FailurePlan& p) { p.nFailWriteAt = p.nWrites + 3; }, kAllButHeader},
        {"close", [](FailurePlan& p) { p.FailNextClose(); }, kComplete},
    };
    fixtures::CFailingFileScope scope;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        scope.Reset();
        const std::string strPath = Path();
        CVDSFile file;
        ASSERT_EQ(CreateSimple(file, strPath, 2, 10), VDS_OK);
        base.Write(file);
        // Has to follow the base writes: the rows add to the current counters, and earlier values
        // would make one of those writes fail instead.
        row.plan(scope.Plan());
        fixtures::CDebugCapture capture;
        file.CloseFile();
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(fixtures::TraceText(capture.Lines()[0]), "CVDSFile::CloseFile() exception! Filename=" + strPath + "\n");
        // Shows that the planned failure really happened; a row aimed at a step the close never
        // reaches would otherwise test nothing.
        EXPECT_EQ(scope.Plan().nInjected, 1);
        EXPECT_EQ(scope.Plan().nCloses, 1) << "the file is closed all the same";
        EXPECT_EQ(file.GetStreamCount(), -1);
        const Bytes left = fixtures::ReadFile(strPath);
        EXPECT_EQ(left, row.expect(before, full));
        // Offset 4 of the header holds the frame count. It may differ from 0 only in a complete
        // file, so a reader never finds frames announced without the index that locates them.
        EXPECT_TRUE(left == full || fixtures::GetU32(left, 4) == 0) << "a header counting frames without its index";
        // The object is free for the next recording.
        scope.Reset();
        ASSERT_EQ(CreateSimple(file, Path("next.vds"), 1, 10), VDS_OK);
        file.CloseFile();
    }
    // A successful close leaves no trace.
    fixtures::CDebugCapture capture;
    // Uses the ordinary file without a planned failure, though the scope is still in force; its
    // plan was reset in the last round.
    CVDSFile file;
    ASSERT_EQ(CreateSimple(file, Path(), 2, 10), VDS_OK);
    base.Write(file);
    file.CloseFile();
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(fixtures::ReadFile(Path()), full);
}

// An object can be used for several files, and nothing from the earlier one may leak into a new
// recording: neither times, extra block nor header bytes. A time range set after the close is the
// exception, because it is meant for the next Create.
TEST_F(CVDSFileWrite, CreateAfterAnotherFileStartsClean) {
    // A recording with an extra block, a time range and non-zero reserved header bytes.
    CRecordingBuilder old = CRecordingBuilder::Valid(2);
    old.dwStartTime = 11;
    old.dwEndTime = 22;
    old.SetExtra(Fill(5, 0xEE));
    Bytes oldBytes = old.Build();
    // Fills header bytes that the new file must have as zero; a writer that reused the header it
    // had read would carry them over.
    fixtures::PutU32(oldBytes, 100, 0xDEADBEEFu);
    const std::string strOld = Path("old.vds");
    fixtures::WriteFile(strOld, oldBytes);

    const struct {
        const char* pszCase;
        // Reads the old file first, which brings its times 11 and 22, its extra block and its
        // header into the object.
        bool bOpenOldFirst;
        bool bSetTimeAfterClose;
        std::uint32_t dwStart, dwEnd;
    } kRows[] = {
        {"fresh object", false, false, 0, 0},
        {"fresh object with a time range", false, true, 5, 6},
        {"after a file was read", true, false, 0, 0},
        {"after a file was read, time range set since", true, true, 5, 6},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        CVDSFile file;
        if (row.bOpenOldFirst) {
            ASSERT_EQ(file.Open(strOld.c_str()), VDS_OK);
            file.CloseFile();
        }
        // Set between the close and the next Create, so it must win over the 11 and 22 that came
        // from the old file.
        if (row.bSetTimeAfterClose) file.SetTimeRange(row.dwStart, row.dwEnd);
        const std::string strPath = Path();
        ASSERT_EQ(CreateSimple(file, strPath, 1, 10), VDS_OK);
        file.CloseFile();
        CRecordingBuilder expected = ExpectedSimple(1, 10);
        expected.dwStartTime = row.dwStart;
        expected.dwEndTime = row.dwEnd;
        EXPECT_EQ(fixtures::ReadFile(strPath), expected.Build());
    }
    // The same holds after a recording this object wrote itself.
    CVDSFile file;
    ASSERT_EQ(CreateSimple(file, Path("first.vds"), 1, 10), VDS_OK);
    // Set while the first recording is open, so it belongs to that one; the second must have times
    // of 0.
    file.SetTimeRange(7, 8);
    ASSERT_EQ(file.WriteExtraData(oldBytes.data(), 4), VDS_OK);
    file.CloseFile();
    ASSERT_EQ(CreateSimple(file, Path("second.vds"), 1, 10), VDS_OK);
    file.CloseFile();
    EXPECT_EQ(fixtures::ReadFile(Path("second.vds")), ExpectedSimple(1, 10).Build());
}

// Four threads share one object, each writing its own stream. As the index already has a slot for
// each frame, no growth is involved and the test is about placing data and updating entries.
TEST_F(CVDSFileWrite, ConcurrentWritersOfOneObjectAreSerialised) {
    // Each write is a seek to the end, a position query and a write: without the object's
    // lock, threads would place frames over each other.
    constexpr std::uint32_t kThreads = 4, kFrames = 50;
    const std::string strPath = Path();
    CVDSFile file;
    ASSERT_EQ(CreateSimple(file, strPath, kThreads, kFrames), VDS_OK);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < kThreads; ++t) {
        // The object is shared by reference, but t is copied because the loop changes it while the
        // threads run.
        threads.emplace_back([&file, t] {
            for (std::uint32_t f = 0; f < kFrames; ++f) {
                // Each frame gets its own value, at most 3 * 50 + 49 = 199, so it fits a byte and
                // overlapping frames are visible. The sizes run from 100 to 149. The append may
                // extend or begin a frame, depending on what other threads did to the count, but
                // the WriteFrame after it replaces the result either way.
                const Bytes bytes = Fill(100 + f, static_cast<std::uint8_t>(t * kFrames + f));
                (void)file.AppendData(t, f, bytes.data(), 50);
                (void)file.WriteFrame(t, f, bytes.data(), static_cast<std::int32_t>(bytes.size()));
            }
        });
    }
    // The threads use the object by reference, so they have to finish before it is closed;
    // destroying a thread that was not joined would end the program.
    for (auto& thread : threads) thread.join();
    file.CloseFile();
    ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
    // Looks at the frames one by one instead of at the whole image, because their order in the
    // file depends on how the threads took turns.
    for (std::uint32_t t = 0; t < kThreads; ++t)
        for (std::uint32_t f = 0; f < kFrames; ++f)
            EXPECT_EQ(ReadBack(file, t, f), Fill(100 + f, static_cast<std::uint8_t>(t * kFrames + f))) << t << "/" << f;
}

}  // namespace
