// IndexCheck.h - reads a recording's header and frame index from the raw bytes and checks
// them, for verify.
//
// The SDK refuses to open a recording whose index is out of order and so cannot say where
// the damage lies; this check reads the same tables itself (bounded by the file's length)
// and names every offending frame.
#ifndef VELMAR_TOOL_INDEXCHECK_H
#define VELMAR_TOOL_INDEXCHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "VdsFormat.h"

namespace tool {

struct IndexProblem {
    std::uint32_t nStream = 0;
    std::uint64_t ullFrame = 0;
    std::string strKind;  // "index-order", "frame-past-end", "frames-beyond-index"
    std::string strText;  // what is wrong, in words
};

struct IndexCheckResult {
    bool bReadable = false;  // false: the file is no recording the tables can be read from
    std::string strError;    // why, when not readable
    VDS_FILE_HEADER header{};
    std::uint64_t ullFileLength = 0;
    std::vector<IndexProblem> problems;
};

IndexCheckResult CheckIndex(const std::string& strPath);

}  // namespace tool

#endif  // VELMAR_TOOL_INDEXCHECK_H
