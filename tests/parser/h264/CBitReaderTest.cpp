// The bit reader against the test writer: u(n), ue(v), se(v), the end of the data and
// more_rbsp_data().
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "H264Writer.h"
#include "h264/CBitReader.h"

using h264test::Bytes;
using h264test::CBitWriter;

// Drives CBitReader over bytes that CBitWriter produced, or over short hand-laid buffers, and
// checks each value together with the reader's failure state. Values must be read back in the
// order and widths they were written, because the stream carries no markers between them. A failed
// read gives 0, so Ok() is what tells a failure from a real zero.
TEST(CBitReader, UeAndSeRoundTripAtTheirLimits) {
    const std::uint64_t kUe[] = {0, 1, 2, 3, 7, 254, 255, 256, 65535, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE};
    const std::int64_t kSe[] = {0, 1, -1, 2, -2, 127, -128, 0x7FFFFFFF, -0x7FFFFFFF};
    CBitWriter bw;
    for (std::uint64_t ullValue : kUe) bw.Ue(ullValue);
    for (std::int64_t llValue : kSe) bw.Se(llValue);
    bw.U(32, 0xDEADBEEF);
    bw.U(3, 5);
    CBitReader br(bw.Data());
    for (std::uint64_t ullValue : kUe) EXPECT_EQ(br.ReadUe(), ullValue);
    for (std::int64_t llValue : kSe) EXPECT_EQ(br.ReadSe(), llValue);
    EXPECT_EQ(br.ReadBits(32), 0xDEADBEEFu);
    EXPECT_EQ(br.ReadBits(3), 5u);
    EXPECT_TRUE(br.Ok());
}

// The 32 suffix bits are present in the buffer, so the failure comes from the length of the prefix
// and not from running out of data.
TEST(CBitReader, ThirtyTwoLeadingZerosFail) {
    CBitWriter bw;
    bw.U(32, 0);
    bw.U(1, 1);
    bw.U(32, 0);
    CBitReader br(bw.Data());
    EXPECT_EQ(br.ReadUe(), 0u);
    EXPECT_FALSE(br.Ok());
}

TEST(CBitReader, RunningOutFailsForGoodAndReadsZero) {
    const Bytes data{0xFF, 0x80};
    CBitReader br(data);
    // Nine bits cross the byte boundary and seven more use up the 16 exactly. Reaching the end is
    // still Ok(); only the 17th bit fails.
    EXPECT_EQ(br.ReadBits(9), 0x1FFu);
    EXPECT_EQ(br.ReadBits(7), 0u);
    EXPECT_TRUE(br.Ok());
    EXPECT_EQ(br.ReadBits(1), 0u);   // one bit too many
    EXPECT_FALSE(br.Ok());
    EXPECT_EQ(br.BitsLeft(), 0u);

    CBitReader empty(Bytes{});
    EXPECT_EQ(empty.ReadUe(), 0u);
    EXPECT_FALSE(empty.Ok());

    CBitReader tooWide(data);
    EXPECT_EQ(tooWide.ReadBits(33), 0u);
    EXPECT_FALSE(tooWide.Ok());
}

TEST(CBitReader, UeCutShortFails) {
    CBitWriter bw;
    bw.U(3, 0);
    bw.U(1, 1);   // three leading zeros need three more bits, only the padding follows
    const Bytes data = bw.Data();   // 0001 0000: the suffix is read from the padding
    CBitReader br(data);
    // Three leading zeros give 2^3 - 1 = 7, and the three padding bits add 0.
    EXPECT_EQ(br.ReadUe(), 7u);
    EXPECT_TRUE(br.Ok());
    const Bytes cut{0x00, 0x01};   // 15 zeros, a one, and no suffix bits left
    CBitReader brCut(cut);
    EXPECT_EQ(brCut.ReadUe(), 0u);
    EXPECT_FALSE(brCut.Ok());
}

TEST(CBitReader, MoreRbspDataStopsAtTheStopBit) {
    // A position has more data only while it lies before the last set bit. In 0xA0 after one bit,
    // a 0 still precedes the stop bit, so the answer is true.
    struct Case {
        const char* pszCase;
        Bytes rbsp;
        std::uint32_t ulSkipBits;
        bool bMore;
    };
    const Case kCases[] = {
        {"stop bit next", {0x80}, 0, false},
        {"a bit before the stop bit", {0xC0}, 0, true},
        {"stop bit after the last read", {0xC0}, 1, false},
        {"zero bytes after the stop bit", {0xA0, 0x00, 0x00, 0x00}, 1, true},
        {"stop bit in a later byte", {0x00, 0x01, 0x00}, 15, false},
        {"data in a later byte", {0x00, 0x03}, 14, true},
        {"no stop bit at all", {0x00, 0x00}, 0, false},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        CBitReader br(row.rbsp);
        br.ReadBits(row.ulSkipBits);
        EXPECT_EQ(br.MoreRbspData(), row.bMore);
    }
}
