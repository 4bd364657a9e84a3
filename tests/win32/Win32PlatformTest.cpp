// The Win32 side of the platform seam: which cause each kernel failure becomes, the sharing
// of the two open modes inside one process, the global-memory table blocks and the critical
// section. The situations are made with real files; the kernel is asked directly only about
// the memory behind a table block.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "CRecordingBuilder.h"
#include "platform/Platform.h"

namespace {

using platform::OpenMode;

class Win32Platform : public ::testing::Test {
protected:
    void SetUp() override {
        m_strFile = m_dir.Path("file.bin");
        fixtures::WriteFile(m_strFile, fixtures::Bytes(300, 0x5A));
    }

    std::unique_ptr<platform::IPlatformFile> OpenOrNull(const std::string& strPath, OpenMode mode) {
        std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
        if (!pFile || !pFile->Open(strPath.c_str(), mode)) return nullptr;
        return pFile;
    }
    // The cause of a failed open, or -1 when it succeeded.
    std::int32_t OpenCause(const std::string& strPath, OpenMode mode) {
        std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
        if (!pFile) return -2;
        return pFile->Open(strPath.c_str(), mode) ? -1 : pFile->LastCause();
    }

    fixtures::CTempDir m_dir;
    std::string m_strFile;
};

TEST_F(Win32Platform, OpenFailuresCarryTheirCause) {
    const struct {
        const char* pszCase;
        std::string strPath;
        OpenMode mode;
        std::int32_t nCause;
    } kCases[] = {
        {"missing file", m_dir.Path("missing.vds"), OpenMode::ReadShared, platform::kCauseFileNotFound},
        {"missing folder", m_dir.Path("no-such-folder\\x.vds"), OpenMode::ReadShared, platform::kCauseBadPath},
        {"create in missing folder", m_dir.Path("no-such-folder\\x.vds"), OpenMode::CreateExclusive,
         platform::kCauseBadPath},
        {"folder read as a file", m_dir.Path(""), OpenMode::ReadShared, platform::kCauseAccessDenied},
        {"folder created as a file", m_dir.Path(""), OpenMode::CreateExclusive, platform::kCauseAccessDenied},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(OpenCause(row.strPath, row.mode), row.nCause);
    }
}

TEST_F(Win32Platform, OpenModesShareAsTheRecorderExpects) {
    {
        auto pFirst = OpenOrNull(m_strFile, OpenMode::ReadShared);
        ASSERT_TRUE(pFirst);
        EXPECT_TRUE(OpenOrNull(m_strFile, OpenMode::ReadShared)) << "readers share";
        EXPECT_EQ(OpenCause(m_strFile, OpenMode::CreateExclusive), platform::kCauseSharingViolation);
    }
    auto pWriter = OpenOrNull(m_strFile, OpenMode::CreateExclusive);
    ASSERT_TRUE(pWriter);
    EXPECT_EQ(OpenCause(m_strFile, OpenMode::ReadShared), platform::kCauseSharingViolation);
    EXPECT_EQ(OpenCause(m_strFile, OpenMode::CreateExclusive), platform::kCauseSharingViolation);
    ASSERT_TRUE(pWriter->Close());
    EXPECT_TRUE(OpenOrNull(m_strFile, OpenMode::ReadShared)) << "closing ends the exclusion";
}

TEST_F(Win32Platform, FileOperationFailuresCarryTheirCause) {
    auto pFile = OpenOrNull(m_strFile, OpenMode::ReadShared);
    ASSERT_TRUE(pFile);
    EXPECT_FALSE(pFile->Seek(-1, platform::SeekFrom::Begin));
    EXPECT_EQ(pFile->LastCause(), platform::kCauseBadSeek);
    EXPECT_FALSE(pFile->Write("x", 1)) << "the reader has no write access";
    EXPECT_EQ(pFile->LastCause(), platform::kCauseAccessDenied);

    // Seeking from the end and reading past it: a short read, not a failure.
    ASSERT_TRUE(pFile->Seek(-10, platform::SeekFrom::End));
    std::uint64_t ullAt = 0;
    ASSERT_TRUE(pFile->GetPosition(ullAt));
    EXPECT_EQ(ullAt, 290u);
    std::uint8_t aby[64] = {};
    std::uint32_t ulRead = 0;
    ASSERT_TRUE(pFile->Read(aby, sizeof(aby), ulRead));
    EXPECT_EQ(ulRead, 10u);
    EXPECT_EQ(aby[9], 0x5A);

    ASSERT_TRUE(pFile->Close());
    EXPECT_FALSE(pFile->Close());
    EXPECT_EQ(pFile->LastCause(), platform::kCauseInvalidFile);
    EXPECT_FALSE(pFile->Read(aby, 1, ulRead));
    EXPECT_EQ(pFile->LastCause(), platform::kCauseInvalidFile);
}

TEST_F(Win32Platform, StatusQueryNamesExistingEntries) {
    EXPECT_TRUE(platform::QueryFileStatus(m_strFile.c_str()));
    EXPECT_TRUE(platform::QueryFileStatus(m_dir.Path("").c_str()));
    EXPECT_FALSE(platform::QueryFileStatus(m_dir.Path("missing.vds").c_str()));
    EXPECT_FALSE(platform::QueryFileStatus(nullptr));
}

TEST(Win32PlatformMemory, TableBlocksAreZeroFilledGlobalMemory) {
    EXPECT_FALSE(platform::CTableBlock::Allocate(0));
    platform::CTableBlock block = platform::CTableBlock::Allocate(4096);
    ASSERT_TRUE(block);
    ASSERT_EQ(block.Size(), 4096u);
    const fixtures::Bytes zeros(4096, 0);
    EXPECT_EQ(std::memcmp(block.Data(), zeros.data(), zeros.size()), 0);
    std::memset(block.Data(), 0xFF, block.Size());  // the whole block is writable

    // A movable block: its handle is not its address, and it stays locked once while it lives.
    const HGLOBAL hBlock = ::GlobalHandle(block.Data());
    ASSERT_NE(hBlock, nullptr);
    EXPECT_NE(static_cast<void*>(hBlock), static_cast<void*>(block.Data()));
    EXPECT_GE(::GlobalSize(hBlock), 4096u);
    EXPECT_EQ(::GlobalFlags(hBlock) & GMEM_LOCKCOUNT, 1u);

    platform::CTableBlock moved = std::move(block);
    EXPECT_FALSE(block);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved.Data()[4095], 0xFF);
    moved.Reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(moved.Size(), 0u);
}

TEST(Win32PlatformLock, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    platform::CRecursiveLock lock;
    lock.lock();
    ASSERT_TRUE(lock.try_lock()) << "the holder may lock again";
    bool bOtherGotIt = true;
    std::thread([&] { bOtherGotIt = lock.try_lock(); }).join();
    EXPECT_FALSE(bOtherGotIt);
    lock.unlock();
    lock.unlock();
    std::thread([&] {
        bOtherGotIt = lock.try_lock();
        if (bOtherGotIt) lock.unlock();
    }).join();
    EXPECT_TRUE(bOtherGotIt) << "unlocked once per lock, the lock is free";
}

TEST(Win32PlatformServices, CounterErrorNumberAndStamp) {
    const std::int64_t llFirst = platform::ReadPerformanceCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(platform::ReadPerformanceCounter(), llFirst);
    EXPECT_NE(llFirst, -1);

    // The last error of a failed kernel call reaches the caller unchanged.
    fixtures::CTempDir dir;
    const std::string strMissing = dir.Path("missing.vds");
    std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
    ASSERT_TRUE(pFile);
    ASSERT_FALSE(pFile->Open(strMissing.c_str(), OpenMode::ReadShared));
    const std::uint32_t dwError = platform::GetLastErrorNumber();
    EXPECT_EQ(dwError, 2u);  // ERROR_FILE_NOT_FOUND
    EXPECT_EQ(pFile->LastCause(), platform::kCauseFileNotFound);

    EXPECT_TRUE(std::regex_match(platform::FormatLocalTimeStamp(),
                                 std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)")));
}

}  // namespace
