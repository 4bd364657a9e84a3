// IndexCheck.cpp - the frame index's rules, checked entry by entry over a probed layout.
#include "IndexCheck.h"

namespace recovery {

bool VisitIndexProblems(const TableLayout& layout, const std::function<bool(const IndexProblem&)>& visit) {
    if (!layout.bIndexRead) return true;
    // The file layer's rules, with the frames past the end that a reader still reads; the
    // frames beyond the index come last, after every entry.
    const auto report = [&](const VDS_LAYOUT_FAULT& fault) {
        IndexProblem problem;
        problem.kind = fault.fault == VdsFault::kIndexOrder    ? IndexProblemKind::kOrder
                       : fault.fault == VdsFault::kFramePastEnd ? IndexProblemKind::kPastEnd
                                                                : IndexProblemKind::kBeyondIndex;
        problem.nStream = fault.nStream;
        problem.ullFrame = fault.ulFrame;
        problem.dwOffset = static_cast<std::uint32_t>(fault.ullOffset);
        problem.dwSize = fault.dwSize;
        problem.ullPreviousEnd = problem.kind == IndexProblemKind::kOrder ? fault.ullBound : 0;
        return visit(problem);
    };
    return CheckVdsIndex(layout.header, layout.index, layout.ullFileLength, /*bPastEnd=*/true, report) &&
           CheckVdsFrameCount(layout.header, report);
}

}  // namespace recovery
