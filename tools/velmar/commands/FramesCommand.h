// FramesCommand.h - velmar frames: one row per frame record, in walking order (text, CSV or JSON).
#ifndef VELMAR_TOOL_FRAMESCOMMAND_H
#define VELMAR_TOOL_FRAMESCOMMAND_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

struct FramesOptions {
    std::string strFile;
    bool bJson = false;
    bool bCsv = false;
    bool bKeyframesOnly = false;
    TimeSelection times;
};

ExitStatus RunFrames(const FramesOptions& options);

// The subcommand for the table: its options on the command line, then RunFrames.
std::unique_ptr<ICommand> NewFramesCommand();

}  // namespace tool

#endif  // VELMAR_TOOL_FRAMESCOMMAND_H
