// Binds Velmar.dll and Nalora.dll at run time as a Windows host does: LoadLibraryA, then
// GetProcAddress by plain name, calling through __stdcall (Velmar) and __cdecl (Nalora)
// function pointer types declared here, independently of kivsdk.h.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "CRecordingBuilder.h"
#include "IVideoStreamParser.h"
#include "kivsdk.h"

namespace {

// The pointer types a host writes for the twelve exports.
typedef int64_t(__stdcall* PFN_KivSDK_OpenFile)(const char*);
// The handle is a 64-bit integer, so on i386 it takes two 4-byte stack slots. A stdcall callee
// pops its own arguments, so a wrong width here would unbalance the stack by 4 bytes per call.
typedef int32_t(__stdcall* PFN_KivSDK_CloseFile)(int64_t);
typedef int32_t(__stdcall* PFN_KivSDK_GetFrameNumber)(int64_t);
typedef int32_t(__stdcall* PFN_KivSDK_ReadDataSize)(int64_t, int32_t, int32_t*);
typedef int32_t(__stdcall* PFN_KivSDK_ReadDataInfo)(int64_t, int32_t, void*, int32_t);
typedef int32_t(__stdcall* PFN_KivSDK_ReadData)(int64_t, void*, int32_t);
typedef int32_t(__stdcall* PFN_KivSDK_GetFormat)(int64_t, void*, int32_t*);
typedef int32_t(__stdcall* PFN_KivSDK_GetFileTime)(int64_t, uint32_t*, uint32_t*);
// Takes a path instead of a handle, so it needs no open file; the test below calls it after the
// handle has been closed.
typedef int32_t(__stdcall* PFN_KivSDK_GetVidInfoDetail)(const char*, VID_INFO_DETAIL*);
typedef int32_t(__stdcall* PFN_KivSDK_FreeVidInfoDetail)(VID_INFO_DETAIL*);
typedef int32_t(__stdcall* PFN_KivSDK_GetFrameType)(int64_t, const void*, int32_t, int32_t*);
typedef int32_t(__stdcall* PFN_KivSDK_GetFrameResolution)(int64_t, const void*, int32_t, int32_t*, int32_t*);

// The calling convention is part of a function type on i386: the header's declarations must
// be exactly the host's stdcall types (a cdecl declaration would leave arguments on the stack).
// x64 has one convention, which both keywords name.
static_assert(std::is_same_v<PFN_KivSDK_OpenFile, decltype(&KivSDK_OpenFile)>);
// The operand of decltype is not evaluated, so naming the functions here checks their types
// without making this program import them from the DLL.
static_assert(std::is_same_v<PFN_KivSDK_CloseFile, decltype(&KivSDK_CloseFile)>);
static_assert(std::is_same_v<PFN_KivSDK_GetFrameNumber, decltype(&KivSDK_GetFrameNumber)>);
static_assert(std::is_same_v<PFN_KivSDK_ReadDataSize, decltype(&KivSDK_ReadDataSize)>);
static_assert(std::is_same_v<PFN_KivSDK_ReadDataInfo, decltype(&KivSDK_ReadDataInfo)>);
static_assert(std::is_same_v<PFN_KivSDK_ReadData, decltype(&KivSDK_ReadData)>);
static_assert(std::is_same_v<PFN_KivSDK_GetFormat, decltype(&KivSDK_GetFormat)>);
static_assert(std::is_same_v<PFN_KivSDK_GetFileTime, decltype(&KivSDK_GetFileTime)>);
static_assert(std::is_same_v<PFN_KivSDK_GetVidInfoDetail, decltype(&KivSDK_GetVidInfoDetail)>);
static_assert(std::is_same_v<PFN_KivSDK_FreeVidInfoDetail, decltype(&KivSDK_FreeVidInfoDetail)>);
static_assert(std::is_same_v<PFN_KivSDK_GetFrameType, decltype(&KivSDK_GetFrameType)>);
static_assert(std::is_same_v<PFN_KivSDK_GetFrameResolution, decltype(&KivSDK_GetFrameResolution)>);
#if defined(__i386__)
// Guards the checks above: if __stdcall expanded to nothing on i386, the typedefs and the header
// would still agree with each other, and only this line would fail.
static_assert(!std::is_same_v<PFN_KivSDK_CloseFile, int32_t (*)(int64_t)>, "stdcall and cdecl must differ");
#endif

// With cdecl the caller pops the arguments, the reverse of the Velmar exports, so the two families
// of pointer types can't be interchanged on i386.
typedef IVideoStreamParser*(__cdecl* PFN_CreateVideoStreamParser)(uint32_t);
typedef void(__cdecl* PFN_DestroyVideoStreamParser)(IVideoStreamParser*);
static_assert(std::is_same_v<PFN_CreateVideoStreamParser, decltype(&CreateVideoStreamParser)>);
static_assert(std::is_same_v<PFN_DestroyVideoStreamParser, decltype(&DestroyVideoStreamParser)>);

// Compared as a complete set with the DLL's export directory, so adding or removing an export
// means changing this list too. Order is free, because both sides are sorted before the
// comparison.
const char* const kVelmarExports[] = {
    "KivSDK_OpenFile",         "KivSDK_CloseFile",         "KivSDK_GetFrameNumber", "KivSDK_ReadDataSize",
    "KivSDK_ReadDataInfo",     "KivSDK_ReadData",          "KivSDK_GetFormat",      "KivSDK_GetFileTime",
    "KivSDK_GetVidInfoDetail", "KivSDK_FreeVidInfoDetail", "KivSDK_GetFrameType",   "KivSDK_GetFrameResolution",
};
const char* const kNaloraExports[] = {"CreateVideoStreamParser", "DestroyVideoStreamParser"};

// A loaded DLL, freed when the object goes.
class CLoadedLibrary {
public:
    // A failed load leaves the handle null instead of throwing. Check Get() before the other
    // members are used, since the export readers dereference the handle.
    explicit CLoadedLibrary(const char* pszName) : m_hModule(::LoadLibraryA(pszName)) {}
    ~CLoadedLibrary() {
        if (m_hModule != nullptr) ::FreeLibrary(m_hModule);
    }
    // Each object owns one loader reference; a copy would release the same reference twice.
    CLoadedLibrary(const CLoadedLibrary&) = delete;
    CLoadedLibrary& operator=(const CLoadedLibrary&) = delete;

    HMODULE Get() const { return m_hModule; }
    // Returns null when the DLL has no export of that exact name. Fn must be a pointer type, and
    // nothing checks it against the real signature, so the caller answers for it. The result is
    // good only while the module stays loaded, so it must not outlive this object. The step
    // through void* avoids a direct cast between unrelated function pointer types, which some
    // compilers warn about.
    template <class Fn>
    Fn Bind(const char* pszName) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(m_hModule, pszName)));
    }

    // The names in the loaded image's export directory, as the loader sees them.
    std::vector<std::string> ExportNames() const {
        // An HMODULE is the address at which the image is mapped, so the headers can be read
        // straight from memory. Offsets in the PE headers are relative to this base and must be
        // added to it.
        const auto* pbyBase = reinterpret_cast<const std::uint8_t*>(m_hModule);
        const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pbyBase);
        const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pbyBase + pDos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        std::vector<std::string> names;
        // Zero means the image has no export directory. Going on would treat the DOS header at the
        // base as an export table.
        if (dir.VirtualAddress == 0) return names;
        const auto* pExports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(pbyBase + dir.VirtualAddress);
        // Two levels of relative addresses: AddressOfNames locates an array, and each of its
        // entries is again an offset from the base to a zero-terminated name.
        const auto* pdwNames = reinterpret_cast<const DWORD*>(pbyBase + pExports->AddressOfNames);
        for (DWORD i = 0; i < pExports->NumberOfNames; ++i)
            names.emplace_back(reinterpret_cast<const char*>(pbyBase + pdwNames[i]));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Counts slots in the export address table, which also holds functions exported by ordinal
    // alone. ExportNames() can't show those: twelve names plus one nameless export would give 12
    // there but 13 here.
    DWORD ExportAddressCount() const {
        const auto* pbyBase = reinterpret_cast<const std::uint8_t*>(m_hModule);
        const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pbyBase);
        const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pbyBase + pDos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        if (dir.VirtualAddress == 0) return 0;
        return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(pbyBase + dir.VirtualAddress)->NumberOfFunctions;
    }

private:
    HMODULE m_hModule;
};

// Taking the array by reference keeps its length N, which std::end needs; a plain pointer
// parameter would lose it.
template <std::size_t N>
std::vector<std::string> Sorted(const char* const (&names)[N]) {
    std::vector<std::string> sorted(std::begin(names), std::end(names));
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

TEST(Win32Binding, LoadedImagesExportExactlyThePlainNames) {
    const struct {
        const char* pszLibrary;
        std::vector<std::string> expected;
    } kLibraries[] = {{"Velmar.dll", Sorted(kVelmarExports)}, {"Nalora.dll", Sorted(kNaloraExports)}};
    for (const auto& row : kLibraries) {
        SCOPED_TRACE(row.pszLibrary);
        CLoadedLibrary library(row.pszLibrary);
        // Must stop the test on failure, because ExportNames() would read through a null base.
        // GetLastError() is read only when the assertion fails.
        ASSERT_NE(library.Get(), nullptr) << "LoadLibraryA failed: " << ::GetLastError();
        EXPECT_EQ(library.ExportNames(), row.expected);
        EXPECT_EQ(library.ExportAddressCount(), row.expected.size()) << "an export without a name";
        for (const std::string& strName : row.expected) {
            EXPECT_NE(library.Bind<void*>(strName.c_str()), nullptr) << strName;
        }
    }
}

TEST(Win32Binding, DecoratedStdcallNamesAreNotExported) {
    CLoadedLibrary velmar("Velmar.dll");
    ASSERT_NE(velmar.Get(), nullptr);
    // The number after @ is the size of the arguments in bytes on i386: one pointer gives 4, the
    // 64-bit handle gives 8, and the handle plus four 4-byte arguments gives 8 + 16 = 24.
    for (const char* pszName : {"KivSDK_OpenFile@4", "_KivSDK_OpenFile@4", "_KivSDK_OpenFile", "KivSDK_CloseFile@8",
                                "_KivSDK_GetFrameResolution@24"}) {
        EXPECT_EQ(velmar.Bind<void*>(pszName), nullptr) << pszName;
    }
}

// All twelve bound by name and called through the stdcall pointers over a small recording:
// a wrong convention or argument size would corrupt the stack or the results.
TEST(Win32Binding, TwelveExportsWorkThroughStdcallPointers) {
    // Declared first and so destroyed last, which keeps the DLL loaded for as long as the bound
    // pointers are in scope.
    CLoadedLibrary velmar("Velmar.dll");
    ASSERT_NE(velmar.Get(), nullptr);
    const auto pfnOpenFile = velmar.Bind<PFN_KivSDK_OpenFile>("KivSDK_OpenFile");
    const auto pfnCloseFile = velmar.Bind<PFN_KivSDK_CloseFile>("KivSDK_CloseFile");
    const auto pfnGetFrameNumber = velmar.Bind<PFN_KivSDK_GetFrameNumber>("KivSDK_GetFrameNumber");
    const auto pfnReadDataSize = velmar.Bind<PFN_KivSDK_ReadDataSize>("KivSDK_ReadDataSize");
    const auto pfnReadDataInfo = velmar.Bind<PFN_KivSDK_ReadDataInfo>("KivSDK_ReadDataInfo");
    const auto pfnReadData = velmar.Bind<PFN_KivSDK_ReadData>("KivSDK_ReadData");
    const auto pfnGetFormat = velmar.Bind<PFN_KivSDK_GetFormat>("KivSDK_GetFormat");
    const auto pfnGetFileTime = velmar.Bind<PFN_KivSDK_GetFileTime>("KivSDK_GetFileTime");
    const auto pfnGetVidInfoDetail = velmar.Bind<PFN_KivSDK_GetVidInfoDetail>("KivSDK_GetVidInfoDetail");
    const auto pfnFreeVidInfoDetail = velmar.Bind<PFN_KivSDK_FreeVidInfoDetail>("KivSDK_FreeVidInfoDetail");
    const auto pfnGetFrameType = velmar.Bind<PFN_KivSDK_GetFrameType>("KivSDK_GetFrameType");
    const auto pfnGetFrameResolution = velmar.Bind<PFN_KivSDK_GetFrameResolution>("KivSDK_GetFrameResolution");
    // A missing export ends the test here instead of crashing on a call through a null pointer.
    ASSERT_TRUE(pfnOpenFile && pfnCloseFile && pfnGetFrameNumber && pfnReadDataSize && pfnReadDataInfo &&
                pfnReadData && pfnGetFormat && pfnGetFileTime && pfnGetVidInfoDetail && pfnFreeVidInfoDetail &&
                pfnGetFrameType && pfnGetFrameResolution);

    fixtures::CTempDir dir;
    const std::string strPath = dir.Path("bound.vds");
    fixtures::CRecordingBuilder builder = fixtures::CRecordingBuilder::Valid(/*nFrames=*/3);
    builder.dwStartTime = 1000;
    builder.dwEndTime = 1003;
    // Five bytes, shorter than the 16-byte buffer used further down, so the size reported back can
    // be told from the size passed in.
    builder.SetFormat(0, fixtures::Bytes{1, 2, 3, 4, 5});
    fixtures::WriteFile(strPath, builder.Build());

    EXPECT_EQ(pfnOpenFile(nullptr), KIVSDK_INVALID_HANDLE);
    EXPECT_EQ(pfnOpenFile(dir.Path("missing.vds").c_str()), KIVSDK_INVALID_HANDLE);
    const int64_t hFile = pfnOpenFile(strPath.c_str());
    ASSERT_NE(hFile, KIVSDK_INVALID_HANDLE);

    EXPECT_EQ(pfnGetFrameNumber(hFile), 3);
    for (int32_t nFrame = 0; nFrame < 3; ++nFrame) {
        SCOPED_TRACE(nFrame);
        // Starts at a value no frame can have, so a call that returned OK without writing the size
        // would be caught.
        int32_t lSize = -1;
        ASSERT_EQ(pfnReadDataSize(hFile, nFrame, &lSize), KIVSDK_OK);
        const std::size_t ulPayload = 16 + static_cast<std::size_t>(nFrame);  // Valid(): 16 + f bytes of f * 16
        // The reported size covers the record header and the payload. Payload lengths differ by
        // frame (16, 17, 18), so returning the wrong frame's size would show.
        EXPECT_EQ(lSize, static_cast<int32_t>(KIVSDK_RECORD_HEADER_SIZE + ulPayload));
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(lSize));
        ASSERT_EQ(pfnReadDataInfo(hFile, nFrame, frame.data(), lSize), KIVSDK_OK);
        std::vector<std::uint8_t> payload(ulPayload);
        // This call names no frame: it delivers the payload of the frame given to the preceding
        // ReadDataInfo call, so the order matters. The last argument is 0 although the buffer
        // isn't empty, so the buffer must already be large enough for the payload.
        ASSERT_EQ(pfnReadData(hFile, payload.data(), 0), KIVSDK_OK);
        EXPECT_EQ(payload, std::vector<std::uint8_t>(ulPayload, static_cast<std::uint8_t>(nFrame * 16)));
        // Asking for the same frame again right after its payload was read reports the end of the
        // frame, not OK.
        EXPECT_EQ(pfnReadDataInfo(hFile, nFrame, frame.data(), lSize), KIVSDK_E_ENDOFFRAME);

        int32_t nType = -1;
        EXPECT_EQ(pfnGetFrameType(hFile, payload.data(), static_cast<int32_t>(payload.size()), &nType), KIVSDK_OK);
        EXPECT_EQ(nType, KIVSDK_FRAME_NONE);  // the bytes hold no H.264 start code
        int32_t nWidth = -1;
        int32_t nHeight = -1;
        // Finding no picture size in the data is not an error: the call succeeds and overwrites
        // both -1 values with 0.
        EXPECT_EQ(pfnGetFrameResolution(hFile, payload.data(), static_cast<int32_t>(payload.size()), &nWidth, &nHeight),
                  KIVSDK_OK);
        EXPECT_EQ(nWidth, 0);
        EXPECT_EQ(nHeight, 0);
    }
    int32_t lIgnored = 0;
    EXPECT_EQ(pfnReadDataSize(hFile, -1, &lIgnored), KIVSDK_E_BADREADARG);
    EXPECT_EQ(pfnReadData(hFile, nullptr, 0), KIVSDK_E_FAIL);

    std::uint8_t abyFormat[16] = {};
    // In and out: holds the buffer's capacity, 16, before the call and the number of format bytes,
    // 5, after it.
    int32_t lFormatSize = sizeof(abyFormat);
    EXPECT_EQ(pfnGetFormat(hFile, abyFormat, &lFormatSize), KIVSDK_OK);
    EXPECT_EQ(lFormatSize, 5);
    EXPECT_EQ(std::memcmp(abyFormat, "\x01\x02\x03\x04\x05", 5), 0);
    uint32_t dwStart = 0;
    uint32_t dwEnd = 0;
    EXPECT_EQ(pfnGetFileTime(hFile, &dwStart, &dwEnd), KIVSDK_OK);
    EXPECT_EQ(dwStart, 1000u);
    EXPECT_EQ(dwEnd, 1003u);

    EXPECT_EQ(pfnCloseFile(hFile), KIVSDK_OK);
    // A closed handle value is answered with an error code, both on a second close and on other
    // use.
    EXPECT_EQ(pfnCloseFile(hFile), KIVSDK_E_NOHANDLE);
    EXPECT_EQ(pfnGetFrameNumber(hFile), KIVSDK_E_NOHANDLE);

    VID_INFO_DETAIL info;
    std::memset(&info, 0, sizeof(info));
    ASSERT_EQ(pfnGetVidInfoDetail(strPath.c_str(), &info), KIVSDK_OK);
    EXPECT_EQ(info.lFrameCount, 3);
    EXPECT_EQ(info.dwRecordCount, 3u);
    // The total counts payload bytes only, 51 here, whereas each entry of plFrameDataSizes also
    // includes the record header.
    EXPECT_EQ(info.dwTotalDataSize, 16u + 17u + 18u);
    ASSERT_NE(info.plFrameDataSizes, nullptr);
    EXPECT_EQ(info.plFrameDataSizes[2], KIVSDK_RECORD_HEADER_SIZE + 18);
    EXPECT_EQ(pfnFreeVidInfoDetail(&info), KIVSDK_OK);
    EXPECT_EQ(info.plFrameDataSizes, nullptr);
    // Freeing clears the array pointer but leaves the count, so a count above zero doesn't prove
    // that the array is still there.
    EXPECT_EQ(info.lFrameCount, 3);

    VID_INFO_DETAIL untouched;
    // A nonzero fill makes stray writes visible, including a clearing of the structure to zero
    // before the failure is noticed.
    std::memset(&untouched, 0x5A, sizeof(untouched));
    EXPECT_EQ(pfnGetVidInfoDetail(dir.Path("missing.vds").c_str(), &untouched), KIVSDK_E_NOTOPEN);
    const std::vector<std::uint8_t> marker(sizeof(untouched), 0x5A);
    EXPECT_EQ(std::memcmp(&untouched, marker.data(), marker.size()), 0);
}

// A parser made in Nalora is used through the interface from here and destroyed by Nalora
// (the slots by number: win32_parser_slots_test).
TEST(Win32Binding, NaloraFactoryThroughCdeclPointers) {
    CLoadedLibrary nalora("Nalora.dll");
    ASSERT_NE(nalora.Get(), nullptr);
    const auto pfnCreate = nalora.Bind<PFN_CreateVideoStreamParser>("CreateVideoStreamParser");
    const auto pfnDestroy = nalora.Bind<PFN_DestroyVideoStreamParser>("DestroyVideoStreamParser");
    ASSERT_TRUE(pfnCreate && pfnDestroy);

    // Refused codes yield a null pointer, so a host has to test the result before using it.
    for (const uint32_t dwFourcc : {0u, 0x48323634u, 0x30484556u}) {
        EXPECT_EQ(pfnCreate(dwFourcc), nullptr) << std::hex << dwFourcc;
    }
    // Null is accepted, so the result of a failed create can be passed on without a test.
    pfnDestroy(nullptr);

    IVideoStreamParser* pParser = pfnCreate(kFourccH264);
    ASSERT_NE(pParser, nullptr);
    EXPECT_EQ(pParser->GetWidth(), 0);
    EXPECT_EQ(pParser->GetHeight(), 0);
    ASSERT_TRUE(pParser->Init());
    // An SPS (baseline, 80 x 45 macroblocks: 1280 x 720), a PPS and the start of an IDR I slice.
    const std::uint8_t abyIdr[] = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x01, 0x40,
                                   0x16, 0xE4, 0x00, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80, 0x00,
                                   0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0xE0, 0x00, 0x11, 0x22};
    // Starts as the opposite of the expected result, so the parser has to set it.
    bool bKeyFrame = false;
    bool bNoPicture = false;
    EXPECT_TRUE(pParser->ParseFrame(abyIdr, sizeof(abyIdr), &bKeyFrame, &bNoPicture));
    EXPECT_TRUE(bKeyFrame);
    EXPECT_FALSE(bNoPicture);
    // A macroblock is 16 pixels square: 80 * 16 = 1280 and 45 * 16 = 720.
    EXPECT_EQ(pParser->GetWidth(), 1280);
    EXPECT_EQ(pParser->GetHeight(), 720);
    // Close() resets the size but leaves the object alive, so the getters can still be called
    // until it is destroyed.
    pParser->Close();
    EXPECT_EQ(pParser->GetWidth(), 0);
    // Has to come before nalora goes out of scope, since the parser's code lives in that DLL.
    pfnDestroy(pParser);
}

}  // namespace
