// TimeText.h - time stamps as text: record stamps, civil dates, and the --start-time value.
//
// A record's stamp is dwTimeSec + wTimeMs / 1000 seconds. The tool gives the seconds no
// epoch of its own; create writes them as seconds since 1970-01-01 00:00:00 UTC, which is
// also how the time strings it puts into texts read them.
#ifndef VELMAR_TOOL_TIMETEXT_H
#define VELMAR_TOOL_TIMETEXT_H

#include <cstdint>
#include <optional>
#include <string>

#include "TimeZone.h"

namespace tool {

// "seconds.milliseconds" of a record stamp, such as "1709280000.040" or "-1.500".
std::string FormatStamp(std::int32_t lTimeSec, std::uint16_t wTimeMs);
// "YYYY-MM-DD HH:MM:SS" in UTC for a count of milliseconds since 1970 (the milliseconds
// are dropped, as on a recorder's on-screen clock).
std::string FormatCivilTime(std::int64_t llMs);
// Milliseconds since 1970 from "1709280000", "1709280000.25", "2024-03-01 08:00:00",
// "2024-03-01T08:00:00.500" (UTC), or a date and time with its offset as the tool prints
// them: "...Z", "... UTC", "...+02:00", "... +02:00". Nothing for other text or a time
// outside 0 .. 2^31 - 1 seconds.
std::optional<std::int64_t> ParseStartTime(const std::string& strText);

// A fixed offset from UTC in minutes, from "+02:00", "-0530", "+2", "Z" or "UTC"; nothing
// for other text or an offset beyond 18 hours.
std::optional<int> ParseUtcOffset(const std::string& strText);
// A wall-clock moment in milliseconds since 1970: the forms of ParseStartTime, where a date
// and time without an offset of its own is read in the zone (seconds since 1970 are UTC
// whatever the zone).
std::optional<std::int64_t> ParseWallClock(const std::string& strText, const TimeZone& zone);
// ISO 8601 with milliseconds in the zone: "2024-03-01T08:00:00.040Z", or
// "2024-03-01T10:00:00.040+02:00" where the zone is two hours east of UTC then.
std::string FormatIsoTime(std::int64_t llMs, const TimeZone& zone = {});
// The same moment as text a user reads: "2024-03-01 08:00:00.040 UTC" or "... +02:00".
std::string FormatMoment(std::int64_t llMs, const TimeZone& zone = {});
// Milliseconds as seconds with three decimals: "3600.040", "-1.500".
std::string FormatSeconds(std::int64_t llMs);

}  // namespace tool

#endif  // VELMAR_TOOL_TIMETEXT_H
