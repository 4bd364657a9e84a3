// SheetCommand.h - velmar sheet: thumbnails of a whole recording in one picture.
#ifndef VELMAR_TOOL_SHEETCOMMAND_H
#define VELMAR_TOOL_SHEETCOMMAND_H

#include "CommandLine.h"

namespace tool {

int RunSheet(const SheetOptions& options);

}  // namespace tool

#endif  // VELMAR_TOOL_SHEETCOMMAND_H
