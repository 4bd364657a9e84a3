// IndexCheck.cpp - the frame index's rules, checked entry by entry over a probed layout.
#include "IndexCheck.h"

namespace recovery {

bool VisitIndexProblems(const TableLayout& layout, const std::function<bool(const IndexProblem&)>& visit) {
    if (!layout.bIndexRead) return true;
    const VDS_FILE_HEADER& header = layout.header;
    const std::uint64_t ullFrames = layout.IndexedFrames();
    for (std::uint32_t s = 0; s < header.nStreamCount; ++s) {
        if (ullFrames == 0) break;
        // The order rule: each frame starts at or after the end of the frame before it, the
        // ends taken in 64 bits as the reader takes them.
        std::uint64_t ullKeptEnd = layout.Entry(s, 0).dwFrameOffset;
        for (std::uint64_t f = 0; f < ullFrames; ++f) {
            const VDS_INDEX_ENTRY& entry = layout.Entry(s, f);
            if (entry.dwFrameOffset == 0) continue;
            const std::uint64_t ullEnd = std::uint64_t{entry.dwFrameOffset} + entry.dwFrameSize;
            if (entry.dwFrameOffset < ullKeptEnd &&
                !visit({IndexProblemKind::kOrder, s, f, entry.dwFrameOffset, entry.dwFrameSize, ullKeptEnd}))
                return false;
            ullKeptEnd = ullEnd;
            if (ullEnd > layout.ullFileLength &&
                !visit({IndexProblemKind::kPastEnd, s, f, entry.dwFrameOffset, entry.dwFrameSize, 0}))
                return false;
        }
    }
    if (header.lFrameCount > header.lRecordFrameCount &&
        !visit({IndexProblemKind::kBeyondIndex, 0, header.lRecordFrameCount, 0, 0, 0}))
        return false;
    return true;
}

}  // namespace recovery
