// VidInfoDetail.cpp - release of the lists of a VID_INFO_DETAIL.
#include "VidInfoDetail.h"

#include <cstddef>

#include "CRecordLists.h"

// The host-visible layout of a 32-bit process: 60 bytes, no gaps.
#define VELMAR_FIELD_AT(type, field, offset) \
    static_assert(sizeof(void*) != 4 || offsetof(type, field) == (offset), #field " moved")
VELMAR_FIELD_AT(VID_INFO_DETAIL, dwRecordCount, 0);
VELMAR_FIELD_AT(VID_INFO_DETAIL, dwTotalDataSize, 4);
VELMAR_FIELD_AT(VID_INFO_DETAIL, dwTotalExtSize, 8);
VELMAR_FIELD_AT(VID_INFO_DETAIL, lFrameCount, 12);
VELMAR_FIELD_AT(VID_INFO_DETAIL, plFrameRecordCounts, 16);
VELMAR_FIELD_AT(VID_INFO_DETAIL, plFrameDataSizes, 20);
VELMAR_FIELD_AT(VID_INFO_DETAIL, ppRecordHeaders, 24);
VELMAR_FIELD_AT(VID_INFO_DETAIL, ppszRecordTexts, 28);
VELMAR_FIELD_AT(VID_INFO_DETAIL, plRecordTypes, 32);
VELMAR_FIELD_AT(VID_INFO_DETAIL, pRecordResolutions, 36);
VELMAR_FIELD_AT(VID_INFO_DETAIL, lAvgPicturesPerFrame, 40);
VELMAR_FIELD_AT(VID_INFO_DETAIL, dwPictureCountKinds, 44);
VELMAR_FIELD_AT(VID_INFO_DETAIL, plPictureCounts, 48);
VELMAR_FIELD_AT(VID_INFO_DETAIL, plPictureCountFrames, 52);
VELMAR_FIELD_AT(VID_INFO_DETAIL, lPicturesPerSecond, 56);
VELMAR_FIELD_AT(VID_RESOLUTION, lWidth, 0);
VELMAR_FIELD_AT(VID_RESOLUTION, lHeight, 4);
#undef VELMAR_FIELD_AT
static_assert(sizeof(void*) != 4 || sizeof(VID_INFO_DETAIL) == 60);
static_assert(sizeof(VID_RESOLUTION) == 8);

namespace {

// Releases one list made with new[] and nulls its pointer; null is left alone.
template <class T>
void ReleaseList(T*& pList) noexcept {
    delete[] pList;
    pList = nullptr;
}

}  // namespace

std::int32_t FreeVidInfoDetail(VID_INFO_DETAIL* pInfo) {
    if (pInfo == nullptr) return KIVSDK_OK;
    ReleaseList(pInfo->plFrameRecordCounts);
    ReleaseList(pInfo->plFrameDataSizes);
    // Lists an analysis handed over release their element blocks in one piece; lists made by
    // other means (one new[] block per element) element by element, while they still exist.
    if (!vidinfo::ReleaseRecordLists(*pInfo) &&
        (pInfo->ppRecordHeaders != nullptr || pInfo->ppszRecordTexts != nullptr)) {
        for (std::uint32_t k = 0; k < pInfo->dwRecordCount; ++k) {
            if (pInfo->ppRecordHeaders != nullptr) ReleaseList(pInfo->ppRecordHeaders[k]);
            if (pInfo->ppszRecordTexts != nullptr) ReleaseList(pInfo->ppszRecordTexts[k]);
        }
    }
    ReleaseList(pInfo->ppRecordHeaders);
    ReleaseList(pInfo->ppszRecordTexts);
    ReleaseList(pInfo->plRecordTypes);
    ReleaseList(pInfo->pRecordResolutions);
    ReleaseList(pInfo->plPictureCounts);
    ReleaseList(pInfo->plPictureCountFrames);
    return KIVSDK_OK;
}
