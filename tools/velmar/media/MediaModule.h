// MediaModule.h - the seam between the velmar program and its module of FFmpeg code.
//
// The module (velmar-media.so, velmar-media.dll) holds everything that calls FFmpeg's libraries and links
// them; the program loads it only when a command needs it (MediaLibraries.cpp). Its one C
// entry point hands out a table of the functions behind MediaLibraries.h. The table's types
// are the tool's own C++ types, so a module is used only by the program of its own build: the
// program refuses a table of another version, size or tool version.
//
// The module links none of the tool's core: it needs no recording, handle or terminal of the
// program, only the pure byte and time helpers (AnnexB, TimeText) compiled into it, which keep
// no state. Nothing the program keeps exists twice.
#ifndef VELMAR_TOOL_MEDIA_MEDIAMODULE_H
#define VELMAR_TOOL_MEDIA_MEDIAMODULE_H

#include <cstdint>

#include "MediaLibraries.h"

namespace tool {

// Raised with any change of the table or of the types it passes.
inline constexpr std::uint32_t kMediaModuleVersion = 4;

struct MediaModuleTable {
    std::uint32_t ulVersion;      // kMediaModuleVersion of the module
    std::uint32_t ulSize;         // sizeof(MediaModuleTable) of the module
    const char* pszToolVersion;   // VELMAR_TOOL_VERSION of the module's build
    std::unique_ptr<IContainerWriter> (*pfnOpenContainerWriter)(const std::string& strPath,
                                                                const ContainerStreamSetup& setup,
                                                                std::string& strError);
    std::unique_ptr<IContainerReader> (*pfnOpenContainerReader)(const std::string& strPath, std::string& strError);
    std::unique_ptr<IPictureDecoder> (*pfnOpenPictureDecoder)(std::string& strError, DecoderUse use);
    std::unique_ptr<IPictureOrderReader> (*pfnOpenPictureOrderReader)();
    std::unique_ptr<IPicture> (*pfnPictureFromRgb)(const RgbPicture& rgb);
};

}  // namespace tool

// The module's file name, and its entry point: the table, which lives as long as the module.
#if defined(_WIN32)
#define VELMAR_MEDIA_MODULE_FILE "velmar-media.dll"
#else
#define VELMAR_MEDIA_MODULE_FILE "velmar-media.so"
#endif
#define VELMAR_MEDIA_MODULE_ENTRY "VelmarMediaModuleTable"

extern "C" const tool::MediaModuleTable* VelmarMediaModuleTable(void);

#endif  // VELMAR_TOOL_MEDIA_MEDIAMODULE_H
