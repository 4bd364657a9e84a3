// CContainerReader.cpp - the H.264 stream of an MP4, Matroska or MPEG-TS file with libavformat.
//
// MP4 and Matroska store NAL units with their lengths and the parameter sets in an avcC
// record: the h264_mp4toannexb bitstream filter turns each packet into an Annex B access unit
// with the parameter sets in front of every key picture. MPEG-TS carries Annex B already.
//
// Packets come in decoding order; with B pictures their presentation times do not. A group of
// packets (from a key picture to the next) is held, and its presentation times, in order, go
// to its packets in decoding order: the records are stamped in the order they are stored, as
// a recorder stamps them, and extract gives the same times back to the pictures shown.
#include <algorithm>
#include <cstring>
#include <deque>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/parseutils.h>
}

#include "FfmpegSupport.h"
#include "MediaLibraries.h"

namespace tool {

namespace {

// A picture rate a recording can carry: positive, at most 1000 pictures a second.
bool Plausible(AVRational rate) { return rate.num > 0 && rate.den > 0 && rate.num <= std::int64_t{1000} * rate.den; }

std::string RateText(AVRational rate) { return std::to_string(rate.num) + "/" + std::to_string(rate.den); }

struct BsfFree {
    void operator()(AVBSFContext* p) const noexcept { av_bsf_free(&p); }
};

class CContainerReader final : public IContainerReader {
public:
    ~CContainerReader() override {
        if (m_pContext) avformat_close_input(&m_pContext);
    }

    std::optional<std::string> Open(const std::string& strPath) {
        QuietMediaLibraries();
        int nCode = avformat_open_input(&m_pContext, strPath.c_str(), nullptr, nullptr);
        if (nCode < 0) return "the container cannot be read: " + AvErrorText(nCode);
        nCode = avformat_find_stream_info(m_pContext, nullptr);
        if (nCode < 0) return "the container's streams cannot be read: " + AvErrorText(nCode);
        m_nStream = av_find_best_stream(m_pContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_nStream < 0) return std::string("the container holds no video stream");
        AVStream* pStream = m_pContext->streams[m_nStream];
        if (pStream->codecpar->codec_id != AV_CODEC_ID_H264)
            return std::string("the container's video is ") + avcodec_get_name(pStream->codecpar->codec_id) +
                   ", not H.264";
        m_timeBase = pStream->time_base;
        // The stream's own rate: the average counts a gap as slow pictures (150/11 for 25 fps
        // with a pause). It serves only where the stream's rate is missing or implausible.
        const AVRational own = pStream->r_frame_rate, average = pStream->avg_frame_rate;
        const bool bOwn = Plausible(own);
        const AVRational rate = bOwn ? own : average;
        if (Plausible(rate)) {
            m_rate.emplace(static_cast<std::uint32_t>(rate.num), static_cast<std::uint32_t>(rate.den));
            if (Plausible(average) && av_cmp_q(own, average) != 0)
                m_strRateNote = bOwn ? "the stream's own rate " + RateText(own) + ", not its average " +
                                           RateText(average) + " (the pictures are unevenly spaced)"
                                     : "the stream's average rate " + RateText(average) + " (it states no other)";
        }
        if (pStream->nb_frames > 0) m_countHint = static_cast<std::uint64_t>(pStream->nb_frames);
        else if (pStream->duration > 0 && m_rate)
            m_countHint = static_cast<std::uint64_t>(av_rescale_q(pStream->duration, m_timeBase, av_inv_q(rate))) + 1;
        if (const AVDictionaryEntry* pTag = av_dict_get(m_pContext->metadata, "creation_time", nullptr, 0)) {
            std::int64_t llMicroseconds = 0;
            if (av_parse_time(&llMicroseconds, pTag->value, 0) == 0) m_creationMs = llMicroseconds / 1000;
        }
        // Length-prefixed NAL units (an avcC record) are made Annex B.
        const AVCodecParameters* pParams = pStream->codecpar;
        if (pParams->extradata_size > 0 && pParams->extradata[0] == 1) {
            const AVBitStreamFilter* pFilter = av_bsf_get_by_name("h264_mp4toannexb");
            AVBSFContext* pBsf = nullptr;
            if (!pFilter || av_bsf_alloc(pFilter, &pBsf) < 0) return std::string("libavcodec lacks h264_mp4toannexb");
            m_pBsf.reset(pBsf);
            avcodec_parameters_copy(m_pBsf->par_in, pParams);
            m_pBsf->time_base_in = m_timeBase;
            nCode = av_bsf_init(m_pBsf.get());
            if (nCode < 0) return "h264_mp4toannexb refuses the stream: " + AvErrorText(nCode);
        }
        m_pPacket.reset(av_packet_alloc());
        if (!m_pPacket) return std::string("out of memory");
        return std::nullopt;
    }

    bool Next(ContainerPacket& packet, std::string& strError) override {
        while (m_ready.empty()) {
            if (m_bDone) {
                if (m_group.empty()) return false;
                Release();
                break;
            }
            ContainerPacket next;
            bool bKey = false;
            if (!NextInOrder(next, bKey, strError)) {
                if (!strError.empty()) return false;
                m_bDone = true;
                continue;
            }
            if (bKey && !m_group.empty()) Release();
            m_group.push_back(std::move(next));
        }
        packet = std::move(m_ready.front());
        m_ready.pop_front();
        return true;
    }

    std::optional<std::uint64_t> PacketCountHint() const override { return m_countHint; }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> PictureRate() const override { return m_rate; }
    std::string PictureRateNote() const override { return m_strRateNote; }
    std::optional<std::int64_t> CreationMs() const override { return m_creationMs; }

private:
    // The group held: its presentation times in order, to its packets in decoding order.
    void Release() {
        std::vector<std::optional<std::int64_t>> times;
        for (const ContainerPacket& held : m_group) times.push_back(held.timeMs);
        std::stable_sort(times.begin(), times.end(), [](const auto& a, const auto& b) {
            return a && b ? *a < *b : static_cast<bool>(a) && !b;
        });
        for (std::size_t i = 0; i < m_group.size(); ++i) m_group[i].timeMs = times[i];
        for (ContainerPacket& held : m_group) m_ready.push_back(std::move(held));
        m_group.clear();
    }

    // The next packet as the container stores it, with its presentation time.
    bool NextInOrder(ContainerPacket& packet, bool& bKey, std::string& strError) {
        AVPacket* pPacket = m_pPacket.get();
        for (;;) {
            if (m_pBsf) {
                const int nCode = av_bsf_receive_packet(m_pBsf.get(), pPacket);
                if (nCode == 0) return Deliver(packet, bKey);
                if (nCode == AVERROR_EOF) return false;
                if (nCode != AVERROR(EAGAIN)) {
                    strError = "h264_mp4toannexb failed: " + AvErrorText(nCode);
                    return false;
                }
                if (m_bEnded) return false;
            }
            const int nRead = av_read_frame(m_pContext, pPacket);
            if (nRead == AVERROR_EOF) {
                m_bEnded = true;
                if (!m_pBsf) return false;
                av_bsf_send_packet(m_pBsf.get(), nullptr);
                continue;
            }
            if (nRead < 0) {
                strError = "reading the container failed: " + AvErrorText(nRead);
                return false;
            }
            if (pPacket->stream_index != m_nStream) {
                av_packet_unref(pPacket);
                continue;
            }
            if (!m_pBsf) return Deliver(packet, bKey);
            if (const int nCode = av_bsf_send_packet(m_pBsf.get(), pPacket); nCode < 0) {
                av_packet_unref(pPacket);
                strError = "h264_mp4toannexb failed: " + AvErrorText(nCode);
                return false;
            }
        }
    }

    bool Deliver(ContainerPacket& packet, bool& bKey) {
        AVPacket* pPacket = m_pPacket.get();
        packet.annexB.assign(pPacket->data, pPacket->data + pPacket->size);
        bKey = (pPacket->flags & AV_PKT_FLAG_KEY) != 0;
        const std::int64_t llTime = pPacket->pts != AV_NOPTS_VALUE ? pPacket->pts : pPacket->dts;
        packet.timeMs.reset();
        if (llTime != AV_NOPTS_VALUE) packet.timeMs = av_rescale_q(llTime, m_timeBase, AVRational{1, 1000});
        av_packet_unref(pPacket);
        return true;
    }

    AVFormatContext* m_pContext = nullptr;
    std::unique_ptr<AVBSFContext, BsfFree> m_pBsf;
    AvPacketPtr m_pPacket;
    int m_nStream = -1;
    AVRational m_timeBase{1, 1000};
    bool m_bEnded = false;
    bool m_bDone = false;                // the container has no more packets
    std::vector<ContainerPacket> m_group;  // from the last key picture on
    std::deque<ContainerPacket> m_ready;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_rate;
    std::string m_strRateNote;
    std::optional<std::uint64_t> m_countHint;
    std::optional<std::int64_t> m_creationMs;
};

}  // namespace

std::unique_ptr<IContainerReader> OpenContainerReader(const std::string& strPath, std::string& strError) {
    auto pReader = std::make_unique<CContainerReader>();
    if (auto failure = pReader->Open(strPath)) {
        strError = *failure;
        return nullptr;
    }
    return pReader;
}

}  // namespace tool
