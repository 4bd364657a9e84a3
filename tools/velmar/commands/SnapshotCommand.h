// SnapshotCommand.h - velmar snapshot: one picture, or a series, decoded and stored as PNG or JPEG.
#ifndef VELMAR_TOOL_SNAPSHOTCOMMAND_H
#define VELMAR_TOOL_SNAPSHOTCOMMAND_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

struct SnapshotOptions {
    std::string strFile;
    std::string strOutput;  // a .png or .jpg file, or a folder with --every
    bool bNoClobber = false;  // -n: an output that exists is kept
    TimeSelection times;    // --at-time
    std::optional<std::int64_t> llFrame;
    std::optional<double> dEverySeconds;
    std::optional<PictureSize> size;  // --size; none: the picture's own size
    std::string strFormat;  // png or jpg for a series; empty: by the extension
};

ExitStatus RunSnapshot(const SnapshotOptions& options);

// The subcommand for the table: its options on the command line, then RunSnapshot.
std::unique_ptr<ICommand> NewSnapshotCommand();

}  // namespace tool

#endif  // VELMAR_TOOL_SNAPSHOTCOMMAND_H
