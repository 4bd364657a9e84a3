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

#include "CRecordingSurvey.h"

namespace tool {

struct DamageLine {
    std::string strKind;  // "not-closed", "truncated", "index-entry-damaged"
    std::optional<std::uint32_t> nStream;
    std::optional<std::uint64_t> ullFrame;
    std::string strText;
};

std::vector<DamageLine> DescribeDamage(const RecordingSurvey& survey);

}  // namespace tool

#endif  // VELMAR_TOOL_DAMAGEREPORT_H
