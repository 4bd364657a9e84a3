// NativePathWin32.cpp - names in the ANSI code page, paths in UTF-16.
#include "platform/NativePath.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace tool {

// Both directions call the Windows conversion twice, first without a buffer to learn the length,
// then to fill a string of exactly that size. The length goes in explicitly, so no terminating
// zero is counted.
std::filesystem::path PathFromName(const std::string& strName) {
    // Windows treats a zero length as an error, so an empty name returns early.
    if (strName.empty()) return {};
    const int nSize = static_cast<int>(strName.size());
    const int nWide = ::MultiByteToWideChar(CP_ACP, 0, strName.data(), nSize, nullptr, 0);
    if (nWide <= 0) return std::filesystem::path(strName);
    std::wstring strWide(static_cast<std::size_t>(nWide), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, strName.data(), nSize, strWide.data(), nWide);
    return std::filesystem::path(strWide);
}

std::string NameFromPath(const std::filesystem::path& path) {
    const std::wstring& strWide = path.native();
    if (strWide.empty()) return {};
    const int nWide = static_cast<int>(strWide.size());
    // A character the code page lacks is replaced, so such a name does not convert back to the
    // same path.
    const int nSize = ::WideCharToMultiByte(CP_ACP, 0, strWide.data(), nWide, nullptr, 0, nullptr, nullptr);
    if (nSize <= 0) return path.string();
    std::string strName(static_cast<std::size_t>(nSize), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, strWide.data(), nWide, strName.data(), nSize, nullptr, nullptr);
    return strName;
}

}  // namespace tool
