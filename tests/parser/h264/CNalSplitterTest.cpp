// The NAL splitter: start codes of three and four bytes, extra zeros, type-0 headers, trailing
// zeros and a start code at the very end, walked unit by unit as ParseFrame walks them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "H264Writer.h"
#include "h264/CNalSplitter.h"

using h264test::Bytes;

namespace {

// Walks CNalSplitter over small buffers and compares the units it delivers with hand-written
// expectations. FindNext gives the position and type of a header, Head looks at the first bytes of
// that unit, and Take delivers the whole unit and moves the splitter on. Remaining is part of the
// comparison because it shows where the splitter stands afterwards, which the unit's bytes alone
// would not reveal.
struct Unit {
    Bytes bytes;
    std::size_t ulRemaining;   // after the unit was taken
    bool operator==(const Unit&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print units when a comparison
// fails.
void PrintTo(const Unit& unit, std::ostream* pOs) {
    *pOs << "{";
    // std::hex stays set on the stream, so the count after the loop needs std::dec to print in
    // decimal.
    for (std::uint8_t by : unit.bytes) *pOs << std::hex << int{by} << " ";
    *pOs << "remaining " << std::dec << unit.ulRemaining << "}";
}

// Every unit FindNext and Take deliver until FindNext finds none.
std::vector<Unit> Walk(const Bytes& buffer) {
    CNalSplitter splitter;
    splitter.Reset(buffer);
    std::vector<Unit> units;
    std::size_t ulHeader = 0;
    std::uint8_t byType = 0;
    while (splitter.FindNext(ulHeader, byType)) {
        EXPECT_EQ(byType, buffer[ulHeader] & 0x1F);
        const std::span<const std::uint8_t> unit = splitter.Take(ulHeader);
        // The bytes are copied out of the span, and Remaining is asked only after Take has moved
        // the splitter.
        units.push_back({Bytes(unit.begin(), unit.end()), splitter.Remaining()});
        // A unit uses up at least its header byte, so more units than buffer bytes means the
        // splitter stands still; stopping here turns an endless loop into a failed comparison.
        if (units.size() > buffer.size()) break;   // a walk that does not advance
    }
    return units;
}

}  // namespace

TEST(CNalSplitter, SplitsByTheStartCodeRules) {
    struct Case {
        const char* pszCase;
        Bytes buffer;
        std::vector<Unit> units;
    };
    // Remaining counts from the end of the unit and so includes the next start code: in the
    // 17-byte row the first unit covers bytes 4 and 5, which leaves 11. With five zeros before a
    // 0x01, the last three belong to the start code and two stay in the unit. With four zeros at
    // the end of the buffer, three are dropped and one stays.
    const std::vector<Case> kCases = {
        {"empty", {}, {}},
        {"no start code", {0x12, 0x00, 0x01, 0x09, 0x00}, {}},
        {"one zero is no start code", {0x00, 0x01, 0x09, 0xF0}, {}},
        {"start code as the last bytes", {0x00, 0x00, 0x01}, {}},
        {"delimiter alone", {0x00, 0x00, 0x01, 0x09}, {{{0x09}, 0}}},
        {"three- and four-byte start codes",
         {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x01, 0x06, 0x05, 0x00, 0x00, 0x00, 0x01, 0x0C, 0xFF},
         {{{0x09, 0xF0}, 11}, {{0x06, 0x05}, 6}, {{0x0C, 0xFF}, 0}}},
        {"garbage before the first start code", {0xAB, 0xCD, 0x00, 0x00, 0x00, 0x01, 0x09, 0x10},
         {{{0x09, 0x10}, 0}}},
        {"extra zeros stay with the unit before",
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x06, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x09, 0xBB},
         {{{0x06, 0xAA, 0x00, 0x00}, 6}, {{0x09, 0xBB}, 0}}},
        {"up to three trailing zeros dropped", {0x00, 0x00, 0x01, 0x09, 0xAA, 0x00, 0x00, 0x00, 0x00},
         {{{0x09, 0xAA, 0x00}, 3}}},
        {"two trailing zeros dropped", {0x00, 0x00, 0x01, 0x0C, 0xAA, 0x00, 0x00}, {{{0x0C, 0xAA}, 2}}},
        {"a lone header keeps its byte", {0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x00}, {{{0x09}, 3}}},
        {"start code whose 0x01 ends the buffer", {0x00, 0x00, 0x01, 0x09, 0xAA, 0x00, 0x00, 0x00, 0x01},
         {{{0x09, 0xAA}, 4}}},
        {"type-0 header after a unit belongs to it",
         {0x00, 0x00, 0x01, 0x09, 0xAA, 0x00, 0x00, 0x01, 0x60, 0xBB, 0x00, 0x00, 0x01, 0x06, 0xCC},
         {{{0x09, 0xAA, 0x00, 0x00, 0x01}, 7}, {{0x06, 0xCC}, 0}}},
        {"type-0 header first means no unit", {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x09, 0xAA}, {}},
        {"type-0 header with ref_idc first", {0x00, 0x00, 0x01, 0x60, 0x00, 0x00, 0x01, 0x09, 0xAA}, {}},
        {"type-0 header as the last byte", {0x00, 0x00, 0x01, 0x09, 0xAA, 0x00, 0x00, 0x01, 0x00},
         {{{0x09, 0xAA, 0x00, 0x00, 0x01}, 1}}},
        {"emulation-prevented zeros are no start code", {0x00, 0x00, 0x01, 0x06, 0x00, 0x00, 0x03, 0x01, 0x80},
         {{{0x06, 0x00, 0x00, 0x03, 0x01, 0x80}, 0}}},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(Walk(row.buffer), row.units);
    }
}

TEST(CNalSplitter, HeadIsThePrefixOfTheWholeUnit) {
    // Units of every length around the window, followed by nothing, by a start code, by a
    // start code with extra zeros, or by trailing zeros.
    const Bytes kTails[] = {{}, {0x00, 0x00, 0x01, 0x09}, {0x00, 0x00, 0x00, 0x00, 0x01, 0x09},
                            {0x00, 0x00, 0x00}, {0x00, 0x00, 0x01}, {0x00, 0x00, 0x01, 0x00, 0x09}};
    // Lengths 1 to 47 lie on both sides of each window size used below, 1, 5 and 32.
    for (std::size_t ulLength = 1; ulLength < 48; ++ulLength) {
        for (const Bytes& tail : kTails) {
            Bytes buffer{0x00, 0x00, 0x01, 0x41};
            // The filler runs from 0x11 to 0x3E and holds no zero, so only the tail can decide
            // where the unit ends.
            for (std::size_t ulI = 1; ulI < ulLength; ++ulI) buffer.push_back(static_cast<std::uint8_t>(0x10 + ulI));
            buffer.insert(buffer.end(), tail.begin(), tail.end());
            SCOPED_TRACE("length " + std::to_string(ulLength) + ", tail of " + std::to_string(tail.size()));
            for (std::size_t ulWindow : {std::size_t{1}, std::size_t{5}, std::size_t{32}}) {
                CNalSplitter splitter;
                splitter.Reset(buffer);
                std::size_t ulHeader = 0;
                std::uint8_t byType = 0;
                ASSERT_TRUE(splitter.FindNext(ulHeader, byType));
                // Head must come before Take, since both are asked about the same unit and Take
                // moves past it.
                const auto head = splitter.Head(ulHeader, ulWindow);
                const auto whole = splitter.Take(ulHeader);
                ASSERT_EQ(head.size(), std::min(ulWindow, whole.size()));
                // Equal pointers show that both calls return views into the caller's buffer and
                // not copies.
                EXPECT_EQ(head.data(), whole.data());
            }
        }
    }
}
