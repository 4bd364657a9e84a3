// VidInfoDetail.cpp - release of the lists of a VID_INFO_DETAIL.
#include "VidInfoDetail.h"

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
    // The element blocks first, while the lists that hold them still exist.
    if (pInfo->ppRecordHeaders != nullptr || pInfo->ppszRecordTexts != nullptr) {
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
