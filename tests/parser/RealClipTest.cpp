// Encoder output as an outside reference: each clip's access units, fed one per call as a
// recording holds them, must give the picture size and key frames that ffprobe reported
// (tests/fixtures/h264/make_clips.sh wrote the .facts beside each clip).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ParserTestSupport.h"
#include "h264/ClipFacts.h"

using h264test::Bytes;

namespace {

struct Clip {
    const char* pszName;
    std::int32_t nHeight;   // what GetHeight reports: the display height, or the coded one
};

const Clip kClips[] = {
    {"hd1080_high_bframes_opengop", 1080},   // coded 1088
    {"hd720_main_slices_hrd_aud", 720},
    {"sd360_baseline_slices", 360},           // coded 368
    {"pal576_interlaced_high", 576},          // 18 rows of field macroblock pairs
    {"cif288_high422_10bit_cqm", 288},
    {"qhd540_ffmpeg_high", 544},              // 540 is not in the table: the coded height
};

}  // namespace

TEST(RealClips, AgreeWithTheEncoderFacts) {
    for (const Clip& row : kClips) {
        SCOPED_TRACE(row.pszName);
        const h264test::SampleClip clip = h264test::ReadSampleClip(row.pszName);
        ASSERT_FALSE(clip.bytes.empty());
        ASSERT_GE(clip.packets.size(), 4u);

        // The facts' SPS fields give the coded size; ffprobe's width is a multiple of 16 here.
        const std::uint64_t ullWidthMbs = std::stoull(clip.sps.at("pic_width_in_mbs_minus1")) + 1;
        const std::uint64_t ullHeightUnits = std::stoull(clip.sps.at("pic_height_in_map_units_minus1")) + 1;
        const bool bFrameMbsOnly = clip.sps.at("frame_mbs_only_flag") == "1";
        EXPECT_EQ(std::to_string(16 * ullWidthMbs), clip.stream.at("width"));
        EXPECT_EQ(bFrameMbsOnly, clip.stream.at("field_order") == "progressive");

        parsertest::ReadyParser ready;
        std::size_t ulExpectedPos = 0;
        for (const h264test::ClipPacket& packet : clip.packets) {
            SCOPED_TRACE("packet at " + std::to_string(packet.ulPos));
            ASSERT_EQ(packet.ulPos, ulExpectedPos);   // the packets cover the clip in order
            ulExpectedPos += packet.ulSize;
            const Bytes unit = clip.PacketBytes(packet);
            ASSERT_EQ(unit.size(), packet.ulSize);
            const parsertest::FrameAnswer answer = parsertest::Parse(ready.parser, unit);
            EXPECT_TRUE(answer.bResult);
            EXPECT_FALSE(answer.bNoPicture);
            EXPECT_EQ(answer.bKeyFrame, packet.pictType == "I");
            EXPECT_EQ(ready.parser.GetWidth(), std::stoi(clip.stream.at("width")));
            EXPECT_EQ(ready.parser.GetHeight(), row.nHeight);
        }
        EXPECT_EQ(ulExpectedPos, clip.bytes.size());

        const H264_SPS* pSps = ready.parser.SeqParams().Find(ready.parser.SeqParams().CurrentId());
        ASSERT_NE(pSps, nullptr);
        EXPECT_EQ(pSps->PicWidthInMbs(), ullWidthMbs);
        EXPECT_EQ(pSps->PicHeightInMapUnits(), ullHeightUnits);
        EXPECT_EQ(pSps->bFrameMbsOnlyFlag, bFrameMbsOnly);
        EXPECT_TRUE(ready.parser.HasPps());
    }
}

TEST(RealClips, AWholeClipInOneBufferIsDecidedByItsFirstSlice) {
    for (const Clip& row : kClips) {
        SCOPED_TRACE(row.pszName);
        const h264test::SampleClip clip = h264test::ReadSampleClip(row.pszName);
        ASSERT_GE(clip.packets.size(), 2u);
        parsertest::ReadyParser ready;
        EXPECT_EQ(parsertest::Parse(ready.parser, clip.bytes), (parsertest::FrameAnswer{true, true, false}));
        // Without its first access unit the clip starts with a non-key picture: refused.
        parsertest::ReadyParser fresh;
        const Bytes rest(clip.bytes.begin() + static_cast<std::ptrdiff_t>(clip.packets[1].ulPos), clip.bytes.end());
        EXPECT_FALSE(parsertest::Parse(fresh.parser, rest).bResult);
    }
}
