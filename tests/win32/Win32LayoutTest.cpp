// The analysis record as a Windows host sees it: 60 bytes on x86, 96 on x64 (8-byte pointers),
// no gaps, the fields at the offsets that kivsdk.h tables and hosts compile against. Checked
// at compile time and again from the built record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kivsdk.h"

namespace {

constexpr bool k64Bit = sizeof(void*) == 8;
static_assert(sizeof(void*) == 4 || k64Bit);
static_assert(sizeof(VID_INFO_DETAIL) == (k64Bit ? 96 : 60));
static_assert(sizeof(VID_RESOLUTION) == 8);
static_assert(offsetof(VID_INFO_DETAIL, lPicturesPerSecond) == (k64Bit ? 88 : 56));

struct FieldAt {
    const char* pszField;
    std::size_t ulOffset;
    std::size_t ulSize;
    std::size_t ulExpectedOffset;
};

// The expected offset on x86 and on x64.
#define VELMAR_FIELD(type, field, expected32, expected64) \
    FieldAt { #field, offsetof(type, field), sizeof(type::field), k64Bit ? (expected64) : (expected32) }

TEST(Win32Layout, VidInfoDetailFieldsSitAtTheTabledOffsets) {
    const FieldAt kFields[] = {
        VELMAR_FIELD(VID_INFO_DETAIL, dwRecordCount, 0, 0),
        VELMAR_FIELD(VID_INFO_DETAIL, dwTotalDataSize, 4, 4),
        VELMAR_FIELD(VID_INFO_DETAIL, dwTotalExtSize, 8, 8),
        VELMAR_FIELD(VID_INFO_DETAIL, lFrameCount, 12, 12),
        VELMAR_FIELD(VID_INFO_DETAIL, plFrameRecordCounts, 16, 16),
        VELMAR_FIELD(VID_INFO_DETAIL, plFrameDataSizes, 20, 24),
        VELMAR_FIELD(VID_INFO_DETAIL, ppRecordHeaders, 24, 32),
        VELMAR_FIELD(VID_INFO_DETAIL, ppszRecordTexts, 28, 40),
        VELMAR_FIELD(VID_INFO_DETAIL, plRecordTypes, 32, 48),
        VELMAR_FIELD(VID_INFO_DETAIL, pRecordResolutions, 36, 56),
        VELMAR_FIELD(VID_INFO_DETAIL, lAvgPicturesPerFrame, 40, 64),
        VELMAR_FIELD(VID_INFO_DETAIL, dwPictureCountKinds, 44, 68),
        VELMAR_FIELD(VID_INFO_DETAIL, plPictureCounts, 48, 72),
        VELMAR_FIELD(VID_INFO_DETAIL, plPictureCountFrames, 52, 80),
        VELMAR_FIELD(VID_INFO_DETAIL, lPicturesPerSecond, 56, 88),
    };
    std::size_t ulEnd = 0;
    for (const FieldAt& field : kFields) {
        SCOPED_TRACE(field.pszField);
        EXPECT_EQ(field.ulOffset, field.ulExpectedOffset);
        EXPECT_TRUE(field.ulSize == 4u || field.ulSize == sizeof(void*));
        EXPECT_EQ(field.ulOffset, ulEnd) << "a gap before the field";
        ulEnd = field.ulOffset + field.ulSize;
    }
    // x64 pads the record to its 8-byte alignment after the last field.
    EXPECT_EQ(ulEnd, k64Bit ? 92u : 60u);
    EXPECT_EQ(sizeof(VID_INFO_DETAIL), k64Bit ? 96u : 60u);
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
