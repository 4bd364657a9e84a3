// IndexCheck.h - the frame index's rules, checked entry by entry over a probed layout.
//
// The file layer refuses a recording whose index is out of order and so cannot say where the
// damage lies; this check runs the file layer's own rules (VdsLayout.h) over the index the
// probe read, with frames past the end too, and hands each rule broken to a visitor, in
// stream and frame order, as numbers: the words are the caller's. The visitor
// decides how much to keep, so a damaged index of millions of entries costs no memory here,
// and returning false stops the walk (the probe stops at the first broken order).
#ifndef VELMAR_INDEXCHECK_H
#define VELMAR_INDEXCHECK_H

#include <cstdint>
#include <functional>

#include "RecordingProbe.h"

namespace recovery {

enum class IndexProblemKind {
    kOrder,         // a frame starts before the end of the frame before it in its stream
    kPastEnd,       // a frame runs past the end of the file
    kBeyondIndex,   // the header counts more frames than the index has slots
};

struct IndexProblem {
    IndexProblemKind kind = IndexProblemKind::kOrder;
    std::uint32_t nStream = 0;
    std::uint64_t ullFrame = 0;        // for kBeyondIndex: the first frame beyond the index
    std::uint32_t dwOffset = 0;        // the entry's offset and size
    std::uint32_t dwSize = 0;
    std::uint64_t ullPreviousEnd = 0;  // for kOrder: where the frame before it ends
};

// Calls visit for every rule the index of layout breaks, until visit returns false; nothing
// when the index was not read. Returns whether the walk ran to its end.
bool VisitIndexProblems(const TableLayout& layout, const std::function<bool(const IndexProblem&)>& visit);

}  // namespace recovery

#endif  // VELMAR_INDEXCHECK_H
