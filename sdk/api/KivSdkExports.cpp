// The twelve exports of Velmar: each forwards its arguments unchanged to the application
// object (or to the analysis) inside one exception guard, so nothing thrown reaches the host.
#include <cstdint>

#include "CVelmarApp.h"
#include "GuardedCall.h"
#include "kivsdk.h"
#include "vidinfo/VidInfoDetail.h"

extern "C" {

// Failure here is KIVSDK_INVALID_HANDLE instead of a result code, because the return value is the
// handle itself; the reading calls refuse that value before any lookup.
KIVSDK_API std::int64_t KIVSDK_CALL KivSDK_OpenFile(const char* pszPath) {
    return GuardedCall<std::int64_t>(KIVSDK_INVALID_HANDLE, [&] { return App().OpenFile(pszPath); });
}

KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_CloseFile(std::int64_t hFile) {
    return GuardedCall<std::int32_t>(KIVSDK_E_FAIL, [&] { return App().CloseFile(hFile); });
}

// The count is the return value itself, so a host must rule out the error codes before using it.
KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_GetFrameNumber(std::int64_t hFile) {
    return GuardedCall<std::int32_t>(KIVSDK_E_FAIL, [&] { return App().GetFrameNumber(hFile); });
}

// Success also restarts the walk: the next KivSDK_ReadDataInfo loads a frame instead of
// continuing, and payload reads fail until it has.
KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_ReadDataSize(std::int64_t hFile, std::int32_t nFrame, std::int32_t* plSize) {
    return GuardedCall<std::int32_t>(KIVSDK_E_FAIL, [&] { return App().ReadDataSize(hFile, nFrame, plSize); });
}

// At position 0 this loads frame nFrame; later it copies out the current record's header and
// extension. With an 8-byte extension and a 100-byte payload, KivSDK_ReadData moves from 0 to 64 +
// 8 + 100 = 172, and the next call here shows the record at 172. The loading buffer must stay
// valid throughout, since payloads are read from it.
KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_ReadDataInfo(std::int64_t hFile, std::int32_t nFrame, void* pBuffer,
                                                        std::int32_t lBufferSize) {
    return GuardedCall<std::int32_t>(KIVSDK_E_FAIL,
                                     [&] { return App().ReadDataInfo(hFile, nFrame, pBuffer, lBufferSize); });
}

// No capacity is passed: pBuffer must hold the dwDataSize of the header shown last.
KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_ReadData(std::int64_t hFile, void* pBuffer, std::int32_t nFlag) {
    return GuardedCall<std::int32_t>(KIVSDK_E_FAIL, [&] { return App().ReadData(hFile, pBuffer, nFlag); });
}

// A non-null buffer with *plSize = 0 works as a size query: a valid 40-byte block gives
// KIVSDK_E_INVALIDARG and *plSize = 40.
KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_GetFormat(std::int64_t hFile, void* pBuffer, std::int32_t* plSize) {
    return GuardedCall<std::int32_t>(KIVSDK_E_FAIL, [&] { return App().GetFormat(hFile, pBuffer, plSize); });
}

KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_GetFileTime(std::int64_t hFile, std::uint32_t* pdwStartTime,
                                                       std::uint32_t* pdwEndTime) {
    return GuardedCall<std::int32_t>(KIVSDK_E_FAIL,
                                     [&] { return App().GetFileTime(hFile, pdwStartTime, pdwEndTime); });
}

// Takes a path and bypasses App(), so no open handle is needed.
KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_GetVidInfoDetail(const char* pszPath, VID_INFO_DETAIL* pInfo) {
    return GuardedCall<std::int32_t>(KIVSDK_E_FAIL, [&] { return GetVidInfoDetail(pszPath, pInfo); });
}

KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_FreeVidInfoDetail(VID_INFO_DETAIL* pInfo) {
    return GuardedCall<std::int32_t>(KIVSDK_E_FAIL, [&] { return FreeVidInfoDetail(pInfo); });
}

// An unparsable payload still returns KIVSDK_OK, with KIVSDK_FRAME_NONE as the type.
KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_GetFrameType(std::int64_t hFile, const void* pPayload,
                                                        std::int32_t lPayloadSize, std::int32_t* pnFrameType) {
    return GuardedCall<std::int32_t>(
        KIVSDK_E_FAIL, [&] { return App().GetFrameType(hFile, pPayload, lPayloadSize, pnFrameType); });
}

// Feeds the same per-handle parser as KivSDK_GetFrameType and reports the size it then holds, even
// if this payload failed to parse.
KIVSDK_API std::int32_t KIVSDK_CALL KivSDK_GetFrameResolution(std::int64_t hFile, const void* pPayload,
                                                              std::int32_t lPayloadSize, std::int32_t* pnWidth,
                                                              std::int32_t* pnHeight) {
    return GuardedCall<std::int32_t>(
        KIVSDK_E_FAIL, [&] { return App().GetFrameResolution(hFile, pPayload, lPayloadSize, pnWidth, pnHeight); });
}

}  // extern "C"
