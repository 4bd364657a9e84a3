#include "TranslateFileResult.h"

#include "VdsFormat.h"
#include "kivsdk.h"

std::int32_t TranslateFileResult(std::int32_t nCode) noexcept {
    switch (nCode) {
        case VDS_OK: return KIVSDK_OK;
        case VDS_E_IO: return KIVSDK_E_IO;
        case VDS_E_BADFILE: return KIVSDK_E_BADFILE;
        case VDS_E_NOMEMORY: return KIVSDK_E_NOHANDLE;
        case VDS_E_ALREADYOPEN: return KIVSDK_E_ALREADYOPEN;
        case VDS_E_NOTOPEN: return KIVSDK_E_NOTOPEN;
        case VDS_E_INVALIDARG: return KIVSDK_E_INVALIDARG;
        case VDS_E_BADINDEX: return KIVSDK_E_BADINDEX;
        // Two write operations report the OS's last error number, a positive value: an I/O failure.
        default: return KIVSDK_E_IO;
    }
}
