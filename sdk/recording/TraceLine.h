// TraceLine.h - the file layer's one log line.
//
// TraceLine formats its arguments printf-style, prefixes the local time ("%y/%m/%d %H:%M:%S",
// an empty stamp when the time cannot be converted or formatted) and sends the single text
// "<stamp> > <text>" to the debugger output channel (platform::WriteDebugOutput) in one
// call. No line end is added: callers put their own. Never fails, never throws; any thread
// may call it.
#ifndef VELMAR_TRACELINE_H
#define VELMAR_TRACELINE_H

#if defined(__GNUC__) || defined(__clang__)
#define VELMAR_PRINTF_FORMAT(nFormat, nFirstArg) __attribute__((format(printf, nFormat, nFirstArg)))
#else
#define VELMAR_PRINTF_FORMAT(nFormat, nFirstArg)
#endif

void TraceLine(const char* pszFormat, ...) noexcept VELMAR_PRINTF_FORMAT(1, 2);

#endif  // VELMAR_TRACELINE_H
