// CContainerWriter.cpp - one H.264 stream into an MP4, Matroska or MPEG-TS file with libavformat,
// and a text stream beside it in MP4 and Matroska.
//
// MP4 and Matroska store every NAL unit with its length and the parameter sets as an avcC
// record; MPEG-TS keeps the Annex B stream and carries the parameter sets in band.
//
// The text stream is mov_text (3GPP timed text) in MP4 and QuickTime: each sample its text's
// length in 16 bits and the UTF-8 bytes, and one sample description (tx3g) with a default
// style. In Matroska it is SubRip: each block the plain UTF-8 text, with its duration.
//
// The packets come in decoding order with both their times (ContainerExport orders them);
// libavformat's interleaving puts the cues among them by time.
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

void PutBigEndian(std::vector<std::uint8_t>& bytes, std::uint64_t ullValue, int nBytes) {
    for (int nShift = (nBytes - 1) * 8; nShift >= 0; nShift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(ullValue >> nShift));
}

// The tx3g sample description after its header (3GPP timed text): white 16-point text centred
// at the bottom on a transparent background, in the one font "Arial".
std::vector<std::uint8_t> TimedTextDescription() {
    std::vector<std::uint8_t> bytes;
    PutBigEndian(bytes, 0, 4);           // displayFlags
    bytes.push_back(1);                  // horizontal-justification: centre
    bytes.push_back(0xFF);               // vertical-justification: bottom
    PutBigEndian(bytes, 0, 4);           // background-color-rgba
    PutBigEndian(bytes, 0, 8);           // BoxRecord: top, left, bottom, right
    PutBigEndian(bytes, 0, 4);           // StyleRecord: startChar, endChar
    PutBigEndian(bytes, 1, 2);           // font-ID
    bytes.push_back(0);                  // face-style-flags
    bytes.push_back(16);                 // font-size
    PutBigEndian(bytes, 0xFFFFFFFF, 4);  // text-color-rgba
    const std::string strFont = "Arial";
    PutBigEndian(bytes, static_cast<std::uint32_t>(13 + strFont.size()), 4);  // FontTableBox
    bytes.insert(bytes.end(), {'f', 't', 'a', 'b'});
    PutBigEndian(bytes, 1, 2);  // entry-count
    PutBigEndian(bytes, 1, 2);  // font-ID
    bytes.push_back(static_cast<std::uint8_t>(strFont.size()));
    bytes.insert(bytes.end(), strFont.begin(), strFont.end());
    return bytes;
}

// The text cut to at most ulLimit bytes, at the start of a UTF-8 character.
std::string_view CutAtCharacter(std::string_view text, std::size_t ulLimit) {
    if (text.size() <= ulLimit) return text;
    std::size_t ulEnd = ulLimit;
    while (ulEnd > 0 && (static_cast<std::uint8_t>(text[ulEnd]) & 0xC0) == 0x80) --ulEnd;
    return text.substr(0, ulEnd);
}

std::optional<std::string> SetExtradata(AVCodecParameters* pParams, const std::vector<std::uint8_t>& bytes) {
    pParams->extradata = static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!pParams->extradata) return std::string("out of memory");
    std::memcpy(pParams->extradata, bytes.data(), bytes.size());
    pParams->extradata_size = static_cast<int>(bytes.size());
    return std::nullopt;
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
        if (auto failure = SetExtradata(pParams, config)) return failure;
        if (setup.bText)
            if (auto failure = AddTextStream(setup.format)) return failure;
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
        return WriteSample(m_pStream, llPtsMs, llDtsMs, llDurationMs, bKey ? AV_PKT_FLAG_KEY : 0,
                           "writing a packet failed");
    }

    std::optional<std::string> WriteText(std::string_view text, std::int64_t llStartMs,
                                         std::int64_t llDurationMs) override {
        if (!m_pTextStream) return std::string("the container was opened without a text stream");
        const bool bTimedText = m_pTextStream->codecpar->codec_id == AV_CODEC_ID_MOV_TEXT;
        text = CutAtCharacter(text, 0xFFFF);
        m_sample.clear();
        if (bTimedText) PutBigEndian(m_sample, static_cast<std::uint32_t>(text.size()), 2);
        m_sample.insert(m_sample.end(), text.begin(), text.end());
        return WriteSample(m_pTextStream, llStartMs, llStartMs, std::max<std::int64_t>(1, llDurationMs),
                           AV_PKT_FLAG_KEY, "writing a cue failed");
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
    // m_sample as one packet of pStream, times in milliseconds; what went wrong, if anything.
    std::optional<std::string> WriteSample(const AVStream* pStream, std::int64_t llPtsMs, std::int64_t llDtsMs,
                                           std::int64_t llDurationMs, int nFlags, const char* pszFailure) {
        AVPacket* pPacket = m_pPacket.get();
        int nCode = av_new_packet(pPacket, static_cast<int>(m_sample.size()));
        if (nCode < 0) return "out of memory: " + AvErrorText(nCode);
        std::memcpy(pPacket->data, m_sample.data(), m_sample.size());
        m_sample.clear();
        pPacket->pts = llPtsMs;
        pPacket->dts = llDtsMs;
        pPacket->duration = llDurationMs;
        pPacket->flags = nFlags;
        pPacket->stream_index = pStream->index;
        av_packet_rescale_ts(pPacket, kMilliseconds, pStream->time_base);
        nCode = av_interleaved_write_frame(m_pContext, pPacket);
        av_packet_unref(pPacket);
        if (nCode < 0) return std::string(pszFailure) + ": " + AvErrorText(nCode);
        return std::nullopt;
    }

    std::optional<std::string> AddTextStream(ContainerFormat format) {
        const bool bTimedText = format == ContainerFormat::kMp4 || format == ContainerFormat::kQuickTime;
        if (!bTimedText && format != ContainerFormat::kMatroska)
            return std::string("this container has no text stream libavformat reads back as subtitles");
        m_pTextStream = avformat_new_stream(m_pContext, nullptr);
        if (!m_pTextStream) return std::string("out of memory");
        m_pTextStream->time_base = kMilliseconds;
        AVCodecParameters* pParams = m_pTextStream->codecpar;
        pParams->codec_type = AVMEDIA_TYPE_SUBTITLE;
        pParams->codec_id = bTimedText ? AV_CODEC_ID_MOV_TEXT : AV_CODEC_ID_SUBRIP;
        if (bTimedText) return SetExtradata(pParams, TimedTextDescription());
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
    AVStream* m_pTextStream = nullptr;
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
