// TraceLine.cpp - formats one trace text and hands it to the debugger output channel.
#include "TraceLine.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Platform.h"

namespace {

// vsnprintf into a string of the exact size; an encoding error gives an empty text.
std::string FormatArguments(const char* pszFormat, std::va_list args) {
    std::va_list argsCopy;
    va_copy(argsCopy, args);
    const int nLength = std::vsnprintf(nullptr, 0, pszFormat, argsCopy);
    va_end(argsCopy);
    if (nLength <= 0) return {};
    std::string strText(static_cast<std::size_t>(nLength) + 1, '\0');
    std::vsnprintf(strText.data(), strText.size(), pszFormat, args);
    strText.resize(static_cast<std::size_t>(nLength));
    return strText;
}

}  // namespace

void TraceLine(const char* pszFormat, ...) noexcept {
    if (pszFormat == nullptr) return;
    try {
        std::va_list args;
        va_start(args, pszFormat);
        std::string strText;
        try {
            strText = FormatArguments(pszFormat, args);
        } catch (...) {
            va_end(args);
            throw;
        }
        va_end(args);
        std::string strLine = platform::FormatLocalTimeStamp();
        strLine += " > ";
        strLine += strText;
        platform::WriteDebugOutput(strLine.c_str());
    } catch (...) {
        // Out of memory while logging: the line is dropped, the caller goes on.
    }
}
