// SheetCommand.h - velmar sheet: thumbnails of a whole recording in one picture.
#ifndef VELMAR_TOOL_SHEETCOMMAND_H
#define VELMAR_TOOL_SHEETCOMMAND_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

struct SheetOptions {
    std::string strFile;
    std::string strOutput;
    bool bNoClobber = false;  // -n: an output that exists is kept
    unsigned nColumns = 4;
    std::optional<double> dEverySeconds;  // default: 16 thumbnails over the recording
    unsigned nThumbWidth = 320;
};

ExitStatus RunSheet(const SheetOptions& options);

// The subcommand for the table: its options on the command line, then RunSheet.
std::unique_ptr<ICommand> NewSheetCommand();

}  // namespace tool

#endif  // VELMAR_TOOL_SHEETCOMMAND_H
