// Terminal.h - whether a standard stream is a terminal.
#ifndef VELMAR_TOOL_TERMINAL_H
#define VELMAR_TOOL_TERMINAL_H

#include <cstdio>

#include <unistd.h>  // isatty: POSIX, and MinGW provides it as well

namespace tool {

inline bool IsTerminal(std::FILE* pStream) { return isatty(fileno(pStream)) != 0; }

}  // namespace tool

#endif  // VELMAR_TOOL_TERMINAL_H
