// InfoCommand.h - velmar info: a recording at a glance, several files in parallel, printed in argument order.
#ifndef VELMAR_TOOL_INFOCOMMAND_H
#define VELMAR_TOOL_INFOCOMMAND_H

#include "CommandLine.h"

namespace tool {

int RunInfo(const InfoOptions& options);

}  // namespace tool

#endif  // VELMAR_TOOL_INFOCOMMAND_H
