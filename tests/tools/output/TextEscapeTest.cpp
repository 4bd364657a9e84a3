// TextEscapeTest.cpp - texts from recordings made safe for a terminal and for UTF-8 output.
#include "output/TextEscape.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Runs byte strings through the two escaping functions and compares each result with a literal.
// One input feeds both: the terminal form turns control and malformed bytes into visible \xNN
// text, while the UTF-8 form keeps valid control characters and replaces only malformed bytes.
// File names have their own function and their own table.
struct EscapeCase {
    std::string strIn;
    std::string strTerminal;
    std::string strUtf8;
};

TEST(TextEscape, KeepsWellFormedTextAndMarksEverythingElse) {
    // Malformed input is marked byte by byte, so the cut-off E2 82 gives two U+FFFD and the
    // surrogate ED A0 80 gives three. C2 85 is valid UTF-8 but a control character, hence escaped
    // for the terminal only. The literal is split before "e" because a hex escape would swallow
    // that letter.
    const EscapeCase kCases[] = {
        {"2024-03-01 08:00:00", "2024-03-01 08:00:00", "2024-03-01 08:00:00"},
        {"Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x93\xB9", "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x93\xB9",
         "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x93\xB9"},
        {"a\\b", "a\\\\b", "a\\b"},
        {"line\nbreak\ttab\x1B[2J", "line\\x0Abreak\\x09tab\\x1B[2J", "line\nbreak\ttab\x1B[2J"},
        {"del\x7F c1\xC2\x85", "del\\x7F c1\\xC2\\x85", "del\x7F c1\xC2\x85"},
        {"latin1 \xE9t\xE9", "latin1 \\xE9t\\xE9", "latin1 \xEF\xBF\xBDt\xEF\xBF\xBD"},
        {"cut \xE2\x82", "cut \\xE2\\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF surrogate \xED\xA0\x80", "overlong \\xC0\\xAF surrogate \\xED\\xA0\\x80",
         "overlong \xEF\xBF\xBD\xEF\xBF\xBD surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF \xF4\x90\x80\x80", "past U+10FFFF \\xF4\\x90\\x80\\x80",
         "past U+10FFFF \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("nul\0byte", 8), "nul\\x00byte", std::string("nul\0byte", 8)},
    };
    for (const EscapeCase& row : kCases) {
        SCOPED_TRACE(row.strTerminal);
        EXPECT_EQ(tool::EscapeForTerminal(row.strIn), row.strTerminal);
        EXPECT_EQ(tool::ToValidUtf8(row.strIn), row.strUtf8);
    }
}

// Backslashes stay single here, unlike in EscapeForTerminal, so a Windows path can be copied as
// shown; control and malformed bytes are still escaped.
TEST(TextEscape, KeepsTheBackslashesOfFileNames) {
    const std::pair<std::string, std::string> kCases[] = {
        {"C:\\recordings\\cam 1.vds", "C:\\recordings\\cam 1.vds"},
        {"/srv/a\\x41.vds", "/srv/a\\x41.vds"},
        {"/srv/clear\x1B[2J\n.vds", "/srv/clear\\x1B[2J\\x0A.vds"},
        {"/srv/latin1 \xE9.vds", "/srv/latin1 \\xE9.vds"},
    };
    for (const auto& [strIn, strShown] : kCases) EXPECT_EQ(tool::EscapeFileNameForTerminal(strIn), strShown) << strShown;
}

}  // namespace
