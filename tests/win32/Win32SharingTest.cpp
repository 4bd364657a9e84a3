// File sharing between processes, as the kernel enforces it: recordings opened for reading
// share with every other reader, and a recording being written is open to nobody else. The
// second process is Win32ShareProbe.exe, which opens the file through the platform seam.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "CVDSFile.h"
#include "platform/Platform.h"

namespace {

constexpr int kProbeOk = 0;
constexpr int kProbeSharingViolation = 100 + platform::kCauseSharingViolation;

// The probe beside this test program.
std::string ProbePath() {
    char szModule[MAX_PATH] = {};
    const DWORD dwLength = ::GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    std::string strPath(szModule, dwLength);
    const std::size_t ulSlash = strPath.find_last_of("\\/");
    strPath.resize(ulSlash == std::string::npos ? 0 : ulSlash + 1);
    return strPath + "win32_share_probe.exe";
}

// Runs the probe in its own process and returns its exit code (-1 when it cannot be run).
int RunProbe(const char* pszMode, const std::string& strFile) {
    const std::string strProbe = ProbePath();
    std::string strCommand = "\"" + strProbe + "\" " + pszMode + " \"" + strFile + "\"";
    std::vector<char> commandLine(strCommand.begin(), strCommand.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(strProbe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        ADD_FAILURE() << "cannot start " << strProbe << ": error " << ::GetLastError();
        return -1;
    }
    DWORD dwExit = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, static_cast<UINT>(-1));
        ADD_FAILURE() << "the probe did not finish";
    } else {
        ::GetExitCodeProcess(process.hProcess, &dwExit);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(dwExit);
}

class Win32Sharing : public ::testing::Test {
protected:
    void SetUp() override {
        m_strRecording = m_dir.Path("shared.vds");
        fixtures::WriteFile(m_strRecording, fixtures::CRecordingBuilder::Valid(/*nFrames=*/4).Build());
    }

    fixtures::CTempDir m_dir;
    std::string m_strRecording;
};

TEST_F(Win32Sharing, ReadersShareARecordingAcrossProcesses) {
    CVDSFile first;
    ASSERT_EQ(first.Open(m_strRecording.c_str()), VDS_OK);
    CVDSFile second;
    ASSERT_EQ(second.Open(m_strRecording.c_str()), VDS_OK);
    EXPECT_EQ(RunProbe("read", m_strRecording), kProbeOk);
    // Both readers still work after the other process came and went.
    EXPECT_EQ(first.GetFrameCount(), 4);
    std::int32_t lSize = 0;
    EXPECT_EQ(second.ReadFrame(0, 3, nullptr, &lSize), VDS_OK);
    EXPECT_GT(lSize, 0);
}

TEST_F(Win32Sharing, ARecordingBeingWrittenIsOpenToNobodyElse) {
    const std::string strPath = m_dir.Path("written.vds");
    CVDSFile writer;
    ASSERT_EQ(writer.Create(strPath.c_str(), 0x34363248u, 0, /*dwDuration=*/1, /*nStreamCount=*/1,
                            /*dwRateDenominator=*/1, /*dwRateNumerator=*/25),
              VDS_OK);
    const std::uint8_t abyFrame[100] = {1, 2, 3};
    ASSERT_EQ(writer.WriteFrame(0, 0, abyFrame, sizeof(abyFrame)), VDS_OK);

    EXPECT_EQ(RunProbe("write", strPath), kProbeSharingViolation);
    EXPECT_EQ(RunProbe("read", strPath), kProbeSharingViolation);

    CVDSFile secondWriter;
    EXPECT_EQ(secondWriter.Create(strPath.c_str(), 0x34363248u, 0, 1, 1, 1, 25), VDS_E_BADFILE);
    EXPECT_EQ(secondWriter.GetLastErrorText(), "ERROR: sharing Violation\n");
    CVDSFile reader;
    EXPECT_EQ(reader.Open(strPath.c_str()), VDS_E_BADFILE);

    // The refused openers left the recording alone: once closed it reads back whole.
    writer.CloseFile();
    EXPECT_EQ(RunProbe("read", strPath), kProbeOk);
    ASSERT_EQ(reader.Open(strPath.c_str()), VDS_OK);
    EXPECT_EQ(reader.GetFrameCount(), 1);
    std::uint8_t abyRead[100] = {};
    std::int32_t lSize = sizeof(abyRead);
    ASSERT_EQ(reader.ReadFrame(0, 0, abyRead, &lSize), VDS_OK);
    EXPECT_EQ(lSize, 100);
    EXPECT_EQ(abyRead[2], 3);
}

// Recreating a recording that another process is reading fails instead of truncating it
// under the reader: the reader's access conflicts with the writer's "no sharing".
TEST_F(Win32Sharing, ARecordingBeingReadCannotBeRecreated) {
    const fixtures::Bytes before = fixtures::ReadFile(m_strRecording);
    CVDSFile reader;
    ASSERT_EQ(reader.Open(m_strRecording.c_str()), VDS_OK);
    EXPECT_EQ(RunProbe("write", m_strRecording), kProbeSharingViolation);
    EXPECT_EQ(reader.GetFrameCount(), 4);
    reader.CloseFile();
    EXPECT_EQ(fixtures::ReadFile(m_strRecording), before);
}

}  // namespace
