// The Win32 side of the platform seam: the causes that follow from the kernel's errors on
// backslash paths, the last error left for the caller, and the movable global memory behind
// a table block. What every system shares is in tests/recording/PlatformContractTest.cpp;
// sharing with another process is in Win32SharingTest.cpp.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "CRecordingBuilder.h"
#include "platform/Platform.h"

namespace {

using platform::OpenMode;

// The cause of a failed open, or -1 when it succeeded.
std::int32_t OpenCause(const std::string& strPath, OpenMode mode) {
    std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
    if (!pFile) return -2;
    return pFile->Open(strPath.c_str(), mode) ? -1 : pFile->LastCause();
}

TEST(Win32Platform, AMissingFolderIsABadPath) {
    fixtures::CTempDir dir;
    const std::string strPath = dir.Path("no-such-folder\\x.vds");
    for (const OpenMode mode : {OpenMode::ReadShared, OpenMode::CreateExclusive}) {
        SCOPED_TRACE(mode == OpenMode::ReadShared ? "read" : "create");
        EXPECT_EQ(OpenCause(strPath, mode), platform::kCauseBadPath);
    }
}

TEST(Win32Platform, FailuresLeaveTheKernelsLastError) {
    fixtures::CTempDir dir;
    std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
    ASSERT_TRUE(pFile);
    ASSERT_FALSE(pFile->Open(dir.Path("missing.vds").c_str(), OpenMode::ReadShared));
    EXPECT_EQ(platform::GetLastErrorNumber(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(pFile->LastCause(), platform::kCauseFileNotFound);

    platform::SetTableAllocHookForTesting([](std::size_t) { return false; });
    const bool bAllocated = static_cast<bool>(platform::CTableBlock::Allocate(100));
    const std::uint32_t dwRefused = platform::GetLastErrorNumber();
    platform::SetTableAllocHookForTesting({});
    EXPECT_FALSE(bAllocated);
    EXPECT_EQ(dwRefused, static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_MEMORY)) << "a refused allocation";
}

TEST(Win32Platform, TableBlocksAreMovableGlobalMemoryLockedOnce) {
    const platform::CTableBlock block = platform::CTableBlock::Allocate(4096);
    ASSERT_TRUE(block);
    // Its handle is not its address, and it stays locked once while it lives.
    const HGLOBAL hBlock = ::GlobalHandle(block.Data());
    ASSERT_NE(hBlock, nullptr);
    EXPECT_NE(static_cast<void*>(hBlock), static_cast<void*>(block.Data()));
    EXPECT_GE(::GlobalSize(hBlock), 4096u);
    EXPECT_EQ(::GlobalFlags(hBlock) & GMEM_LOCKCOUNT, 1u);
}

}  // namespace
