// TimeText.cpp - time stamps as text.
#include "TimeText.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace tool {

namespace {

// Turns millisecond counts since 1970 into text and reads such text back. The two time readers
// share ParseTime, which checks the whole string and hands on the time as written, with the offset
// found at its end if there was one. ParseStartTime then counts a missing offset as zero, while
// ParseWallClock asks the zone. In the other direction the zone formatters ask for the offset at
// the UTC moment, add it, and print the shifted count as if it were UTC.
constexpr std::int64_t kMaxSeconds = INT32_MAX;

// Reads up to 3 fraction digits after a '.', scaled to milliseconds.
bool ParseMilliseconds(const char* psz, std::int64_t& llMs, const char*& pszEnd) {
    llMs = 0;
    pszEnd = psz;
    if (*psz != '.') return true;
    ++psz;
    int nDigits = 0;
    std::int64_t llScale = 100;
    while (*psz >= '0' && *psz <= '9') {
        // A fourth digit is an error rather than rounded. The scale runs 100, 10, 1, so ".25"
        // gives 200 + 50 = 250.
        if (++nDigits > 3) return false;
        llMs += (*psz - '0') * llScale;
        llScale /= 10;
        ++psz;
    }
    pszEnd = psz;
    return nDigits > 0;
}

}  // namespace

std::string FormatStamp(std::int32_t lTimeSec, std::uint16_t wTimeMs) {
    // Widened to 64 bits first, as 2^31 - 1 seconds in milliseconds overflow 32 bits. The
    // milliseconds always count forward: -2 s and 500 ms make -1500, printed as "-1.500".
    const std::int64_t llMs = std::int64_t{lTimeSec} * 1000 + wTimeMs;
    // The sign is printed apart from the digits because -500 / 1000 is 0 and would lose it.
    const std::uint64_t ullAbs = llMs < 0 ? static_cast<std::uint64_t>(-llMs) : static_cast<std::uint64_t>(llMs);
    char szText[32];
    std::snprintf(szText, sizeof szText, "%s%" PRIu64 ".%03" PRIu64, llMs < 0 ? "-" : "", ullAbs / 1000, ullAbs % 1000);
    return szText;
}

std::string FormatCivilTime(std::int64_t llMs) {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds{llMs}};
    // floor, not truncation, keeps the time of day from going negative before 1970: -1 ms belongs
    // to 1969-12-31 and prints 23:59:59.
    const sys_days day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> clock{time - day};
    char szText[40];
    std::snprintf(szText, sizeof szText, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return szText;
}

namespace {

struct ParsedTime {
    std::int64_t llMs = 0;      // as written: a civil time is not yet moved by its offset
    bool bCivil = false;        // a date and time, not seconds since 1970
    std::optional<int> offset;  // a civil time's own offset: "Z", " UTC", "+02:00", " +02:00"
};

// The offset that ends a time as the tool prints it; nothing when there is none, and
// bValid false for a suffix that is no offset.
std::optional<int> TrailingOffset(const char* psz, bool& bValid) {
    bValid = true;
    if (*psz == '\0') return std::nullopt;
    const std::string strSuffix(psz + (*psz == ' ' ? 1 : 0));
    if (strSuffix == "UTC" || strSuffix == "Z") return 0;
    // The length test refuses a short "+2" here, although ParseUtcOffset alone accepts it.
    if (!strSuffix.empty() && (strSuffix[0] == '+' || strSuffix[0] == '-') && strSuffix.size() >= 3)
        if (const std::optional<int> offset = ParseUtcOffset(strSuffix)) return offset;
    bValid = false;
    return std::nullopt;
}

std::optional<ParsedTime> ParseTime(const std::string& strText) {
    using namespace std::chrono;
    ParsedTime parsed;
    const char* psz = strText.c_str();
    int nYear = 0;
    unsigned nMonth = 0, nDay = 0;
    int nHour = 0, nMinute = 0, nSecond = 0, nUsed = 0;
    std::int64_t llSeconds = 0;
    // The full form is 19 characters long, so a short "2024-3-1 8:00:00" misses this branch and
    // then fails as plain seconds.
    if (std::sscanf(psz, "%4d-%2u-%2u%*1[ T]%2d:%2d:%2d%n", &nYear, &nMonth, &nDay, &nHour, &nMinute, &nSecond,
                    &nUsed) == 6 &&
        nUsed >= 19) {
        const year_month_day ymd{year{nYear}, month{nMonth}, day{nDay}};
        // ymd.ok() refuses days such as February 30; a second of 60 is refused too.
        if (!ymd.ok() || nHour > 23 || nMinute > 59 || nSecond > 59 || nHour < 0 || nMinute < 0 || nSecond < 0)
            return std::nullopt;
        // Days since 1970 times 86400 plus the time of day: 2024-03-01 08:00:00 is 19783 * 86400 +
        // 28800 = 1709280000.
        llSeconds = sys_days{ymd}.time_since_epoch().count() * std::int64_t{86400} + nHour * 3600 + nMinute * 60 +
                    nSecond;
        psz += nUsed;
        parsed.bCivil = true;
    } else {
        if (*psz < '0' || *psz > '9') return std::nullopt;
        while (*psz >= '0' && *psz <= '9') {
            llSeconds = llSeconds * 10 + (*psz - '0');
            // Tested at each digit, so a long run of digits stops before llSeconds can overflow.
            if (llSeconds > kMaxSeconds) return std::nullopt;
            ++psz;
        }
    }
    std::int64_t llMs = 0;
    const char* pszEnd = psz;
    if (!ParseMilliseconds(psz, llMs, pszEnd)) return std::nullopt;
    psz = pszEnd;
    bool bValid = true;
    parsed.offset = TrailingOffset(psz, bValid);
    // Of the suffixes, plain seconds take only "Z". Text like "2024-03" reads as 2024 seconds with
    // offset "-03" and is refused here.
    if (!bValid || (!parsed.bCivil && parsed.offset && *psz != 'Z')) return std::nullopt;
    if (llSeconds < 0 || llSeconds > kMaxSeconds) return std::nullopt;
    parsed.llMs = llSeconds * 1000 + llMs;
    return parsed;
}

// "YYYY-MM-DDTHH:MM:SS.mmm" (cSeparator between date and time) of a moment already shifted
// to the wanted offset.
std::string FormatCivilMs(std::int64_t llMs, char cSeparator) {
    // Brings the remainder into 0 .. 999 for negative counts: -1 gives 999, and FormatCivilTime
    // then gets the whole second -1000.
    const std::int64_t llMsOfSecond = ((llMs % 1000) + 1000) % 1000;
    std::string strText = FormatCivilTime(llMs - llMsOfSecond);
    // Index 10 is the blank after "YYYY-MM-DD", which holds for years of four characters.
    strText[10] = cSeparator;
    char szMs[8];
    std::snprintf(szMs, sizeof szMs, ".%03d", static_cast<int>(llMsOfSecond));
    return strText + szMs;
}

std::string OffsetText(int nOffsetMinutes) {
    const int nAbs = nOffsetMinutes < 0 ? -nOffsetMinutes : nOffsetMinutes;
    char szText[16];
    std::snprintf(szText, sizeof szText, "%c%02d:%02d", nOffsetMinutes < 0 ? '-' : '+', nAbs / 60, nAbs % 60);
    return szText;
}

}  // namespace

std::optional<std::int64_t> ParseStartTime(const std::string& strText) {
    const auto parsed = ParseTime(strText);
    if (!parsed) return std::nullopt;
    // Going to UTC subtracts the offset: 10:00 at +02:00 is 08:00 UTC.
    const std::int64_t llMs = parsed->llMs - std::int64_t{parsed->offset.value_or(0)} * 60000;
    if (llMs < 0 || llMs > kMaxSeconds * 1000 + 999) return std::nullopt;
    return llMs;
}

std::optional<int> ParseUtcOffset(const std::string& strText) {
    if (strText == "Z" || strText == "UTC" || strText == "utc") return 0;
    if (strText.size() < 2 || (strText[0] != '+' && strText[0] != '-')) return std::nullopt;
    int nHours = 0, nMinutes = 0, nUsed = 0;
    const char* pszRest = strText.c_str() + 1;
    const auto digits = [](const char* psz, int nCount) {
        for (int i = 0; i < nCount; ++i)
            if (psz[i] < '0' || psz[i] > '9') return false;
        return true;
    };
    const std::size_t ulRest = strText.size() - 1;
    // digits() runs before sscanf, whose %2d would also accept blanks or a sign.
    if (ulRest == 5 && pszRest[2] == ':' && digits(pszRest, 2) && digits(pszRest + 3, 2)) {
        std::sscanf(pszRest, "%2d:%2d%n", &nHours, &nMinutes, &nUsed);
    } else if (ulRest == 4 && digits(pszRest, 4)) {
        std::sscanf(pszRest, "%2d%2d%n", &nHours, &nMinutes, &nUsed);
    } else if ((ulRest == 1 || ulRest == 2) && digits(pszRest, static_cast<int>(ulRest))) {
        // One or two digits are whole hours: "+2" gives 120 minutes. Three digits match no branch.
        std::sscanf(pszRest, "%d%n", &nHours, &nUsed);
    } else {
        return std::nullopt;
    }
    if (nMinutes > 59 || nHours * 60 + nMinutes > 18 * 60) return std::nullopt;
    const int nOffset = nHours * 60 + nMinutes;
    return strText[0] == '-' ? -nOffset : nOffset;
}

std::optional<std::int64_t> ParseWallClock(const std::string& strText, const TimeZone& zone) {
    const auto parsed = ParseTime(strText);
    if (!parsed) return std::nullopt;
    if (!parsed->bCivil) return parsed->llMs;
    if (parsed->offset) return parsed->llMs - std::int64_t{*parsed->offset} * 60000;
    return zone.ToUtc(parsed->llMs);
}

std::string FormatIsoTime(std::int64_t llMs, const TimeZone& zone) {
    // OffsetAt wants the UTC moment, so the offset is looked up before the shift.
    const int nOffsetMinutes = zone.OffsetAt(llMs);
    return FormatCivilMs(llMs + std::int64_t{nOffsetMinutes} * 60000, 'T') +
           (nOffsetMinutes == 0 ? std::string("Z") : OffsetText(nOffsetMinutes));
}

std::string FormatMoment(std::int64_t llMs, const TimeZone& zone) {
    const int nOffsetMinutes = zone.OffsetAt(llMs);
    return FormatCivilMs(llMs + std::int64_t{nOffsetMinutes} * 60000, ' ') +
           (nOffsetMinutes == 0 ? std::string(" UTC") : " " + OffsetText(nOffsetMinutes));
}

std::string FormatSeconds(std::int64_t llMs) {
    // The sign is split off here too, so -40 prints as "-0.040".
    const std::uint64_t ullAbs = llMs < 0 ? static_cast<std::uint64_t>(-llMs) : static_cast<std::uint64_t>(llMs);
    char szText[32];
    std::snprintf(szText, sizeof szText, "%s%" PRIu64 ".%03" PRIu64, llMs < 0 ? "-" : "", ullAbs / 1000, ullAbs % 1000);
    return szText;
}

}  // namespace tool
