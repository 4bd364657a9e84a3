// SnapshotCommand.h - velmar snapshot: one picture, or a series, decoded and stored as PNG or JPEG.
#ifndef VELMAR_TOOL_SNAPSHOTCOMMAND_H
#define VELMAR_TOOL_SNAPSHOTCOMMAND_H

#include "CommandLine.h"

namespace tool {

int RunSnapshot(const SnapshotOptions& options);

}  // namespace tool

#endif  // VELMAR_TOOL_SNAPSHOTCOMMAND_H
