// PictureCodec.h - pictures with libavcodec and libswscale, inside the media module: the H.264
// decoder, the picture order parser, and pictures scaled, encoded as PNG or JPEG and written.
#ifndef VELMAR_TOOL_MEDIA_PICTURECODEC_H
#define VELMAR_TOOL_MEDIA_PICTURECODEC_H

#include "FfmpegSupport.h"
#include "MediaLibraries.h"

namespace tool {

// libavcodec's H.264 parser, for the picture order counts of access units.
class CPictureOrderReader final : public IPictureOrderReader {
public:
    // False when out of memory.
    bool Open();
    int Next(std::span<const std::uint8_t> annexB) override;

private:
    struct ParserClose {
        void operator()(AVCodecParserContext* p) const noexcept { av_parser_close(p); }
    };
    std::unique_ptr<AVCodecParserContext, ParserClose> m_pParser;
    AvCodecContextPtr m_pContext;
};

}  // namespace tool

#endif  // VELMAR_TOOL_MEDIA_PICTURECODEC_H
