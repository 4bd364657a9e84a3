// RecoverCommand.h - velmar recover: rebuilds a recording that was never closed, was cut
// short or has a damaged index, into a new file.
#ifndef VELMAR_TOOL_RECOVERCOMMAND_H
#define VELMAR_TOOL_RECOVERCOMMAND_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

struct RecoverOptions {
    std::string strInput;
    std::string strOutput;
    bool bNoClobber = false;  // -n: an output that exists is kept
    std::optional<std::string> strFps;         // the header's frame rate; default: the input's
    std::optional<std::string> strStreamType;  // default: the input's
    std::optional<std::uint32_t> dwStreamParam;
    unsigned nRecordsPerFrame = 1;  // records to a rebuilt frame
    bool bJson = false;
};

ExitStatus RunRecover(const RecoverOptions& options);

// The subcommand for the table: its options on the command line, then RunRecover.
std::unique_ptr<ICommand> NewRecoverCommand();

}  // namespace tool

#endif  // VELMAR_TOOL_RECOVERCOMMAND_H
