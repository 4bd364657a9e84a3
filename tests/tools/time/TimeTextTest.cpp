// TimeTextTest.cpp - record stamps, civil times and --start-time values as text.
#include "time/TimeText.h"

#include <gtest/gtest.h>

namespace {

// A stamp is whole seconds plus milliseconds, and the sign belongs to their sum: -2 s and 500 ms
// make -1500 ms, printed as -1.500 and not -2.500.
TEST(TimeText, FormatsRecordStamps) {
    EXPECT_EQ(tool::FormatStamp(1709280000, 40), "1709280000.040");
    EXPECT_EQ(tool::FormatStamp(0, 0), "0.000");
    EXPECT_EQ(tool::FormatStamp(-2, 500), "-1.500");
    EXPECT_EQ(tool::FormatStamp(INT32_MIN, 0), "-2147483648.000");
    // Milliseconds past 999 carry into the seconds: 65535 ms adds 65 s and leaves 535, so the sum
    // passes INT32_MAX and needs 64-bit arithmetic.
    EXPECT_EQ(tool::FormatStamp(INT32_MAX, 65535), "2147483712.535");  // wTimeMs is not range-checked in files
}

TEST(TimeText, FormatsCivilTimeInUtc) {
    EXPECT_EQ(tool::FormatCivilTime(0), "1970-01-01 00:00:00");
    // The 999 ms are dropped, not rounded up to 08:00:01.
    EXPECT_EQ(tool::FormatCivilTime(1709280000999), "2024-03-01 08:00:00");
    EXPECT_EQ(tool::FormatCivilTime(951782400000), "2000-02-29 00:00:00");
    EXPECT_EQ(tool::FormatCivilTime(std::int64_t{INT32_MAX} * 1000), "2038-01-19 03:14:07");
}

TEST(TimeText, ParsesStartTimes) {
    // Results are milliseconds, and fraction digits count by place, so .25 is 250 ms; a fourth
    // digit is refused rather than cut. The seconds must lie in 0 to INT32_MAX, which the civil
    // forms meet too: 03:14:08 on 2038-01-19 is one second too late.
    const std::pair<const char*, std::optional<std::int64_t>> kCases[] = {
        {"0", 0},
        {"1709280000", 1709280000000},
        {"1709280000.25", 1709280000250},
        {"1709280000.125", 1709280000125},
        {"2024-03-01 08:00:00", 1709280000000},
        {"2024-03-01T08:00:00.500", 1709280000500},
        {"2024-03-01T08:00:00Z", 1709280000000},
        {"2147483647", std::int64_t{INT32_MAX} * 1000},
        {"2147483648", std::nullopt},
        {"1709280000.1234", std::nullopt},
        {"1709280000.", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"12abc", std::nullopt},
        {"2024-02-30 08:00:00", std::nullopt},
        {"2024-03-01 24:00:00", std::nullopt},
        {"2024-03-01 08:60:00", std::nullopt},
        {"1969-12-31 23:59:59", std::nullopt},
        {"2038-01-19 03:14:08", std::nullopt},
        {"2024-03-01 08:00:00 trailing", std::nullopt},
    };
    for (const auto& [pszText, expected] : kCases) EXPECT_EQ(tool::ParseStartTime(pszText), expected) << pszText;
}

}  // namespace

namespace {

tool::TimeZone Zone(int nMinutesEast) { return tool::TimeZone::Fixed(nMinutesEast); }

TEST(TimeText, ReadsOffsetsAndWallClockMoments) {
    // Offsets are signed minutes, the sign covering both parts: -05:30 is -(5 * 60 + 30) = -330. A
    // single hour digit is accepted only without minutes, and 18:00 is the largest offset taken.
    const std::pair<const char*, std::optional<int>> kOffsets[] = {
        {"Z", 0},   {"UTC", 0},  {"+02:00", 120}, {"-05:30", -330}, {"+0545", 345}, {"+2", 120},
        {"-11", -660}, {"+18:00", 1080}, {"+18:01", std::nullopt}, {"+2:00", std::nullopt}, {"02:00", std::nullopt},
        {"+02:60", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
    };
    for (const auto& [pszText, offset] : kOffsets) EXPECT_EQ(tool::ParseUtcOffset(pszText), offset) << pszText;

    constexpr std::int64_t kEight = 1709280000000;  // 2024-03-01 08:00:00 UTC
    EXPECT_EQ(tool::ParseWallClock("2024-03-01 10:00:00.040", Zone(120)), kEight + 40) << "read at the offset";
    EXPECT_EQ(tool::ParseWallClock("2024-03-01T08:00:00.040Z", Zone(120)), kEight + 40) << "Z wins";
    // Applying the zone here would move the result by five hours.
    EXPECT_EQ(tool::ParseWallClock("1709280000.5", Zone(-300)), kEight + 500) << "seconds since 1970 are UTC";
    EXPECT_EQ(tool::ParseWallClock("2024-03-01 24:00:00", Zone(0)), std::nullopt);
    // Every time the tool prints reads back as the moment it names, whatever --tz says.
    for (int nOffset : {0, 120, -330}) {
        SCOPED_TRACE(nOffset);
        // Zone(60) differs from each offset printed, so the round trip holds only if the offset in
        // the text overrides the zone passed in.
        EXPECT_EQ(tool::ParseWallClock(tool::FormatIsoTime(kEight + 40, Zone(nOffset)), Zone(60)), kEight + 40);
        EXPECT_EQ(tool::ParseWallClock(tool::FormatMoment(kEight + 40, Zone(nOffset)), Zone(60)), kEight + 40);
    }
    // A suffix must be a known offset after at most one space, and a count of seconds takes none.
    for (const char* pszText : {"2024-03-01 08:00:00 EST", "2024-03-01 08:00:00+", "2024-03-01 08:00:00  UTC",
                                "1709280000+02:00", "1709280000 UTC"})
        EXPECT_EQ(tool::ParseWallClock(pszText, Zone(0)), std::nullopt) << pszText;

    EXPECT_EQ(tool::FormatIsoTime(kEight + 40), "2024-03-01T08:00:00.040Z");
    EXPECT_EQ(tool::FormatIsoTime(kEight + 40, Zone(-330)), "2024-03-01T02:30:00.040-05:30");
    // Negative moments round down to the second before, which keeps the milliseconds positive: -1
    // ms is second -1 plus 999 ms.
    EXPECT_EQ(tool::FormatIsoTime(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(tool::FormatMoment(kEight, Zone(60)), "2024-03-01 09:00:00.000 +01:00");
    EXPECT_EQ(tool::FormatSeconds(-1500), "-1.500");
}

}  // namespace
