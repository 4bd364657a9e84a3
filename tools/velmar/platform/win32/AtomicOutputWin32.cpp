// AtomicOutputWin32.cpp - the Windows half of CAtomicOutputFile: CREATE_NEW, FlushFileBuffers,
// MoveFileExA with replace-existing and write-through.
#include <windows.h>

#include <atomic>
#include <random>

#include "files/CAtomicOutputFile.h"

namespace tool::atomic_output {

namespace {

// Creates, flushes and moves files by path through the Win32 API, giving an empty optional on
// success and the system's error text on failure. No handle outlives a call. LastErrorText must
// run before another API call can change the last error; it trims the line end and full stop of
// the message, and falls back to "error 5" and the like when the system has no text.
std::string LastErrorText() {
    const DWORD dwError = GetLastError();
    char szText[512] = {};
    const DWORD dwLength = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
                                          0, szText, sizeof szText, nullptr);
    std::string strText(szText, dwLength);
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r' || strText.back() == '.'))
        strText.pop_back();
    return strText.empty() ? "error " + std::to_string(dwError) : strText;
}

}  // namespace

std::optional<std::string> CreateNewFile(const std::string& strPath) {
    // CREATE_NEW fails when the name exists, so no other file is opened or emptied by mistake.
    const HANDLE hFile = CreateFileA(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return LastErrorText();
    CloseHandle(hFile);
    return std::nullopt;
}

std::optional<std::string> FlushFile(const std::string& strPath) {
    // FlushFileBuffers needs a handle with write access, even though nothing is written here.
    const HANDLE hFile = CreateFileA(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return LastErrorText();
    std::optional<std::string> strCause;
    // The cause is read before CloseHandle, which could replace the last error.
    if (!FlushFileBuffers(hFile)) strCause = LastErrorText();
    CloseHandle(hFile);
    return strCause;
}

// MoveFileExA with MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
std::optional<std::string> FlushFolder(const std::string& /*strFolder*/) { return std::nullopt; }

std::optional<std::string> CannotReplace(const std::string& strPath) {
    const DWORD dwAttributes = GetFileAttributesA(strPath.c_str());
    // The invalid value has every bit set and would look read-only, so it is ruled out first; a
    // missing target is thus no objection.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return std::string("is read-only: it cannot be replaced");
    return std::nullopt;
}

// 255 UTF-16 units; a name of at most 255 bytes in UTF-8 never has more.
std::size_t NameLimit(const std::string& /*strFolder*/) { return 255; }

std::optional<std::string> ReplaceWith(const std::string& strFrom, const std::string& strTo) {
    // Copying is not allowed by these flags, so a move to another volume fails instead of becoming
    // a copy that could stop halfway.
    if (!MoveFileExA(strFrom.c_str(), strTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return LastErrorText();
    return std::nullopt;
}

std::string UniqueSuffix() {
    // The counter sets apart the names made by one process, and being atomic it does so across
    // threads too.
    static std::atomic<unsigned> s_nCalls{0};
    static const unsigned s_nSeed = std::random_device{}();
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(s_nSeed % 100000) + "-" +
           std::to_string(s_nCalls++);
}

}  // namespace tool::atomic_output
