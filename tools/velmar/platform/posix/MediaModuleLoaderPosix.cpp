// MediaModuleLoaderPosix.cpp - the media module loaded with dlopen, from beside the program
// (the build tree) or from its installed place, both found from the program's own path.
#include "media/MediaModuleLoader.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace tool {

namespace {

// VELMAR_MEDIA_MODULE_DIR: the installed module's folder relative to the installed program's
// ("../lib/x86_64-linux-gnu/velmar"), so an installed tree works in any prefix.
std::vector<std::filesystem::path> ModuleCandidates() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path folder = program.parent_path();
    return {folder / VELMAR_MEDIA_MODULE_FILE,
            (folder / VELMAR_MEDIA_MODULE_DIR / VELMAR_MEDIA_MODULE_FILE).lexically_normal()};
}

std::string DlError() {
    const char* pszError = dlerror();
    return pszError ? pszError : "unknown cause";
}

}  // namespace

const MediaModuleTable* LoadMediaModule(std::string& strFailure) {
    const std::vector<std::filesystem::path> candidates = ModuleCandidates();
    for (const std::filesystem::path& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        const std::string strModule = path.string();
        void* pHandle = dlopen(strModule.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!pHandle) {
            strFailure = "the module of FFmpeg code " + strModule + " cannot be loaded: " + DlError();
            return nullptr;
        }
        using Entry = const MediaModuleTable* (*)();
        const auto pfnEntry = reinterpret_cast<Entry>(dlsym(pHandle, VELMAR_MEDIA_MODULE_ENTRY));
        const MediaModuleTable* pTable = pfnEntry ? pfnEntry() : nullptr;
        if (auto refusal = ForeignTableText(pTable, strModule)) {
            dlclose(pHandle);
            strFailure = *refusal;
            return nullptr;
        }
        return pTable;
    }
    strFailure = "the module of FFmpeg code, " VELMAR_MEDIA_MODULE_FILE ", is not installed (looked for it";
    for (std::size_t i = 0; i < candidates.size(); ++i) strFailure += (i == 0 ? " as " : " and as ") + candidates[i].string();
    strFailure += ")";
    return nullptr;
}

}  // namespace tool
