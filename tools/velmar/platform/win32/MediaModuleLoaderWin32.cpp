// MediaModuleLoaderWin32.cpp - the media module loaded with LoadLibraryExW from the program's
// own folder, where the build tree and the release package both put it, with FFmpeg's DLLs
// beside it: loading it by its full path with LOAD_WITH_ALTERED_SEARCH_PATH makes Windows look
// for those in the module's folder first.
#include "media/MediaModuleLoader.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/NativePath.h"

namespace tool {

namespace {

std::filesystem::path ProgramFolder() {
    std::wstring strPath(MAX_PATH, L'\0');
    for (;;) {
        const DWORD ulLength = ::GetModuleFileNameW(nullptr, strPath.data(), static_cast<DWORD>(strPath.size()));
        if (ulLength == 0) return {};
        if (ulLength < strPath.size()) {
            strPath.resize(ulLength);
            return std::filesystem::path(strPath).parent_path();
        }
        if (strPath.size() >= 32768) return {};
        strPath.resize(strPath.size() * 2);
    }
}

// The system's message for an error code, in the narrow encoding of the tool's other text, with
// strFile for the file it may name ("%1").
std::string SystemMessage(DWORD ulError, const std::string& strFile) {
    wchar_t* pszMessage = nullptr;
    const DWORD ulLength = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ulError,
        0, reinterpret_cast<wchar_t*>(&pszMessage), 0, nullptr);
    std::wstring strMessage = ulLength && pszMessage ? std::wstring(pszMessage, ulLength) : std::wstring();
    if (pszMessage) ::LocalFree(pszMessage);
    while (!strMessage.empty() && (strMessage.back() == L'\n' || strMessage.back() == L'\r' || strMessage.back() == L' ' ||
                                   strMessage.back() == L'.'))
        strMessage.pop_back();
    std::string strText = NameFromPath(std::filesystem::path(strMessage));
    for (std::size_t ulAt = strText.find("%1"); ulAt != std::string::npos; ulAt = strText.find("%1", ulAt + strFile.size()))
        strText.replace(ulAt, 2, strFile);
    return (strText.empty() ? std::string("system error") : strText) + " (error " + std::to_string(ulError) + ")";
}

}  // namespace

const MediaModuleTable* LoadMediaModule(std::string& strFailure) {
    const std::filesystem::path folder = ProgramFolder();
    const std::filesystem::path path = folder / VELMAR_MEDIA_MODULE_FILE;
    const std::string strModule = NameFromPath(path);
    std::error_code ec;
    if (folder.empty() || !std::filesystem::exists(path, ec)) {
        strFailure = "the module of FFmpeg code, " VELMAR_MEDIA_MODULE_FILE ", is not installed (looked for it as " +
                     strModule + ")";
        return nullptr;
    }
    // No dialog box for a DLL that is missing or damaged: the cause is reported as text.
    const UINT ulOldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE hModule = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD ulError = hModule ? 0 : ::GetLastError();
    ::SetErrorMode(ulOldMode);
    if (!hModule) {
        strFailure = "the module of FFmpeg code " + strModule + " cannot be loaded: " + SystemMessage(ulError, strModule);
        if (ulError == ERROR_MOD_NOT_FOUND)
            strFailure += "; FFmpeg's DLLs (avformat, avcodec, swscale, avutil) belong in the same folder";
        else if (ulError == ERROR_BAD_EXE_FORMAT)
            strFailure += sizeof(void*) == 8 ? "; this velmar.exe needs a 64-bit (x64) DLL there"
                                             : "; this velmar.exe needs a 32-bit (x86) DLL there";
        return nullptr;
    }
    using Entry = const MediaModuleTable* (*)();
    const auto pfnEntry = reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(hModule, VELMAR_MEDIA_MODULE_ENTRY)));
    const MediaModuleTable* pTable = pfnEntry ? pfnEntry() : nullptr;
    if (auto refusal = ForeignTableText(pTable, strModule)) {
        ::FreeLibrary(hModule);
        strFailure = *refusal;
        return nullptr;
    }
    return pTable;
}

}  // namespace tool
