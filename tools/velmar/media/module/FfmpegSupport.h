// FfmpegSupport.h - small helpers around FFmpeg's C interfaces: error texts, owners that free
// what the libraries allocate, and one quiet log setting.
#ifndef VELMAR_TOOL_MEDIA_FFMPEGSUPPORT_H
#define VELMAR_TOOL_MEDIA_FFMPEGSUPPORT_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace tool {

// An FFmpeg error code in words ("Invalid data found when processing input").
std::string AvErrorText(int nCode);
// Keeps the libraries from writing to standard error: the tool reports failures itself.
void QuietMediaLibraries();

struct AvPacketFree {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct AvFrameFree {
    void operator()(AVFrame* p) const noexcept { av_frame_free(&p); }
};
struct AvCodecContextFree {
    void operator()(AVCodecContext* p) const noexcept { avcodec_free_context(&p); }
};
struct SwsContextFree {
    void operator()(SwsContext* p) const noexcept { sws_freeContext(p); }
};
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;

}  // namespace tool

#endif  // VELMAR_TOOL_MEDIA_FFMPEGSUPPORT_H
