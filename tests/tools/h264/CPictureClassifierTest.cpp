// CPictureClassifierTest.cpp - the tool's own key pictures and sizes against ffprobe's facts.
#include <gtest/gtest.h>

#include <string>

#include "h264/CPictureClassifier.h"
#include "h264/ClipFacts.h"

namespace {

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
    for (std::size_t ulLength = 0; ulLength < 64 && ulLength < unit.size(); ++ulLength) {
        tool::CPictureClassifier classifier;
        const auto picture = classifier.Classify(std::span<const std::uint8_t>(unit.data(), ulLength));
        if (picture) {
            EXPECT_TRUE(picture->bKey) << ulLength;
        }
    }
    tool::CPictureClassifier classifier;
    EXPECT_FALSE(classifier.Classify({}));
    EXPECT_EQ(classifier.LevelIdc(), 0u);
}

}  // namespace
