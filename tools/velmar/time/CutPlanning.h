// CutPlanning.h - which records a cut by time (or a container cut by frame numbers) reads.
//
// The records chosen (by --from-time/--to-time, --at-time, or frame numbers) are found on the
// time line; a clock that passes the times more than once needs the pass named. The cut then
// starts at the key picture at or before the first of them, with the parameter sets it needs
// (PlanCut). A cut that ends by time reads on to the end of its last picture's group, whose
// stamps are handed out in showing order; the writer keeps the pictures shown up to the end
// and what they need (ShowGroup), raw or in a container alike.
#ifndef VELMAR_TOOL_CUTPLANNING_H
#define VELMAR_TOOL_CUTPLANNING_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Result.h"
#include "TimeAddressing.h"

namespace tool {

struct CutRequest {
    TimeSelection times;
    std::optional<std::size_t> ulPass;  // 1-based, where the clock passes the times more than once
    std::optional<std::int64_t> llFrom, llTo;  // frame numbers, without times
};

// What is cut: the lead-in records with the parameter sets, then the span.
struct CutPlan {
    std::vector<RecordPlace> leadIn;
    RecordSpan span;
    std::optional<std::string> strNote;  // how the cut was moved to its key picture, or which pass it is
    // A cut that ends by time ends with the last picture shown at or before this stamp.
    std::optional<std::int64_t> showUntilMs;
};

// The cut of the records chosen; why not, when there is nothing to cut (a usage failure
// where the pass must be named).
Result<CutPlan> PlanCutByTimeline(const Timeline& timeline, const CutRequest& request, std::int64_t llMaxGapMs);

}  // namespace tool

#endif  // VELMAR_TOOL_CUTPLANNING_H
