// RecoverCommand.h - velmar recover: rebuilds a recording that was never closed, was cut
// short or has a damaged index, into a new file.
#ifndef VELMAR_TOOL_RECOVERCOMMAND_H
#define VELMAR_TOOL_RECOVERCOMMAND_H

#include "CommandLine.h"

namespace tool {

int RunRecover(const RecoverOptions& options);

}  // namespace tool

#endif  // VELMAR_TOOL_RECOVERCOMMAND_H
