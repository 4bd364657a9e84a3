// PictureRateTest.cpp - picture rates as exact fractions, and the time of picture i.
#include "time/PictureRate.h"

#include <gtest/gtest.h>

namespace {

// Checks how picture rates are parsed into reduced fractions of two 32-bit terms and how a
// picture's number becomes its offset in milliseconds. A case without a rate is text the parser
// must refuse.
struct RateCase {
    const char* pszText;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rate;  // numerator, denominator
};

TEST(PictureRate, ParsesIntegersDecimalsAndFractions) {
    // "29.97" stands for 30000/1001, but "29.970" is taken literally as 2997/100, so the match is
    // on the spelling. 1000 is accepted and 1001 is not. The terms just above 32 bits must be
    // refused, as they would wrap to 1/0.
    const RateCase kCases[] = {
        {"25", std::pair{25u, 1u}},           {"29.97", std::pair{30000u, 1001u}},
        {"59.94", std::pair{60000u, 1001u}},  {"23.976", std::pair{24000u, 1001u}},
        {"29.970", std::pair{2997u, 100u}},   {"12.5", std::pair{25u, 2u}},
        {"30000/1001", std::pair{30000u, 1001u}}, {"50/2", std::pair{25u, 1u}},
        {"0.5", std::pair{1u, 2u}},           {"1000", std::pair{1000u, 1u}},
        {"1001", std::nullopt},               {"0", std::nullopt},
        {"25/0", std::nullopt},               {"", std::nullopt},
        {"-25", std::nullopt},                {"25fps", std::nullopt},
        {"1/", std::nullopt},                 {"4294967297/4294967296", std::nullopt},
        {"12.5.1", std::nullopt},             {"999999999999999999999", std::nullopt},
    };
    for (const RateCase& row : kCases) {
        SCOPED_TRACE(row.pszText);
        const auto rate = tool::ParsePictureRate(row.pszText);
        // Has to be an ASSERT: the comparison below dereferences the expected rate.
        ASSERT_EQ(rate.has_value(), row.rate.has_value());
        if (rate) {
            EXPECT_EQ(std::pair(rate->dwNumerator, rate->dwDenominator), *row.rate);
        }
    }
}

TEST(PictureRate, PictureOffsetsRoundDownWithoutDrift) {
    const tool::PictureRate pal{25, 1}, ntsc{30000, 1001}, slow{1, 4294967295u};
    EXPECT_EQ(tool::PictureOffsetMs(pal, 0), 0u);
    EXPECT_EQ(tool::PictureOffsetMs(pal, 1), 40u);
    EXPECT_EQ(tool::PictureOffsetMs(pal, 250), 10000u);
    // 1001000 / 30000 is 33.37, rounded down. Adding up 33 ms steps would be 11 seconds short
    // after 30000 pictures, so the offset is worked out from the picture number.
    EXPECT_EQ(tool::PictureOffsetMs(ntsc, 1), 33u);
    EXPECT_EQ(tool::PictureOffsetMs(ntsc, 30000), 1001000u);  // exactly, after a whole period
    EXPECT_EQ(tool::PictureOffsetMs(ntsc, 29999), 1000966u);  // 29999 * 1001000 / 30000 rounded down
    // Large terms must not wrap: one picture every 2^32 - 1 seconds.
    EXPECT_EQ(tool::PictureOffsetMs(slow, 3), 3u * 4294967295000u);
}

}  // namespace
