// TimeZone.cpp - fixed offsets and named zones from TZif files.
#include "TimeZone.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "TimeText.h"

namespace tool {

namespace {

// A day of the year in a POSIX TZ rule: "Jn" (1..365, never February 29), "n" (0..365) or
// "Mm.w.d" (weekday d of week w of month m; week 5 is the last).
struct RuleDay {
    // The kind decides which of the fields below count: nDay for the first two, month, week and
    // weekday for the third. Weekdays run from 0 for Sunday.
    enum class Kind { kJulian, kZeroBased, kMonthWeekDay } kind = Kind::kMonthWeekDay;
    int nDay = 0, nMonth = 1, nWeek = 1, nWeekday = 0;
};

// The footer of a TZif file: standard time, and optionally daylight time between two days.
struct PosixRule {
    std::int32_t lStdOffset = 0;  // seconds east of UTC
    bool bDst = false;
    std::int32_t lDstOffset = 0;
    RuleDay start, end;
    // The 02:00 defaults stand when the rule has no "/time"; a given time may be negative or pass
    // 24 hours and so move the change to another day.
    std::int32_t lStartTime = 7200, lEndTime = 7200;  // seconds after local midnight
};

std::int64_t DaysFromCivil(int nYear, unsigned nMonth, unsigned nDay) {
    using namespace std::chrono;
    return sys_days{year{nYear} / month{nMonth} / day{nDay}}.time_since_epoch().count();
}

bool IsLeap(int nYear) { return std::chrono::year{nYear}.is_leap(); }

// Days since 1970 of a rule day in a year.
std::int64_t RuleDayIn(const RuleDay& rule, int nYear) {
    switch (rule.kind) {
    case RuleDay::Kind::kJulian:
        // Day 60 is March 1 in each year, as February 29 is not counted, so leap years need one
        // day more from there on.
        return DaysFromCivil(nYear, 1, 1) + rule.nDay - 1 + (IsLeap(nYear) && rule.nDay >= 60 ? 1 : 0);
    case RuleDay::Kind::kZeroBased: return DaysFromCivil(nYear, 1, 1) + rule.nDay;
    case RuleDay::Kind::kMonthWeekDay: break;
    }
    const std::int64_t llFirst = DaysFromCivil(nYear, static_cast<unsigned>(rule.nMonth), 1);
    const int nFirstWeekday = static_cast<int>(((llFirst + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    // For M3.2.0 in 2024, March 1 is a Friday (5): two days on is the first Sunday, March 3, and
    // one week more gives March 10.
    std::int64_t llDay = llFirst + (rule.nWeekday - nFirstWeekday + 7) % 7 + std::int64_t{rule.nWeek - 1} * 7;
    // Week 5 can run past the month and then steps back a week. M10.5.0 in 2024 first gives
    // November 3, then October 27.
    const std::int64_t llNextMonth = rule.nMonth == 12 ? DaysFromCivil(nYear + 1, 1, 1)
                                                       : DaysFromCivil(nYear, static_cast<unsigned>(rule.nMonth + 1), 1);
    while (llDay >= llNextMonth) llDay -= 7;
    return llDay;
}

int YearOf(std::int64_t llSeconds) {
    using namespace std::chrono;
    const sys_days day{days{(llSeconds >= 0 ? llSeconds : llSeconds - 86399) / 86400}};
    return static_cast<int>(year_month_day{day}.year());
}

std::int32_t RuleOffsetAt(const PosixRule& rule, std::int64_t llUtc) {
    if (!rule.bDst) return rule.lStdOffset;
    const int nYear = YearOf(llUtc + rule.lStdOffset);
    // The start is a wall-clock time in standard time and the end one in daylight time, so each
    // subtracts a different offset. Berlin's 02:00 in March and 03:00 in October are both 01:00
    // UTC.
    const std::int64_t llStart = RuleDayIn(rule.start, nYear) * 86400 + rule.lStartTime - rule.lStdOffset;
    const std::int64_t llEnd = RuleDayIn(rule.end, nYear) * 86400 + rule.lEndTime - rule.lDstOffset;
    // South of the equator daylight time spans the new year, so the start comes after the end;
    // then daylight holds except between end and start. Each change counts from its own second.
    const bool bDst = llStart < llEnd ? (llUtc >= llStart && llUtc < llEnd) : !(llUtc >= llEnd && llUtc < llStart);
    return bDst ? rule.lDstOffset : rule.lStdOffset;
}

// A reader of the POSIX TZ string grammar.
class CPosixRuleParser {
public:
    explicit CPosixRuleParser(std::string_view text) : m_text(text) {}

    std::optional<PosixRule> Parse() {
        PosixRule rule;
        std::int32_t lWest = 0;
        if (!Name() || !Time(lWest, false)) return std::nullopt;
        // POSIX counts offsets west of UTC as positive: "CET-1" gives -3600 here and so +3600
        // seconds east.
        rule.lStdOffset = -lWest;
        if (AtEnd()) return rule;
        if (!Name()) return std::nullopt;
        rule.bDst = true;
        rule.lDstOffset = rule.lStdOffset + 3600;
        if (!AtEnd() && Peek() != ',') {
            if (!Time(lWest, false)) return std::nullopt;
            rule.lDstOffset = -lWest;
        }
        if (AtEnd()) {  // no rule given: the United States' current one, as POSIX suggests
            rule.start = {RuleDay::Kind::kMonthWeekDay, 0, 3, 2, 0};
            rule.end = {RuleDay::Kind::kMonthWeekDay, 0, 11, 1, 0};
            return rule;
        }
        // The order of the || operands is the grammar itself. Take('/') && !Time fails only for a
        // slash followed by a bad time, so the time stays optional; AtEnd refuses text after the
        // rule.
        if (!Take(',') || !Day(rule.start) || (Take('/') && !Time(rule.lStartTime, true)) || !Take(',') ||
            !Day(rule.end) || (Take('/') && !Time(rule.lEndTime, true)) || !AtEnd())
            return std::nullopt;
        return rule;
    }

private:
    bool AtEnd() const { return m_ulAt >= m_text.size(); }
    // Returns '\0' at the end, so the helpers' character tests fail there without bounds checks of
    // their own.
    char Peek() const { return AtEnd() ? '\0' : m_text[m_ulAt]; }
    bool Take(char ch) {
        if (Peek() != ch) return false;
        ++m_ulAt;
        return true;
    }
    bool Number(int& nValue, int nMaxDigits) {
        int nDigits = 0;
        nValue = 0;
        while (nDigits < nMaxDigits && Peek() >= '0' && Peek() <= '9') {
            nValue = nValue * 10 + (Peek() - '0');
            ++m_ulAt;
            ++nDigits;
        }
        return nDigits > 0;
    }
    bool Name() {
        if (Take('<')) {
            const std::size_t ulEnd = m_text.find('>', m_ulAt);
            if (ulEnd == std::string_view::npos) return false;
            m_ulAt = ulEnd + 1;
            return true;
        }
        const std::size_t ulFrom = m_ulAt;
        while ((Peek() >= 'A' && Peek() <= 'Z') || (Peek() >= 'a' && Peek() <= 'z')) ++m_ulAt;
        return m_ulAt - ulFrom >= 3;
    }
    // [+-]hh[:mm[:ss]]; bLong allows the hours up to 167 of a rule's time.
    bool Time(std::int32_t& lSeconds, bool bLong) {
        const bool bNegative = Peek() == '-';
        if (Peek() == '+' || Peek() == '-') ++m_ulAt;
        int nHours = 0, nMinutes = 0, nSeconds = 0;
        if (!Number(nHours, 3) || nHours > (bLong ? 167 : 24)) return false;
        if (Take(':') && (!Number(nMinutes, 2) || nMinutes > 59 || (Take(':') && (!Number(nSeconds, 2) || nSeconds > 59))))
            return false;
        // The sign covers minutes and seconds too: "-3:30" is -12600.
        lSeconds = (nHours * 3600 + nMinutes * 60 + nSeconds) * (bNegative ? -1 : 1);
        return true;
    }
    bool Day(RuleDay& day) {
        if (Take('J')) {
            day.kind = RuleDay::Kind::kJulian;
            return Number(day.nDay, 3) && day.nDay >= 1 && day.nDay <= 365;
        }
        if (Take('M')) {
            day.kind = RuleDay::Kind::kMonthWeekDay;
            return Number(day.nMonth, 2) && day.nMonth >= 1 && day.nMonth <= 12 && Take('.') && Number(day.nWeek, 1) &&
                   day.nWeek >= 1 && day.nWeek <= 5 && Take('.') && Number(day.nWeekday, 1) && day.nWeekday <= 6;
        }
        day.kind = RuleDay::Kind::kZeroBased;
        return Number(day.nDay, 3) && day.nDay <= 365;
    }

    // Only a view: the string given to the constructor must outlive the parser.
    std::string_view m_text;
    std::size_t m_ulAt = 0;
};

// Big-endian fields of a TZif file, checked against its end.
class CTzifReader {
public:
    explicit CTzifReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    // Compares with what is left rather than adding to m_ulAt, which could wrap for a huge count.
    // Signed, Byte and Skip do not check, so callers ask here first.
    bool Has(std::size_t ulCount) const { return ulCount <= m_bytes.size() - m_ulAt; }
    std::int64_t Signed(int nBytes) {
        std::uint64_t ullValue = 0;
        for (int i = 0; i < nBytes; ++i) ullValue = (ullValue << 8) | m_bytes[m_ulAt++];
        // Shifting the value to the top and back down copies its sign bit: four bytes FF FF FF FE
        // give -2. nBytes must be 1 to 8.
        const int nShift = 64 - 8 * nBytes;
        return static_cast<std::int64_t>(ullValue << nShift) >> nShift;
    }
    std::uint8_t Byte() { return m_bytes[m_ulAt++]; }
    void Skip(std::size_t ulCount) { m_ulAt += ulCount; }
    std::size_t At() const { return m_ulAt; }
    std::span<const std::uint8_t> Rest() const { return m_bytes.subspan(m_ulAt); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_ulAt = 0;
};

struct TzifCounts {
    std::size_t isut = 0, isstd = 0, leap = 0, time = 0, type = 0, chars = 0;
    std::size_t DataSize(std::size_t ulTimeBytes) const {
        // Each transition takes its time plus one index byte, each type 6 bytes, each leap second
        // its time plus 4. Two transitions, two types and 8 characters with 4-byte times make 8 +
        // 2 + 12 + 8 = 30.
        return time * ulTimeBytes + time + type * 6 + chars + leap * (ulTimeBytes + 4) + isstd + isut;
    }
};

std::optional<TzifCounts> ReadTzifHeader(CTzifReader& reader, char& cVersion) {
    if (!reader.Has(44)) return std::nullopt;
    const std::span<const std::uint8_t> rest = reader.Rest();
    if (rest[0] != 'T' || rest[1] != 'Z' || rest[2] != 'i' || rest[3] != 'f') return std::nullopt;
    cVersion = static_cast<char>(rest[4]);
    reader.Skip(20);
    TzifCounts counts;
    for (std::size_t* pulCount : {&counts.isut, &counts.isstd, &counts.leap, &counts.time, &counts.type, &counts.chars})
        *pulCount = static_cast<std::size_t>(reader.Signed(4) & 0x7FFFFFFF);
    // No count can exceed the bytes left (which keeps DataSize from overflowing).
    for (std::size_t ulCount : {counts.isut, counts.isstd, counts.leap, counts.time, counts.type, counts.chars})
        if (!reader.Has(ulCount)) return std::nullopt;
    // FromTzif takes the first type's offset as the initial one, so at least one type must exist.
    if (counts.type == 0) return std::nullopt;
    return counts;
}

}  // namespace

struct ZoneRules {
    std::vector<std::int64_t> transitions;  // seconds since 1970, ascending
    std::vector<std::int32_t> offsets;      // seconds east from each transition on
    std::int32_t lInitialOffset = 0;        // before the first transition
    std::optional<PosixRule> footer;        // after the last transition

    std::int32_t OffsetAt(std::int64_t llUtc) const {
        if (transitions.empty() || llUtc < transitions.front()) {
            if (transitions.empty() && footer) return RuleOffsetAt(*footer, llUtc);
            return lInitialOffset;
        }
        if (llUtc >= transitions.back() && footer) return RuleOffsetAt(*footer, llUtc);
        // Finds the first transition after llUtc; the one before it is in force, and a moment
        // equal to a transition already has the new offset. The test against front() above keeps
        // the index from going below 0.
        const auto after = std::upper_bound(transitions.begin(), transitions.end(), llUtc);
        return offsets[static_cast<std::size_t>(after - transitions.begin()) - 1];
    }
};

TimeZone TimeZone::Fixed(int nMinutesEast) {
    TimeZone zone;
    zone.m_nFixedMinutes = nMinutesEast;
    return zone;
}

std::optional<TimeZone> TimeZone::FromTzif(std::span<const std::uint8_t> bytes) {
    CTzifReader reader(bytes);
    char cVersion = 0;
    auto counts = ReadTzifHeader(reader, cVersion);
    // An empty span already fails at the header, which is how Parse gets its error for a file it
    // could not open.
    if (!counts || !reader.Has(counts->DataSize(4))) return std::nullopt;
    std::size_t ulTimeBytes = 4;
    if (cVersion >= '2') {  // skip the 32-bit block for the 64-bit one
        reader.Skip(counts->DataSize(4));
        counts = ReadTzifHeader(reader, cVersion);
        ulTimeBytes = 8;
        // With the size of the block tested once, the reads below need no checks of their own.
        if (!counts || !reader.Has(counts->DataSize(ulTimeBytes))) return std::nullopt;
    }
    auto pRules = std::make_shared<ZoneRules>();
    // Times, type indices and types are stored as three arrays one after another, so the loops
    // must keep this order.
    for (std::size_t i = 0; i < counts->time; ++i) pRules->transitions.push_back(reader.Signed(static_cast<int>(ulTimeBytes)));
    std::vector<std::uint8_t> typeIndices;
    for (std::size_t i = 0; i < counts->time; ++i) typeIndices.push_back(reader.Byte());
    std::vector<std::int32_t> typeOffsets;
    for (std::size_t i = 0; i < counts->type; ++i) {
        typeOffsets.push_back(static_cast<std::int32_t>(reader.Signed(4)));
        reader.Skip(2);  // isdst, designation index
    }
    for (std::uint8_t byType : typeIndices) {
        if (byType >= typeOffsets.size()) return std::nullopt;
        pRules->offsets.push_back(typeOffsets[byType]);
    }
    // OffsetAt searches with upper_bound, which needs ascending times.
    if (!std::is_sorted(pRules->transitions.begin(), pRules->transitions.end())) return std::nullopt;
    pRules->lInitialOffset = typeOffsets.front();
    // Skips what is not used, the names, leap seconds and indicators, to reach the newline before
    // the footer.
    reader.Skip(counts->DataSize(ulTimeBytes) - counts->time * (ulTimeBytes + 1) - counts->type * 6);
    if (ulTimeBytes == 8) {
        const std::span<const std::uint8_t> footer = reader.Rest();
        if (footer.size() < 2 || footer[0] != '\n') return std::nullopt;
        const auto end = std::find(footer.begin() + 1, footer.end(), std::uint8_t{'\n'});
        if (end == footer.end()) return std::nullopt;
        const std::string strRule(footer.begin() + 1, end);
        // An empty rule is allowed: the last transition's offset then holds for good.
        if (!strRule.empty()) {
            pRules->footer = CPosixRuleParser(strRule).Parse();
            if (!pRules->footer) return std::nullopt;
        }
    }
    TimeZone zone;
    zone.m_pRules = std::move(pRules);
    return zone;
}

std::optional<TimeZone> TimeZone::Parse(const std::string& strText, std::string& strError) {
    // Offsets go first, so "Z", "UTC" and "+02:00" need no zone files.
    if (const std::optional<int> offset = ParseUtcOffset(strText)) return Fixed(*offset);
    // The text becomes part of a path, so it may not start with '/' or hold ".."; '+' and '-' are
    // needed for names such as Etc/GMT+5.
    const bool bNameLike =
        !strText.empty() && strText.front() != '/' && strText.find("..") == std::string::npos &&
        std::all_of(strText.begin(), strText.end(), [](char ch) {
            return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '/' ||
                   ch == '_' || ch == '-' || ch == '+';
        });
    if (!bNameLike) {
        strError = "not an offset from UTC such as +02:00, -0530 or Z, nor a zone name such as Europe/Berlin: " + strText;
        return std::nullopt;
    }
    const char* pszFolder = std::getenv("TZDIR");
    const std::string strFolder = pszFolder && *pszFolder ? pszFolder : "/usr/share/zoneinfo";
    std::ifstream file(strFolder + "/" + strText, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t kMaxTzifBytes = 1 << 20;
    if (file) {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        // Too large a file is emptied and so gets the same error as a missing one.
        if (bytes.size() > kMaxTzifBytes) bytes.clear();
    }
    if (auto zone = FromTzif(bytes)) return zone;
    strError = "not a time zone of the system's time-zone database (" + strFolder + "): " + strText;
    return std::nullopt;
}

int TimeZone::OffsetAt(std::int64_t llUtcMs) const {
    if (!m_pRules) return m_nFixedMinutes;
    const std::int64_t llSeconds = llUtcMs >= 0 ? llUtcMs / 1000 : (llUtcMs - 999) / 1000;
    // Whole minutes only: an offset of 3208 seconds becomes 53 minutes.
    return m_pRules->OffsetAt(llSeconds) / 60;
}

std::int64_t TimeZone::ToUtc(std::int64_t llLocalMs) const {
    if (!m_pRules) return llLocalMs - std::int64_t{m_nFixedMinutes} * 60000;
    // The offsets a day before and after: a moment shows llLocalMs at one of them, or (in a
    // skipped hour) at neither.
    constexpr std::int64_t kDayMs = 86400000;
    // OffsetAt expects UTC but gets local time here; the day's margin outweighs the difference.
    const std::int64_t llBeforeMs = std::int64_t{OffsetAt(llLocalMs - kDayMs)} * 60000;
    const std::int64_t llAfterMs = std::int64_t{OffsetAt(llLocalMs + kDayMs)} * 60000;
    const auto shows = [&](std::int64_t llOffsetMs) {
        return std::int64_t{OffsetAt(llLocalMs - llOffsetMs)} * 60000 == llOffsetMs;
    };
    const bool bBefore = shows(llBeforeMs), bAfter = shows(llAfterMs);
    // When clocks go back a local time occurs twice, and the earlier moment is taken: in Berlin
    // 02:30 on 2024-10-27 gives 00:30 UTC, not 01:30.
    if (bBefore && bAfter) return std::min(llLocalMs - llBeforeMs, llLocalMs - llAfterMs);
    if (bAfter) return llLocalMs - llAfterMs;
    // Also the result for a skipped hour: Berlin's 02:30 on 2024-03-31 less the old +01:00 is
    // 01:30 UTC, shown as 03:30.
    return llLocalMs - llBeforeMs;
}

}  // namespace tool
