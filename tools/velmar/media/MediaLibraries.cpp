// MediaLibraries.cpp - the calls of MediaLibraries.h, handed to the media module once it is
// loaded (on first use), or refused in words.
#include "MediaLibraries.h"

#include "MediaModule.h"
#if VELMAR_TOOL_WITH_FFMPEG
#include "MediaModuleLoader.h"
#endif

namespace tool {

namespace {

// Forwards the opening calls to function pointers in the media module's table, loading that module
// the first time it is needed. Module() holds the single load result, and
// MediaLibrariesUnavailable turns it into nothing or a sentence with the cause. The Open functions
// and PictureFromRgb ask it first and reach for the table only when it returns nothing, which is
// what keeps them from following a null pTable.
struct LoadedModule {
    const MediaModuleTable* pTable = nullptr;
    std::string strFailure;  // why there is no table
};

// The static is initialised once, by the first caller, even with several threads. A failed load is
// kept as well, so later calls repeat its cause without trying again.
const LoadedModule& Module() {
    static const LoadedModule module = [] {
        LoadedModule loaded;
#if VELMAR_TOOL_WITH_FFMPEG
        loaded.pTable = LoadMediaModule(loaded.strFailure);
#endif
        return loaded;
    }();
    return module;
}

}  // namespace

bool HaveMediaLibraries() noexcept { return VELMAR_TOOL_WITH_FFMPEG != 0; }

std::string NotBuiltInText(const std::string& strWhat) {
    return strWhat +
           " is not built in: this velmar was built without FFmpeg's libraries (libavformat, libavcodec, libswscale, "
           "libavutil)";
}

std::optional<std::string> MediaLibrariesUnavailable(const std::string& strWhat) {
    // Asked before Module(): without FFmpeg the loader call is compiled out and strFailure stays
    // empty, which would leave the last text here without a cause.
    if (!HaveMediaLibraries()) return NotBuiltInText(strWhat);
    const LoadedModule& module = Module();
    if (module.pTable) return std::nullopt;
    return strWhat + " is not available: " + module.strFailure;
}

std::unique_ptr<IContainerWriter> OpenContainerWriter(const std::string& strPath, const ContainerStreamSetup& setup,
                                                      std::string& strError) {
    if (auto unavailable = MediaLibrariesUnavailable(std::string("writing ") + ContainerFormatName(setup.format) + " files")) {
        strError = *unavailable;
        return nullptr;
    }
    return Module().pTable->pfnOpenContainerWriter(strPath, setup, strError);
}

std::unique_ptr<IContainerReader> OpenContainerReader(const std::string& strPath, std::string& strError) {
    if (auto unavailable = MediaLibrariesUnavailable("reading containers")) {
        strError = *unavailable;
        return nullptr;
    }
    return Module().pTable->pfnOpenContainerReader(strPath, strError);
}

std::unique_ptr<IPictureDecoder> OpenPictureDecoder(std::string& strError, DecoderUse use) {
    if (auto unavailable = MediaLibrariesUnavailable("decoding pictures")) {
        strError = *unavailable;
        return nullptr;
    }
    return Module().pTable->pfnOpenPictureDecoder(strError, use);
}

// There is no strError here, so the text is dropped and null is all the caller learns.
std::unique_ptr<IPictureOrderReader> OpenPictureOrderReader() {
    if (MediaLibrariesUnavailable("reading picture order")) return nullptr;
    return Module().pTable->pfnOpenPictureOrderReader();
}

std::unique_ptr<IPicture> PictureFromRgb(const RgbPicture& rgb) {
    if (MediaLibrariesUnavailable("storing pictures")) return nullptr;
    return Module().pTable->pfnPictureFromRgb(rgb);
}

}  // namespace tool
