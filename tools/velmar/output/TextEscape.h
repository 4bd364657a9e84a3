// TextEscape.h - texts from recordings, made safe to print.
//
// Texts come from files and are arbitrary bytes: they may hold control characters and byte
// sequences that are not UTF-8.
#ifndef VELMAR_TOOL_TEXTESCAPE_H
#define VELMAR_TOOL_TEXTESCAPE_H

#include <string>
#include <string_view>

namespace tool {

// For a terminal: well-formed UTF-8 is kept, a backslash becomes "\\", control characters
// and bytes that are not well-formed UTF-8 become "\xNN".
std::string EscapeForTerminal(std::string_view text);
// The same for a file name as the user gave it, but with backslashes kept: they separate the
// folders of a Windows path.
std::string EscapeFileNameForTerminal(std::string_view fileName);
// Well-formed UTF-8 kept, every ill-formed byte replaced by U+FFFD.
std::string ToValidUtf8(std::string_view text);

}  // namespace tool

#endif  // VELMAR_TOOL_TEXTESCAPE_H
