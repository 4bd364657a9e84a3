// VerifyCommand.h - velmar verify: checks a recording and reports every problem with its position.
#ifndef VELMAR_TOOL_VERIFYCOMMAND_H
#define VELMAR_TOOL_VERIFYCOMMAND_H

#include "CommandLine.h"

namespace tool {

int RunVerify(const VerifyOptions& options);

}  // namespace tool

#endif  // VELMAR_TOOL_VERIFYCOMMAND_H
