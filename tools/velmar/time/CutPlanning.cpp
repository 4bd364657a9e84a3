// CutPlanning.cpp - the records a cut reads.
#include "CutPlanning.h"

#include "TimeText.h"
#include "output/Counted.h"

namespace tool {

// Turns the times or frame numbers chosen into the records a cut has to read. The choice first
// becomes one range of time line indexes: a moment through FindMoment, a time range through
// FindPasses, frame numbers by a plain scan. Where the clock offers several passes, choosePass
// settles on one or fails with the list. PlanCut then moves the start to a key picture, and only
// then are indexes turned into record places. Frame types must already be known around the range,
// and on to the next key picture for a cut that ends by time.
Result<CutPlan> PlanCutByTimeline(const Timeline& timeline, const CutRequest& request, std::int64_t llMaxGapMs) {
    const TimeSelection& times = request.times;
    std::optional<std::pair<std::size_t, std::size_t>> range;
    std::optional<std::string> strPassNote;
    // A clock set back passes the times chosen more than once: --pass says which pass.
    const auto choosePass = [&](const std::vector<std::pair<std::size_t, std::size_t>>& passes,
                                const std::string& strWhat) -> Status {
        const auto& entries = timeline.entries;
        // The list is never empty here, as both callers return earlier when nothing matched. A
        // --pass given for a single pass still goes through the checks below, so --pass 2 fails
        // there and --pass 1 is taken without a note.
        if (passes.size() < 2 && !request.ulPass) {
            range = passes.front();
            return {};
        }
        std::string strList;
        for (std::size_t k = 0; k < passes.size(); ++k) {
            const TimelineEntry& first = entries[passes[k].first];
            const TimelineEntry& last = entries[passes[k].second];
            strList += (k == 0 ? "" : "; ") + std::to_string(k + 1) + ": frames " + std::to_string(first.place.nFrame) +
                       " to " + std::to_string(last.place.nFrame) + ", " + FormatMoment(first.llStampMs, times.zone) +
                       " .. " + FormatMoment(last.llStampMs, times.zone);
        }
        const std::string strPasses = "the clock passes " + strWhat + " " + Counted(passes.size(), "time") + " (" +
                                      strList + ")";
        if (!request.ulPass)
            return Fail(FailureKind::kUsage, strPasses + ": say which with --pass 1 to --pass " +
                                                 std::to_string(passes.size()));
        if (*request.ulPass < 1 || *request.ulPass > passes.size())
            return Fail(FailureKind::kUsage, "--pass " + std::to_string(*request.ulPass) + ": " + strPasses);
        range = passes[*request.ulPass - 1];
        if (passes.size() > 1) strPassNote = strPasses + ": this is pass " + std::to_string(*request.ulPass);
        return {};
    };
    if (times.llAtMs) {
        const MomentLookup lookup = FindMoment(timeline, *times.llAtMs, llMaxGapMs, times.zone);
        if (!lookup.entry) return Fail(FailureKind::kInput, "no record at --at-time: " + lookup.strMiss);
        std::vector<std::pair<std::size_t, std::size_t>> passes;
        // Each record showing the moment counts as a pass of its own, one entry long.
        for (std::size_t i : lookup.occurrences) passes.emplace_back(i, i);
        if (Status chosen = choosePass(passes, FormatMoment(*times.llAtMs, times.zone)); !chosen) return chosen.Error();
    } else if (times.Any()) {
        const std::string strFrom = times.llFromMs ? FormatMoment(*times.llFromMs, times.zone) : "the start";
        const std::string strTo = times.llToMs ? FormatMoment(*times.llToMs, times.zone) : "the end";
        // An open side becomes the widest 64-bit value, which works because FindPasses only
        // compares the bounds and does no arithmetic on them.
        const auto passes = FindPasses(timeline, times.llFromMs.value_or(INT64_MIN), times.llToMs.value_or(INT64_MAX));
        if (passes.empty()) return Fail(FailureKind::kInput, "no record is stamped from " + strFrom + " to " + strTo);
        if (Status chosen = choosePass(passes, strFrom + " .. " + strTo); !chosen) return chosen.Error();
    } else {
        // The bounds stay in 64 bits and are compared with a 32-bit frame number, so an end beyond
        // INT32_MAX simply leaves that side open.
        const std::int64_t llFrom = request.llFrom.value_or(0);
        const std::int64_t llTo = request.llTo.value_or(INT32_MAX);
        for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
            const std::int32_t nFrame = timeline.entries[i].place.nFrame;
            if (nFrame < llFrom || nFrame > llTo) continue;
            if (!range) range.emplace(i, i);
            range->second = i;
        }
        if (!range) return Fail(FailureKind::kInput, "the frames chosen hold no record");
    }
    const std::optional<Cut> cut = PlanCut(timeline, range->first, range->second);
    if (!cut)
        return Fail(FailureKind::kInput, "no key picture up to the end of the records chosen: no picture of them decodes");
    const auto& entries = timeline.entries;
    CutPlan plan;
    for (std::size_t i : cut->leadIn) plan.leadIn.push_back(entries[i].place);
    std::size_t ulLast = cut->ulLast;
    // A cut that ends by time ends with the last picture shown up to then; its span runs on
    // to the end of that picture's group, which hands out the stamps.
    if (times.llAtMs || times.llToMs) {
        // For a moment the limit is the stamp of the record that shows it, not the moment asked:
        // with records at 1000 and 1040, asking for 1025 gives 1000.
        plan.showUntilMs = times.llAtMs ? entries[range->second].llStampMs : *times.llToMs;
        // Takes in the rest of the last group, but stops before the next key picture or where a
        // stamp runs back, so the span's stamps do not cross a clock jump.
        while (ulLast + 1 < entries.size() && entries[ulLast + 1].nFrameType != KIVSDK_FRAME_KEY &&
               entries[ulLast + 1].llStampMs >= entries[ulLast].llStampMs)
            ++ulLast;
    }
    plan.span = {entries[cut->ulFirst].place, entries[ulLast].place};
    plan.strNote = strPassNote;
    const TimelineEntry& requested = entries[cut->ulRequested];
    const TimelineEntry& first = entries[cut->ulFirst];
    if (cut->ulFirst != cut->ulRequested)
        plan.strNote = (plan.strNote ? *plan.strNote + "; " : std::string()) + "the cut starts at frame " + std::to_string(first.place.nFrame) + " record " +
                       std::to_string(first.place.ulRecord) + ", the key picture " +
                       (cut->ulFirst < cut->ulRequested ? "at or before" : "after") + " frame " +
                       std::to_string(requested.place.nFrame) + " record " + std::to_string(requested.place.ulRecord) +
                       " (" + FormatSeconds(requested.llStampMs - first.llStampMs) + " s earlier)";
    return plan;
}

}  // namespace tool
