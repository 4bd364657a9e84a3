// CH264VideoParser.h - the H.264 implementation of IVideoStreamParser.
//
// ParseFrame walks the NAL units at the start of one Annex B payload up to the first slice,
// stores the parameter sets it meets on the way and classifies that slice; the picture size
// comes from the most recently stored SPS. Created and destroyed only through the Nalora
// exports. No lock: one thread uses a parser at a time. No member lets an exception escape.
#ifndef NALORA_CH264VIDEOPARSER_H
#define NALORA_CH264VIDEOPARSER_H

#include <cstdint>
#include <memory>
#include <span>

#include "CParamSetTable.h"
#include "CVideoStreamParserBase.h"
#include "h264/CNalSplitter.h"
#include "h264/PpsReader.h"
#include "h264/SpsExtReader.h"
#include "h264/SpsReader.h"

class CH264VideoParser final : public CVideoStreamParserBase<CH264VideoParser> {
public:
    // Statuses of ProcessParamSet besides 0 (accepted and stored, or ignored).
    static constexpr std::int32_t kParseInvalid = -881;    // set rejected
    static constexpr std::int32_t kParseNoMemory = -883;   // no working buffer for the set

    CH264VideoParser() noexcept = default;
    ~CH264VideoParser();
    CH264VideoParser(const CH264VideoParser&) = delete;
    CH264VideoParser& operator=(const CH264VideoParser&) = delete;

    // Creates the splitter and starts waiting for a random-access point. False only when the
    // splitter cannot be allocated.
    bool Init() override;
    // Releases the splitter and every held set; the waiting state stays as it is.
    void Close() override;
    // False when no unit is found where one is looked for, on an unsupported unit type, on a
    // rejected parameter set, and when a slice was met while still waiting for a key frame
    // (and before Init or after Close). Null flag pointers are not written through.
    bool ParseFrame(const std::uint8_t* data, std::uint32_t size, bool* isKeyFrame, bool* noPicture) override;
    // 16 * PicWidthInMbs of the current SPS; 0 while none is held.
    std::int32_t GetWidth() override;
    // 16 * FrameHeightInMbs of the current SPS, common display heights corrected; 0 while none.
    std::int32_t GetHeight() override;

    // Reads, checks and stores one SPS (type 7), PPS (8) or SPS extension (13), given from its
    // header byte to its end. Returns 0, kParseInvalid or kParseNoMemory.
    [[nodiscard]] std::int32_t ProcessParamSet(std::span<const std::uint8_t> nal) noexcept;

    // State, for the tests.
    bool IsWaitingForKeyFrame() const noexcept { return m_bWaitKeyFrame; }
    bool HasSps() const noexcept { return m_bHaveSps; }
    bool HasPps() const noexcept { return m_bHavePps; }
    bool HasSplitter() const noexcept { return m_pSplitter != nullptr; }
    const CParamSetTable<H264_SPS, H264_SPS::kMaxId + 1>& SeqParams() const noexcept { return m_seqParams; }
    const CParamSetTable<H264_SPS_EXT, H264_SPS::kMaxId + 1>& SeqParamExts() const noexcept { return m_seqParamExts; }
    const CParamSetTable<H264_PPS, H264_PPS::kMaxId + 1>& PicParams() const noexcept { return m_picParams; }

private:
    std::int32_t HandleParamSet(std::span<const std::uint8_t> rbsp, std::uint8_t byNalType);
    // Classifies the slice whose first raw bytes are head; acts only through the flags.
    void CheckSlice(std::span<const std::uint8_t> head, bool* isKeyFrame) noexcept;
    const H264_SPS* CurrentSps() const noexcept;

    std::unique_ptr<CNalSplitter> m_pSplitter;
    CParamSetTable<H264_SPS, H264_SPS::kMaxId + 1> m_seqParams;
    CParamSetTable<H264_SPS_EXT, H264_SPS::kMaxId + 1> m_seqParamExts;
    CParamSetTable<H264_PPS, H264_PPS::kMaxId + 1> m_picParams;
    bool m_bWaitKeyFrame = false;
    bool m_bHaveSps = false;
    bool m_bHavePps = false;
};

#endif  // NALORA_CH264VIDEOPARSER_H
