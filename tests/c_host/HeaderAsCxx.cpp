// HeaderAsCxx.cpp - kivsdk.h compiled as C++ and linked to the shared SDK: the declarations
// bind to the library's unmangled exports, and the host-visible layouts hold.
#include "kivsdk.h"

#include <cstddef>
#include <cstdio>
#include <type_traits>

static_assert(std::is_same_v<decltype(KivSDK_OpenFile(nullptr)), int64_t>);
static_assert(sizeof(VID_RESOLUTION) == 8);
static_assert(offsetof(VID_INFO_DETAIL, plFrameRecordCounts) == 16);
static_assert(KIVSDK_INVALID_HANDLE == -1);

int main() {
    // Taking every address makes the link resolve all twelve against the library.
    const void* const apExports[] = {
        reinterpret_cast<const void*>(&KivSDK_OpenFile),         reinterpret_cast<const void*>(&KivSDK_CloseFile),
        reinterpret_cast<const void*>(&KivSDK_GetFrameNumber),   reinterpret_cast<const void*>(&KivSDK_ReadDataSize),
        reinterpret_cast<const void*>(&KivSDK_ReadDataInfo),     reinterpret_cast<const void*>(&KivSDK_ReadData),
        reinterpret_cast<const void*>(&KivSDK_GetFormat),        reinterpret_cast<const void*>(&KivSDK_GetFileTime),
        reinterpret_cast<const void*>(&KivSDK_GetVidInfoDetail), reinterpret_cast<const void*>(&KivSDK_FreeVidInfoDetail),
        reinterpret_cast<const void*>(&KivSDK_GetFrameType),     reinterpret_cast<const void*>(&KivSDK_GetFrameResolution),
    };
    for (const void* pExport : apExports) {
        if (pExport == nullptr) return 1;
    }
    VID_INFO_DETAIL info{};
    const bool bOk = KivSDK_OpenFile(nullptr) == KIVSDK_INVALID_HANDLE && KivSDK_CloseFile(0) == KIVSDK_E_NOHANDLE &&
                     KivSDK_FreeVidInfoDetail(&info) == KIVSDK_OK;
    if (!bOk) std::fprintf(stderr, "header_as_cxx: an export answered unexpectedly\n");
    return bOk ? 0 : 1;
}
