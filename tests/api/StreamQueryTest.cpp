// The stream queries through the exports: the format block with the caller's capacity, the
// time range, and frame type and picture size from the handle's own parser, fed with
// synthetic payloads and with the payloads of real encoder clips walked out of a recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ApiTestSupport.h"
#include "H264Writer.h"
#include "h264/ClipFacts.h"

namespace {

using apitest::Bytes;
using apitest::CHandle;

// A byte that still holds this value after a call was not written. Block() only reaches 0xEE at
// index 190, so the 8 and 10 byte blocks tested against the canary never contain it.
constexpr std::uint8_t kCanary = 0xEE;
// Byte offsets of stream 0's format fields in the file: header, then dwFormatSize, dwFormatOffset.
constexpr std::size_t kFormatSizeAt = 196 + 76;
// The two fields are neighbours, at bytes 272 and 276. The damage functions in the table patch one
// and leave the other as the builder wrote it.
constexpr std::size_t kFormatOffsetAt = 196 + 80;

// ---------------------------------------------------------------------------------------------
// KivSDK_GetFormat

struct FormatCase {
    // Goes into SCOPED_TRACE, so a failing row names itself.
    const char* pszCase;
    Bytes format;                     // empty: stream 0 has no format block
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // damage has to be done on the finished bytes, since it sets size and offset values that no
    // longer match the block.
    void (*damage)(Bytes& file);      // applied to the built file, or null
    // May be zero or negative; the test then allocates as if the capacity were 0 but still passes
    // the value itself to the call.
    std::int32_t lCapacity;           // *plSize on entry
    std::int32_t nExpected;
    // Three outcomes are possible: 0 when there is no block, the block's size both after a copy
    // and after a refusal for lack of room, and the caller's own value unchanged when the file is
    // bad.
    std::int32_t lSizeAfter;          // *plSize after the call
    bool bCopied;                     // the block arrived, followed by the canary
};

// The bytes count up from 0x30, so Block(3) is 30 31 32 and a copy that starts at the wrong offset
// compares unequal. The cast wraps past 0xFF: in Block(300), index 208 holds 0x00.
Bytes Block(std::size_t ulSize) {
    Bytes block(ulSize);
    for (std::size_t i = 0; i < ulSize; ++i) block[i] = static_cast<std::uint8_t>(0x30 + i);
    return block;
}

// The bad-file rows pass a capacity of 1 << 20 to keep the small-buffer refusal out of the way.
// The stored sizes 0x80000000 and 0xFFFFFFFF exceed even that, yet must give KIVSDK_E_BADFILE and
// not KIVSDK_E_INVALIDARG, so the check against the file wins. Read as signed numbers both would
// be negative and slip under any capacity.
const FormatCase kFormatCases[] = {
    {"no format block", {}, nullptr, 16, KIVSDK_OK, 0, false},
    {"no format block, capacity 0", {}, nullptr, 0, KIVSDK_OK, 0, false},
    {"a block exactly the capacity", Block(10), nullptr, 10, KIVSDK_OK, 10, true},
    {"a block smaller than the capacity", Block(10), nullptr, 100, KIVSDK_OK, 10, true},
    {"a block one byte larger than the capacity", Block(10), nullptr, 9, KIVSDK_E_INVALIDARG, 10, false},
    {"capacity 0", Block(10), nullptr, 0, KIVSDK_E_INVALIDARG, 10, false},
    {"a negative capacity", Block(10), nullptr, -1, KIVSDK_E_INVALIDARG, 10, false},
    {"a stored size above INT32_MAX", Block(10),
     [](Bytes& file) { fixtures::PutU32(file, kFormatSizeAt, 0x80000000u); }, 1 << 20, KIVSDK_E_BADFILE, 1 << 20,
     false},
    {"a stored size of 0xFFFFFFFF", Block(10),
     [](Bytes& file) { fixtures::PutU32(file, kFormatSizeAt, 0xFFFFFFFFu); }, 1 << 20, KIVSDK_E_BADFILE, 1 << 20,
     false},
    {"a block running past the end of the file", Block(10),
     [](Bytes& file) { fixtures::PutU32(file, kFormatSizeAt, static_cast<std::uint32_t>(file.size())); }, 1 << 20,
     KIVSDK_E_BADFILE, 1 << 20, false},
    {"a block whose offset lies past the end of the file", Block(10),
     [](Bytes& file) { fixtures::PutU32(file, kFormatOffsetAt, 0xFFFFFFF0u); }, 1 << 20, KIVSDK_E_BADFILE, 1 << 20,
     false},
};

// Builds one recording per row, damages it if the row asks for that, and checks the result code,
// the size handed back and the buffer's bytes together.
TEST(GetFormat, CopiesOnlyWhatFitsTheCapacity) {
    for (const FormatCase& row : kFormatCases) {
        SCOPED_TRACE(row.pszCase);
        fixtures::CTempDir dir;
        fixtures::CRecordingBuilder builder = fixtures::CRecordingBuilder::Valid(2);
        // Without this call stream 0 keeps no format block, which is what the rows with an empty
        // format test.
        if (!row.format.empty()) builder.SetFormat(0, row.format);
        Bytes file = builder.Build();
        if (row.damage) row.damage(file);
        fixtures::WriteFile(dir.Path("f.vds"), file);
        CHandle handle(dir.Path("f.vds"));
        // Opening must succeed for the damaged files too: a bad format block is reported by
        // KivSDK_GetFormat, not by the open.
        ASSERT_NE(handle.Get(), KIVSDK_INVALID_HANDLE);

        // The buffer is exactly the capacity (plus the canary) so ASan sees any write beyond it.
        const std::size_t ulCapacity = row.lCapacity > 0 ? static_cast<std::size_t>(row.lCapacity) : 0;
        // The extra byte also keeps the vector non-empty when the capacity is 0 or negative, so
        // data() is a real pointer. A null buffer is refused with KIVSDK_E_INVALIDARG on its own
        // account and would hide the reason these rows test.
        Bytes buffer(ulCapacity + 1, kCanary);
        std::int32_t lSize = row.lCapacity;
        EXPECT_EQ(KivSDK_GetFormat(handle.Get(), buffer.data(), &lSize), row.nExpected);
        EXPECT_EQ(lSize, row.lSizeAfter);
        // On success the first bytes must equal the block and the byte right after it must be
        // untouched. With a 10-byte block and capacity 100, buffer[10] shows that the copy stops
        // at the block's size and not at the capacity.
        if (row.bCopied) {
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(row.format.size())),
                      row.format);
            EXPECT_EQ(buffer[row.format.size()], kCanary);
        } else {
            // A refusal must not leave a partial copy either: with capacity 9 and a 10-byte block,
            // all ten bytes of the buffer stay 0xEE.
            EXPECT_EQ(buffer, Bytes(ulCapacity + 1, kCanary)) << "nothing may be written";
        }
    }
}

// The two-call pattern of a host: the refused first call replaces the capacity 4 with 300, and the
// second call uses that number as both allocation size and capacity.
TEST(GetFormat, ATooSmallBufferTellsTheSizeToRetryWith) {
    fixtures::CTempDir dir;
    fixtures::CRecordingBuilder builder = fixtures::CRecordingBuilder::Valid(1);
    builder.SetFormat(0, Block(300));
    CHandle handle(apitest::WriteRecording(dir, builder));
    std::int32_t lSize = 4;
    Bytes small(4);
    // Asserted, not expected, because the allocation below uses the size this call stores.
    ASSERT_EQ(KivSDK_GetFormat(handle.Get(), small.data(), &lSize), KIVSDK_E_INVALIDARG);
    ASSERT_EQ(lSize, 300);
    Bytes buffer(static_cast<std::size_t>(lSize));
    // lSize still holds 300 from the first call, so the capacity passed here is exactly the
    // block's size.
    EXPECT_EQ(KivSDK_GetFormat(handle.Get(), buffer.data(), &lSize), KIVSDK_OK);
    EXPECT_EQ(lSize, 300);
    EXPECT_EQ(buffer, Block(300));
}

// ---------------------------------------------------------------------------------------------
// KivSDK_GetFileTime

TEST(GetFileTime, ReturnsTheStoredValues) {
    // The last two rows have an end before the start, and the fourth has values above INT32_MAX.
    // The query must return what is stored without ordering, clamping or rejecting it.
    const struct {
        std::uint32_t dwStart;
        std::uint32_t dwEnd;
    } rows[] = {{0, 0}, {1, 2}, {1700000000u, 1700000360u}, {0xFFFFFFFFu, 0x80000000u}, {50, 10}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.dwStart) + " " + std::to_string(row.dwEnd));
        fixtures::CTempDir dir;
        fixtures::CRecordingBuilder builder = fixtures::CRecordingBuilder::Valid(1);
        builder.dwStartTime = row.dwStart;
        builder.dwEndTime = row.dwEnd;
        CHandle handle(apitest::WriteRecording(dir, builder));
        // No row stores 7, so an output that the call leaves unwritten fails the comparison.
        std::uint32_t dwStart = 7;
        std::uint32_t dwEnd = 7;
        EXPECT_EQ(KivSDK_GetFileTime(handle.Get(), &dwStart, &dwEnd), KIVSDK_OK);
        EXPECT_EQ(dwStart, row.dwStart);
        EXPECT_EQ(dwEnd, row.dwEnd);
    }
}

// ---------------------------------------------------------------------------------------------
// Checked arguments of the four queries

TEST(StreamQueries, RefuseHandleMinusOneAndNullOutPointersWritingNothing) {
    fixtures::CTempDir dir;
    fixtures::CRecordingBuilder builder = fixtures::CRecordingBuilder::Valid(1);
    builder.SetFormat(0, Block(8));
    // Differs from the 7 that dwA starts with, so a start time written by a refused call would
    // show.
    builder.dwStartTime = 5;
    CHandle handle(apitest::WriteRecording(dir, builder));
    const std::int64_t h = handle.Get();
    const std::int64_t hBad = KIVSDK_INVALID_HANDLE;
    // A complete key picture of 320 x 240. If a refused call did pass it to the parser, the query
    // at the end of the test would report that size and not 0 x 0.
    const Bytes payload = h264test::Concat({h264test::PictureSps(20, 15), h264test::PicturePps(), h264test::IdrSlice()});
    const std::int32_t lPayload = static_cast<std::int32_t>(payload.size());
    // Sixteen bytes are more than the 8-byte block needs, so in each GetFormat row the one bad
    // argument is the only reason to refuse.
    Bytes buffer(16, kCanary);
    std::int32_t lSize = 16;
    std::uint32_t dwA = 7;
    std::uint32_t dwB = 7;
    std::int32_t nA = 7;
    std::int32_t nB = 7;

    const void* pPayload = payload.data();
    // Each lambda has its own type, so std::function gives the rows a common one. The captures are
    // by reference: all rows work on the same buffer and output variables.
    const struct {
        const char* pszCase;
        std::function<std::int32_t()> call;
    } rows[] = {
        {"GetFormat, handle -1", [&] { return KivSDK_GetFormat(hBad, buffer.data(), &lSize); }},
        {"GetFormat, null buffer", [&] { return KivSDK_GetFormat(h, nullptr, &lSize); }},
        {"GetFormat, null size", [&] { return KivSDK_GetFormat(h, buffer.data(), nullptr); }},
        {"GetFileTime, handle -1", [&] { return KivSDK_GetFileTime(hBad, &dwA, &dwB); }},
        {"GetFileTime, null start", [&] { return KivSDK_GetFileTime(h, nullptr, &dwB); }},
        {"GetFileTime, null end", [&] { return KivSDK_GetFileTime(h, &dwA, nullptr); }},
        {"GetFrameType, handle -1", [&] { return KivSDK_GetFrameType(hBad, pPayload, lPayload, &nA); }},
        {"GetFrameType, null type", [&] { return KivSDK_GetFrameType(h, pPayload, lPayload, nullptr); }},
        {"GetFrameResolution, handle -1",
         [&] { return KivSDK_GetFrameResolution(hBad, pPayload, lPayload, &nA, &nB); }},
        {"GetFrameResolution, null width", [&] { return KivSDK_GetFrameResolution(h, pPayload, lPayload, nullptr, &nB); }},
        {"GetFrameResolution, null height",
         [&] { return KivSDK_GetFrameResolution(h, pPayload, lPayload, &nA, nullptr); }},
    };
    // The outputs are not reset between rows. Once a call has written to one of them, the later
    // rows fail as well, so the first failing row is the one to look at.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(row.call(), KIVSDK_E_INVALIDARG);
        EXPECT_EQ(buffer, Bytes(16, kCanary));
        EXPECT_EQ(lSize, 16);
        EXPECT_EQ(dwA, 7u);
        EXPECT_EQ(dwB, 7u);
        EXPECT_EQ(nA, 7);
        EXPECT_EQ(nB, 7);
    }
    // None of the refused calls fed the parser: it still waits for its first key frame.
    std::int32_t nWidth = 7;
    std::int32_t nHeight = 7;
    // A null payload of size 0 is accepted, unlike a null output pointer. It adds nothing to the
    // parser, so the call only reports the state left by the rows above.
    ASSERT_EQ(KivSDK_GetFrameResolution(h, nullptr, 0, &nWidth, &nHeight), KIVSDK_OK);
    EXPECT_EQ(nWidth, 0);
    EXPECT_EQ(nHeight, 0);
}

// ---------------------------------------------------------------------------------------------
// KivSDK_GetFrameType and KivSDK_GetFrameResolution: the handle's parser keeps state

enum class Query { Type, Resolution };

// One query on the handle; for Type the frame type it stores, for Resolution the size.
struct Feed {
    // Decides which export is called and which of the expected values below are compared.
    Query query;
    // The default initializers here let a table row name only the fields it needs.
    Bytes payload = {};
    std::int32_t nExpectedType = -1;  // Type
    std::int32_t nWidth = 0;          // Resolution
    std::int32_t nHeight = 0;
    // Optional because no integer is free to mean "not set": the rows pass 0, -1, -5 and INT32_MIN
    // as sizes.
    std::optional<std::int32_t> lSizeOverride = std::nullopt;  // passed instead of the payload's size
    // Replaces only the pointer. The size passed is still that of the payload, so the row using it
    // combines a null pointer with a positive size.
    bool bNullPayload = false;
};

// The parser carries its state from one feed to the next, so reordering the feeds changes what
// each must answer.
struct ParserCase {
    const char* pszCase;
    std::vector<Feed> feeds;  // in order, on one fresh handle
};

Bytes Unit(std::initializer_list<Bytes> parts) { return h264test::Concat(parts); }

// In the tables nType is 0 for a key frame, 1 for a non-key frame and 3 when the parser reports no
// picture.
Feed Type(Bytes payload, std::int32_t nType) {
    return {.query = Query::Type, .payload = std::move(payload), .nExpectedType = nType};
}
// Leaves nExpectedType at -1, which is not looked at for a size query.
Feed Size(Bytes payload, std::int32_t nWidth, std::int32_t nHeight) {
    return {.query = Query::Resolution, .payload = std::move(payload), .nWidth = nWidth, .nHeight = nHeight};
}

// Local statics are built on the first call, in the order written; the shared payloads must stay
// above the table that copies them.
const std::vector<ParserCase>& ParserCases() {
    using namespace h264test;
    // 20 x 15 macroblocks: 320 x 240; 120 x 68: a coded 1920 x 1088 picture, reported as 1080.
    static const Bytes kKey = Unit({PictureSps(20, 15), PicturePps(), IdrSlice()});
    static const Bytes kSets = Unit({PictureSps(20, 15), PicturePps()});
    static const Bytes kHdSets = Unit({PictureSps(120, 68), PicturePps()});
    // Both queries feed the same parser, so rows may mix them: an SPS sent through a type query
    // sets the size that a later size query returns, even for a P slice. Several rows end with a
    // good payload, such as Size(kSets, 320, 240) after the negative sizes, to show that the
    // parser still works after input it ignored.
    static const std::vector<ParserCase> cases = {
        {"parameter sets and an IDR slice, then a P slice", {Type(kKey, 0), Type(PSlice(), 1), Type(PSlice(), 1)}},
        {"a P slice right after the open", {Type(PSlice(), 3), Size(PSlice(), 0, 0)}},
        {"parameter sets only: no picture, but their size", {Type(kSets, 3), Size(kSets, 320, 240)}},
        {"an I slice once the parameter sets are held", {Type(kSets, 3), Type(ISlice(), 0), Type(PSlice(), 1)}},
        {"an I slice without parameter sets", {Type(ISlice(), 3), Type(PSlice(), 3)}},
        {"after an end of sequence the parser waits for a key frame again",
         {Type(kKey, 0), Type(PSlice(), 1), Type(EndOfSequence(), 3), Type(PSlice(), 3), Type(IdrSlice(), 0),
          Type(PSlice(), 1)}},
        {"a 1088-line SPS through the type query, then the size of a P-slice payload",
         {Type(Unit({kHdSets, IdrSlice()}), 0), Size(PSlice(), 1920, 1080)}},
        {"the size follows the most recent SPS", {Size(kSets, 320, 240), Size(kHdSets, 1920, 1080), Size(kSets, 320, 240)}},
        {"no SPS yet: size 0 x 0", {Size(IdrSlice(), 0, 0), Size(Bytes{}, 0, 0)}},
        {"empty, null and garbage payloads",
         {Type(Bytes{}, 3), {.query = Query::Type, .payload = kKey, .nExpectedType = 3, .bNullPayload = true}, Type(Bytes(40, 0xFF), 3),
          Type(Bytes{0, 0, 1}, 3), Type(Bytes{0, 0, 0, 1, 0x1F, 0x00}, 3)}},
        // A negative size is an empty payload: nothing of it is read, so the SPS is not seen.
        {"a negative payload size is an empty payload",
         {{.query = Query::Type, .payload = kKey, .nExpectedType = 3, .lSizeOverride = -1},
          {.query = Query::Type, .payload = kKey, .nExpectedType = 3,
           .lSizeOverride = std::numeric_limits<std::int32_t>::min()},
          {.query = Query::Resolution, .payload = kSets, .lSizeOverride = -5}, Size(kSets, 320, 240)}},
        {"a size of 0 with a real payload reads nothing", {{.query = Query::Type, .payload = kKey, .nExpectedType = 3, .lSizeOverride = 0}, Type(kKey, 0)}},
    };
    return cases;
}

// Runs one feed and returns the export's result code. Only the outputs of the chosen query are
// passed on; the others keep the caller's values.
std::int32_t Feed1(std::int64_t h, const Feed& feed, std::int32_t& nType, std::int32_t& nWidth, std::int32_t& nHeight) {
    const void* pPayload = feed.bNullPayload ? nullptr : feed.payload.data();
    // The override wins over the real size: kKey with an override of 0 hands over a valid pointer
    // but no bytes, and must be answered with type 3.
    const std::int32_t lSize = feed.lSizeOverride.value_or(static_cast<std::int32_t>(feed.payload.size()));
    return feed.query == Query::Type ? KivSDK_GetFrameType(h, pPayload, lSize, &nType)
                                     : KivSDK_GetFrameResolution(h, pPayload, lSize, &nWidth, &nHeight);
}

TEST(FrameTypeAndResolution, FollowWhatTheHandlesParserWasFed) {
    fixtures::CTempDir dir;
    const std::string strPath = apitest::WriteRecording(dir, fixtures::CRecordingBuilder::Valid(1));
    for (const ParserCase& row : ParserCases()) {
        SCOPED_TRACE(row.pszCase);
        // A new handle per row gives each case a parser without history, while the recording file
        // is shared by all rows.
        CHandle handle(strPath);
        ASSERT_NE(handle.Get(), KIVSDK_INVALID_HANDLE);
        for (std::size_t i = 0; i < row.feeds.size(); ++i) {
            SCOPED_TRACE("feed " + std::to_string(i));
            const Feed& feed = row.feeds[i];
            // No row expects -7, so a call that returns KIVSDK_OK without storing its output is
            // noticed.
            std::int32_t nType = -7;
            std::int32_t nWidth = -7;
            std::int32_t nHeight = -7;
            // Every feed must succeed, even garbage and null payloads; what the parser made of
            // them shows only in the outputs. A failure ends the test, because the following feeds
            // rely on the state this one leaves.
            ASSERT_EQ(Feed1(handle.Get(), feed, nType, nWidth, nHeight), KIVSDK_OK);
            if (feed.query == Query::Type) {
                EXPECT_EQ(nType, feed.nExpectedType);
            } else {
                EXPECT_EQ(nWidth, feed.nWidth);
                EXPECT_EQ(nHeight, feed.nHeight);
            }
        }
    }
}

// Opens the same file twice and feeds a key picture to the first handle only. State shared by path
// or by process would let the second handle classify the P slice.
TEST(FrameTypeAndResolution, EachHandleHasItsOwnParser) {
    fixtures::CTempDir dir;
    const std::string strPath = apitest::WriteRecording(dir, fixtures::CRecordingBuilder::Valid(1));
    CHandle first(strPath);
    CHandle second(strPath);
    const Bytes key = Unit({h264test::PictureSps(20, 15), h264test::PicturePps(), h264test::IdrSlice()});
    std::int32_t nType = -7;
    ASSERT_EQ(KivSDK_GetFrameType(first.Get(), key.data(), static_cast<std::int32_t>(key.size()), &nType), KIVSDK_OK);
    EXPECT_EQ(nType, KIVSDK_FRAME_KEY);

    const Bytes p = h264test::PSlice();
    const auto lP = static_cast<std::int32_t>(p.size());
    ASSERT_EQ(KivSDK_GetFrameType(second.Get(), p.data(), lP, &nType), KIVSDK_OK);
    EXPECT_EQ(nType, KIVSDK_FRAME_NONE) << "the second handle's parser has seen no key frame";
    std::int32_t nWidth = -7;
    std::int32_t nHeight = -7;
    ASSERT_EQ(KivSDK_GetFrameResolution(second.Get(), p.data(), lP, &nWidth, &nHeight), KIVSDK_OK);
    EXPECT_EQ(nWidth, 0);
    EXPECT_EQ(nHeight, 0);
    // Feeding the second handle in between must not have disturbed the first, which still knows
    // its key frame and now calls the same P slice a non-key frame.
    ASSERT_EQ(KivSDK_GetFrameType(first.Get(), p.data(), lP, &nType), KIVSDK_OK);
    EXPECT_EQ(nType, KIVSDK_FRAME_NONKEY);

    // A reopened recording starts with a fresh parser.
    ASSERT_EQ(first.Close(), KIVSDK_OK);
    // Same path as the closed handle, which had seen a key frame. The P slice must again give no
    // picture, so nothing is kept for the file once its handle is closed.
    CHandle reopened(strPath);
    ASSERT_EQ(KivSDK_GetFrameType(reopened.Get(), p.data(), lP, &nType), KIVSDK_OK);
    EXPECT_EQ(nType, KIVSDK_FRAME_NONE);
}

// ---------------------------------------------------------------------------------------------
// Real encoder clips: every packet becomes the payload of one frame record, walked out of a
// recording and fed to the handle's parser as a host does.

TEST(FrameTypeAndResolution, RealClipsWalkedOutOfARecording) {
    // Heights as the parser reports them: the coded height, 1088 and 368 mapped to 1080 and 360.
    const struct {
        // The name is what ReadSampleClip loads the clip by.
        const char* pszClip;
        std::int32_t nWidth;
        // Only the two heights named above are mapped. The 540-line clip is therefore expected
        // with its coded 544 lines.
        std::int32_t nHeight;
    } clips[] = {
        {"hd1080_high_bframes_opengop", 1920, 1080}, {"hd720_main_slices_hrd_aud", 1280, 720},
        {"sd360_baseline_slices", 640, 360},         {"pal576_interlaced_high", 720, 576},
        {"qhd540_ffmpeg_high", 960, 544},            {"cif288_high422_10bit_cqm", 352, 288},
    };
    for (const auto& row : clips) {
        SCOPED_TRACE(row.pszClip);
        const h264test::SampleClip clip = h264test::ReadSampleClip(row.pszClip);
        // With no packets the loops below would run zero times and the clip would pass unchecked.
        ASSERT_FALSE(clip.packets.empty());

        // Frame f holds packet f, with a text extension in front of it as a recorder writes.
        fixtures::CRecordingBuilder builder;
        // One frame per packet; KivSDK_GetFrameNumber is checked against the same count further
        // down.
        builder.lRecordFrameCount = static_cast<std::uint32_t>(clip.packets.size());
        for (std::size_t f = 0; f < clip.packets.size(); ++f) {
            fixtures::FrameRecord record;
            // The text puts extra bytes ahead of the payload, so the walk must step over them to
            // return the packet unchanged.
            record.extArea = fixtures::TextBlock({"camera " + std::to_string(f)});
            record.payload = clip.PacketBytes(clip.packets[f]);
            builder.SetFrame(0, static_cast<std::uint32_t>(f), record.Encode());
        }
        fixtures::CTempDir dir;
        CHandle handle(apitest::WriteRecording(dir, builder));
        ASSERT_NE(handle.Get(), KIVSDK_INVALID_HANDLE);
        ASSERT_EQ(KivSDK_GetFrameNumber(handle.Get()), static_cast<std::int32_t>(clip.packets.size()));

        // Frames must be fed in recording order, since a packet's type depends on what the parser
        // has already seen. That is also why the checks inside stop the test at the first failed
        // call.
        for (std::int32_t f = 0; f < static_cast<std::int32_t>(clip.packets.size()); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            std::int32_t lSize = 0;
            ASSERT_EQ(KivSDK_ReadDataSize(handle.Get(), f, &lSize), KIVSDK_OK);
            Bytes buffer(static_cast<std::size_t>(lSize));
            // Must come before KivSDK_ReadData, which takes no frame number and returns the
            // payload of the record read here. The buffer now starts with the record's header,
            // whose field at byte 28 gives the payload size to allocate.
            ASSERT_EQ(KivSDK_ReadDataInfo(handle.Get(), f, buffer.data(), lSize), KIVSDK_OK);
            const std::uint32_t dwDataSize = fixtures::GetU32(buffer, 28);
            Bytes payload(dwDataSize);
            ASSERT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_OK);
            const h264test::ClipPacket& packet = clip.packets[static_cast<std::size_t>(f)];
            // Checked before the parser queries, so that a wrong type or size below cannot be
            // blamed on a damaged payload.
            ASSERT_EQ(payload, clip.PacketBytes(packet));

            std::int32_t nType = -7;
            ASSERT_EQ(KivSDK_GetFrameType(handle.Get(), payload.data(), static_cast<std::int32_t>(dwDataSize), &nType),
                      KIVSDK_OK);
            // Each packet must count as a picture: KIVSDK_FRAME_NONE would fail here for key and
            // non-key packets alike.
            EXPECT_EQ(nType, packet.bKeyFrame ? KIVSDK_FRAME_KEY : KIVSDK_FRAME_NONKEY);
            std::int32_t nWidth = -7;
            std::int32_t nHeight = -7;
            // This hands the same payload to the same parser a second time. The next frame's type
            // must still come out right, so the repeat may not upset the parser's state.
            ASSERT_EQ(KivSDK_GetFrameResolution(handle.Get(), payload.data(), static_cast<std::int32_t>(dwDataSize),
                                                &nWidth, &nHeight),
                      KIVSDK_OK);
            // Compared on every frame, so packets that bring no parameter sets must still report
            // the size learnt earlier.
            EXPECT_EQ(nWidth, row.nWidth);
            EXPECT_EQ(nHeight, row.nHeight);
            // Each frame holds a single record, so asking for another one after its payload was
            // read must report the end of the frame.
            EXPECT_EQ(KivSDK_ReadDataInfo(handle.Get(), f, buffer.data(), lSize), KIVSDK_E_ENDOFFRAME);
        }
    }
}

}  // namespace
