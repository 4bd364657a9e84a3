// CreateCommand.h - velmar create: wraps an H.264 Annex B elementary stream into a new recording.
#ifndef VELMAR_TOOL_CREATECOMMAND_H
#define VELMAR_TOOL_CREATECOMMAND_H

#include "CommandLine.h"

namespace tool {

int RunCreate(const CreateOptions& options);

}  // namespace tool

#endif  // VELMAR_TOOL_CREATECOMMAND_H
