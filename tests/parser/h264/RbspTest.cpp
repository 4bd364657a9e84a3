// The RBSP copy: every emulation_prevention_three_byte dropped, nothing else.
#include <gtest/gtest.h>

#include <vector>

#include "H264Writer.h"
#include "h264/Rbsp.h"

using h264test::Bytes;

namespace {

// Runs CopyRbsp into an output of chosen size and cuts that output to the returned count, so
// contents and length are checked by one comparison. The 0xEE fill makes a count larger than the
// bytes really written show up as wrong data.
Bytes Copy(const Bytes& nal, std::size_t ulRoom) {
    Bytes out(ulRoom, 0xEE);
    out.resize(CopyRbsp(nal, out));
    return out;
}

}  // namespace

TEST(CopyRbsp, DropsEmulationPreventionBytes) {
    struct Case {
        const char* pszCase;
        Bytes nal;
        Bytes rbsp;
    };
    const std::vector<Case> kCases = {
        {"nothing to drop", {0x67, 0x42, 0x00, 0x1E}, {0x67, 0x42, 0x00, 0x1E}},
        {"00 00 03 00", {0x00, 0x00, 0x03, 0x00}, {0x00, 0x00, 0x00}},
        {"00 00 03 at the end", {0x65, 0x00, 0x00, 0x03}, {0x65, 0x00, 0x00}},
        {"03 after a single zero stays", {0x00, 0x03, 0x00, 0x03}, {0x00, 0x03, 0x00, 0x03}},
        {"three zeros then 03", {0x00, 0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x00, 0x01}},
        {"zeros restart counting after a drop", {0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}},
        {"two drops in a row", {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02}, {0x00, 0x00, 0x00, 0x00, 0x02}},
        {"empty", {}, {}},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(Copy(row.nal, row.nal.size()), row.rbsp);
    }
}

TEST(CopyRbsp, WriterEscapingRoundTrips) {
    Bytes rbsp;
    // Values 0 to 3 stand between runs of at least six zeros, so the writer has to escape often.
    for (int i = 0; i < 600; ++i) rbsp.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? i % 4 : 0));
    const Bytes nal = h264test::AddEmulationPrevention(rbsp);
    // Without this the round trip could pass on data that needed no escape at all.
    ASSERT_GT(nal.size(), rbsp.size());
    EXPECT_EQ(Copy(nal, nal.size()), rbsp);
}

TEST(CopyRbsp, NeverWritesPastTheOutput) {
    const Bytes nal{0x01, 0x02, 0x00, 0x00, 0x03, 0x04, 0x05};
    // Room for three bytes ends the copy before the 0x03 is reached; the count is then the room.
    EXPECT_EQ(Copy(nal, 3), (Bytes{0x01, 0x02, 0x00}));
    EXPECT_EQ(Copy(nal, 0), Bytes{});
}
