// CreateCommand.h - velmar create: wraps an H.264 Annex B elementary stream into a new recording.
#ifndef VELMAR_TOOL_CREATECOMMAND_H
#define VELMAR_TOOL_CREATECOMMAND_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

struct CreateOptions {
    std::string strInput;
    std::string strOutput;
    bool bNoClobber = false;  // -n: an output that exists is kept
    std::string strFps = "25";
    bool bFpsGiven = false;  // --fps on the command line (for a container, over its packet times)
    unsigned nRecordsPerFrame = 1;
    std::string strStartTime = "0";
    bool bStartTimeGiven = false;
    bool bTimeText = false;
    std::vector<std::string> texts;
    std::uint32_t dwStreamParam = 0;
    bool bJson = false;
};

ExitStatus RunCreate(const CreateOptions& options);

// The subcommand for the table: its options on the command line, then RunCreate.
std::unique_ptr<ICommand> NewCreateCommand();

}  // namespace tool

#endif  // VELMAR_TOOL_CREATECOMMAND_H
