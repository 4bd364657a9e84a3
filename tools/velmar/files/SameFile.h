// SameFile.h - whether an output names a file a command reads.
#ifndef VELMAR_TOOL_SAMEFILE_H
#define VELMAR_TOOL_SAMEFILE_H

#include <string>

namespace tool {

// True when both names lead to one existing file: the same device and file number, through
// symbolic and hard links. A name that leads nowhere is no file read.
bool IsSameFile(const std::string& strOne, const std::string& strOther);

}  // namespace tool

#endif  // VELMAR_TOOL_SAMEFILE_H
