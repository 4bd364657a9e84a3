// MediaLibraries.cpp - whether the build has FFmpeg's libraries, in words for the user.
#include "MediaLibraries.h"

namespace tool {

bool HaveMediaLibraries() noexcept { return VELMAR_TOOL_WITH_FFMPEG != 0; }

std::string NotBuiltInText(const std::string& strWhat) {
    return strWhat +
           " is not built in: this velmar was built without FFmpeg's libraries (libavformat, libavcodec, libswscale, "
           "libavutil)";
}

}  // namespace tool
