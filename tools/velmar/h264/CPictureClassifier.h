// CPictureClassifier.h - the tool's own reading of key pictures, for streams the SDK refuses.
//
// The SDK's parser accepts levels up to 5.1 and answers "no picture" for the pictures of a
// stream whose sequence parameter set names a higher level, though decoders play them. The
// tool decodes with libavcodec anyway, so it must not lose those pictures: this reads what
// the classification needs straight from the NAL units (7.3.2.1.1 and 7.3.3): the SPS's
// level and picture size, and each picture's first slice header's slice_type. The SPS also
// tells how far the pictures are reordered, which a container's decoding times need.
#ifndef VELMAR_TOOL_CPICTURECLASSIFIER_H
#define VELMAR_TOOL_CPICTURECLASSIFIER_H

#include <cstdint>
#include <optional>
#include <span>

namespace tool {

struct ClassifiedPicture {
    bool bKey = false;  // IDR, or an I or SI slice, as the SDK counts key pictures
    std::int32_t lWidth = 0;
    std::int32_t lHeight = 0;  // of the latest SPS, after its cropping; 0 x 0 when unknown
};

// How many pictures a decoder of the stream holds back to show them in order, from an SPS
// NAL unit (its header byte first, no start code): the VUI's max_num_reorder_frames, or
// without it the most the profile and level allow (none for the intra profiles and for
// picture order counts of type 2). Nothing for bytes that are no readable SPS.
std::optional<std::uint32_t> ReorderDepth(std::span<const std::uint8_t> spsNal);

class CPictureClassifier {
public:
    // Reads the payload's SPSs; for a payload with a picture slice, its class.
    std::optional<ClassifiedPicture> Classify(std::span<const std::uint8_t> annexB);
    // level_idc of the latest SPS seen (0 before any).
    std::uint32_t LevelIdc() const noexcept { return m_ulLevelIdc; }
    // True when the latest SPS names a level the SDK does not accept (above 5.1, or 9).
    bool LevelRefusedBySdk() const noexcept;

private:
    std::uint32_t m_ulLevelIdc = 0;
    std::int32_t m_lWidth = 0;
    std::int32_t m_lHeight = 0;
};

}  // namespace tool

#endif  // VELMAR_TOOL_CPICTURECLASSIFIER_H
