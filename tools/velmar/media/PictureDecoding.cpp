// PictureDecoding.cpp - one picture of a recording decoded with libavcodec, stored as PNG or JPEG.
#include "PictureDecoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "AnnexB.h"
#include "RecordSpan.h"

namespace tool {

namespace {

struct FileCloser {
    void operator()(std::FILE* pFile) const noexcept { std::fclose(pFile); }
};

class CDecoder {
public:
    std::optional<std::string> Open() {
        QuietMediaLibraries();
        const AVCodec* pCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!pCodec) return std::string("libavcodec has no H.264 decoder");
        m_pContext.reset(avcodec_alloc_context3(pCodec));
        m_pPacket.reset(av_packet_alloc());
        m_pFrame.reset(av_frame_alloc());
        if (!m_pContext || !m_pPacket || !m_pFrame) return std::string("out of memory");
        m_pContext->thread_count = 1;  // the least work in all: one picture is wanted
        if (const int nCode = avcodec_open2(m_pContext.get(), pCodec, nullptr); nCode < 0)
            return "cannot open the H.264 decoder: " + AvErrorText(nCode);
        return std::nullopt;
    }

    // Sends one access unit tagged llTag (-1: none); bNeeded false lets the decoder skip it
    // when no other picture refers to it.
    void Send(std::span<const std::uint8_t> annexB, std::int64_t llTag, bool bNeeded) {
        if (annexB.empty() || av_new_packet(m_pPacket.get(), static_cast<int>(annexB.size())) < 0) return;
        std::memcpy(m_pPacket->data, annexB.data(), annexB.size());
        m_pPacket->pts = llTag < 0 ? AV_NOPTS_VALUE : llTag;
        m_pContext->skip_frame = bNeeded ? AVDISCARD_DEFAULT : AVDISCARD_NONREF;
        avcodec_send_packet(m_pContext.get(), m_pPacket.get());  // a damaged picture is just not shown
        av_packet_unref(m_pPacket.get());
        Receive();
    }

    // Ends the stream and collects what the decoder still holds.
    void Drain() {
        avcodec_send_packet(m_pContext.get(), nullptr);
        Receive();
    }

    void Want(std::int64_t llTag) { m_llWanted = llTag; }
    AvFramePtr TakeWanted() { return std::move(m_pWanted); }

private:
    void Receive() {
        while (avcodec_receive_frame(m_pContext.get(), m_pFrame.get()) == 0) {
            if (!m_pWanted && m_pFrame->pts == m_llWanted) m_pWanted.reset(av_frame_clone(m_pFrame.get()));
            av_frame_unref(m_pFrame.get());
        }
    }

    AvCodecContextPtr m_pContext;
    AvPacketPtr m_pPacket;
    AvFramePtr m_pFrame;
    AvFramePtr m_pWanted;
    std::int64_t m_llWanted = -1;
};

std::string PlaceText(const RecordPlace& place) {
    return "frame " + std::to_string(place.nFrame) + " record " + std::to_string(place.ulRecord);
}

}  // namespace

std::variant<AvFramePtr, std::string> DecodeEntryPicture(CFrameWalker& walker, const Timeline& timeline,
                                                         std::size_t ulEntry, bool bKeyOnly) {
    const auto& entries = timeline.entries;
    const std::optional<Cut> cut = PlanCut(timeline, ulEntry, ulEntry);
    if (!cut) return "no key picture at or before " + PlaceText(entries[ulEntry].place) + ": it cannot be decoded";
    std::size_t ulTarget = ulEntry;
    if (bKeyOnly) {
        ulTarget = cut->ulFirst;
        while (ulTarget < ulEntry && entries[ulTarget].nFrameType != KIVSDK_FRAME_KEY) ++ulTarget;
    }
    CDecoder decoder;
    if (auto failure = decoder.Open()) return *failure;
    decoder.Want(static_cast<std::int64_t>(ulTarget));
    std::vector<std::uint8_t> parameterSets;
    for (std::size_t i : cut->leadIn)
        WalkSpan(walker, {entries[i].place, entries[i].place}, [&](const RecordView& record) {
            parameterSets = ParameterSetsOf(record.payload);
            decoder.Send(parameterSets, -1, true);
        });
    // The walk delivers the records in timeline order: count them off from the cut's first.
    std::size_t ulNext = cut->ulFirst;
    const std::vector<std::string> problems =
        WalkSpan(walker, {entries[cut->ulFirst].place, entries[ulTarget].place}, [&](const RecordView& record) {
            const std::size_t i = ulNext++;
            decoder.Send(record.payload, static_cast<std::int64_t>(i), i == ulTarget || !entries[i].bPicture);
        });
    decoder.Drain();
    AvFramePtr pPicture = decoder.TakeWanted();
    if (!pPicture)
        return "the picture of " + PlaceText(entries[ulTarget].place) + " does not decode" +
               (problems.empty() ? std::string() : " (" + problems.front() + ")");
    return pPicture;
}

std::size_t ShownEntry(CFrameWalker& walker, const Timeline& timeline, std::size_t ulEntry) {
    const auto& entries = timeline.entries;
    if (!entries[ulEntry].bPicture) return ulEntry;
    const std::optional<Cut> cut = PlanCut(timeline, ulEntry, ulEntry);
    if (!cut) return ulEntry;
    std::size_t ulKey = cut->ulFirst;
    while (entries[ulKey].nFrameType != KIVSDK_FRAME_KEY) ++ulKey;
    std::size_t ulEnd = ulKey + 1;
    while (ulEnd < entries.size() && entries[ulEnd].nFrameType != KIVSDK_FRAME_KEY) ++ulEnd;

    struct ParserClose {
        void operator()(AVCodecParserContext* p) const noexcept { av_parser_close(p); }
    };
    std::unique_ptr<AVCodecParserContext, ParserClose> pParser(av_parser_init(AV_CODEC_ID_H264));
    AvCodecContextPtr pContext(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    if (!pParser || !pContext) return ulEntry;
    pParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    const auto parse = [&](std::span<const std::uint8_t> annexB) {
        std::uint8_t* pbyOut = nullptr;
        int nOutSize = 0;
        av_parser_parse2(pParser.get(), pContext.get(), &pbyOut, &nOutSize, annexB.data(), static_cast<int>(annexB.size()),
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        return pParser->output_picture_number;
    };
    std::vector<std::uint8_t> parameterSets;
    for (std::size_t i : cut->leadIn)
        WalkSpan(walker, {entries[i].place, entries[i].place}, [&](const RecordView& record) {
            parameterSets = ParameterSetsOf(record.payload);
            parse(parameterSets);
        });
    // The group's pictures in decoding order with their order counts.
    std::vector<std::pair<int, std::size_t>> pictures;
    std::size_t ulNext = cut->ulFirst;
    WalkSpan(walker, {entries[cut->ulFirst].place, entries[ulEnd - 1].place}, [&](const RecordView& record) {
        const std::size_t i = ulNext++;
        const int nOrder = parse(record.payload);
        if (i >= ulKey && entries[i].bPicture) pictures.emplace_back(nOrder, i);
    });
    std::size_t ulRank = 0;
    while (ulRank < pictures.size() && pictures[ulRank].second != ulEntry) ++ulRank;
    if (ulRank == pictures.size()) return ulEntry;
    std::stable_sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return pictures[ulRank].second;
}

std::optional<PictureFormat> PictureFormatForPath(const std::string& strPath) {
    std::string strExtension = std::filesystem::path(strPath).extension().string();
    std::transform(strExtension.begin(), strExtension.end(), strExtension.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (strExtension == ".png") return PictureFormat::kPng;
    if (strExtension == ".jpg" || strExtension == ".jpeg") return PictureFormat::kJpeg;
    return std::nullopt;
}

AvFramePtr ScalePicture(const AVFrame& picture, int nWidth, int nHeight, AVPixelFormat format) {
    SwsContextPtr pScaler(sws_getContext(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                                         nWidth, nHeight, format, SWS_BICUBIC, nullptr, nullptr, nullptr));
    AvFramePtr pOut(av_frame_alloc());
    if (!pScaler || !pOut) return nullptr;
    pOut->width = nWidth;
    pOut->height = nHeight;
    pOut->format = format;
    if (av_frame_get_buffer(pOut.get(), 0) < 0) return nullptr;
    sws_scale(pScaler.get(), picture.data, picture.linesize, 0, picture.height, pOut->data, pOut->linesize);
    return pOut;
}

std::optional<std::string> WritePictureFile(const AVFrame& picture, const std::string& strPath, PictureFormat format,
                                            int nWidth, int nHeight) {
    const bool bPng = format == PictureFormat::kPng;
    const AVPixelFormat pixelFormat = bPng ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUVJ420P;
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
    pContext->time_base = AVRational{1, 25};
    if (bPng) {
        pContext->compression_level = 1;  // lossless all the same; the fastest deflate
    } else {
        pContext->flags |= AV_CODEC_FLAG_QSCALE;
        pContext->global_quality = FF_QP2LAMBDA * 2;  // a near-lossless JPEG
        pScaled->quality = pContext->global_quality;
    }
    int nCode = avcodec_open2(pContext.get(), pCodec, nullptr);
    if (nCode >= 0) nCode = avcodec_send_frame(pContext.get(), pScaled.get());
    if (nCode >= 0) nCode = avcodec_receive_packet(pContext.get(), pPacket.get());
    if (nCode < 0) return "encoding the picture failed: " + AvErrorText(nCode);
    std::unique_ptr<std::FILE, FileCloser> pFile(std::fopen(strPath.c_str(), "wb"));
    if (!pFile) return std::string("cannot create the output: ") + std::strerror(errno);
    const auto ulSize = static_cast<std::size_t>(pPacket->size);
    if (std::fwrite(pPacket->data, 1, ulSize, pFile.get()) != ulSize || std::fclose(pFile.release()) != 0)
        return std::string("writing failed: ") + std::strerror(errno);
    return std::nullopt;
}

}  // namespace tool
