// The POSIX side of the platform seam: the causes that follow from errno, the sharing of the
// two open modes against another process, the errno left for the caller, and debug output on
// standard error. What every system shares is in PlatformContractTest.cpp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "RecordingTestSupport.h"
#include "platform/Platform.h"

namespace {

using platform::OpenMode;

using fixtures::OpenCause;
using fixtures::OpenOrNull;

// OpenCause, asked by a fresh process (this program again, running only the probe below), so
// that nothing of this process's own bookkeeping can refuse it: only the advisory lock.
std::int32_t OpenCauseElsewhere(const std::string& strPath, OpenMode mode) {
    // Both strings are built before the fork, so the child has only system calls left to make
    // before it becomes the probe.
    const std::string strPathVar = "VELMAR_PROBE_PATH=" + strPath;
    const std::string strModeVar = std::string("VELMAR_PROBE_MODE=") + (mode == OpenMode::CreateExclusive ? "write" : "read");
    // This array becomes the probe's entire environment. Nothing is inherited, so GTEST_ variables
    // set for the outer run can't change which tests the probe runs.
    char* const apszEnv[] = {const_cast<char*>(strPathVar.c_str()), const_cast<char*>(strModeVar.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Keeps the probe's own gtest report out of this run's output; if the open fails, the
        // probe still runs with the inherited stdout.
        const int nNull = ::open("/dev/null", O_WRONLY);
        if (nNull >= 0) ::dup2(nNull, STDOUT_FILENO);
        ::execle("/proc/self/exe", "probe", "--gtest_filter=PosixPlatformProbe.*", static_cast<char*>(nullptr),
                 apszEnv);
        ::_exit(127);
    }
    int nStatus = 0;
    // -3 stands for a probe that could not be started, awaited or seen to exit normally, apart
    // from the -1 and -2 of OpenCause.
    if (pid < 0 || ::waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus)) return -3;
    // Undoes the probe's offset: status 1 becomes -1 (opened), status 0 becomes -2. An exit status
    // carries 8 bits, so only causes up to 253 survive the trip; a failed exec arrives as 125.
    return WEXITSTATUS(nStatus) - 2;
}

// The other process of OpenCauseElsewhere; skipped in a normal run.
TEST(PosixPlatformProbe, OpenInAFreshProcess) {
    const char* pszPath = std::getenv("VELMAR_PROBE_PATH");
    const char* pszMode = std::getenv("VELMAR_PROBE_MODE");
    if (pszPath == nullptr || pszMode == nullptr) GTEST_SKIP() << "runs only as the probe of another test";
    // Any text but "write" selects reading. Ending through _exit makes the cause itself the
    // process status instead of gtest's pass or fail, and adding 2 keeps -2 and -1 from going
    // negative.
    const OpenMode mode = std::string(pszMode) == "write" ? OpenMode::CreateExclusive : OpenMode::ReadShared;
    ::_exit(OpenCause(pszPath, mode) + 2);
}

class PosixPlatform : public fixtures::CScratchFileTest {};

TEST_F(PosixPlatform, AMissingFolderIsAMissingFile) {
    const std::string strPath = m_dir.Path("no-such-folder/x.vds");
    for (const OpenMode mode : {OpenMode::ReadShared, OpenMode::CreateExclusive}) {
        SCOPED_TRACE(mode == OpenMode::ReadShared ? "read" : "create");
        EXPECT_EQ(OpenCause(strPath.c_str(), mode), platform::kCauseFileNotFound);
    }
}

TEST_F(PosixPlatform, OpenModesShareWithAnotherProcessAsOnWindows) {
    {
        // The reader lives only in this block; it has to be gone before pWriter opens the same
        // file exclusively below.
        auto pReader = OpenOrNull(m_strFile, OpenMode::ReadShared);
        ASSERT_TRUE(pReader);
        EXPECT_EQ(OpenCauseElsewhere(m_strFile, OpenMode::ReadShared), -1);
        EXPECT_EQ(OpenCauseElsewhere(m_strFile, OpenMode::CreateExclusive), platform::kCauseSharingViolation);
        // 300 is the size SetUp wrote; a writer that truncated before being refused would leave 0
        // here.
        EXPECT_EQ(std::filesystem::file_size(m_strFile), 300u) << "a refused writer truncates nothing";
    }
    auto pWriter = OpenOrNull(m_strFile, OpenMode::CreateExclusive);
    ASSERT_TRUE(pWriter);
    EXPECT_EQ(OpenCauseElsewhere(m_strFile, OpenMode::ReadShared), platform::kCauseSharingViolation);
    EXPECT_EQ(OpenCauseElsewhere(m_strFile, OpenMode::CreateExclusive), platform::kCauseSharingViolation);
}

TEST_F(PosixPlatform, FailuresLeaveTheirErrno) {
    auto pReader = OpenOrNull(m_strFile, OpenMode::ReadShared);
    ASSERT_TRUE(pReader);
    ASSERT_FALSE(pReader->Write("x", 1));
    EXPECT_EQ(platform::GetLastErrorNumber(), static_cast<std::uint32_t>(EBADF)) << "a write to a reader";

    // OpenCause destroys its file object before returning, so this also requires that the clean-up
    // leaves errno untouched.
    ASSERT_EQ(OpenCause(m_dir.Path("missing.vds").c_str(), OpenMode::ReadShared), platform::kCauseFileNotFound);
    EXPECT_EQ(platform::GetLastErrorNumber(), static_cast<std::uint32_t>(ENOENT)) << "a missing file";

    {
        // The hook accepts sizes below 100, so a size of exactly 100 is refused without any real
        // memory shortage. Leaving the block removes the hook.
        fixtures::CTableAllocWatch watch(/*ulRefuseFrom=*/100);
        ASSERT_FALSE(platform::CTableBlock::Allocate(100));
        EXPECT_EQ(platform::GetLastErrorNumber(), static_cast<std::uint32_t>(ENOMEM)) << "a refused allocation";
    }

    // On Linux, writes to this device fail with ENOSPC, which gives a full disk without filling
    // one; systems lacking it skip the step.
    if (platform::QueryFileStatus("/dev/full")) {
        auto pFull = OpenOrNull("/dev/full", OpenMode::CreateExclusive);
        ASSERT_TRUE(pFull);
        EXPECT_FALSE(pFull->Write("x", 1));
        EXPECT_EQ(pFull->LastCause(), platform::kCauseDiskFull);
        EXPECT_EQ(platform::GetLastErrorNumber(), static_cast<std::uint32_t>(ENOSPC)) << "a full device";
    }
}

TEST(PosixPlatformServices, DebugOutputGoesToStandardError) {
    ::testing::internal::CaptureStderr();
    platform::WriteDebugOutput("one text\nno end");
    platform::WriteDebugOutput(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "one text\nno end");

    // Installed only now, because the first half needs the output to reach standard error.
    fixtures::CDebugCapture capture;
    ::testing::internal::CaptureStderr();
    platform::WriteDebugOutput("hooked");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a hook takes the output instead";
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"hooked"});
}

}  // namespace
