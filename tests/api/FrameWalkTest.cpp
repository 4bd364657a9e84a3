// The frame reading calls through the exports: the cursor's moves, the continuation copy into
// the loading buffer, and frames whose records do not fit the bytes that were loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ApiTestSupport.h"

namespace {

using apitest::Bytes;
using apitest::CHandle;
using apitest::HeadOf;
using apitest::Record;
using fixtures::FrameRecord;

enum class Op { Size, Info, Data };

// One call and what it must answer. For Info 0 the loading buffer must then start with the
// header and extension of record (nFrameOf, nRecord); for Data 0 the payload buffer must hold
// exactly that record's payload. For Size 0, lSize (when >= 0) is the size it must report.
struct Step {
    Op op;
    std::int32_t nFrame;
    std::int32_t nExpected;
    int nRecord = -1;
    int nFrameOf = 0;
    std::int32_t lSize = -1;
};

struct WalkCase {
    const char* pszCase;
    std::vector<std::vector<FrameRecord>> frames;  // frame f holds frames[f], back to back
    std::vector<Step> steps;
};

constexpr std::uint8_t kCanary = 0xEE;

// Runs the steps the way a host does: Size allocates a loading buffer of the reported size,
// every Info passes that same buffer and size, every Data a payload buffer with a canary after
// the largest payload.
void RunWalk(const WalkCase& walk) {
    SCOPED_TRACE(walk.pszCase);
    fixtures::CTempDir dir;
    fixtures::CRecordingBuilder builder;
    for (std::size_t f = 0; f < walk.frames.size(); ++f)
        builder.SetFrame(0, static_cast<std::uint32_t>(f), fixtures::EncodeRecords(walk.frames[f]));
    CHandle handle(apitest::WriteRecording(dir, builder));
    ASSERT_NE(handle.Get(), KIVSDK_INVALID_HANDLE);

    Bytes frameBuffer;
    Bytes payload(1 << 12, kCanary);
    for (std::size_t i = 0; i < walk.steps.size(); ++i) {
        const Step& step = walk.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (step.op) {
            case Op::Size: {
                std::int32_t lSize = -7;
                EXPECT_EQ(KivSDK_ReadDataSize(handle.Get(), step.nFrame, &lSize), step.nExpected);
                if (step.lSize >= 0) {
                    EXPECT_EQ(lSize, step.lSize);
                }
                if (step.nExpected == KIVSDK_OK) frameBuffer.assign(static_cast<std::size_t>(lSize), 0);
                break;
            }
            case Op::Info: {
                EXPECT_EQ(KivSDK_ReadDataInfo(handle.Get(), step.nFrame, frameBuffer.data(),
                                              static_cast<std::int32_t>(frameBuffer.size())),
                          step.nExpected);
                if (step.nRecord >= 0) {
                    const Bytes head = HeadOf(walk.frames[step.nFrameOf][step.nRecord]);
                    ASSERT_GE(frameBuffer.size(), head.size());
                    EXPECT_EQ(Bytes(frameBuffer.begin(), frameBuffer.begin() + static_cast<std::ptrdiff_t>(head.size())),
                              head);
                }
                break;
            }
            case Op::Data: {
                std::fill(payload.begin(), payload.end(), kCanary);
                EXPECT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), step.nExpected);
                if (step.nRecord >= 0) {
                    const Bytes& expected = walk.frames[step.nFrameOf][step.nRecord].payload;
                    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                              expected);
                    EXPECT_EQ(payload[expected.size()], kCanary);
                }
                break;
            }
        }
    }
}

FrameRecord WithExt(int nSize, std::uint8_t byFirst, int nExtArea) { return Record(nSize, byFirst, nExtArea); }

FrameRecord BadHeaderSize(std::uint32_t dwHeaderSize) {
    FrameRecord record = Record(10, 0x30);
    record.dwHeaderSize = dwHeaderSize;
    return record;
}

// Every row of the cursor's table and the walks built on it.
const std::vector<WalkCase>& WalkCases() {
    static const std::vector<WalkCase> cases = {
        {"two records walked as a host walks them",
         {{Record(20, 0x10), Record(30, 0x50)}},
         {{Op::Size, 0, KIVSDK_OK, -1, 0, 64 + 20 + 64 + 30},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Info, 0, KIVSDK_OK, 1},
          {Op::Data, 0, KIVSDK_OK, 1},
          {Op::Info, 0, KIVSDK_E_ENDOFFRAME},
          // Rewound: the next call loads the frame again with the first record current.
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0}}},
        {"wExtSize 3 and 100 payload bytes: 67 bytes of head, the next record 167 bytes on",
         {{WithExt(100, 0x01, 4), Record(5, 0x90)}},
         {{Op::Size, 0, KIVSDK_OK, -1, 0, 167 + 69},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Info, 0, KIVSDK_OK, 1},
          {Op::Data, 0, KIVSDK_OK, 1},
          {Op::Info, 0, KIVSDK_E_ENDOFFRAME}}},
        {"wExtSize 0: the payload starts at byte 64",
         {{Record(7, 0x40)}},
         {{Op::Size, 0, KIVSDK_OK}, {Op::Info, 0, KIVSDK_OK, 0}, {Op::Data, 0, KIVSDK_OK, 0}}},
        {"a record without payload",
         {{Record(0, 0), Record(3, 0x70)}},
         {{Op::Size, 0, KIVSDK_OK},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Info, 0, KIVSDK_OK, 1},
          {Op::Data, 0, KIVSDK_OK, 1}}},
        {"ReadData after the last record answers -14 and keeps doing so",
         {{Record(9, 0x20)}},
         {{Op::Size, 0, KIVSDK_OK},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_E_ENDOFFRAME},
          {Op::Data, 0, KIVSDK_E_ENDOFFRAME},
          {Op::Info, 0, KIVSDK_E_ENDOFFRAME},
          {Op::Info, 0, KIVSDK_OK, 0}}},
        {"a continuation ignores the frame number",
         {{Record(11, 0x01), Record(12, 0x31)}, {Record(40, 0xA0)}},
         {{Op::Size, 0, KIVSDK_OK},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Info, 1, KIVSDK_OK, 1},
          {Op::Data, 0, KIVSDK_OK, 1}}},
        {"a continuation leaves the cursor: the same head twice, then its payload",
         {{Record(15, 0x01), WithExt(8, 0x60, 30)}},
         {{Op::Size, 0, KIVSDK_OK},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Info, 0, KIVSDK_OK, 1},
          {Op::Info, 0, KIVSDK_OK, 1},
          {Op::Data, 0, KIVSDK_OK, 1}}},
        {"a frame at lFrameCount, inside the index, is empty",
         {{Record(5, 0x01)}},
         {{Op::Size, 1, KIVSDK_OK, -1, 0, 0},
          {Op::Info, 1, KIVSDK_OK},
          {Op::Data, 0, KIVSDK_E_ENDOFFRAME},
          {Op::Info, 1, KIVSDK_OK},
          {Op::Data, 0, KIVSDK_E_ENDOFFRAME}}},
        {"frame numbers outside the index and negative ones",
         {{Record(5, 0x01)}},
         {{Op::Size, 10, KIVSDK_E_INVALIDARG, -1, 0, 0},
          {Op::Size, -1, KIVSDK_E_BADREADARG},
          {Op::Info, -1, KIVSDK_E_BADREADARG},
          {Op::Size, 0, KIVSDK_OK},
          {Op::Info, 10, KIVSDK_E_INVALIDARG},  // a failed load leaves the cursor rewound
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0}}},
        {"a header size of 48: -2 on every ReadData, the same record on every ReadDataInfo",
         {{Record(6, 0x01), BadHeaderSize(48), Record(6, 0x81)}},
         {{Op::Size, 0, KIVSDK_OK},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Info, 0, KIVSDK_OK, 1},
          {Op::Data, 0, KIVSDK_E_BADRECORD},
          {Op::Data, 0, KIVSDK_E_BADRECORD},
          {Op::Info, 0, KIVSDK_OK, 1},
          {Op::Data, 0, KIVSDK_E_BADRECORD},
          // Measuring again starts the walk over.
          {Op::Size, 0, KIVSDK_OK},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0}}},
        {"a bad header size in the first record",
         {{BadHeaderSize(0), Record(4, 0x01)}},
         {{Op::Size, 0, KIVSDK_OK}, {Op::Info, 0, KIVSDK_OK, 0}, {Op::Data, 0, KIVSDK_E_BADRECORD}}},
        {"ReadDataSize in the middle of a walk starts over",
         {{Record(3, 0x01), Record(4, 0x11)}, {Record(5, 0x21), Record(6, 0x31)}},
         {{Op::Size, 0, KIVSDK_OK},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Size, 1, KIVSDK_OK},
          {Op::Data, 0, KIVSDK_E_ENDOFFRAME},  // measured, not loaded: nothing to read yet
          {Op::Info, 1, KIVSDK_OK, 0, 1},
          {Op::Data, 0, KIVSDK_OK, 0, 1},
          {Op::Info, 1, KIVSDK_OK, 1, 1},
          {Op::Data, 0, KIVSDK_OK, 1, 1},
          {Op::Info, 1, KIVSDK_E_ENDOFFRAME}}},
        {"two payload reads in a row: the next record waits for its header",
         {{Record(3, 0x01), Record(40, 0x11)}},
         {{Op::Size, 0, KIVSDK_OK},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_E_BADRECORD},
          {Op::Info, 0, KIVSDK_OK, 1},
          {Op::Data, 0, KIVSDK_OK, 1}}},
        {"the end of the walk leaves no record current",
         {{Record(3, 0x01), Record(40, 0x11)}},
         {{Op::Size, 0, KIVSDK_OK},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Info, 0, KIVSDK_OK, 1},
          {Op::Data, 0, KIVSDK_OK, 1},
          {Op::Info, 0, KIVSDK_E_ENDOFFRAME},
          {Op::Data, 0, KIVSDK_E_ENDOFFRAME},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0}}},
        {"two loads in a row load the frame twice",
         {{Record(3, 0x01), Record(4, 0x11)}},
         {{Op::Size, 0, KIVSDK_OK},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Info, 0, KIVSDK_OK, 0},
          {Op::Data, 0, KIVSDK_OK, 0},
          {Op::Info, 0, KIVSDK_OK, 1}}},
    };
    return cases;
}

TEST(FrameWalk, FollowsTheCursorTable) {
    for (const auto& walk : WalkCases()) RunWalk(walk);
}

// A text block whose extension area is exactly nArea bytes (so wExtSize is nArea - 1).
Bytes TextArea(std::size_t ulArea) {
    // block 7 + count 1 + item (12 + 2 + text + NUL) = 23 + text length
    const std::string strText(ulArea - 23, 'T');
    Bytes area = fixtures::TextBlock({strText});
    EXPECT_EQ(area.size(), ulArea);
    return area;
}

// The continuation moves the current record's 164-byte head to the start of the buffer it
// lies in, 73 bytes on: the move overwrites the record's own header fields in the frame. The
// payload read must still use the fields as they were loaded, and a second continuation must
// still deliver the intact head.
TEST(FrameWalk, ContinuationIntoTheLoadingBufferKeepsTheRecordIntact) {
    FrameRecord first = Record(9, 0x01);  // 64 + 9 = 73 bytes
    FrameRecord second;
    second.extArea = TextArea(101);  // wExtSize 100: 164 bytes of header and extension
    for (int i = 0; i < 50; ++i) second.payload.push_back(static_cast<std::uint8_t>(0xB0 + i));
    FrameRecord third = Record(12, 0x41);
    ASSERT_EQ(first.Encode().size(), 73u);
    ASSERT_EQ(HeadOf(second).size(), 164u);

    fixtures::CTempDir dir;
    CHandle handle(apitest::WriteRecording(dir, apitest::OneFrame(fixtures::EncodeRecords({first, second, third}))));
    ASSERT_NE(handle.Get(), KIVSDK_INVALID_HANDLE);
    std::int32_t lSize = 0;
    ASSERT_EQ(KivSDK_ReadDataSize(handle.Get(), 0, &lSize), KIVSDK_OK);
    Bytes buffer(static_cast<std::size_t>(lSize));
    Bytes payload(256, kCanary);

    ASSERT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, buffer.data(), lSize), KIVSDK_OK);
    ASSERT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 9), first.payload);

    const Bytes head = HeadOf(second);
    for (int nPass = 0; nPass < 2; ++nPass) {
        SCOPED_TRACE(nPass);
        ASSERT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, buffer.data(), lSize), KIVSDK_OK);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 164), head);
    }
    std::fill(payload.begin(), payload.end(), kCanary);
    ASSERT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 50), second.payload);
    EXPECT_EQ(payload[50], kCanary);

    ASSERT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, buffer.data(), lSize), KIVSDK_OK);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 64), HeadOf(third));
    ASSERT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 12), third.payload);
    EXPECT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, buffer.data(), lSize), KIVSDK_E_ENDOFFRAME);
}

// Frames whose records overrun the bytes really loaded, loaded into a buffer smaller than the
// frame or cut short by the end of the file. The walk stays inside the loaded bytes.
struct HostileCase {
    const char* pszCase;
    Bytes frame;                     // the frame's bytes as stored
    std::int32_t lBufferSize;        // -1: the measured size
    std::uint32_t dwStoredSize;      // 0: the frame's size; otherwise the index claims this much
    std::vector<std::int32_t> walk;  // results of Info, Data, Info, Data, ... in turn
};

Bytes Frame(std::initializer_list<FrameRecord> records) { return fixtures::EncodeRecords(records); }

FrameRecord Lying(int nSize, int nDataSize, int nExtSize = -1) {
    FrameRecord record = Record(nSize, 0x01);
    record.nDataSize = nDataSize;
    record.nExtSize = nExtSize;
    return record;
}

// The frame with the 32-bit field at ulAt replaced by dwValue.
Bytes Patched(Bytes frame, std::size_t ulAt, std::uint32_t dwValue) {
    fixtures::PutU32(frame, ulAt, dwValue);
    return frame;
}

Bytes Concat(Bytes a, const Bytes& b) {
    fixtures::Append(a, b);
    return a;
}

const std::vector<HostileCase>& HostileCases() {
    static const std::vector<HostileCase> cases = {
        {"payload size past the frame's end", Frame({Lying(10, 11)}), -1, 0, {KIVSDK_OK, KIVSDK_E_BADRECORD}},
        {"payload size 0xFFFFFFFF", Patched(Frame({Record(10, 0x01)}), 28, 0xFFFFFFFFu), -1, 0,
         {KIVSDK_OK, KIVSDK_E_BADRECORD}},
        {"extension size past the frame's end", Frame({Lying(10, 10, 20)}), -1, 0, {KIVSDK_OK, KIVSDK_E_BADRECORD}},
        {"extension size 0xFFFF", Frame({Lying(10, 0, 0xFFFF)}), -1, 0, {KIVSDK_OK, KIVSDK_E_BADRECORD}},
        {"a second record whose header is cut", Concat(Frame({Record(5, 0x01)}), Bytes(20, 0x40)), -1, 0,
         {KIVSDK_OK, KIVSDK_OK, KIVSDK_E_BADRECORD, KIVSDK_E_BADRECORD, KIVSDK_E_BADRECORD}},
        {"a second record whose extension runs past the frame",
         Frame({Record(5, 0x01), Lying(3, 3, 200)}), -1, 0,
         {KIVSDK_OK, KIVSDK_OK, KIVSDK_E_BADRECORD, KIVSDK_E_BADRECORD}},
        {"a second record whose payload runs past the frame",
         Frame({Record(5, 0x01), Lying(3, 4)}), -1, 0,
         {KIVSDK_OK, KIVSDK_OK, KIVSDK_OK, KIVSDK_E_BADRECORD}},
        {"a buffer smaller than the first header", Frame({Record(30, 0x01)}), 40, 0,
         {KIVSDK_OK, KIVSDK_E_BADRECORD}},
        {"a buffer that cuts the first payload", Frame({Record(30, 0x01)}), 80, 0,
         {KIVSDK_OK, KIVSDK_E_BADRECORD}},
        {"a buffer that holds only the first record", Frame({Record(30, 0x01), Record(30, 0x41)}), 94, 0,
         {KIVSDK_OK, KIVSDK_OK, KIVSDK_E_BADRECORD, KIVSDK_E_BADRECORD}},
        // The size answered is what the file holds, so the walk ends with that frame's bytes.
        {"an index entry claiming more bytes than the file holds", Frame({Record(30, 0x01)}), -1, 4000,
         {KIVSDK_OK, KIVSDK_OK, KIVSDK_E_ENDOFFRAME}},
        {"a buffer of size 0", Frame({Record(30, 0x01)}), 0, 0, {KIVSDK_OK, KIVSDK_E_BADRECORD}},
    };
    return cases;
}

TEST(FrameWalk, RefusesRecordsPastTheLoadedBytes) {
    for (const auto& row : HostileCases()) {
        SCOPED_TRACE(row.pszCase);
        fixtures::CTempDir dir;
        fixtures::CRecordingBuilder builder = apitest::OneFrame(row.frame);
        if (row.dwStoredSize != 0) {
            // Layout 1 puts the index before the body, so the frame is the file's tail.
            builder.dwVersion = 0x00010000u;
            builder.OverrideIndexEntry(0, 0, 196 + 84 + builder.lRecordFrameCount * 12, row.dwStoredSize);
        }
        CHandle handle(apitest::WriteRecording(dir, builder));
        ASSERT_NE(handle.Get(), KIVSDK_INVALID_HANDLE);
        std::int32_t lSize = 0;
        ASSERT_EQ(KivSDK_ReadDataSize(handle.Get(), 0, &lSize), KIVSDK_OK);
        const std::int32_t lBuffer = row.lBufferSize < 0 ? lSize : row.lBufferSize;
        // Exactly the buffer the host owns, so ASan sees any access beyond it.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(lBuffer) + 1);
        std::uint8_t* pBuffer = buffer.data();
        std::vector<std::uint8_t> payload(1 << 16);
        for (std::size_t i = 0; i < row.walk.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i));
            const std::int32_t nResult = i % 2 == 0 ? KivSDK_ReadDataInfo(handle.Get(), 0, pBuffer, lBuffer)
                                                    : KivSDK_ReadData(handle.Get(), payload.data(), 0);
            EXPECT_EQ(nResult, row.walk[i]);
        }
    }
}

// The loading buffer itself is the only memory the continuation may write, and only up to
// lBufferSize; a null buffer is refused the same way.
TEST(FrameWalk, ContinuationNeverWritesBeyondTheBuffer) {
    const FrameRecord second = WithExt(5, 0x51, 41);  // 104 bytes of head
    const Bytes frame = Frame({Record(5, 0x01), second});
    fixtures::CTempDir dir;
    CHandle handle(apitest::WriteRecording(dir, apitest::OneFrame(frame)));
    std::int32_t lSize = 0;
    ASSERT_EQ(KivSDK_ReadDataSize(handle.Get(), 0, &lSize), KIVSDK_OK);
    Bytes buffer(static_cast<std::size_t>(lSize));
    Bytes payload(64);
    ASSERT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, buffer.data(), lSize), KIVSDK_OK);
    ASSERT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_OK);

    Bytes small(104, kCanary);
    for (const std::int32_t lTooSmall : {103, 1, 0, -1}) {
        SCOPED_TRACE(lTooSmall);
        EXPECT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, small.data(), lTooSmall), KIVSDK_E_INVALIDARG);
        EXPECT_EQ(small, Bytes(104, kCanary));
    }
    EXPECT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, nullptr, 1000), KIVSDK_E_INVALIDARG);
    // Refused copies leave the walk where it was: a buffer of exactly 104 bytes gets the head.
    EXPECT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, small.data(), 104), KIVSDK_OK);
    EXPECT_EQ(small, HeadOf(second));
    ASSERT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 5), second.payload);
}

// A host that measures frame 0 (one record, 74 bytes) but loads frame 1 (that record, then one
// with a 1000-byte payload) walks past the measured size: the walk ends there, and the payload
// read that follows must not deliver the second record, whose header the host never saw, into
// the 10-byte buffer sized from the header at the start of its frame buffer.
TEST(FrameWalk, APayloadReadUsesOnlyTheRecordWhoseHeaderTheHostHolds) {
    const FrameRecord small = Record(10, 0x01);
    const FrameRecord large = Record(1000, 0x20);
    fixtures::CTempDir dir;
    fixtures::CRecordingBuilder builder;
    builder.SetFrame(0, 0, Frame({small}));
    builder.SetFrame(0, 1, Frame({small, large}));
    CHandle handle(apitest::WriteRecording(dir, builder));
    const std::int64_t h = handle.Get();
    // The host's own sizing: a payload buffer of exactly the dwDataSize at the start of buf.
    auto payloadFor = [](const std::vector<std::uint8_t>& buf) {
        std::uint32_t dwDataSize = 0;
        std::memcpy(&dwDataSize, buf.data() + 28, 4);
        return std::vector<std::uint8_t>(dwDataSize);
    };

    std::int32_t lSize = 0;
    ASSERT_EQ(KivSDK_ReadDataSize(h, 0, &lSize), KIVSDK_OK);
    ASSERT_EQ(lSize, 74);
    std::vector<std::uint8_t> buf(74 + 1064);
    ASSERT_EQ(KivSDK_ReadDataInfo(h, 1, buf.data(), static_cast<std::int32_t>(buf.size())), KIVSDK_OK);
    std::vector<std::uint8_t> payload = payloadFor(buf);
    ASSERT_EQ(KivSDK_ReadData(h, payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(payload, small.payload);
    EXPECT_EQ(KivSDK_ReadDataInfo(h, 1, buf.data(), static_cast<std::int32_t>(buf.size())), KIVSDK_E_ENDOFFRAME);
    payload = payloadFor(buf);  // record A's header is still at the start of buf: 10 bytes
    ASSERT_EQ(payload.size(), 10u);
    EXPECT_EQ(KivSDK_ReadData(h, payload.data(), 0), KIVSDK_E_ENDOFFRAME);

    // Loaded again, the walk starts over with the first record.
    ASSERT_EQ(KivSDK_ReadDataInfo(h, 1, buf.data(), static_cast<std::int32_t>(buf.size())), KIVSDK_OK);
    payload = payloadFor(buf);
    ASSERT_EQ(KivSDK_ReadData(h, payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(payload, small.payload);
    // The measured size ends the walk before the large record, whatever is read next.
    payload = payloadFor(buf);
    EXPECT_EQ(KivSDK_ReadData(h, payload.data(), 0), KIVSDK_E_ENDOFFRAME);
    EXPECT_EQ(KivSDK_ReadDataInfo(h, 1, buf.data(), static_cast<std::int32_t>(buf.size())), KIVSDK_E_ENDOFFRAME);
}

// KivSDK_ReadDataSize answers what a load can deliver: never a negative size, never more than
// the file holds from the frame's offset, nothing for an entry at offset 0 (no frame) or for a
// slot at or past the frame count, wherever the index points.
TEST(FrameWalk, ReadDataSizeAnswersWhatALoadCanDeliver) {
    const Bytes frame = Frame({Record(30, 0x01)});  // 94 bytes, the file's tail in layout 1
    struct SizeCase {
        const char* pszCase;
        std::uint32_t nFrame;
        std::uint32_t dwOffset;  // 0xFFFFFFFF: where the frame lies
        std::uint32_t dwSize;
        std::int32_t lExpected;
    };
    constexpr std::uint32_t kAtFrame = 0xFFFFFFFFu;
    const SizeCase kCases[] = {
        {"as stored", 0, kAtFrame, 94, 94},
        {"0x80000000 stored", 0, kAtFrame, 0x80000000u, 94},
        {"0x7FFFFFFF stored", 0, kAtFrame, 0x7FFFFFFFu, 94},
        {"0xFFFFFFFF stored", 0, kAtFrame, 0xFFFFFFFFu, 94},
        {"less stored than the file holds", 0, kAtFrame, 50, 50},
        {"an offset beyond the file", 0, 1000000, 50, 0},
        {"an entry at offset 0 as long as the file", 0, 0, 5000, 0},
        {"a slot past the frame count pointing into the stream table", 3, 200, 80, 0},
    };
    for (const SizeCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        fixtures::CTempDir dir;
        fixtures::CRecordingBuilder builder = apitest::OneFrame(frame);
        builder.dwVersion = 0x00010000u;
        const std::uint32_t dwFrameAt = 196 + 84 + builder.lRecordFrameCount * 12;
        builder.OverrideIndexEntry(0, row.nFrame, row.dwOffset == kAtFrame ? dwFrameAt : row.dwOffset, row.dwSize);
        CHandle handle(apitest::WriteRecording(dir, builder));
        ASSERT_NE(handle.Get(), KIVSDK_INVALID_HANDLE);
        ASSERT_EQ(KivSDK_GetFrameNumber(handle.Get()), 1);
        std::int32_t lSize = -7;
        ASSERT_EQ(KivSDK_ReadDataSize(handle.Get(), static_cast<std::int32_t>(row.nFrame), &lSize), KIVSDK_OK);
        EXPECT_EQ(lSize, row.lExpected);
        // A load into a larger buffer delivers no more than the size answered.
        std::vector<std::uint8_t> buffer(4096, 0xEE);
        ASSERT_EQ(KivSDK_ReadDataInfo(handle.Get(), static_cast<std::int32_t>(row.nFrame), buffer.data(), 4096),
                  KIVSDK_OK);
        std::vector<std::uint8_t> payload(4096);
        const std::int32_t nResult = KivSDK_ReadData(handle.Get(), payload.data(), 0);
        EXPECT_EQ(nResult, row.lExpected >= 94 ? KIVSDK_OK : row.lExpected == 0 ? KIVSDK_E_ENDOFFRAME : KIVSDK_E_BADRECORD);
        if (row.lExpected == 0) {
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(4096, 0xEE));
        }
    }
}

// pFrame is read only when a frame was loaded into a real buffer since the last measurement.
TEST(FrameWalk, NeverReadsAStaleOrNullFrame) {
    const Bytes frame = Frame({Record(20, 0x01), Record(20, 0x41)});
    fixtures::CTempDir dir;
    CHandle handle(apitest::WriteRecording(dir, apitest::OneFrame(frame)));
    std::int32_t lSize = 0;
    Bytes payload(64);

    // Load into a buffer, walk one record, free the buffer, measure again: nothing is loaded.
    ASSERT_EQ(KivSDK_ReadDataSize(handle.Get(), 0, &lSize), KIVSDK_OK);
    {
        std::vector<std::uint8_t> gone(static_cast<std::size_t>(lSize));
        ASSERT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, gone.data(), lSize), KIVSDK_OK);
        ASSERT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_OK);
    }
    ASSERT_EQ(KivSDK_ReadDataSize(handle.Get(), 0, &lSize), KIVSDK_OK);
    EXPECT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_E_ENDOFFRAME);

    // A load with a null buffer is a size query for the file layer: it succeeds, loads nothing.
    EXPECT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, nullptr, lSize), KIVSDK_OK);
    EXPECT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_E_ENDOFFRAME);

    // A fresh handle has loaded nothing either.
    CHandle fresh(dir.Path("recording.vds"));
    EXPECT_EQ(KivSDK_ReadData(fresh.Get(), payload.data(), 0), KIVSDK_E_ENDOFFRAME);
}

TEST(FrameWalk, ReadDataRefusesBadArguments) {
    const Bytes frame = Frame({Record(20, 0x01)});
    fixtures::CTempDir dir;
    CHandle handle(apitest::WriteRecording(dir, apitest::OneFrame(frame)));
    std::int32_t lSize = 0;
    ASSERT_EQ(KivSDK_ReadDataSize(handle.Get(), 0, &lSize), KIVSDK_OK);
    Bytes buffer(static_cast<std::size_t>(lSize));
    ASSERT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, buffer.data(), lSize), KIVSDK_OK);
    Bytes payload(32, kCanary);

    EXPECT_EQ(KivSDK_ReadData(handle.Get(), nullptr, 0), KIVSDK_E_FAIL);
    EXPECT_EQ(KivSDK_ReadData(KIVSDK_INVALID_HANDLE, payload.data(), 0), KIVSDK_E_FAIL);
    EXPECT_EQ(KivSDK_ReadData(handle.Get() ^ 0x5A5A, payload.data(), 0), KIVSDK_E_NOHANDLE);
    for (const std::int32_t nFlag : {1, -1, 0x10000}) {
        SCOPED_TRACE(nFlag);
        EXPECT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), nFlag), KIVSDK_E_FAIL);
        EXPECT_EQ(payload, Bytes(32, kCanary));
    }
    // None of the refusals moved the cursor.
    ASSERT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 20), Record(20, 0x01).payload);
}

TEST(FrameWalk, ReadDataSizeRefusesANullSizeWithoutTouchingTheCursor) {
    const Bytes frame = Frame({Record(20, 0x01), Record(4, 0x71)});
    fixtures::CTempDir dir;
    CHandle handle(apitest::WriteRecording(dir, apitest::OneFrame(frame)));
    std::int32_t lSize = 0;
    ASSERT_EQ(KivSDK_ReadDataSize(handle.Get(), 0, &lSize), KIVSDK_OK);
    Bytes buffer(static_cast<std::size_t>(lSize));
    Bytes payload(32);
    ASSERT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, buffer.data(), lSize), KIVSDK_OK);
    ASSERT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_OK);

    EXPECT_EQ(KivSDK_ReadDataSize(handle.Get(), 0, nullptr), KIVSDK_E_INVALIDARG);
    EXPECT_EQ(KivSDK_ReadDataSize(KIVSDK_INVALID_HANDLE, 0, &lSize), KIVSDK_E_BADREADARG);
    EXPECT_EQ(KivSDK_ReadDataInfo(KIVSDK_INVALID_HANDLE, 0, buffer.data(), lSize), KIVSDK_E_BADREADARG);
    ASSERT_EQ(KivSDK_ReadDataInfo(handle.Get(), 0, buffer.data(), lSize), KIVSDK_OK);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 64), HeadOf(Record(4, 0x71)));
}

TEST(FrameWalk, FrameNumberAndLayoutOneAnswerAlike) {
    fixtures::CTempDir dir;
    for (const std::uint32_t dwVersion : {0x00010000u, 0x00020000u}) {
        SCOPED_TRACE(dwVersion);
        fixtures::CRecordingBuilder builder = fixtures::CRecordingBuilder::Valid(4, 3);
        builder.dwVersion = dwVersion;
        CHandle handle(apitest::WriteRecording(dir, builder, "v" + std::to_string(dwVersion)));
        ASSERT_NE(handle.Get(), KIVSDK_INVALID_HANDLE);
        EXPECT_EQ(KivSDK_GetFrameNumber(handle.Get()), 4);
        for (std::int32_t f = 0; f < 4; ++f) {
            std::int32_t lSize = 0;
            ASSERT_EQ(KivSDK_ReadDataSize(handle.Get(), f, &lSize), KIVSDK_OK);
            Bytes buffer(static_cast<std::size_t>(lSize));
            int nRecords = 0;
            std::int32_t nResult = KivSDK_ReadDataInfo(handle.Get(), f, buffer.data(), lSize);
            while (nResult == KIVSDK_OK) {
                std::uint32_t dwDataSize = 0;
                std::memcpy(&dwDataSize, buffer.data() + 28, 4);
                Bytes payload(dwDataSize);
                ASSERT_EQ(KivSDK_ReadData(handle.Get(), payload.data(), 0), KIVSDK_OK);
                // Valid() fills record r of frame f with 16 + f + r bytes of f * 16 + r.
                EXPECT_EQ(payload, Bytes(16 + f + nRecords, static_cast<std::uint8_t>(f * 16 + nRecords)));
                ++nRecords;
                nResult = KivSDK_ReadDataInfo(handle.Get(), f, buffer.data(), lSize);
            }
            EXPECT_EQ(nResult, KIVSDK_E_ENDOFFRAME);
            EXPECT_EQ(nRecords, 3);
        }
    }
    EXPECT_EQ(KivSDK_GetFrameNumber(KIVSDK_INVALID_HANDLE), KIVSDK_E_NOHANDLE);
}

}  // namespace
