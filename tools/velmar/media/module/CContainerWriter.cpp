// CContainerWriter.cpp - one H.264 stream into an MP4, Matroska or MPEG-TS file with libavformat.
//
// MP4 and Matroska store every NAL unit with its length and the parameter sets as an avcC
// record; MPEG-TS keeps the Annex B stream and carries the parameter sets in band.
//
// The times handed in follow the stored (decoding) order. A stream with B pictures shows its
// pictures in another order, given by their picture order counts, which libavcodec's H.264
// parser reads. The writer therefore holds the pictures from one key picture to the next and
// gives the one shown k-th the k-th time of that run; each decoding time is the earliest
// presentation time from its picture on (less a millisecond for each later picture sharing
// it), so no picture is decoded after it is shown. Without B pictures both are the times
// handed in.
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
        if (!m_pStream || !m_pPacket || !m_order.Open()) return std::string("out of memory");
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

    std::optional<std::string> WritePacket(std::span<const std::uint8_t> annexB, std::int64_t llTimeMs,
                                           std::int64_t llDurationMs, bool bKey) override {
        if (bKey)
            if (auto failure = WriteRun()) return failure;
        Held held;
        if (m_bLengthPrefixed) AppendLengthPrefixed(annexB, held.sample);
        else held.sample.assign(annexB.begin(), annexB.end());
        held.llTimeMs = llTimeMs;
        held.llDurationMs = llDurationMs;
        held.bKey = bKey;
        held.nOrder = m_order.Next(annexB);
        m_run.push_back(std::move(held));
        return std::nullopt;
    }

    std::optional<std::string> Finish() override {
        if (auto failure = WriteRun()) return failure;
        const int nCode = av_write_trailer(m_pContext);
        m_bHeaderWritten = false;
        const int nIoError = m_pContext->pb ? m_pContext->pb->error : 0;
        const int nClose = (m_pContext->oformat->flags & AVFMT_NOFILE) ? 0 : avio_closep(&m_pContext->pb);
        if (nCode < 0) return "writing the container's index failed: " + AvErrorText(nCode);
        if (nIoError < 0 || nClose < 0) return "writing failed: " + AvErrorText(nIoError < 0 ? nIoError : nClose);
        return std::nullopt;
    }

private:
    struct Held {
        std::vector<std::uint8_t> sample;
        std::int64_t llTimeMs = 0;
        std::int64_t llDurationMs = 0;
        bool bKey = false;
        int nOrder = 0;  // picture order count, as the parser reads it
    };

    // Writes the pictures held, in decoding order, with their presentation times.
    std::optional<std::string> WriteRun() {
        const std::size_t ulCount = m_run.size();
        if (ulCount == 0) return std::nullopt;
        std::vector<std::size_t> shown(ulCount);  // decoding positions in showing order
        std::iota(shown.begin(), shown.end(), std::size_t{0});
        std::stable_sort(shown.begin(), shown.end(),
                         [&](std::size_t a, std::size_t b) { return m_run[a].nOrder < m_run[b].nOrder; });
        std::vector<std::int64_t> pts(ulCount), dts(ulCount);
        for (std::size_t k = 0; k < ulCount; ++k) pts[shown[k]] = m_run[k].llTimeMs;
        std::int64_t llMin = INT64_MAX;
        for (std::size_t i = ulCount; i-- > 0;) dts[i] = llMin = std::min(llMin, pts[i]);
        for (std::size_t i = ulCount - 1; i-- > 0;) dts[i] = std::min(dts[i], dts[i + 1] - 1);
        for (std::size_t i = 0; i < ulCount; ++i) {
            // A decoding time never goes below the last one written.
            const std::int64_t llDts = std::max(dts[i], m_llLastDts + 1);
            if (auto failure = WriteOne(m_run[i], std::min(pts[i], INT64_MAX), llDts)) return failure;
            m_llLastDts = llDts;
        }
        m_run.clear();
        return std::nullopt;
    }

    std::optional<std::string> WriteOne(const Held& held, std::int64_t llPts, std::int64_t llDts) {
        AVPacket* pPacket = m_pPacket.get();
        int nCode = av_new_packet(pPacket, static_cast<int>(held.sample.size()));
        if (nCode < 0) return "out of memory: " + AvErrorText(nCode);
        std::memcpy(pPacket->data, held.sample.data(), held.sample.size());
        pPacket->pts = std::max(llPts, llDts);
        pPacket->dts = llDts;
        pPacket->duration = held.llDurationMs;
        pPacket->flags = held.bKey ? AV_PKT_FLAG_KEY : 0;
        pPacket->stream_index = 0;
        av_packet_rescale_ts(pPacket, kMilliseconds, m_pStream->time_base);
        nCode = av_write_frame(m_pContext, pPacket);
        av_packet_unref(pPacket);
        if (nCode < 0) return "writing a packet failed: " + AvErrorText(nCode);
        return std::nullopt;
    }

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
    CPictureOrderReader m_order;
    bool m_bLengthPrefixed = true;
    bool m_bHeaderWritten = false;
    std::vector<Held> m_run;  // from the last key picture on
    std::int64_t m_llLastDts = INT64_MIN / 2;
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
