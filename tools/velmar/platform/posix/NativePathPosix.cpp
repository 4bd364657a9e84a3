// NativePathPosix.cpp - names are bytes, and so are std::filesystem's paths.
#include "platform/NativePath.h"

namespace tool {

std::filesystem::path PathFromName(const std::string& strName) { return std::filesystem::path(strName); }

std::string NameFromPath(const std::filesystem::path& path) { return path.string(); }

}  // namespace tool
