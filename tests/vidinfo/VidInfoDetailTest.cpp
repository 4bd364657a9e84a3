// VidInfoDetailTest.cpp - the layout of VID_INFO_DETAIL and the release of its lists.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "kivsdk.h"
#include "vidinfo/VidInfoDetail.h"

namespace {

// The host-visible order: on 32 bits the tabled offsets; on 64 bits the pointers grow to 8 bytes
// (and are 8-aligned), the other fields keep their order and widths.
TEST(VidInfoDetailLayout, FieldsKeepTheirOrderAndWidths) {
    struct Field {
        const char* pszName;
        std::size_t ulOffset;
        std::size_t ulSize;
        bool bPointer;
        std::size_t ulOffset32;
    };
#define VELMAR_FIELD(name, ptr, at32) \
    Field{#name, offsetof(VID_INFO_DETAIL, name), sizeof(VID_INFO_DETAIL::name), ptr, at32}
    const Field kFields[] = {
        VELMAR_FIELD(dwRecordCount, false, 0),        VELMAR_FIELD(dwTotalDataSize, false, 4),
        VELMAR_FIELD(dwTotalExtSize, false, 8),       VELMAR_FIELD(lFrameCount, false, 12),
        VELMAR_FIELD(plFrameRecordCounts, true, 16),  VELMAR_FIELD(plFrameDataSizes, true, 20),
        VELMAR_FIELD(ppRecordHeaders, true, 24),      VELMAR_FIELD(ppszRecordTexts, true, 28),
        VELMAR_FIELD(plRecordTypes, true, 32),        VELMAR_FIELD(pRecordResolutions, true, 36),
        VELMAR_FIELD(lAvgPicturesPerFrame, false, 40), VELMAR_FIELD(dwPictureCountKinds, false, 44),
        VELMAR_FIELD(plPictureCounts, true, 48),      VELMAR_FIELD(plPictureCountFrames, true, 52),
        VELMAR_FIELD(lPicturesPerSecond, false, 56),
    };
#undef VELMAR_FIELD
    std::size_t ulExpected = 0;
    for (const Field& field : kFields) {
        SCOPED_TRACE(field.pszName);
        EXPECT_EQ(field.ulSize, field.bPointer ? sizeof(void*) : 4u);
        // Each field follows the previous one, padded only to its own alignment.
        ulExpected = (ulExpected + field.ulSize - 1) / field.ulSize * field.ulSize;
        EXPECT_EQ(field.ulOffset, ulExpected);
        if (sizeof(void*) == 4) {
            EXPECT_EQ(field.ulOffset, field.ulOffset32);
        }
        ulExpected += field.ulSize;
    }
    if (sizeof(void*) == 8) {
        EXPECT_EQ(offsetof(VID_INFO_DETAIL, lAvgPicturesPerFrame), 64u);
        EXPECT_EQ(offsetof(VID_INFO_DETAIL, lPicturesPerSecond), 88u);
        EXPECT_EQ(sizeof(VID_INFO_DETAIL), 96u);
    } else {
        EXPECT_EQ(sizeof(VID_INFO_DETAIL), 60u);
    }
    EXPECT_EQ(offsetof(VID_RESOLUTION, lWidth), 0u);
    EXPECT_EQ(offsetof(VID_RESOLUTION, lHeight), 4u);
    EXPECT_EQ(sizeof(VID_RESOLUTION), 8u);
}

TEST(FreeVidInfoDetail, AllZeroRecordAndNullAreLeftAlone) {
    VID_INFO_DETAIL info{};
    EXPECT_EQ(KivSDK_FreeVidInfoDetail(&info), KIVSDK_OK);
    const VID_INFO_DETAIL zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof(info)), 0);
    EXPECT_EQ(KivSDK_FreeVidInfoDetail(nullptr), KIVSDK_OK);
}

// A record filled by hand the way the scan fills one (new[] everywhere). Under AddressSanitizer a
// release with the wrong operator or a missed block shows up as an error or a leak.
TEST(FreeVidInfoDetail, ReleasesEveryListNullsThePointersAndKeepsTheCounts) {
    VID_INFO_DETAIL info{};
    info.dwRecordCount = 2;
    info.dwTotalDataSize = 123;
    info.dwTotalExtSize = 7;
    info.lFrameCount = 1;
    info.plFrameRecordCounts = new std::int32_t[1]{2};
    info.plFrameDataSizes = new std::int32_t[1]{300};
    info.ppRecordHeaders = new std::uint8_t*[2]{new std::uint8_t[64](), new std::uint8_t[71]()};
    info.ppszRecordTexts = new char*[2]{new char[1](), new char[4]{'a', 'b', 'c', 0}};
    info.plRecordTypes = new std::int32_t[2]{0, 1};
    info.pRecordResolutions = new VID_RESOLUTION[2]{{320, 240}, {320, 240}};
    info.lAvgPicturesPerFrame = 2;
    info.dwPictureCountKinds = 1;
    info.plPictureCounts = new std::int32_t[1]{2};
    info.plPictureCountFrames = new std::int32_t[1]{1};
    info.lPicturesPerSecond = 25;

    EXPECT_EQ(KivSDK_FreeVidInfoDetail(&info), KIVSDK_OK);
    VID_INFO_DETAIL expected{};
    expected.dwRecordCount = 2;
    expected.dwTotalDataSize = 123;
    expected.dwTotalExtSize = 7;
    expected.lFrameCount = 1;
    expected.lAvgPicturesPerFrame = 2;
    expected.dwPictureCountKinds = 1;
    expected.lPicturesPerSecond = 25;
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof(info)), 0);
    // Released again: nothing left to do.
    EXPECT_EQ(KivSDK_FreeVidInfoDetail(&info), KIVSDK_OK);
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof(info)), 0);
}

// A host that nulled one element list still gets the other one's blocks released.
TEST(FreeVidInfoDetail, ElementPassRunsForEachListThatIsPresent) {
    VID_INFO_DETAIL info{};
    info.dwRecordCount = 2;
    info.ppszRecordTexts = new char*[2]{new char[1](), new char[2]{'x', 0}};
    EXPECT_EQ(FreeVidInfoDetail(&info), KIVSDK_OK);
    EXPECT_EQ(info.ppszRecordTexts, nullptr);
    EXPECT_EQ(info.ppRecordHeaders, nullptr);
    EXPECT_EQ(info.dwRecordCount, 2u);
}

}  // namespace
