// TimeZone.h - the zone of --tz: a fixed offset from UTC, or a named zone of the system's
// time-zone database ("Europe/Berlin"), whose offset changes with daylight saving.
//
// A named zone is read from its TZif file (TZDIR, else /usr/share/zoneinfo): the offsets
// between its transitions, and past the last transition the rule of the file's footer (a
// POSIX TZ string such as "CET-1CEST,M3.5.0,M10.5.0/3").
#ifndef VELMAR_TOOL_TIMEZONE_H
#define VELMAR_TOOL_TIMEZONE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tool {

struct ZoneRules;

class TimeZone {
public:
    TimeZone() = default;  // UTC
    static TimeZone Fixed(int nMinutesEast);
    // "+02:00", "-0530", "Z", "UTC" or a zone name; nothing (with the cause) for another text.
    static std::optional<TimeZone> Parse(const std::string& strText, std::string& strError);
    // A zone from the bytes of a TZif file; nothing when they are not one.
    static std::optional<TimeZone> FromTzif(std::span<const std::uint8_t> bytes);

    // Minutes east of UTC at a moment (milliseconds since 1970, UTC).
    int OffsetAt(std::int64_t llUtcMs) const;
    // The moment a wall clock in this zone shows llLocalMs (milliseconds since 1970 as read
    // on that clock). A time shown twice (the clock set back) is its first showing; a time
    // skipped (the clock set forward) is read at the offset before the change.
    std::int64_t ToUtc(std::int64_t llLocalMs) const;
    bool IsUtc() const { return !m_pRules && m_nFixedMinutes == 0; }

private:
    int m_nFixedMinutes = 0;
    std::shared_ptr<const ZoneRules> m_pRules;  // a named zone's, shared by copies
};

}  // namespace tool

#endif  // VELMAR_TOOL_TIMEZONE_H
