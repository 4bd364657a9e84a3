// The version resources of the shipped files, read back as Windows shows them (the file's
// properties): GetFileVersionInfoA, then VerQueryValueA for the fixed part and the strings.
// The files sit beside this program.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Keeps the trailing separator, so a file name can be appended directly. Without a separator, npos
// + 1 wraps to 0 and the result is empty.
std::string FolderOfThisProgram() {
    char szPath[MAX_PATH] = {};
    const DWORD dwLength = ::GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    std::string strPath(szPath, dwLength);
    return strPath.substr(0, strPath.find_last_of("\\/") + 1);
}

struct VersionInfo {
    std::vector<std::uint8_t> block;

    // Asks for the root block. The returned pointer points into block, so it is valid only while
    // this object lives and block is not resized.
    const VS_FIXEDFILEINFO* Fixed() {
        void* pValue = nullptr;
        UINT uLength = 0;
        if (!::VerQueryValueA(block.data(), "\\", &pValue, &uLength) || uLength < sizeof(VS_FIXEDFILEINFO)) return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(pValue);
    }
    // A string of the US English, Unicode table; empty when it is missing.
    std::string Text(const char* pszName) {
        void* pValue = nullptr;
        UINT uLength = 0;
        // For FileVersion the key becomes \StringFileInfo\040904B0\FileVersion; 0409 is the
        // language and 04B0 the code page, both in hex.
        const std::string strKey = std::string("\\StringFileInfo\\040904B0\\") + pszName;
        if (!::VerQueryValueA(block.data(), strKey.c_str(), &pValue, &uLength) || uLength == 0) return {};
        return static_cast<const char*>(pValue);
    }
};

// Both failures, no resource size and a failed read, end in an empty block, so callers must check
// block before using Fixed or Text.
VersionInfo ReadVersionInfo(const std::string& strPath) {
    VersionInfo info;
    DWORD dwHandle = 0;
    const DWORD dwSize = ::GetFileVersionInfoSizeA(strPath.c_str(), &dwHandle);
    if (dwSize == 0) return info;
    info.block.resize(dwSize);
    if (!::GetFileVersionInfoA(strPath.c_str(), 0, dwSize, info.block.data())) info.block.clear();
    return info;
}

TEST(Win32VersionResource, EveryShippedFileCarriesTheProjectVersion) {
    const struct {
        const char* pszFile;
        DWORD dwFileType;
    } kFiles[] = {{"Velmar.dll", VFT_DLL}, {"Nalora.dll", VFT_DLL}, {"velmar.exe", VFT_APP}};
    // The fixed part packs two 16-bit numbers per DWORD. Version 1.2.3 gives 0x00010002 here and
    // 0x00030000 below, where the low half, the fourth number, must be zero.
    const DWORD dwVersionMs = (VELMAR_VERSION_MAJOR << 16) | VELMAR_VERSION_MINOR;
    const DWORD dwVersionLs = VELMAR_VERSION_PATCH << 16;
    for (const auto& file : kFiles) {
        SCOPED_TRACE(file.pszFile);
        VersionInfo info = ReadVersionInfo(FolderOfThisProgram() + file.pszFile);
        // An ASSERT leaves the whole test, so the remaining files go unchecked; it keeps Fixed and
        // Text from querying an empty block. The EXPECT lines below report every mismatch of a
        // file.
        ASSERT_FALSE(info.block.empty()) << "no version resource";
        const VS_FIXEDFILEINFO* pFixed = info.Fixed();
        ASSERT_NE(pFixed, nullptr);
        EXPECT_EQ(pFixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(pFixed->dwFileVersionMS, dwVersionMs);
        EXPECT_EQ(pFixed->dwFileVersionLS, dwVersionLs);
        EXPECT_EQ(pFixed->dwProductVersionMS, dwVersionMs);
        EXPECT_EQ(pFixed->dwProductVersionLS, dwVersionLs);
        EXPECT_EQ(pFixed->dwFileType, file.dwFileType);
        EXPECT_EQ(info.Text("FileVersion"), VELMAR_VERSION);
        EXPECT_EQ(info.Text("ProductVersion"), VELMAR_VERSION);
        EXPECT_EQ(info.Text("ProductName"), "Velmar");
        EXPECT_EQ(info.Text("OriginalFilename"), file.pszFile);
        EXPECT_FALSE(info.Text("FileDescription").empty());
    }
}

}  // namespace
