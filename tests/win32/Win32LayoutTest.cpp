// The analysis record as a 32-bit Windows host sees it: 60 bytes, no gaps, the fields at the
// offsets hosts compile against. Checked at compile time and again from the built record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kivsdk.h"

namespace {

static_assert(sizeof(void*) == 4, "the Windows deliverable is a 32-bit build");
static_assert(sizeof(VID_INFO_DETAIL) == 60);
static_assert(sizeof(VID_RESOLUTION) == 8);
static_assert(offsetof(VID_INFO_DETAIL, lPicturesPerSecond) == 56);

struct FieldAt {
    const char* pszField;
    std::size_t ulOffset;
    std::size_t ulSize;
    std::size_t ulExpectedOffset;
};

#define VELMAR_FIELD(type, field, expected) \
    FieldAt { #field, offsetof(type, field), sizeof(type::field), expected }

TEST(Win32Layout, VidInfoDetailFieldsSitAtTheTabledOffsets) {
    const FieldAt kFields[] = {
        VELMAR_FIELD(VID_INFO_DETAIL, dwRecordCount, 0),
        VELMAR_FIELD(VID_INFO_DETAIL, dwTotalDataSize, 4),
        VELMAR_FIELD(VID_INFO_DETAIL, dwTotalExtSize, 8),
        VELMAR_FIELD(VID_INFO_DETAIL, lFrameCount, 12),
        VELMAR_FIELD(VID_INFO_DETAIL, plFrameRecordCounts, 16),
        VELMAR_FIELD(VID_INFO_DETAIL, plFrameDataSizes, 20),
        VELMAR_FIELD(VID_INFO_DETAIL, ppRecordHeaders, 24),
        VELMAR_FIELD(VID_INFO_DETAIL, ppszRecordTexts, 28),
        VELMAR_FIELD(VID_INFO_DETAIL, plRecordTypes, 32),
        VELMAR_FIELD(VID_INFO_DETAIL, pRecordResolutions, 36),
        VELMAR_FIELD(VID_INFO_DETAIL, lAvgPicturesPerFrame, 40),
        VELMAR_FIELD(VID_INFO_DETAIL, dwPictureCountKinds, 44),
        VELMAR_FIELD(VID_INFO_DETAIL, plPictureCounts, 48),
        VELMAR_FIELD(VID_INFO_DETAIL, plPictureCountFrames, 52),
        VELMAR_FIELD(VID_INFO_DETAIL, lPicturesPerSecond, 56),
    };
    std::size_t ulEnd = 0;
    for (const FieldAt& field : kFields) {
        SCOPED_TRACE(field.pszField);
        EXPECT_EQ(field.ulOffset, field.ulExpectedOffset);
        EXPECT_EQ(field.ulSize, 4u);
        EXPECT_EQ(field.ulOffset, ulEnd) << "a gap before the field";
        ulEnd = field.ulOffset + field.ulSize;
    }
    EXPECT_EQ(ulEnd, sizeof(VID_INFO_DETAIL));
    EXPECT_EQ(sizeof(VID_INFO_DETAIL), 60u);
}

TEST(Win32Layout, VidResolutionIsWidthThenHeight) {
    EXPECT_EQ(sizeof(VID_RESOLUTION), 8u);
    EXPECT_EQ(offsetof(VID_RESOLUTION, lWidth), 0u);
    EXPECT_EQ(offsetof(VID_RESOLUTION, lHeight), 4u);
    // A host reading the list as raw little-endian pairs sees width first.
    const VID_RESOLUTION resolution{1280, 720};
    std::uint8_t aby[8];
    std::memcpy(aby, &resolution, sizeof(aby));
    EXPECT_EQ(aby[0] | aby[1] << 8, 1280);
    EXPECT_EQ(aby[4] | aby[5] << 8, 720);
}

#undef VELMAR_FIELD

}  // namespace
