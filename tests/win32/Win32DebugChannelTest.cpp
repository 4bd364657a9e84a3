// TraceLine on Windows reaches the real debugger output channel. This program plays the
// debug monitor: it offers the shared DBWIN buffer and its two events, through which
// OutputDebugStringA hands each text to a listening monitor, and reads the line back.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "TraceLine.h"

namespace {

class CScopedHandle {
public:
    explicit CScopedHandle(HANDLE hHandle) : m_hHandle(hHandle) {}
    ~CScopedHandle() {
        if (m_hHandle != nullptr) ::CloseHandle(m_hHandle);
    }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;
    HANDLE Get() const { return m_hHandle; }

private:
    HANDLE m_hHandle;
};

// The monitor's side of the channel: a 4 KiB buffer holding the sender's process id and text.
class CDebugMonitor {
public:
    static constexpr DWORD kBufferBytes = 4096;

    CDebugMonitor()
        : m_bufferReady(::CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY")),
          m_dataReady(::CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY")),
          m_mapping(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferBytes, "DBWIN_BUFFER")),
          m_pView(m_mapping.Get() ? ::MapViewOfFile(m_mapping.Get(), FILE_MAP_READ, 0, 0, kBufferBytes) : nullptr) {}
    ~CDebugMonitor() {
        if (m_pView != nullptr) ::UnmapViewOfFile(m_pView);
    }

    bool IsListening() const { return m_bufferReady.Get() && m_dataReady.Get() && m_pView; }

    // Lets the sender write, then collects its text; texts of other processes are skipped.
    // Empty when nothing of this process arrived in time.
    std::string NextTextOfThisProcess(void (*pfnSend)()) {
        ::SetEvent(m_bufferReady.Get());
        pfnSend();
        for (int nOthers = 0; nOthers < 100; ++nOthers) {
            if (::WaitForSingleObject(m_dataReady.Get(), 5000) != WAIT_OBJECT_0) return std::string();
            DWORD dwSender = 0;
            std::memcpy(&dwSender, m_pView, sizeof(dwSender));
            const char* pszText = static_cast<const char*>(m_pView) + sizeof(DWORD);
            const std::string strText(pszText, ::strnlen(pszText, kBufferBytes - sizeof(DWORD)));
            ::SetEvent(m_bufferReady.Get());
            if (dwSender == ::GetCurrentProcessId()) return strText;
        }
        return std::string();
    }

private:
    CScopedHandle m_bufferReady;
    CScopedHandle m_dataReady;
    CScopedHandle m_mapping;
    void* m_pView;
};

TEST(Win32DebugChannel, TraceLineSendsTheStampedTextInOnePiece) {
    CDebugMonitor monitor;
    ASSERT_TRUE(monitor.IsListening()) << "error " << ::GetLastError();
    const std::string strText = monitor.NextTextOfThisProcess([] { TraceLine("(Probe) value=%d,fn=%s\n", 42, "a.vds"); });
    EXPECT_TRUE(std::regex_match(strText, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d > \(Probe\) value=42,fn=a\.vds\n)")))
        << strText;
}

}  // namespace
