// RecordingTestSupport.h - small helpers shared by the file-layer tests: capturing debug
// output, watching table allocations, and reading back fields of a file on disk.
#ifndef VELMAR_TESTS_RECORDINGTESTSUPPORT_H
#define VELMAR_TESTS_RECORDINGTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace fixtures {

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
