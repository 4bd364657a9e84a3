// ExtractCommand.h - velmar extract: stream 0's pictures as an H.264 stream or a container.
#ifndef VELMAR_TOOL_EXTRACTCOMMAND_H
#define VELMAR_TOOL_EXTRACTCOMMAND_H

#include "CommandLine.h"

namespace tool {

int RunExtract(const ExtractOptions& options);

}  // namespace tool

#endif  // VELMAR_TOOL_EXTRACTCOMMAND_H
