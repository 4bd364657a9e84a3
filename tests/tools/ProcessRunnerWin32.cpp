// ProcessRunnerWin32.cpp - programs started with CreateProcess, the standard streams
// inherited as file handles.
#include <windows.h>

#include "ProcessRunner.h"

namespace tooltest {

namespace {

// The argument as the C runtime's parser gives it back: quoted when it holds white space or a
// quote, with the backslashes before a quote (or before the closing quote) doubled.
std::string QuoteArgument(const std::string& strArg) {
    if (!strArg.empty() && strArg.find_first_of(" \t\n\v\"") == std::string::npos) return strArg;
    std::string strQuoted = "\"";
    std::size_t ulBackslashes = 0;
    for (char ch : strArg) {
        if (ch == '\\') {
            ++ulBackslashes;
            continue;
        }
        strQuoted.append(ch == '"' ? 2 * ulBackslashes + 1 : ulBackslashes, '\\');
        strQuoted += ch;
        ulBackslashes = 0;
    }
    strQuoted.append(2 * ulBackslashes, '\\');
    return strQuoted + "\"";
}

// Closes the handle however the run ends.
class CHandle {
public:
    explicit CHandle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~CHandle() {
        if (IsValid()) CloseHandle(m_h);
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    bool IsValid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;
};

// A file the child inherits as one of its standard streams.
HANDLE OpenInheritable(const char* pszPath, DWORD dwAccess, DWORD dwDisposition) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileA(pszPath, dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, dwDisposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One start of the program; -1 when its streams cannot be opened or it cannot be started.
int StartAndWait(const std::string& strProgram, std::string strCommandLine, const std::string& strOutPath,
                 const std::string& strErrPath) {
    const CHandle input(OpenInheritable("NUL", GENERIC_READ, OPEN_EXISTING));
    const CHandle output(OpenInheritable(strOutPath.c_str(), GENERIC_WRITE, CREATE_ALWAYS));
    const CHandle error(OpenInheritable(strErrPath.c_str(), GENERIC_WRITE, CREATE_ALWAYS));
    if (!input.IsValid() || !output.IsValid() || !error.IsValid()) return -1;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = output.Get();
    startup.hStdError = error.Get();
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(strProgram.c_str(), strCommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    const CHandle thread(process.hThread), child(process.hProcess);
    DWORD dwExitCode = 0;
    if (WaitForSingleObject(child.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(child.Get(), &dwExitCode))
        return -1;
    return static_cast<int>(dwExitCode);
}

}  // namespace

int RunProgram(const std::string& strProgram, const std::vector<std::string>& args, const std::string& strOutPath,
               const std::string& strErrPath) {
    std::string strCommandLine = QuoteArgument(strProgram);
    for (const std::string& strArg : args) strCommandLine += " " + QuoteArgument(strArg);
    if (strCommandLine.size() >= MaxCommandLineLength()) return -1;
    // Under Wine on a loaded machine, the streams of the run before (the same files) or the
    // start of a process now and then fail for a moment: try again a few times before giving up.
    int nStatus = -1;
    for (int nAttempt = 0; nAttempt < 4 && nStatus == -1; ++nAttempt) {
        if (nAttempt > 0) Sleep(250 * nAttempt);
        nStatus = StartAndWait(strProgram, strCommandLine, strOutPath, strErrPath);
    }
    return nStatus;
}

std::size_t MaxCommandLineLength() { return 32767; }

std::string FindProgram(const std::string& strName) {
    char szPath[MAX_PATH];
    const DWORD dwLength = SearchPathA(nullptr, strName.c_str(), ".exe", sizeof szPath, szPath, nullptr);
    return dwLength > 0 && dwLength < sizeof szPath ? std::string(szPath, dwLength) : std::string();
}

const char* TextLineEnd() { return "\r\n"; }

}  // namespace tooltest
