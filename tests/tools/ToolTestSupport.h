// ToolTestSupport.h - runs the built velmar program as a user runs it, in a scratch folder of
// its own, and reads back what it wrote.
#ifndef VELMAR_TESTS_TOOLS_TOOLTESTSUPPORT_H
#define VELMAR_TESTS_TOOLS_TOOLTESTSUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "ProcessRunner.h"

namespace tooltest {

inline std::string ReadText(const std::string& strPath) {
    const fixtures::Bytes bytes = fixtures::ReadFile(strPath);
    return std::string(bytes.begin(), bytes.end());
}

// Text as a program wrote it to a text-mode stream, with the system's line ends made '\n'.
inline std::string FromTextMode(const std::string& strWritten) {
    const std::string strLineEnd = TextLineEnd();
    std::string strText;
    std::size_t ulFrom = 0;
    for (std::size_t ulAt; (ulAt = strWritten.find(strLineEnd, ulFrom)) != std::string::npos; ulFrom = ulAt + strLineEnd.size())
        strText.append(strWritten, ulFrom, ulAt - ulFrom) += '\n';
    return strText.append(strWritten, ulFrom);
}

struct RunResult {
    int nStatus = -1;
    std::string strOut;  // the bytes written, line ends and all
    std::string strErr;  // as text: always written in text mode
    std::string Text() const { return FromTextMode(strOut); }
    // Throws (and fails the test) on invalid JSON.
    nlohmann::json Document() const { return nlohmann::json::parse(strOut); }
};

// With VELMAR_JSON_CAPTURE_DIR set (CTest sets it), every JSON document the tool writes is kept
// there as <command>.<test>.<n>.json, for the check of all of them against docs/schema/.
inline void CaptureJson(const std::vector<std::string>& args, const std::string& strOut) {
    const char* pszDir = std::getenv("VELMAR_JSON_CAPTURE_DIR");
    if (pszDir == nullptr || *pszDir == '\0' || args.empty() || strOut.empty() ||
        std::find(args.begin(), args.end(), "--json") == args.end())
        return;
    static std::atomic<unsigned> s_nCaptured{0};
    std::string strTest = "outside-a-test";
    if (const ::testing::TestInfo* pTest = ::testing::UnitTest::GetInstance()->current_test_info())
        strTest = std::string(pTest->test_suite_name()) + "." + pTest->name();
    for (char& ch : strTest)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '_') ch = '_';
    const std::string strPath = std::string(pszDir) + "/" + args.front() + "." + strTest + "." +
                                std::to_string(s_nCaptured++) + ".json";
    fixtures::WriteFile(strPath, fixtures::Bytes(strOut.begin(), strOut.end()));
}

class CToolTest : public ::testing::Test {
protected:
    RunResult Run(const std::vector<std::string>& args) const {
        RunResult result = RunAny(VELMAR_TOOL_PATH, args);
        CaptureJson(args, result.strOut);
        return result;
    }
    // Any program (ffprobe, ffmpeg) the same way.
    RunResult RunAny(const std::string& strProgram, const std::vector<std::string>& args) const {
        const std::string strOut = m_dir.Path("stdout"), strErr = m_dir.Path("stderr");
        RunResult result;
        result.nStatus = RunProgram(strProgram, args, strOut, strErr);
        result.strOut = ReadText(strOut);
        result.strErr = FromTextMode(ReadText(strErr));
        return result;
    }
    std::string Path(const std::string& strName) const { return m_dir.Path(strName); }
    std::string Write(const std::string& strName, const fixtures::CRecordingBuilder& builder) const {
        fixtures::WriteFile(Path(strName), builder.Build());
        return Path(strName);
    }

    fixtures::CTempDir m_dir;
};

}  // namespace tooltest

#endif  // VELMAR_TESTS_TOOLS_TOOLTESTSUPPORT_H
