// RecordingTestSupport.h - small helpers shared by the file-layer tests: opening native files,
// capturing debug output, watching table allocations, and reading back fields of a file on disk.
#ifndef VELMAR_TESTS_RECORDINGTESTSUPPORT_H
#define VELMAR_TESTS_RECORDINGTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "platform/Platform.h"

namespace fixtures {

// The cause of a native file's failed open, or -1 when it succeeded.
inline std::int32_t OpenCause(const char* pszPath, platform::OpenMode mode) {
    std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
    if (!pFile) return -2;
    return pFile->Open(pszPath, mode) ? -1 : pFile->LastCause();
}

// A native file opened on strPath, or null when the open failed.
inline std::unique_ptr<platform::IPlatformFile> OpenOrNull(const std::string& strPath, platform::OpenMode mode) {
    std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
    if (!pFile || !pFile->Open(strPath.c_str(), mode)) return nullptr;
    return pFile;
}

// A test with a scratch folder holding one 300-byte file, m_strFile.
class CScratchFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strFile = m_dir.Path("file.bin");
        WriteFile(m_strFile, Bytes(300, 0x5A));
    }

    CTempDir m_dir;
    std::string m_strFile;
};

// Collects every text sent to the debugger output channel while it lives.
class CDebugCapture {
public:
    CDebugCapture() {
        platform::SetDebugOutputHookForTesting([this](const char* pszText) { m_lines.emplace_back(pszText); });
    }
    ~CDebugCapture() { platform::SetDebugOutputHookForTesting({}); }
    CDebugCapture(const CDebugCapture&) = delete;
    CDebugCapture& operator=(const CDebugCapture&) = delete;
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
};

// The text of a trace line after its "<stamp> > " prefix; the stamp must be empty or read
// "yy/mm/dd hh:mm:ss".
inline std::string TraceText(const std::string& strLine) {
    const std::size_t ulSep = strLine.find(" > ");
    EXPECT_NE(ulSep, std::string::npos) << strLine;
    if (ulSep == std::string::npos) return {};
    const std::string strStamp = strLine.substr(0, ulSep);
    EXPECT_TRUE(strStamp.empty() ||
                std::regex_match(strStamp, std::regex("[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << strStamp;
    return strLine.substr(ulSep + 3);
}

// Records the size of every table allocation, and refuses those the filter rejects.
class CTableAllocWatch {
public:
    explicit CTableAllocWatch(std::size_t ulRefuseFrom = static_cast<std::size_t>(-1)) {
        platform::SetTableAllocHookForTesting([this, ulRefuseFrom](std::size_t ulBytes) {
            m_sizes.push_back(ulBytes);
            return ulBytes < ulRefuseFrom;
        });
    }
    ~CTableAllocWatch() { platform::SetTableAllocHookForTesting({}); }
    CTableAllocWatch(const CTableAllocWatch&) = delete;
    CTableAllocWatch& operator=(const CTableAllocWatch&) = delete;
    const std::vector<std::size_t>& Sizes() const { return m_sizes; }
    std::size_t Largest() const {
        std::size_t ulMax = 0;
        for (std::size_t ulSize : m_sizes) ulMax = ulSize > ulMax ? ulSize : ulMax;
        return ulMax;
    }

private:
    std::vector<std::size_t> m_sizes;
};

}  // namespace fixtures

#endif  // VELMAR_TESTS_RECORDINGTESTSUPPORT_H
