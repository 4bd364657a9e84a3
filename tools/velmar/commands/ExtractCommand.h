// ExtractCommand.h - velmar extract: stream 0's pictures as an H.264 stream or a container.
#ifndef VELMAR_TOOL_EXTRACTCOMMAND_H
#define VELMAR_TOOL_EXTRACTCOMMAND_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

struct ExtractOptions {
    std::string strFile;
    std::string strOutput;  // "-" for standard output
    bool bNoClobber = false;  // -n: an output that exists is kept
    std::optional<std::int64_t> llFrom;
    std::optional<std::int64_t> llTo;  // inclusive
    bool bKeyframesOnly = false;
    bool bJson = false;     // the summary as one JSON document (not with standard output as the output)
    std::string strFormat;  // empty: by the output's extension
    TimeSelection times;
    std::optional<std::size_t> ulPass;
    bool bNoSubtitles = false;  // no cues of the time and texts (SubtitleCues)  // 1-based: which pass of a clock that passes the times chosen more than once
};

ExitStatus RunExtract(const ExtractOptions& options);

// The subcommand for the table: its options on the command line, then RunExtract.
std::unique_ptr<ICommand> NewExtractCommand();

}  // namespace tool

#endif  // VELMAR_TOOL_EXTRACTCOMMAND_H
