// CContainerWriter.cpp - one H.264 stream into an MP4, Matroska or MPEG-TS file with libavformat.
//
// MP4 and Matroska store every NAL unit with its length and the parameter sets as an avcC
// record; MPEG-TS keeps the Annex B stream and carries the parameter sets in band.
//
// The packets come in decoding order with both their times (ContainerExport orders them).
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "AnnexB.h"
#include "FfmpegSupport.h"
#include "MediaLibraries.h"
#include "PictureCodec.h"
#include "TimeText.h"

namespace tool {

namespace {

constexpr AVRational kMilliseconds{1, 1000};

const char* MuxerName(ContainerFormat format) {
    switch (format) {
    case ContainerFormat::kMp4: return "mp4";
    case ContainerFormat::kMatroska: return "matroska";
    case ContainerFormat::kMpegTs: return "mpegts";
    case ContainerFormat::kQuickTime: return "mov";
    case ContainerFormat::kAnnexB: break;
    }
    return nullptr;
}

std::vector<std::uint8_t> AnnexBParameterSets(const ContainerStreamSetup& setup) {
    std::vector<std::uint8_t> bytes;
    for (const auto* pUnits : {&setup.sps, &setup.pps})
        for (const auto& unit : *pUnits) {
            bytes.insert(bytes.end(), {0, 0, 0, 1});
            bytes.insert(bytes.end(), unit.begin(), unit.end());
        }
    return bytes;
}

class CContainerWriter final : public IContainerWriter {
public:
    ~CContainerWriter() override { Close(); }

    std::optional<std::string> Open(const std::string& strPath, const ContainerStreamSetup& setup) {
        QuietMediaLibraries();
        m_bLengthPrefixed = setup.format != ContainerFormat::kMpegTs;
        int nCode = avformat_alloc_output_context2(&m_pContext, nullptr, MuxerName(setup.format), strPath.c_str());
        if (nCode < 0 || !m_pContext) return "cannot set up the container: " + AvErrorText(nCode);
        m_pStream = avformat_new_stream(m_pContext, nullptr);
        m_pPacket.reset(av_packet_alloc());
        if (!m_pStream || !m_pPacket ) return std::string("out of memory");
        m_pStream->time_base = kMilliseconds;
        AVCodecParameters* pParams = m_pStream->codecpar;
        pParams->codec_type = AVMEDIA_TYPE_VIDEO;
        pParams->codec_id = AV_CODEC_ID_H264;
        pParams->width = setup.lWidth;
        pParams->height = setup.lHeight;
        const std::vector<std::uint8_t> config =
            m_bLengthPrefixed ? AvcDecoderConfiguration(setup.sps, setup.pps) : AnnexBParameterSets(setup);
        if (config.empty()) return std::string("the parameter sets do not fit an avcC record");
        pParams->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!pParams->extradata) return std::string("out of memory");
        std::memcpy(pParams->extradata, config.data(), config.size());
        pParams->extradata_size = static_cast<int>(config.size());
        if (setup.creationMs)
            av_dict_set(&m_pContext->metadata, "creation_time", FormatIsoTime(*setup.creationMs).c_str(), 0);
        if (!(m_pContext->oformat->flags & AVFMT_NOFILE)) {
            nCode = avio_open(&m_pContext->pb, strPath.c_str(), AVIO_FLAG_WRITE);
            if (nCode < 0) return "cannot create the output: " + AvErrorText(nCode);
        }
        nCode = avformat_write_header(m_pContext, nullptr);
        if (nCode < 0) return "cannot write the container's header: " + AvErrorText(nCode);
        m_bHeaderWritten = true;
        return std::nullopt;
    }

    std::optional<std::string> WritePacket(std::span<const std::uint8_t> annexB, std::int64_t llPtsMs,
                                           std::int64_t llDtsMs, std::int64_t llDurationMs, bool bKey) override {
        if (m_bLengthPrefixed) AppendLengthPrefixed(annexB, m_sample);
        else m_sample.assign(annexB.begin(), annexB.end());
        AVPacket* pPacket = m_pPacket.get();
        int nCode = av_new_packet(pPacket, static_cast<int>(m_sample.size()));
        if (nCode < 0) return "out of memory: " + AvErrorText(nCode);
        std::memcpy(pPacket->data, m_sample.data(), m_sample.size());
        m_sample.clear();
        pPacket->pts = llPtsMs;
        pPacket->dts = llDtsMs;
        pPacket->duration = llDurationMs;
        pPacket->flags = bKey ? AV_PKT_FLAG_KEY : 0;
        pPacket->stream_index = 0;
        av_packet_rescale_ts(pPacket, kMilliseconds, m_pStream->time_base);
        nCode = av_write_frame(m_pContext, pPacket);
        av_packet_unref(pPacket);
        if (nCode < 0) return "writing a packet failed: " + AvErrorText(nCode);
        return std::nullopt;
    }

    std::optional<std::string> Finish() override {
        const int nCode = av_write_trailer(m_pContext);
        m_bHeaderWritten = false;
        const int nIoError = m_pContext->pb ? m_pContext->pb->error : 0;
        const int nClose = (m_pContext->oformat->flags & AVFMT_NOFILE) ? 0 : avio_closep(&m_pContext->pb);
        if (nCode < 0) return "writing the container's index failed: " + AvErrorText(nCode);
        if (nIoError < 0 || nClose < 0) return "writing failed: " + AvErrorText(nIoError < 0 ? nIoError : nClose);
        return std::nullopt;
    }

private:
    void Close() noexcept {
        if (!m_pContext) return;
        if (m_bHeaderWritten) av_write_trailer(m_pContext);
        if (!(m_pContext->oformat->flags & AVFMT_NOFILE)) avio_closep(&m_pContext->pb);
        avformat_free_context(m_pContext);
        m_pContext = nullptr;
    }

    AVFormatContext* m_pContext = nullptr;
    AVStream* m_pStream = nullptr;
    AvPacketPtr m_pPacket;
    bool m_bLengthPrefixed = true;
    bool m_bHeaderWritten = false;
    std::vector<std::uint8_t> m_sample;
};

}  // namespace

std::unique_ptr<IContainerWriter> OpenContainerWriter(const std::string& strPath, const ContainerStreamSetup& setup,
                                                      std::string& strError) {
    if (!MuxerName(setup.format)) {
        strError = "not a container format";
        return nullptr;
    }
    auto pWriter = std::make_unique<CContainerWriter>();
    if (auto failure = pWriter->Open(strPath, setup)) {
        strError = *failure;
        return nullptr;
    }
    return pWriter;
}

}  // namespace tool
