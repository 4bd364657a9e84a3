// RecordSpan.h - a run of frame records in walking order, and a walk over it.
#ifndef VELMAR_TOOL_RECORDSPAN_H
#define VELMAR_TOOL_RECORDSPAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "CFrameWalker.h"

namespace tool {

// A record's place in walking order.
struct RecordPlace {
    std::int32_t nFrame = 0;
    std::uint32_t ulRecord = 0;
    auto operator<=>(const RecordPlace&) const = default;
};

// The records from first to last, both included.
struct RecordSpan {
    RecordPlace first;
    RecordPlace last;
    bool Holds(const RecordPlace& place) const noexcept { return first <= place && place <= last; }
};

// Walks the frames of the span and visits the records inside it. Every frame whose walk ends
// early adds one line ("frame 7 record 2: ...") to the list returned.
std::vector<std::string> WalkSpan(CFrameWalker& walker, const RecordSpan& span, const CFrameWalker::RecordVisitor& visit,
                                  const std::function<void(std::int32_t)>& onFrame = {});

// "frame F record R: cause" for a frame whose walk ended early, or "" when it did not.
std::string FrameProblemText(std::int32_t nFrame, const FrameResult& result);

}  // namespace tool

#endif  // VELMAR_TOOL_RECORDSPAN_H
