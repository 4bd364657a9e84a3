// CPictureClassifierTest.cpp - the tool's own key pictures and sizes against ffprobe's facts.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "H264Writer.h"
#include "h264/AnnexB.h"
#include "h264/CPictureClassifier.h"
#include "h264/ClipFacts.h"

namespace {

// One classifier takes all packets of a clip in stream order, and a new one starts with each clip,
// so nothing learned from one clip's parameter sets reaches the next.
TEST(CPictureClassifier, TellsKeyPicturesAndSizesAsFfprobeDoes) {
    for (const char* pszClip : h264test::kSampleClipNames) {
        SCOPED_TRACE(pszClip);
        const h264test::SampleClip clip = h264test::ReadSampleClip(pszClip);
        ASSERT_FALSE(clip.packets.empty());
        tool::CPictureClassifier classifier;
        for (const h264test::ClipPacket& packet : clip.packets) {
            const std::vector<std::uint8_t> unit = clip.PacketBytes(packet);
            const auto picture = classifier.Classify(unit);
            ASSERT_TRUE(picture) << "at " << packet.ulPos;
            EXPECT_EQ(picture->bKey, packet.pictType == "I") << "at " << packet.ulPos;
            // The clip's facts are kept as text, hence the comparison as strings.
            EXPECT_EQ(std::to_string(picture->lWidth), clip.stream.at("width"));
            EXPECT_EQ(std::to_string(picture->lHeight), clip.stream.at("height"));
        }
        EXPECT_FALSE(classifier.LevelRefusedBySdk()) << "levels up to 5.1";
    }
}

TEST(CPictureClassifier, ReadsNothingPastTheBytes) {
    // An SPS and a slice cut at every length: never a read outside, never a false picture.
    const h264test::SampleClip clip = h264test::ReadSampleClip("sd360_baseline_slices");
    const std::vector<std::uint8_t> unit = clip.PacketBytes(clip.packets.front());
    // A new classifier for each length, so that no parameter set from another cut can help.
    // Lengths 0 to 63 are tried, or fewer if the unit is shorter.
    for (std::size_t ulLength = 0; ulLength < 64 && ulLength < unit.size(); ++ulLength) {
        tool::CPictureClassifier classifier;
        const auto picture = classifier.Classify(std::span<const std::uint8_t>(unit.data(), ulLength));
        // Either answer is allowed for a cut unit, but the clip's first picture is a key picture,
        // so a picture that is told must be one too.
        if (picture) {
            EXPECT_TRUE(picture->bKey) << ulLength;
        }
    }
    tool::CPictureClassifier classifier;
    // No bytes give no picture, and the level stays 0 as long as no SPS has been read.
    EXPECT_FALSE(classifier.Classify({}));
    EXPECT_EQ(classifier.LevelIdc(), 0u);
}

TEST(ReorderDepth, IsWhatTheSpsDeclaresOrTheMostItAllows) {
    // max_num_reorder_frames of the clips' VUIs, as ffmpeg's header trace reads them.
    const std::pair<const char*, std::uint32_t> kClips[] = {
        {"hd1080_high_bframes_opengop", 2}, {"hd720_main_slices_hrd_aud", 0}, {"sd360_baseline_slices", 0},
        {"pal576_interlaced_high", 1},      {"cif288_high422_10bit_cqm", 1},  {"qhd540_ffmpeg_high", 1},
        {"sd240_bt709_sar", 0},
    };
    for (const auto& [pszClip, ulReorder] : kClips) {
        SCOPED_TRACE(pszClip);
        const h264test::SampleClip clip = h264test::ReadSampleClip(pszClip);
        const std::vector<std::uint8_t> unit = clip.PacketBytes(clip.packets.front());
        // Stays empty if the unit has no SPS, and the comparison below then fails instead of
        // passing on a default of 0.
        std::optional<std::uint32_t> depth;
        for (const auto nal : tool::SplitNalUnits(unit))
            if ((nal[0] & 0x1F) == 7) depth = tool::ReorderDepth(nal);
        EXPECT_EQ(depth, ulReorder);
    }
    // change edits a default SpsFields, so a row names only what it varies; an empty depth means
    // that ReorderDepth must give no answer.
    struct Case {
        const char* pszCase;
        std::function<void(h264test::SpsFields&)> change;
        std::optional<std::uint32_t> depth;
    };
    // The HRD parameters stand before the reorder field in the VUI, so the first row passes only
    // if all three entries (ulCpbCntMinus1 of 2) are stepped over. Small pictures of 10 by 6
    // macroblock units would fit the level's buffer far more than 16 times, and the answer stops
    // at 16, as it does for a declared 40. A width of 5001 macroblocks is refused outright.
    const Case kCases[] = {
        {"declared, behind HRD parameters", [](auto& sps) {
             sps.bVui = true;
             sps.vui.bNalHrd = sps.vui.bVclHrd = true;
             sps.vui.nalHrd.ulCpbCntMinus1 = 2;
             sps.vui.ulMaxNumReorderFrames = 3;
         }, 3},
        // Level 4's buffer holds four 1080p pictures, sixteen at most of any size.
        {"no VUI: the level's buffer", [](auto&) {}, 4},
        {"a VUI without the restriction", [](auto& sps) { sps.bVui = true; sps.vui.bBitstreamRestriction = false; }, 4},
        {"no VUI, small pictures", [](auto& sps) { sps.ullWidthMbsMinus1 = 9; sps.ullHeightMapUnitsMinus1 = 5; }, 16},
        {"no VUI, a level of no table", [](auto& sps) { sps.ulLevelIdc = 70; }, 16},
        {"no VUI, order counts of type 2", [](auto& sps) { sps.ullPocType = 2; }, 0},
        {"no VUI, High 10 Intra", [](auto& sps) { sps.ulProfileIdc = 110; sps.ulConstraintFlags = 0x04; }, 0},
        {"declared beyond what a buffer holds",
         [](auto& sps) {
             sps.bVui = true;
             sps.vui.ulMaxNumReorderFrames = 40;
         },
         16},
        {"no picture size", [](auto& sps) { sps.ullWidthMbsMinus1 = 5000; }, std::nullopt},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        // Fresh defaults for each row, so one row's change does not carry over.
        h264test::SpsFields sps;
        row.change(sps);
        EXPECT_EQ(tool::ReorderDepth(h264test::SpsNal(sps)), row.depth);
    }
    // An SPS cut anywhere is read inside its bytes; the VUI's loss means the worst case.
    h264test::SpsFields declared;
    // Only the VUI is switched on; the reorder depth it declares is the default of the fields, 2.
    declared.bVui = true;
    const h264test::Bytes nal = h264test::SpsNal(declared);
    // Stops one byte short of the whole SPS, which is checked on its own after the loop.
    for (std::size_t ulLength = 0; ulLength < nal.size(); ++ulLength) {
        const std::vector<std::uint8_t> cut(nal.begin(), nal.begin() + static_cast<std::ptrdiff_t>(ulLength));
        const std::optional<std::uint32_t> depth = tool::ReorderDepth(cut);
        // 2 means the declared value was still reached, 4 is what the level's buffer allows when
        // it was not. A cut that loses more may give no depth at all.
        if (depth) EXPECT_TRUE(*depth == 4 || *depth == 2) << ulLength;
    }
    EXPECT_EQ(tool::ReorderDepth(nal), 2u);
    // The first byte here is a zero of the start code, not an SPS header, so there is no depth to
    // tell.
    EXPECT_EQ(tool::ReorderDepth(h264test::PicturePps()), std::nullopt) << "a PPS with its start code";
}

}  // namespace
