// FramesCommand.h - velmar frames: one row per frame record, in walking order (text, CSV or JSON).
#ifndef VELMAR_TOOL_FRAMESCOMMAND_H
#define VELMAR_TOOL_FRAMESCOMMAND_H

#include "CommandLine.h"

namespace tool {

int RunFrames(const FramesOptions& options);

}  // namespace tool

#endif  // VELMAR_TOOL_FRAMESCOMMAND_H
