// TimeZoneTest.cpp - offsets of fixed and named zones, and wall clocks read back to moments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "time/TimeZone.h"

namespace {

constexpr std::int64_t kHourMs = 3600000;
// 2024-03-31 01:00:00 UTC: Central Europe's clocks go from 02:00 to 03:00.
constexpr std::int64_t kSpringForward = 1711846800000;
// 2024-10-27 01:00:00 UTC: they go back from 03:00 to 02:00.
constexpr std::int64_t kFallBack = 1729990800000;

TEST(TimeZone, ReadsOffsetsAndRefusesWhatIsNoZone) {
    std::string strError;
    const auto fixed = tool::TimeZone::Parse("-05:30", strError);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->OffsetAt(kFallBack), -330);
    EXPECT_EQ(fixed->ToUtc(kFallBack), kFallBack + 330 * 60000);
    EXPECT_TRUE(tool::TimeZone::Parse("Z", strError)->IsUtc());
    for (const char* pszText : {"../etc/passwd", "/etc/localtime", "No/Such_Zone", "+25:00", ""}) {
        SCOPED_TRACE(pszText);
        EXPECT_FALSE(tool::TimeZone::Parse(pszText, strError));
        EXPECT_NE(strError.find(pszText), std::string::npos) << strError;
    }
}

TEST(TimeZone, FollowsDaylightSavingOfANamedZone) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin") || std::getenv("TZDIR"))
        GTEST_SKIP() << "no time-zone database at /usr/share/zoneinfo";
    std::string strError;
    const auto berlin = tool::TimeZone::Parse("Europe/Berlin", strError);
    ASSERT_TRUE(berlin) << strError;
    struct Case {
        std::int64_t llUtcMs;
        int nOffset;
    };
    const Case kOffsets[] = {
        {kSpringForward - 1, 60},  {kSpringForward, 120},        {kFallBack - 1, 120}, {kFallBack, 60},
        {0, 60},                   {-kHourMs * 24 * 365 * 60, 60},  // 1910: before the first summer time
        {4102444800000 + kHourMs * 24 * 181, 120},                    // 2100-07-01: from the file's rule
    };
    for (const auto& [llUtcMs, nOffset] : kOffsets) EXPECT_EQ(berlin->OffsetAt(llUtcMs), nOffset) << llUtcMs;

    // 02:30 on the day of the change back is shown twice: its first showing. 02:30 on the day
    // of the change forward is never shown: read at the offset before.
    const std::int64_t llLocalFallBack = kFallBack + 2 * kHourMs;  // 03:00 local in summer time
    EXPECT_EQ(berlin->ToUtc(llLocalFallBack - kHourMs / 2), kFallBack - kHourMs / 2);
    EXPECT_EQ(berlin->ToUtc(kSpringForward + kHourMs + kHourMs / 2), kSpringForward + kHourMs / 2);
    EXPECT_EQ(berlin->ToUtc(kSpringForward + 3 * kHourMs), kSpringForward + kHourMs);

    const auto sydney = tool::TimeZone::Parse("Australia/Sydney", strError);
    ASSERT_TRUE(sydney) << strError;
    EXPECT_EQ(sydney->OffsetAt(kFallBack), 660) << "summer in the south";
    EXPECT_EQ(sydney->OffsetAt(kSpringForward + 30 * 24 * kHourMs), 600);
}

TEST(TimeZone, RefusesDamagedZoneFiles) {
    const std::uint8_t kShort[] = {'T', 'Z', 'i', 'f', '2'};
    EXPECT_FALSE(tool::TimeZone::FromTzif(kShort));
    // A version 1 header that claims far more transitions than it holds.
    std::vector<std::uint8_t> header(44, 0);
    header[0] = 'T', header[1] = 'Z', header[2] = 'i', header[3] = 'f';
    header[32] = 0x7F, header[33] = 0xFF;  // timecnt
    header[39] = 1;                        // typecnt
    EXPECT_FALSE(tool::TimeZone::FromTzif(header));
    header[32] = header[33] = 0;
    header.insert(header.end(), {0, 0, 0x1C, 0x20, 0, 0});  // one type: +02:00
    const auto zone = tool::TimeZone::FromTzif(header);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->OffsetAt(0), 120);
}

}  // namespace
