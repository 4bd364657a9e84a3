// The POSIX side of the platform seam: which cause each failure becomes, the sharing of the
// two open modes within this process and against another one, the zero-filled table blocks,
// the recursive lock, and the counter, error number, stamp and debug output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "CRecordingBuilder.h"
#include "RecordingTestSupport.h"
#include "platform/Platform.h"

namespace {

using platform::OpenMode;

// The cause of a failed open, or -1 when it succeeded.
std::int32_t OpenCause(const char* pszPath, OpenMode mode) {
    std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
    if (!pFile) return -2;
    return pFile->Open(pszPath, mode) ? -1 : pFile->LastCause();
}

// OpenCause, asked by a fresh process (this program again, running only the probe below), so
// that nothing of this process's own bookkeeping can refuse it: only the advisory lock.
std::int32_t OpenCauseElsewhere(const std::string& strPath, OpenMode mode) {
    const std::string strPathVar = "VELMAR_PROBE_PATH=" + strPath;
    const std::string strModeVar = std::string("VELMAR_PROBE_MODE=") + (mode == OpenMode::CreateExclusive ? "write" : "read");
    char* const apszEnv[] = {const_cast<char*>(strPathVar.c_str()), const_cast<char*>(strModeVar.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nNull = ::open("/dev/null", O_WRONLY);
        if (nNull >= 0) ::dup2(nNull, STDOUT_FILENO);
        ::execle("/proc/self/exe", "probe", "--gtest_filter=PosixPlatformProbe.*", static_cast<char*>(nullptr),
                 apszEnv);
        ::_exit(127);
    }
    int nStatus = 0;
    if (pid < 0 || ::waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus)) return -3;
    return WEXITSTATUS(nStatus) - 2;
}

// The other process of OpenCauseElsewhere; skipped in a normal run.
TEST(PosixPlatformProbe, OpenInAFreshProcess) {
    const char* pszPath = std::getenv("VELMAR_PROBE_PATH");
    const char* pszMode = std::getenv("VELMAR_PROBE_MODE");
    if (pszPath == nullptr || pszMode == nullptr) GTEST_SKIP() << "runs only as the probe of another test";
    const OpenMode mode = std::string(pszMode) == "write" ? OpenMode::CreateExclusive : OpenMode::ReadShared;
    ::_exit(OpenCause(pszPath, mode) + 2);
}

class PosixPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        m_strFile = m_dir.Path("file.bin");
        fixtures::WriteFile(m_strFile, fixtures::Bytes(300, 0x5A));
    }

    static std::unique_ptr<platform::IPlatformFile> OpenOrNull(const std::string& strPath, OpenMode mode) {
        std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
        if (!pFile || !pFile->Open(strPath.c_str(), mode)) return nullptr;
        return pFile;
    }

    fixtures::CTempDir m_dir;
    std::string m_strFile;
};

TEST_F(PosixPlatform, OpenFailuresCarryTheirCause) {
    const struct {
        const char* pszCase;
        std::string strPath;
        OpenMode mode;
        std::int32_t nCause;
    } kCases[] = {
        {"missing file", m_dir.Path("missing.vds"), OpenMode::ReadShared, platform::kCauseFileNotFound},
        {"missing folder", m_dir.Path("no-such-folder/x.vds"), OpenMode::ReadShared, platform::kCauseFileNotFound},
        {"create in missing folder", m_dir.Path("no-such-folder/x.vds"), OpenMode::CreateExclusive,
         platform::kCauseFileNotFound},
        {"a file used as a folder", m_strFile + "/x.vds", OpenMode::ReadShared, platform::kCauseBadPath},
        {"folder read as a file", m_dir.Path(""), OpenMode::ReadShared, platform::kCauseAccessDenied},
        {"folder created as a file", m_dir.Path(""), OpenMode::CreateExclusive, platform::kCauseAccessDenied},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(OpenCause(row.strPath.c_str(), row.mode), row.nCause);
    }
    EXPECT_EQ(OpenCause(nullptr, OpenMode::ReadShared), platform::kCauseBadPath);
    auto pFile = OpenOrNull(m_strFile, OpenMode::ReadShared);
    ASSERT_TRUE(pFile);
    EXPECT_FALSE(pFile->Open(m_strFile.c_str(), OpenMode::ReadShared)) << "one file per object";
}

TEST_F(PosixPlatform, OpenModesShareAsOnWindows) {
    {
        auto pFirst = OpenOrNull(m_strFile, OpenMode::ReadShared);
        ASSERT_TRUE(pFirst);
        EXPECT_TRUE(OpenOrNull(m_strFile, OpenMode::ReadShared)) << "readers share";
        EXPECT_EQ(OpenCause(m_strFile.c_str(), OpenMode::CreateExclusive), platform::kCauseSharingViolation);
        EXPECT_EQ(OpenCauseElsewhere(m_strFile, OpenMode::ReadShared), -1);
        EXPECT_EQ(OpenCauseElsewhere(m_strFile, OpenMode::CreateExclusive), platform::kCauseSharingViolation);
        EXPECT_EQ(std::filesystem::file_size(m_strFile), 300u) << "a refused writer truncates nothing";
    }
    auto pWriter = OpenOrNull(m_strFile, OpenMode::CreateExclusive);
    ASSERT_TRUE(pWriter);
    EXPECT_EQ(std::filesystem::file_size(m_strFile), 0u) << "the writer starts an empty file";
    EXPECT_EQ(OpenCause(m_strFile.c_str(), OpenMode::ReadShared), platform::kCauseSharingViolation);
    EXPECT_EQ(OpenCause(m_strFile.c_str(), OpenMode::CreateExclusive), platform::kCauseSharingViolation);
    EXPECT_EQ(OpenCauseElsewhere(m_strFile, OpenMode::ReadShared), platform::kCauseSharingViolation);
    EXPECT_EQ(OpenCauseElsewhere(m_strFile, OpenMode::CreateExclusive), platform::kCauseSharingViolation);
    ASSERT_TRUE(pWriter->Close());
    EXPECT_TRUE(OpenOrNull(m_strFile, OpenMode::ReadShared)) << "closing ends the exclusion";
    EXPECT_TRUE(OpenOrNull(m_strFile, OpenMode::CreateExclusive));
    {
        auto pDestroyed = OpenOrNull(m_strFile, OpenMode::CreateExclusive);
        ASSERT_TRUE(pDestroyed);
    }
    EXPECT_TRUE(OpenOrNull(m_strFile, OpenMode::ReadShared)) << "destroying ends it too";
}

TEST_F(PosixPlatform, FileOperationsAndTheirFailures) {
    auto pFile = OpenOrNull(m_strFile, OpenMode::ReadShared);
    ASSERT_TRUE(pFile);
    EXPECT_FALSE(pFile->Seek(-1, platform::SeekFrom::Begin));
    EXPECT_EQ(pFile->LastCause(), platform::kCauseBadSeek);
    EXPECT_FALSE(pFile->Write("x", 1)) << "the reader has no write access";
    EXPECT_EQ(pFile->LastCause(), platform::kCauseAccessDenied);
    EXPECT_EQ(platform::GetLastErrorNumber(), static_cast<std::uint32_t>(EBADF));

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
    EXPECT_FALSE(pFile->Write(aby, 1));
    EXPECT_FALSE(pFile->Seek(0, platform::SeekFrom::Begin));
    EXPECT_FALSE(pFile->GetPosition(ullAt));

    // A writer reads back what it wrote, at the position it asks for.
    auto pWriter = OpenOrNull(m_dir.Path("new.bin"), OpenMode::CreateExclusive);
    ASSERT_TRUE(pWriter);
    ASSERT_TRUE(pWriter->Write("abcdef", 6));
    ASSERT_TRUE(pWriter->Seek(2, platform::SeekFrom::Begin));
    ASSERT_TRUE(pWriter->Read(aby, 3, ulRead));
    EXPECT_EQ(ulRead, 3u);
    EXPECT_EQ(std::memcmp(aby, "cde", 3), 0);

    if (platform::QueryFileStatus("/dev/full")) {
        auto pFull = OpenOrNull("/dev/full", OpenMode::CreateExclusive);
        ASSERT_TRUE(pFull);
        EXPECT_FALSE(pFull->Write("x", 1));
        EXPECT_EQ(pFull->LastCause(), platform::kCauseDiskFull);
        EXPECT_EQ(platform::GetLastErrorNumber(), static_cast<std::uint32_t>(ENOSPC));
    }
}

TEST_F(PosixPlatform, StatusQueryNamesExistingEntries) {
    EXPECT_TRUE(platform::QueryFileStatus(m_strFile.c_str()));
    EXPECT_TRUE(platform::QueryFileStatus(m_dir.Path("").c_str()));
    EXPECT_FALSE(platform::QueryFileStatus(m_dir.Path("missing.vds").c_str()));
    EXPECT_FALSE(platform::QueryFileStatus(nullptr));
}

TEST(PosixPlatformMemory, TableBlocksAreZeroFilled) {
    EXPECT_FALSE(platform::CTableBlock::Allocate(0));
    // Fill freed memory first, so that a block that is merely allocated would show it.
    {
        platform::CTableBlock dirty = platform::CTableBlock::Allocate(4096);
        ASSERT_TRUE(dirty);
        std::memset(dirty.Data(), 0xFF, dirty.Size());
    }
    platform::CTableBlock block = platform::CTableBlock::Allocate(4096);
    ASSERT_TRUE(block);
    ASSERT_EQ(block.Size(), 4096u);
    const fixtures::Bytes zeros(4096, 0);
    EXPECT_EQ(std::memcmp(block.Data(), zeros.data(), zeros.size()), 0);
    std::memset(block.Data(), 0xFF, block.Size());

    platform::CTableBlock moved = std::move(block);
    EXPECT_FALSE(block);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved.Data()[4095], 0xFF);
    moved.Reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(moved.Size(), 0u);

    fixtures::CTableAllocWatch watch(/*ulRefuseFrom=*/100);
    EXPECT_TRUE(platform::CTableBlock::Allocate(99));
    EXPECT_FALSE(platform::CTableBlock::Allocate(100));
    EXPECT_EQ(platform::GetLastErrorNumber(), static_cast<std::uint32_t>(ENOMEM));
}

TEST(PosixPlatformLock, RecursiveAndExclusive) {
    platform::CRecursiveLock lock;
    lock.lock();
    lock.lock();
    ASSERT_TRUE(lock.try_lock()) << "the holder may lock again";
    bool bOtherGotIt = true;
    std::thread([&] { bOtherGotIt = lock.try_lock(); }).join();
    EXPECT_FALSE(bOtherGotIt);
    lock.unlock();
    lock.unlock();
    std::thread([&] { bOtherGotIt = lock.try_lock(); }).join();
    EXPECT_FALSE(bOtherGotIt) << "still held once";
    lock.unlock();
    std::thread([&] {
        bOtherGotIt = lock.try_lock();
        if (bOtherGotIt) lock.unlock();
    }).join();
    EXPECT_TRUE(bOtherGotIt) << "unlocked once per lock, the lock is free";
}

TEST(PosixPlatformServices, CounterErrorNumberStampAndOutput) {
    const std::int64_t llFirst = platform::ReadPerformanceCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(platform::ReadPerformanceCounter(), llFirst);

    fixtures::CTempDir dir;
    std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
    ASSERT_TRUE(pFile);
    ASSERT_FALSE(pFile->Open(dir.Path("missing.vds").c_str(), OpenMode::ReadShared));
    EXPECT_EQ(platform::GetLastErrorNumber(), static_cast<std::uint32_t>(ENOENT));

    EXPECT_TRUE(std::regex_match(platform::FormatLocalTimeStamp(),
                                 std::regex("[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));

    // Debug output goes to standard error as it stands, or to a test hook while one is set.
    ::testing::internal::CaptureStderr();
    platform::WriteDebugOutput("one text\nno end");
    platform::WriteDebugOutput(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "one text\nno end");
    {
        fixtures::CDebugCapture capture;
        ::testing::internal::CaptureStderr();
        platform::WriteDebugOutput("hooked");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(capture.Lines(), std::vector<std::string>{"hooked"});
    }
}

}  // namespace
