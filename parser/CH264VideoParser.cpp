#include "CH264VideoParser.h"

#include <array>
#include <new>
#include <vector>

#include "h264/CBitReader.h"
#include "h264/Rbsp.h"
#include "h264/SliceHeaderReader.h"

namespace {

constexpr std::uint8_t kNalSlice = 1;
constexpr std::uint8_t kNalPartitionA = 2;
constexpr std::uint8_t kNalPartitionB = 3;
constexpr std::uint8_t kNalPartitionC = 4;
constexpr std::uint8_t kNalIdrSlice = 5;
constexpr std::uint8_t kNalSei = 6;
constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalPps = 8;
constexpr std::uint8_t kNalAud = 9;
constexpr std::uint8_t kNalEndOfSequence = 10;
constexpr std::uint8_t kNalEndOfStream = 11;
constexpr std::uint8_t kNalFiller = 12;
constexpr std::uint8_t kNalSpsExt = 13;
constexpr std::uint8_t kNalAuxSlice = 19;

// The walk goes on only while more than a start code's worth of bytes is left.
constexpr std::size_t kMinRemainingToGoOn = 4;

void SetFlag(bool* pbFlag, bool bValue) noexcept {
    if (pbFlag != nullptr) *pbFlag = bValue;
}

// Frame heights (16 * FrameHeightInMbs) reported as the display height they carry.
std::uint64_t DisplayHeight(std::uint64_t ullCoded) noexcept {
    struct HeightPair { std::uint64_t ullCoded; std::uint64_t ullShown; };
    static constexpr HeightPair kHeights[] = {
        {96, 90}, {128, 120}, {192, 180}, {272, 270}, {368, 360}, {464, 450}, {608, 600}, {1088, 1080},
    };
    for (const HeightPair& pair : kHeights)
        if (pair.ullCoded == ullCoded) return pair.ullShown;
    return ullCoded;
}

}  // namespace

CH264VideoParser::~CH264VideoParser() { Close(); }

bool CH264VideoParser::Init() {
    try {
        m_pSplitter = std::make_unique<CNalSplitter>();
    } catch (...) {
        return false;
    }
    m_bWaitKeyFrame = true;
    return true;
}

void CH264VideoParser::Close() {
    m_pSplitter.reset();
    m_seqParams.Clear();
    m_seqParamExts.Clear();
    m_picParams.Clear();
    m_bHaveSps = false;
    m_bHavePps = false;
}

bool CH264VideoParser::ParseFrame(const std::uint8_t* data, std::uint32_t size, bool* isKeyFrame, bool* noPicture) {
    if (!m_pSplitter) return false;
    const std::span<const std::uint8_t> buffer =
        data != nullptr ? std::span<const std::uint8_t>(data, size) : std::span<const std::uint8_t>();
    m_pSplitter->Reset(buffer);
    bool bSliceSeen = false;
    for (;;) {
        bool bMore = false;
        std::size_t ulHeader = 0;
        std::uint8_t byType = 0;
        if (!m_pSplitter->FindNext(ulHeader, byType)) return false;
        switch (byType) {
        case kNalIdrSlice:
            m_bWaitKeyFrame = false;
            SetFlag(isKeyFrame, true);
            [[fallthrough]];
        case kNalSlice:
        case kNalAuxSlice:
            bSliceSeen = true;
            // The walk ends with this slice, so its end is never looked for: only the head of
            // the unit is read, and the cost does not grow with the slice.
            CheckSlice(m_pSplitter->Head(ulHeader, kSliceHeadWindow), isKeyFrame);
            break;
        case kNalSei:
        case kNalAud:
            (void)m_pSplitter->Take(ulHeader);   // skipped unread
            bMore = true;
            break;
        case kNalSps:
        case kNalPps:
        case kNalSpsExt:
            if (ProcessParamSet(m_pSplitter->Take(ulHeader)) != 0) return false;
            bMore = true;
            break;
        case kNalEndOfSequence:
        case kNalEndOfStream:
            m_bWaitKeyFrame = true;
            break;
        case kNalPartitionA:
        case kNalPartitionB:
        case kNalPartitionC:
        case kNalFiller:
            break;
        default:   // 14..18 and 20..31: prefix, subset SPS, reserved, extension, unspecified
            return false;
        }
        if (!bMore || m_pSplitter->Remaining() <= kMinRemainingToGoOn) break;
    }
    if (bSliceSeen) return !m_bWaitKeyFrame;
    SetFlag(noPicture, true);
    return true;
}

void CH264VideoParser::CheckSlice(std::span<const std::uint8_t> head, bool* isKeyFrame) noexcept {
    if (!m_bHaveSps || !m_bHavePps) return;
    H264_SLICE_START start;
    if (!ReadSliceStartFromHead(head, start)) return;
    SetFlag(isKeyFrame, start.IsIntra());
    if (m_bWaitKeyFrame && !start.IsIntra()) return;   // still waiting for a random-access point
    m_bWaitKeyFrame = false;
}

std::int32_t CH264VideoParser::ProcessParamSet(std::span<const std::uint8_t> nal) noexcept {
    if (nal.empty()) return kParseInvalid;
    std::vector<std::uint8_t> rbsp;
    try {
        rbsp.resize(nal.size() + kRbspZeroTail);   // zero-filled: the tail is the 64 zero bits
    } catch (...) {
        return kParseNoMemory;
    }
    const std::size_t ulLength = CopyRbsp(nal, rbsp);
    rbsp.resize(ulLength + kRbspZeroTail);   // shrinking: no allocation
    try {
        return HandleParamSet(rbsp, nal[0] & 0x1F);
    } catch (...) {
        return kParseInvalid;   // an allocation inside a parse, or anything else
    }
}

std::int32_t CH264VideoParser::HandleParamSet(std::span<const std::uint8_t> rbsp, std::uint8_t byNalType) {
    CBitReader br(rbsp);
    br.ReadBits(8);   // the NAL header byte
    switch (byNalType) {
    case kNalSps: {
        H264_SPS sps;
        if (!ReadSps(br, sps) || !m_seqParams.Store(std::move(sps))) return kParseInvalid;
        m_bHaveSps = true;
        return 0;
    }
    case kNalPps: {
        H264_PPS pps;
        if (!ReadPpsIds(br, pps)) return 0;   // unreadable ids: the set is ignored
        const H264_SPS* pSps = m_seqParams.Find(pps.ulSeqParameterSetId);
        if (pSps == nullptr) return kParseInvalid;
        // A PPS whose body is refused is ignored; only a missing SPS fails the frame.
        if (!ReadPpsRest(br, *pSps, pps) || !m_picParams.Store(std::move(pps))) return 0;
        m_bHavePps = true;
        return 0;
    }
    case kNalSpsExt: {
        H264_SPS_EXT ext;
        if (!ReadSpsExt(br, ext) || !m_seqParamExts.Store(ext)) return kParseInvalid;
        return 0;
    }
    default:
        return kParseInvalid;
    }
}

const H264_SPS* CH264VideoParser::CurrentSps() const noexcept {
    return m_bHaveSps ? m_seqParams.Find(m_seqParams.CurrentId()) : nullptr;
}

std::int32_t CH264VideoParser::GetWidth() {
    const H264_SPS* pSps = CurrentSps();
    if (pSps == nullptr) return 0;
    // ReadSps accepts only sets whose 16 * PicWidthInMbs fits a positive int32.
    return static_cast<std::int32_t>(16 * pSps->PicWidthInMbs());
}

std::int32_t CH264VideoParser::GetHeight() {
    const H264_SPS* pSps = CurrentSps();
    if (pSps == nullptr) return 0;
    return static_cast<std::int32_t>(DisplayHeight(16 * pSps->FrameHeightInMbs()));
}
