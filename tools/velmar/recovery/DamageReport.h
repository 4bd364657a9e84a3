// DamageReport.h - what happened to a recording, in words, from its survey.
//
// The cases verify tells apart and recover reports: a recording that was never closed, one
// cut short, and index entries that point beside the records. Damaged records under a sound
// index are left to the record walk, which names them with their frame and offset.
#ifndef VELMAR_TOOL_DAMAGEREPORT_H
#define VELMAR_TOOL_DAMAGEREPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CRecordingInput.h"
#include "RecordingProbe.h"
#include "RecordingSurvey.h"

namespace tool {

struct DamageLine {
    std::string strKind;  // "not-closed", "truncated", "index-entry-damaged", "more-index-entries-damaged"
    std::optional<std::uint32_t> nStream;
    std::optional<std::uint64_t> ullFrame;
    std::string strText;
    std::uint64_t ullUnlisted = 0;  // for the line that counts the entries not named one by one
};

// How many damaged index entries a report names one by one; a line counts the rest.
inline constexpr std::size_t kListedEntries = 100;

// The lines for survey's damage: at most kListedEntries damaged entries, then one line
// ("more-index-entries-damaged") that counts the others.
std::vector<DamageLine> DescribeDamage(const recovery::RecordingSurvey& survey);
// A header beyond use over records the scan still finds: strCause (why the header is refused)
// and how many records recover can rebuild from.
std::string LostHeaderText(const std::string& strCause, std::size_t ulRecordsFound);
// What verify says first of the damage of a recording the survey diagnoses (never closed, cut
// short, damaged index entries, a lost header over records), or nothing for a recording
// without such damage.
std::optional<std::string> DescribeRecordingDamage(recovery::CRecordingInput& input,
                                                   const recovery::RecordingProbe& probe);

}  // namespace tool

#endif  // VELMAR_TOOL_DAMAGEREPORT_H
