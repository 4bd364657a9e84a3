// TextEscape.cpp - texts from recordings, made safe to print.
#include "TextEscape.h"

#include <cstdint>
#include <cstdio>

namespace tool {

namespace {

// Length of the well-formed UTF-8 sequence at the start of text (Unicode table 3-7), or 0.
std::size_t Utf8SequenceLength(std::string_view text) noexcept {
    // The first byte is read unchecked, so text must not be empty; the later bytes are read only
    // after the size check further down.
    const auto by = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t byLead = by(0);
    if (byLead < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms, and leads from 0xF5 up would pass U+10FFFF,
    // so both fall through to 0.
    std::size_t ulLength = 0;
    std::uint8_t byLow = 0x80, byHigh = 0xBF;  // range of the second byte
    if (byLead >= 0xC2 && byLead <= 0xDF) {
        ulLength = 2;
    } else if (byLead >= 0xE0 && byLead <= 0xEF) {
        ulLength = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong form of a character below
        // U+0800.
        if (byLead == 0xE0) byLow = 0xA0;
        if (byLead == 0xED) byHigh = 0x9F;  // no surrogates
    } else if (byLead >= 0xF0 && byLead <= 0xF4) {
        ulLength = 4;
        if (byLead == 0xF0) byLow = 0x90;
        if (byLead == 0xF4) byHigh = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as ill-formed, and no byte past the end is
    // read.
    if (text.size() < ulLength) return 0;
    if (by(1) < byLow || by(1) > byHigh) return 0;
    for (std::size_t i = 2; i < ulLength; ++i)
        if (by(i) < 0x80 || by(i) > 0xBF) return 0;
    return ulLength;
}

// bDoubleBackslash: a backslash becomes "\\", so that "\xNN" is unambiguous.
std::string Escape(std::string_view text, bool bDoubleBackslash) {
    std::string strOut;
    strOut.reserve(text.size());
    while (!text.empty()) {
        const std::uint8_t by = static_cast<std::uint8_t>(text[0]);
        const std::size_t ulLength = Utf8SequenceLength(text);
        if (by == '\\' && bDoubleBackslash) {
            // A backslash is one byte long, so the shared step at the end of the loop removes just
            // that byte.
            strOut += "\\\\";
        } else if (ulLength == 0 || by < 0x20 || by == 0x7F || (by == 0xC2 && static_cast<std::uint8_t>(text[1]) < 0xA0)) {
            // ill-formed bytes, C0 controls, DEL and the C1 controls U+0080..U+009F
            const std::size_t ulBytes = ulLength == 0 ? 1 : ulLength;
            // Each byte of a control character gets its own escape: U+0085, stored as C2 85,
            // becomes "\xC2\x85".
            for (std::size_t i = 0; i < ulBytes; ++i) {
                char szHex[8];
                // Without the cast to an unsigned byte, a negative char would be widened to eight
                // hex digits.
                std::snprintf(szHex, sizeof szHex, "\\x%02X", static_cast<unsigned>(static_cast<std::uint8_t>(text[i])));
                strOut += szHex;
            }
            text.remove_prefix(ulBytes);
            continue;
        } else {
            strOut.append(text.substr(0, ulLength));
        }
        text.remove_prefix(ulLength == 0 ? 1 : ulLength);
    }
    return strOut;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text) { return Escape(text, /*bDoubleBackslash=*/true); }

std::string EscapeFileNameForTerminal(std::string_view fileName) { return Escape(fileName, /*bDoubleBackslash=*/false); }

std::string ToValidUtf8(std::string_view text) {
    std::string strOut;
    strOut.reserve(text.size());
    while (!text.empty()) {
        const std::size_t ulLength = Utf8SequenceLength(text);
        // Only one byte is skipped before looking again, so a cut-off E2 82 gives two replacement
        // characters and a valid character after it is kept.
        if (ulLength == 0) {
            strOut += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            strOut.append(text.substr(0, ulLength));
            text.remove_prefix(ulLength);
        }
    }
    return strOut;
}

}  // namespace tool
