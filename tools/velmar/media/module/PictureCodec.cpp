// PictureCodec.cpp - pictures with libavcodec and libswscale, inside the media module.
#include "PictureCodec.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tool {

namespace {

// Decodes H.264 access units to pictures, scales them, and writes them as PNG or JPEG files or
// hands them out as packed RGB. Annex B data enters the decoder with a tag that travels as its
// timestamp, so a picture is still known by its tag after reordering. A finished frame moves into
// a picture object, which owns it and makes a scaled copy for each output. RGB pixels from outside
// can be wrapped in the same kind of object. A separate reader runs only the parser, to learn
// output order without decoding.
struct FileCloser {
    void operator()(std::FILE* pFile) const noexcept { std::fclose(pFile); }
};

// The stream's colour matrix and range (from its VUI) for the conversion, as FFmpeg's scale
// filter takes them; an untagged stream keeps libswscale's default (BT.601, limited range).
void UseStreamColours(SwsContext* pScaler, const AVFrame& picture) {
    int* pnInverse = nullptr;
    int* pnTable = nullptr;
    int nSourceRange = 0, nTargetRange = 0, nBrightness = 0, nContrast = 0, nSaturation = 0;
    // Everything is read first because the setter takes all the values at once; the ones not
    // changed below go back as they were. A conversion without such details is left alone.
    if (sws_getColorspaceDetails(pScaler, &pnInverse, &nSourceRange, &pnTable, &nTargetRange, &nBrightness,
                                 &nContrast, &nSaturation) < 0)
        return;
    // RGB has no YUV matrix to choose, so it counts as untagged here, and the inverse table just
    // read is passed back unchanged.
    const bool bTagged = picture.colorspace != AVCOL_SPC_UNSPECIFIED && picture.colorspace != AVCOL_SPC_RGB;
    const int* pnMatrix = bTagged ? sws_getCoefficients(picture.colorspace) : pnInverse;
    // Only a full-range tag overrides the source range; limited or unspecified keeps what
    // libswscale chose from the pixel format.
    if (picture.color_range == AVCOL_RANGE_JPEG) nSourceRange = 1;
    sws_setColorspaceDetails(pScaler, pnMatrix, nSourceRange, pnTable, nTargetRange, nBrightness, nContrast,
                             nSaturation);
}

// The picture's sample aspect ratio after scaling it to nWidth x nHeight; 0:1 when unknown.
AVRational ScaledAspect(const AVFrame& picture, int nWidth, int nHeight) {
    const AVRational sar = picture.sample_aspect_ratio;
    // Without this test an unknown ratio or a zero size would put a zero into the fraction below.
    if (sar.num <= 0 || sar.den <= 0 || nWidth <= 0 || nHeight <= 0) return AVRational{0, 1};
    AVRational scaled{0, 1};
    // The shape shown must stay the same, so the ratio is multiplied by the source's width over
    // height and divided by the target's. 704x576 at 12:11 scaled to 768x576 gives 12*704*576 over
    // 11*576*768, which is 1:1. The 64-bit operands keep the products from overflowing an int.
    av_reduce(&scaled.num, &scaled.den, std::int64_t{sar.num} * picture.width * nHeight,
              std::int64_t{sar.den} * picture.height * nWidth, INT32_MAX);
    return scaled;
}

// The picture scaled (bicubic) into a new frame of nWidth x nHeight in the pixel format;
// null when libswscale refuses.
AvFramePtr ScalePicture(const AVFrame& picture, int nWidth, int nHeight, AVPixelFormat format) {
    SwsContextPtr pScaler(sws_getContext(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                                         nWidth, nHeight, format, SWS_BICUBIC, nullptr, nullptr, nullptr));
    AvFramePtr pOut(av_frame_alloc());
    if (!pScaler || !pOut) return nullptr;
    // The colour details belong to the scaler context, so they must be set before sws_scale runs.
    UseStreamColours(pScaler.get(), picture);
    pOut->width = nWidth;
    pOut->height = nHeight;
    pOut->format = format;
    pOut->sample_aspect_ratio = ScaledAspect(picture, nWidth, nHeight);
    // The buffer is laid out from the width, height and format set above. Alignment 0 lets
    // libavutil choose, so a row can be longer than its pixels.
    if (av_frame_get_buffer(pOut.get(), 0) < 0) return nullptr;
    sws_scale(pScaler.get(), picture.data, picture.linesize, 0, picture.height, pOut->data, pOut->linesize);
    return pOut;
}

// Owns one decoded or wrapped frame and never changes it: each output works on a scaled copy, so
// one picture can be written or converted many times at different sizes.
class CPicture final : public IPicture {
public:
    // The frame must not be null, since the methods use it unchecked; both places that build a
    // picture test for that first.
    explicit CPicture(AvFramePtr pFrame) : m_pFrame(std::move(pFrame)) {}

    int Width() const override { return m_pFrame->width; }
    int Height() const override { return m_pFrame->height; }

    std::optional<std::string> WriteFile(const std::string& strPath, PictureFormat format, int nWidth,
                                         int nHeight) const override {
        const AVFrame& picture = *m_pFrame;
        const bool bPng = format == PictureFormat::kPng;
        const AVPixelFormat pixelFormat = bPng ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUVJ420P;
        // A width alone keeps the picture's shape (an even height, as JPEG's 4:2:0 wants).
        if (nWidth > 0 && nHeight <= 0)
            nHeight = std::max(2, static_cast<int>(std::lround(static_cast<double>(nWidth) * picture.height /
                                                               picture.width / 2.0)) * 2);
        // For 1920x1080 and a width of 500, the height is 281.25, halved to 140.625, rounded to
        // 141 and doubled to 282. A size still not positive falls back to the picture's own, so a
        // height given alone keeps the full width and changes the shape.
        AvFramePtr pScaled = ScalePicture(picture, nWidth > 0 ? nWidth : picture.width,
                                          nHeight > 0 ? nHeight : picture.height, pixelFormat);
        if (!pScaled) return std::string("the picture cannot be converted (libswscale refused the size)");
        const AVCodec* pCodec = avcodec_find_encoder(bPng ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
        if (!pCodec) return std::string("libavcodec has no ") + (bPng ? "PNG" : "JPEG") + " encoder";
        AvCodecContextPtr pContext(avcodec_alloc_context3(pCodec));
        AvPacketPtr pPacket(av_packet_alloc());
        if (!pContext || !pPacket) return std::string("out of memory");
        pContext->width = pScaled->width;
        pContext->height = pScaled->height;
        pContext->pix_fmt = pixelFormat;
        pContext->sample_aspect_ratio = pScaled->sample_aspect_ratio;  // PNG's pHYs, JPEG's JFIF density
        // libavcodec wants a time base on a video encoder before it is opened, though a single
        // still has no timing.
        pContext->time_base = AVRational{1, 25};
        if (bPng) {
            pContext->compression_level = 1;  // lossless all the same; the fastest deflate
        } else {
            // The flag selects a fixed quantiser instead of a bit rate. The quality is in lambda
            // units, hence the factor, and is set on the frame as well as on the context.
            pContext->flags |= AV_CODEC_FLAG_QSCALE;
            pContext->global_quality = FF_QP2LAMBDA * 2;  // a near-lossless JPEG
            pScaled->quality = pContext->global_quality;
        }
        // Each step runs only if the one before it succeeded, so nCode holds the first failure.
        // Both encoders code every picture by itself, so one frame in gives its packet without a
        // flush.
        int nCode = avcodec_open2(pContext.get(), pCodec, nullptr);
        if (nCode >= 0) nCode = avcodec_send_frame(pContext.get(), pScaled.get());
        if (nCode >= 0) nCode = avcodec_receive_packet(pContext.get(), pPacket.get());
        if (nCode < 0) return "encoding the picture failed: " + AvErrorText(nCode);
        // The file is opened only once the picture is encoded, so an earlier failure leaves an
        // existing file untouched.
        std::unique_ptr<std::FILE, FileCloser> pFile(std::fopen(strPath.c_str(), "wb"));
        if (!pFile) return std::string("cannot create the output: ") + std::strerror(errno);
        const auto ulSize = static_cast<std::size_t>(pPacket->size);
        // Buffered bytes may reach the disk only at fclose, so its result counts as part of the
        // write. release() gives up ownership first, or the file would be closed twice; after a
        // short fwrite the owner still closes it.
        if (std::fwrite(pPacket->data, 1, ulSize, pFile.get()) != ulSize || std::fclose(pFile.release()) != 0)
            return std::string("writing failed: ") + std::strerror(errno);
        return std::nullopt;
    }

    // Both sizes are used as given, with no fallback as in WriteFile. The result is packed, width
    // times 3 bytes a row, so rows are copied one by one to drop the frame's padding.
    std::optional<RgbPicture> ToRgb(int nWidth, int nHeight) const override {
        AvFramePtr pScaled = ScalePicture(*m_pFrame, nWidth, nHeight, AV_PIX_FMT_RGB24);
        if (!pScaled) return std::nullopt;
        RgbPicture rgb{nWidth, nHeight, std::vector<std::uint8_t>(static_cast<std::size_t>(nWidth) * nHeight * 3)};
        for (int y = 0; y < nHeight; ++y)
            std::memcpy(rgb.pixels.data() + static_cast<std::size_t>(y) * nWidth * 3,
                        pScaled->data[0] + static_cast<std::ptrdiff_t>(y) * pScaled->linesize[0],
                        static_cast<std::size_t>(nWidth) * 3);
        return rgb;
    }

private:
    AvFramePtr m_pFrame;
};

// The faults libavcodec marked in a picture it gave out.
std::uint32_t FaultsOf(const AVFrame& picture) {
    std::uint32_t ulFaults = 0;
    const int nErrors = picture.decode_error_flags;
    if (nErrors & FF_DECODE_ERROR_INVALID_BITSTREAM) ulFaults |= kPictureBitstreamInvalid;
    if (nErrors & FF_DECODE_ERROR_MISSING_REFERENCE) ulFaults |= kPictureReferenceMissing;
    if (nErrors & FF_DECODE_ERROR_CONCEALMENT_ACTIVE) ulFaults |= kPictureConcealed;
    if (nErrors & FF_DECODE_ERROR_DECODE_SLICES) ulFaults |= kPictureSlicesLost;
    if (picture.flags & AV_FRAME_FLAG_CORRUPT) ulFaults |= kPictureCorrupt;
    return ulFaults;
}

// Works in one of two ways, fixed at construction: it keeps the one picture whose tag is wanted,
// or a tag and fault record for every picture. Open must succeed before any other call, and Want
// must come before the Send that may bring the picture out.
class CPictureDecoder final : public IPictureDecoder {
public:
    explicit CPictureDecoder(DecoderUse use) : m_use(use) {}

    std::optional<std::string> Open() {
        QuietMediaLibraries();
        const AVCodec* pCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!pCodec) return std::string("libavcodec has no H.264 decoder");
        m_pContext.reset(avcodec_alloc_context3(pCodec));
        m_pPacket.reset(av_packet_alloc());
        m_pFrame.reset(av_frame_alloc());
        if (!m_pContext || !m_pPacket || !m_pFrame) return std::string("out of memory");
        // One thread: for one picture the least work in all; for every picture the only way to
        // learn the damage of each (frame threads lose the marks, slice threads conceal nothing).
        m_pContext->thread_count = 1;
        if (const int nCode = avcodec_open2(m_pContext.get(), pCodec, nullptr); nCode < 0)
            return "cannot open the H.264 decoder: " + AvErrorText(nCode);
        return std::nullopt;
    }

    void Want(std::int64_t llTag) override { m_llWanted = llTag; }

    // Empty or oversized data is dropped without a report; the limit leaves room for the padding
    // av_new_packet adds. Where bNeeded is false, pictures that no other refers to are skipped,
    // while reference pictures are still decoded for those that follow.
    void Send(std::span<const std::uint8_t> annexB, std::int64_t llTag, bool bNeeded) override {
        if (annexB.empty() || annexB.size() > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
            av_new_packet(m_pPacket.get(), static_cast<int>(annexB.size())) < 0)
            return;
        std::memcpy(m_pPacket->data, annexB.data(), annexB.size());
        m_pPacket->pts = llTag < 0 ? AV_NOPTS_VALUE : llTag;
        m_pContext->skip_frame = bNeeded ? AVDISCARD_DEFAULT : AVDISCARD_NONREF;
        if (avcodec_send_packet(m_pContext.get(), m_pPacket.get()) == AVERROR(EAGAIN)) {
            Receive();  // the decoder gives out what it holds before it takes more
            avcodec_send_packet(m_pContext.get(), m_pPacket.get());
        }
        av_packet_unref(m_pPacket.get());
        Receive();
    }

    // The null packet makes the decoder give out the pictures it holds back for reordering. It
    // accepts no more data afterwards, so this comes last.
    void Drain() override {
        avcodec_send_packet(m_pContext.get(), nullptr);
        Receive();
    }

    // Moving the frame out empties the slot, so a second call returns null until another match
    // arrives.
    std::unique_ptr<IPicture> TakeWanted() override {
        if (!m_pWanted) return nullptr;
        return std::make_unique<CPicture>(std::move(m_pWanted));
    }

    std::vector<DecodedPicture> TakeDecoded() override { return std::exchange(m_decoded, {}); }

private:
    void Receive() {
        while (avcodec_receive_frame(m_pContext.get(), m_pFrame.get()) == 0) {
            // A picture sent with a negative tag has no timestamp and is recorded as -1. In the
            // other mode only the first match is kept; the clone holds its own reference to the
            // pixels, so they outlive the unref below.
            if (m_use == DecoderUse::kEveryPicture)
                m_decoded.push_back({m_pFrame->pts == AV_NOPTS_VALUE ? -1 : m_pFrame->pts, FaultsOf(*m_pFrame)});
            else if (!m_pWanted && m_pFrame->pts == m_llWanted)
                m_pWanted.reset(av_frame_clone(m_pFrame.get()));
            av_frame_unref(m_pFrame.get());
        }
    }

    DecoderUse m_use;

    AvCodecContextPtr m_pContext;
    AvPacketPtr m_pPacket;
    AvFramePtr m_pFrame;
    AvFramePtr m_pWanted;
    // No frame can match -1, because negative tags are sent as AV_NOPTS_VALUE.
    std::int64_t m_llWanted = -1;
    std::vector<DecodedPicture> m_decoded;
};

}  // namespace

bool CPictureOrderReader::Open() {
    m_pParser.reset(av_parser_init(AV_CODEC_ID_H264));
    m_pContext.reset(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    if (!m_pParser || !m_pContext) return false;
    // Each call brings a whole access unit, so the parser need not wait for the next start code,
    // and the number it reports belongs to the data just passed.
    m_pParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    return true;
}

// The parser carries state from one picture to the next, so units must come in decoding order. Its
// output buffer is required by the call but not used.
int CPictureOrderReader::Next(std::span<const std::uint8_t> annexB) {
    std::uint8_t* pbyOut = nullptr;
    int nOutSize = 0;
    av_parser_parse2(m_pParser.get(), m_pContext.get(), &pbyOut, &nOutSize, annexB.data(),
                     static_cast<int>(annexB.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    return m_pParser->output_picture_number;
}

std::unique_ptr<IPictureDecoder> OpenPictureDecoder(std::string& strError, DecoderUse use) {
    auto pDecoder = std::make_unique<CPictureDecoder>(use);
    if (auto failure = pDecoder->Open()) {
        strError = *failure;
        return nullptr;
    }
    return pDecoder;
}

std::unique_ptr<IPictureOrderReader> OpenPictureOrderReader() {
    auto pReader = std::make_unique<CPictureOrderReader>();
    if (!pReader->Open()) return nullptr;
    return pReader;
}

// The pixels must hold width times height times 3 bytes, without row padding. They are copied, so
// the caller's buffer may go afterwards. No aspect ratio is set, so it stays unknown in later
// scaling.
std::unique_ptr<IPicture> PictureFromRgb(const RgbPicture& rgb) {
    AvFramePtr pFrame(av_frame_alloc());
    if (!pFrame) return nullptr;
    pFrame->width = rgb.nWidth;
    pFrame->height = rgb.nHeight;
    pFrame->format = AV_PIX_FMT_RGB24;
    if (av_frame_get_buffer(pFrame.get(), 0) < 0) return nullptr;
    for (int y = 0; y < rgb.nHeight; ++y)
        std::memcpy(pFrame->data[0] + static_cast<std::ptrdiff_t>(y) * pFrame->linesize[0],
                    rgb.pixels.data() + static_cast<std::size_t>(y) * rgb.nWidth * 3, static_cast<std::size_t>(rgb.nWidth) * 3);
    return std::make_unique<CPicture>(std::move(pFrame));
}

}  // namespace tool
