// NativePath.h - file names between the command line and std::filesystem.
//
// Names reach the tool as bytes in the process's narrow encoding, the one KivSDK_OpenFile and
// the C runtime's file functions read: on Windows the ANSI code page (UTF-8 through the tool's
// manifest). The Windows build's standard library converts narrow names to UTF-16 without
// regard for that code page, so every name goes through these two on its way into and out of
// std::filesystem. Elsewhere they change nothing.
#ifndef VELMAR_TOOL_NATIVEPATH_H
#define VELMAR_TOOL_NATIVEPATH_H

#include <filesystem>
#include <string>

namespace tool {

std::filesystem::path PathFromName(const std::string& strName);
std::string NameFromPath(const std::filesystem::path& path);

}  // namespace tool

#endif  // VELMAR_TOOL_NATIVEPATH_H
