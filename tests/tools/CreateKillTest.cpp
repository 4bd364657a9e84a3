// CreateKillTest.cpp - velmar create killed with SIGKILL at many points of a large input.
//
// Each kill must leave the output as it was (here: the complete recording of an earlier run)
// and at most one temporary file beside it; verify must find that file not closed, and
// recover must give back every record that was whole at the kill, byte for byte equal to
// the same records of the uninterrupted run. The kill points are chosen by how far the
// temporary file has grown, so they spread over the run whatever the machine's speed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "CVDSFile.h"

extern char** environ;

namespace {

using fixtures::Bytes;
namespace fs = std::filesystem;

constexpr int kKillPoints = 20;

pid_t Spawn(const std::vector<std::string>& args, const std::string& strOut) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);  // one log of both
    std::vector<char*> argv{const_cast<char*>(VELMAR_TOOL_PATH)};
    for (const std::string& strArg : args) argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, VELMAR_TOOL_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int nRaw = 0;
    while (waitpid(pid, &nRaw, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : WIFSIGNALED(nRaw) ? 128 + WTERMSIG(nRaw) : -1;
}

int RunTool(const std::vector<std::string>& args, const std::string& strOut) {
    const pid_t pid = Spawn(args, strOut);
    return pid < 0 ? -1 : Wait(pid);
}

std::vector<fs::path> TemporaryFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("out.vds.velmar-tmp-", 0) == 0) found.push_back(entry.path());
    return found;
}

// Every frame of stream 0 with where it lies.
struct Frame {
    std::uint64_t ullEnd = 0;
    Bytes bytes;
};
std::vector<Frame> ReadFrames(const std::string& strPath, bool bOffsets) {
    std::vector<Frame> frames;
    CVDSFile file;
    EXPECT_EQ(file.Open(strPath.c_str()), VDS_OK) << strPath;
    const Bytes raw = bOffsets ? fixtures::ReadFile(strPath) : Bytes{};
    const std::uint32_t ulIndexAt = bOffsets ? static_cast<std::uint32_t>(raw.size() - file.GetRecordFrameCount() * 12) : 0;
    for (std::int32_t f = 0; f < file.GetFrameCount(); ++f) {
        Frame frame;
        std::int32_t lSize = 0;
        EXPECT_EQ(file.ReadFrame(0, static_cast<std::uint32_t>(f), nullptr, &lSize), VDS_OK);
        frame.bytes.resize(static_cast<std::size_t>(lSize));
        EXPECT_EQ(file.ReadFrame(0, static_cast<std::uint32_t>(f), frame.bytes.data(), &lSize), VDS_OK);
        if (bOffsets) frame.ullEnd = std::uint64_t{fixtures::GetU32(raw, ulIndexAt + f * 12 + 8)} + frame.bytes.size();
        frames.push_back(std::move(frame));
    }
    return frames;
}

TEST(CreateKillTest, AKilledCreateLeavesTheOutputAloneAndEveryWholeRecordRecoverable) {
    fixtures::CTempDir dir;
    const fs::path folder = dir.Path("");
    // A large input from the test clips, one after the other, many times over.
    Bytes input;
    const Bytes a = fixtures::ReadFile(std::string(VELMAR_SOURCE_DIR) + "/tests/fixtures/h264/hd1080_high_bframes_opengop.h264");
    const Bytes b = fixtures::ReadFile(std::string(VELMAR_SOURCE_DIR) + "/tests/fixtures/h264/sd360_baseline_slices.h264");
    ASSERT_FALSE(a.empty() || b.empty());
    while (input.size() < (3u << 20)) {
        fixtures::Append(input, a);
        fixtures::Append(input, b);
    }
    const std::string strInput = dir.Path("in.h264"), strOutput = dir.Path("out.vds"), strLog = dir.Path("log");
    fixtures::WriteFile(strInput, input);
    const std::vector<std::string> create{"create", strInput, "-o", strOutput, "--time-text"};
    ASSERT_EQ(RunTool(create, strLog), 0);
    const Bytes complete = fixtures::ReadFile(strOutput);
    const std::vector<Frame> full = ReadFrames(strOutput, true);
    ASSERT_GT(full.size(), 500u);
    const std::uint64_t ullBody = full.back().ullEnd;

    int nKills = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int nMissed = 0;
    for (int nPoint = 1; nPoint <= kKillPoints && std::chrono::steady_clock::now() < deadline; ++nPoint) {
        const std::uint64_t ullKillAt = 1024 + ullBody * nPoint / (kKillPoints + 1);
        SCOPED_TRACE("kill once the temporary file holds " + std::to_string(ullKillAt) + " bytes");
        const pid_t pid = Spawn(create, strLog);
        ASSERT_GT(pid, 0);
        bool bKilled = false;
        for (;;) {
            std::error_code ec;
            for (const fs::path& temporary : TemporaryFiles(folder))
                if (fs::file_size(temporary, ec) >= ullKillAt && !ec) bKilled = kill(pid, SIGKILL) == 0;
            if (bKilled || waitpid(pid, nullptr, WNOHANG) != 0) break;
        }
        const int nStatus = Wait(pid);
        if (!bKilled || nStatus != 128 + SIGKILL) {  // the run ended first: the same point again
            if (++nMissed <= kKillPoints) --nPoint;
            continue;
        }
        ++nKills;
        EXPECT_EQ(fixtures::ReadFile(strOutput), complete) << "the output was touched";
        const std::vector<fs::path> left = TemporaryFiles(folder);
        ASSERT_EQ(left.size(), 1u);
        const std::string strLeft = left[0].string();
        const std::uint64_t ullLeft = fs::file_size(left[0]);

        // A kill between the close and the rename leaves a complete recording under the
        // temporary name; any earlier one leaves a recording that was never closed.
        const bool bClosed = fixtures::ReadFile(strLeft) == complete;
        EXPECT_EQ(RunTool({"verify", strLeft}, strLog), bClosed ? 0 : 1);
        const Bytes report = fixtures::ReadFile(strLog);
        if (!bClosed) {
            EXPECT_NE(std::string(report.begin(), report.end()).find("not closed: the index was never written"),
                      std::string::npos)
                << std::string(report.begin(), report.end());
            // The commands that read say the same, and fail: the recording is not empty.
            for (const char* pszCommand : {"info", "frames"}) {
                EXPECT_EQ(RunTool({pszCommand, strLeft}, strLog), 1) << pszCommand;
                const Bytes said = fixtures::ReadFile(strLog);
                EXPECT_NE(std::string(said.begin(), said.end()).find("not closed: the index was never written"),
                          std::string::npos)
                    << pszCommand << ": " << std::string(said.begin(), said.end());
            }
        }

        const std::string strRecovered = dir.Path("recovered.vds");
        ASSERT_EQ(RunTool({"recover", strLeft, "-o", strRecovered}, strLog), 0);
        std::size_t ulWhole = 0;
        while (ulWhole < full.size() && full[ulWhole].ullEnd <= ullLeft) ++ulWhole;
        const std::vector<Frame> recovered = ReadFrames(strRecovered, false);
        ASSERT_EQ(recovered.size(), ulWhole);
        for (std::size_t f = 0; f < ulWhole; ++f) ASSERT_EQ(recovered[f].bytes, full[f].bytes) << "frame " << f;
        fs::remove(left[0]);
    }
    EXPECT_EQ(nKills, kKillPoints) << "too few runs were killed before they ended";
}

}  // namespace
