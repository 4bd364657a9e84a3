// AnnexBTest.cpp - NAL units split out of an Annex B stream, and the forms containers store.
#include "h264/AnnexB.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// SPS (67 42 00 1E ...), PPS (68 ...) and an IDR slice (65 ...), with a 4-byte start code, a
// 3-byte one, and trailing zero bytes after the PPS.
const Bytes kUnit = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0xAB, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 0, 1, 0x65, 0x88, 0x84};

TEST(AnnexB, SplitsAndRewritesNalUnits) {
    const auto units = tool::SplitNalUnits(kUnit);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(Bytes(units[1].begin(), units[1].end()), (Bytes{0x68, 0xCE})) << "trailing zeros are no part of it";

    Bytes sample;
    tool::AppendLengthPrefixed(kUnit, sample);
    EXPECT_EQ(sample, (Bytes{0, 0, 0, 5, 0x67, 0x42, 0x00, 0x1E, 0xAB, 0, 0, 0, 2, 0x68, 0xCE, 0, 0, 0, 3, 0x65, 0x88, 0x84}));

    EXPECT_EQ(tool::ParameterSetsOf(kUnit), (Bytes{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0xAB, 0, 0, 0, 1, 0x68, 0xCE}));

    const std::vector<Bytes> sps{{0x67, 0x42, 0x00, 0x1E, 0xAB}}, pps{{0x68, 0xCE}};
    EXPECT_EQ(tool::AvcDecoderConfiguration(sps, pps),
              (Bytes{1, 0x42, 0x00, 0x1E, 0xFF, 0xE1, 0, 5, 0x67, 0x42, 0x00, 0x1E, 0xAB, 1, 0, 2, 0x68, 0xCE}));
    EXPECT_TRUE(tool::AvcDecoderConfiguration({}, pps).empty());
    EXPECT_TRUE(tool::AvcDecoderConfiguration({{0x67, 0x42}}, pps).empty()) << "an SPS too short for its profile";
}

}  // namespace
