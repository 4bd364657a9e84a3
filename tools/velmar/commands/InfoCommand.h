// InfoCommand.h - velmar info: a recording at a glance, several files in parallel, printed in argument order.
#ifndef VELMAR_TOOL_INFOCOMMAND_H
#define VELMAR_TOOL_INFOCOMMAND_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

struct InfoOptions {
    std::vector<std::string> files;
    unsigned nJobs = 0;  // 0: one per core
    bool bJson = false;
    std::string strTz = "Z";  // the zone of the times printed
    std::optional<std::int64_t> maxGapMs;  // the largest step that is no gap; default from the rate
};

ExitStatus RunInfo(const InfoOptions& options);

// The subcommand for the table: its options on the command line, then RunInfo.
std::unique_ptr<ICommand> NewInfoCommand();

}  // namespace tool

#endif  // VELMAR_TOOL_INFOCOMMAND_H
