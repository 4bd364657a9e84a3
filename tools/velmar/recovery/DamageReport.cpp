// DamageReport.cpp - what happened to a recording, in words, from its survey.
#include "DamageReport.h"

namespace tool {

using recovery::DamagedEntry;
using recovery::RecordingState;

// The count picks the noun: 1 gives "1 record", while 0 or 2 give "0 records" and "2 records".
std::string LostHeaderText(const std::string& strCause, std::size_t ulRecordsFound) {
    return "header damaged: " + strCause + ", but " + std::to_string(ulRecordsFound) +
           (ulRecordsFound == 1 ? " record" : " records") + " found by scanning; `velmar recover` can rebuild it";
}

// The survey's state picks one case, and an empty result means the state is not told here.
// DescribeRecordingDamage relies on that: on an empty result it goes on to test for a lost header.
std::vector<DamageLine> DescribeDamage(const recovery::RecordingSurvey& survey) {
    std::vector<DamageLine> lines;
    const std::string strFound = std::to_string(survey.scan.records.size()) + " records found by scanning";
    switch (survey.state) {
    case RecordingState::kNotClosed:
        // Stream and frame stay unset because the damage concerns the whole recording. The way to
        // recover is named just when the scan found a record to rebuild from.
        lines.push_back({"not-closed", std::nullopt, std::nullopt,
                         "not closed: the index was never written (" +
                             (survey.scan.records.empty() ? std::string("no record found by scanning: nothing to recover)")
                                                          : strFound + "; `velmar recover` can rebuild it)")});
        break;
    // With the index in use the survey must list at least one damaged entry, since front() on an
    // empty vector is undefined. Without it the smaller count wins: 120 rebuilt frames under a
    // header that counts 100 give "frames from 100 on".
    case RecordingState::kTruncated: {
        // The index's first frame past the end, or without the index one record to a frame.
        const std::uint64_t ullWhole =
            survey.bIndexUsed ? std::uint64_t{survey.damaged.front().ulFrame}
                              : std::min<std::uint64_t>(survey.frames.size(), survey.header.lFrameCount);
        lines.push_back({"truncated", std::nullopt, ullWhole,
                         "truncated at byte " + std::to_string(survey.ullFileLength) + ": frames from " +
                             std::to_string(ullWhole) + " on are cut (" + strFound +
                             (survey.bIndexUsed ? std::string(")")
                                                : ", the index is lost; `velmar recover` can rebuild it)")});
        break;
    }
    case RecordingState::kIndexDamaged: {
        std::uint64_t ullUnlisted = 0;
        for (const DamagedEntry& damaged : survey.damaged) {
            if (!damaged.bEntry) continue;
            // Only this loop has added lines so far, so their number is the number of entries
            // named. With 130 damaged entries, 100 get a line and ullUnlisted ends at 30.
            if (lines.size() == kListedEntries) {
                ++ullUnlisted;
                continue;
            }
            std::string strText = "index entry damaged at frame " + std::to_string(damaged.ulFrame);
            // The text leaves the stream out for a single-stream recording, but the line's nStream
            // field is set either way.
            if (survey.header.nStreamCount > 1) strText += " of stream " + std::to_string(damaged.nStream);
            strText += " (it names " + std::to_string(damaged.dwSize) + " bytes at offset " +
                       std::to_string(damaged.dwOffset) + ")";
            lines.push_back({"index-entry-damaged", damaged.nStream, damaged.ulFrame, strText});
        }
        if (ullUnlisted > 0)
            lines.push_back({"more-index-entries-damaged", std::nullopt, std::nullopt,
                             "and " + std::to_string(ullUnlisted) + " more damaged index " +
                                 (ullUnlisted == 1 ? "entry" : "entries"),
                             ullUnlisted});
        break;
    }
    case RecordingState::kIntact:
    case RecordingState::kRecordsDamaged:
    case RecordingState::kNoHeader: break;
    }
    return lines;
}

std::optional<std::string> DescribeRecordingDamage(recovery::CRecordingInput& input,
                                                   const recovery::RecordingProbe& probe) {
    const recovery::RecordingSurvey survey = recovery::SurveyRecording(input, probe.layout, 1, /*bScanIntact=*/false);
    // A failed survey gives the same answer as no damage, so a caller needs its own words to fall
    // back on, as DescribeOpenFailure has.
    if (survey.error) return std::nullopt;
    const std::vector<DamageLine> damage = DescribeDamage(survey);
    if (!damage.empty()) {
        std::string strText = damage.front().strText;
        std::uint64_t ullMore = 0;
        // Ordinary lines count one each and the tally line counts what it stands for: 130 damaged
        // entries give 99 + 30 = 129 more after the first.
        for (std::size_t i = 1; i < damage.size(); ++i) ullMore += damage[i].ullUnlisted > 0 ? damage[i].ullUnlisted : 1;
        if (ullMore > 0) strText += " (and " + std::to_string(ullMore) + " more: see `velmar verify`)";
        return strText;
    }
    // Reached when no line was made. The scan must have found a record, or there would be nothing
    // to rebuild from.
    if (!probe.layout.bIndexRead && survey.state == RecordingState::kNoHeader && !survey.scan.records.empty())
        return LostHeaderText(probe.strWords, survey.scan.records.size());
    return std::nullopt;
}

}  // namespace tool
