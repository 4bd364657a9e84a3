// A host linked at build time against the import libraries Velmar.lib and Nalora.lib, calling
// through the declarations of kivsdk.h and IVideoStreamParser.h. The import library turns the
// decorated stdcall symbols the compiler references into the plain names Velmar.dll exports;
// had it not, the loader would refuse to start this program.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "IVideoStreamParser.h"
#include "kivsdk.h"

namespace {

// What the loader bound for one import of this program: the name it looked up in a DLL and
// the address it wrote into the import address table.
struct BoundImport {
    std::string strName;
    const void* pAddress;
};

// The by-name imports of this program from pszLibrary, read from its own import directory.
std::vector<BoundImport> BoundImportsFrom(const char* pszLibrary) {
    const auto* pbyBase = reinterpret_cast<const std::uint8_t*>(::GetModuleHandleA(nullptr));
    const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pbyBase);
    const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pbyBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<BoundImport> imports;
    if (dir.VirtualAddress == 0) return imports;
    for (const auto* pDescriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pbyBase + dir.VirtualAddress);
         pDescriptor->Name != 0; ++pDescriptor) {
        if (::lstrcmpiA(reinterpret_cast<const char*>(pbyBase + pDescriptor->Name), pszLibrary) != 0) continue;
        const auto* pLookup = reinterpret_cast<const IMAGE_THUNK_DATA*>(pbyBase + pDescriptor->OriginalFirstThunk);
        const auto* pBound = reinterpret_cast<const IMAGE_THUNK_DATA*>(pbyBase + pDescriptor->FirstThunk);
        for (; pLookup->u1.AddressOfData != 0; ++pLookup, ++pBound) {
            if (IMAGE_SNAP_BY_ORDINAL(pLookup->u1.Ordinal)) continue;
            const auto* pByName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pbyBase + pLookup->u1.AddressOfData);
            imports.push_back({reinterpret_cast<const char*>(pByName->Name),
                               reinterpret_cast<const void*>(static_cast<std::uintptr_t>(pBound->u1.Function))});
        }
    }
    return imports;
}

// Every import names a plain export and was bound to exactly that export.
TEST(Win32ImportLink, ImportsBindToThePlainExports) {
    const struct {
        const char* pszLibrary;
        std::set<std::string> names;
    } kLibraries[] = {
        {"Velmar.dll",
         {"KivSDK_OpenFile", "KivSDK_CloseFile", "KivSDK_GetFrameNumber", "KivSDK_ReadDataSize", "KivSDK_ReadDataInfo",
          "KivSDK_ReadData"}},
        {"Nalora.dll", {"CreateVideoStreamParser", "DestroyVideoStreamParser"}},
    };
    for (const auto& row : kLibraries) {
        SCOPED_TRACE(row.pszLibrary);
        const HMODULE hLibrary = ::GetModuleHandleA(row.pszLibrary);
        ASSERT_NE(hLibrary, nullptr) << "not loaded with the program";
        std::set<std::string> seen;
        for (const BoundImport& import : BoundImportsFrom(row.pszLibrary)) {
            SCOPED_TRACE(import.strName);
            seen.insert(import.strName);
            EXPECT_EQ(import.pAddress, reinterpret_cast<const void*>(::GetProcAddress(hLibrary, import.strName.c_str())));
        }
        EXPECT_EQ(seen, row.names);
    }
}

// The calls below are all this program imports, so the table above is complete.
TEST(Win32ImportLink, ImportedCallsWalkARecording) {
    fixtures::CTempDir dir;
    const std::string strPath = dir.Path("linked.vds");
    fixtures::WriteFile(strPath, fixtures::CRecordingBuilder::Valid(/*nFrames=*/2).Build());

    const int64_t hFile = KivSDK_OpenFile(strPath.c_str());
    ASSERT_NE(hFile, KIVSDK_INVALID_HANDLE);
    EXPECT_EQ(KivSDK_GetFrameNumber(hFile), 2);
    int32_t lSize = 0;
    ASSERT_EQ(KivSDK_ReadDataSize(hFile, 1, &lSize), KIVSDK_OK);
    ASSERT_EQ(lSize, KIVSDK_RECORD_HEADER_SIZE + 17);  // Valid(): frame f holds 16 + f payload bytes
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(lSize));
    ASSERT_EQ(KivSDK_ReadDataInfo(hFile, 1, frame.data(), lSize), KIVSDK_OK);
    std::vector<std::uint8_t> payload(17);
    ASSERT_EQ(KivSDK_ReadData(hFile, payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(payload, std::vector<std::uint8_t>(17, 16));
    EXPECT_EQ(KivSDK_CloseFile(hFile), KIVSDK_OK);
    EXPECT_EQ(KivSDK_CloseFile(hFile), KIVSDK_E_NOHANDLE);

    IVideoStreamParser* pParser = CreateVideoStreamParser(kFourccH264);
    ASSERT_NE(pParser, nullptr);
    EXPECT_TRUE(pParser->Init());
    DestroyVideoStreamParser(pParser);
}

}  // namespace
