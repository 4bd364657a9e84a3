// VidInfoDetail.h - the whole-recording analysis behind KivSDK_GetVidInfoDetail and its release.
//
// GetVidInfoDetail opens the recording at pszPath under a handle of its own, walks every frame
// record with a private H.264 parser and writes *pInfo in one piece, only on success. Results:
// KIVSDK_OK; KIVSDK_E_NOTOPEN when the recording cannot be opened; KIVSDK_E_IO when no parser can
// be made or memory runs out; KIVSDK_E_INVALIDARG for a null pInfo. Never throws.
// FreeVidInfoDetail releases the lists of *pInfo (the per-record ones as CRecordLists.h made
// them, the others allocated with new[]), nulls the pointers it released and keeps the counts; safe on an all-zero or already released record; a null pInfo
// does nothing. Always 0.
#ifndef VELMAR_VIDINFODETAIL_H
#define VELMAR_VIDINFODETAIL_H

#include <kivsdk.h>

#include <cstdint>

std::int32_t GetVidInfoDetail(const char* pszPath, VID_INFO_DETAIL* pInfo);
std::int32_t FreeVidInfoDetail(VID_INFO_DETAIL* pInfo);

#endif  // VELMAR_VIDINFODETAIL_H
