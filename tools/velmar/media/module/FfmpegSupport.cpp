// FfmpegSupport.cpp - small helpers around FFmpeg's C interfaces.
#include "FfmpegSupport.h"

namespace tool {

std::string AvErrorText(int nCode) {
    char szText[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(nCode, szText, sizeof szText);
    return szText;
}

void QuietMediaLibraries() { av_log_set_level(AV_LOG_QUIET); }

}  // namespace tool
