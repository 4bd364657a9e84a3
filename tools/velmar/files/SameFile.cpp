// SameFile.cpp - whether an output names a file a command reads.
#include "SameFile.h"

#include <filesystem>
#include <system_error>

#include "platform/NativePath.h"

namespace tool {

bool IsSameFile(const std::string& strOne, const std::string& strOther) {
    std::error_code ec;
    return std::filesystem::equivalent(PathFromName(strOne), PathFromName(strOther), ec) && !ec;
}

}  // namespace tool
