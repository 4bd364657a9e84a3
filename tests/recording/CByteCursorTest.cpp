// CByteCursorTest.cpp - the little-endian reader: values, and reads that do not fit.
#include "CByteCursor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// The twelve bytes split into fields of 1, 2, 4, 4 and 1 bytes, so a read that advanced by the
// wrong amount would spoil the values after it. 34 12 gives 0x1234, low byte first, and FE FF FF
// FF read as signed gives -2.
TEST(CByteCursor, ReadsLittleEndianFieldsInOrder) {
    const std::array<std::uint8_t, 12> bytes = {0x7F, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xAA};
    CByteCursor cursor(bytes);
    std::uint8_t by = 0;
    std::uint16_t w = 0;
    std::uint32_t ul = 0;
    std::int32_t l = 0;
    std::span<const std::uint8_t> rest;
    ASSERT_TRUE(cursor.ReadU8(by));
    ASSERT_TRUE(cursor.ReadU16(w));
    ASSERT_TRUE(cursor.ReadU32(ul));
    ASSERT_TRUE(cursor.ReadI32(l));
    EXPECT_EQ(by, 0x7F);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(ul, 0x12345678u);
    EXPECT_EQ(l, -2);
    ASSERT_TRUE(cursor.Take(1, rest));
    EXPECT_EQ(rest.data(), bytes.data() + 11);  // a view into the same bytes, not a copy
    EXPECT_EQ(cursor.Remaining(), 0u);
}

TEST(CByteCursor, AReadPastTheEndFailsAndMovesNothing) {
    const std::array<std::uint8_t, 3> bytes = {1, 2, 3};
    struct Case {
        const char* pszCase;
        std::size_t ulStart;
        bool (*read)(CByteCursor&);
    };
    // A lambda returns true when the read succeeded or overwrote its output, so one EXPECT_FALSE
    // in the loop covers both; the preset 7 makes a stray write visible. In the last row, position
    // 1 plus SIZE_MAX wraps to 0, which a bounds check by plain addition would accept.
    const Case kCases[] = {
        {"u32 from 3 bytes", 0, [](CByteCursor& c) { std::uint32_t ul = 7; return c.ReadU32(ul) || ul != 7; }},
        {"i32 from 3 bytes", 0, [](CByteCursor& c) { std::int32_t l = 7; return c.ReadI32(l) || l != 7; }},
        {"u16 from 1 byte", 2, [](CByteCursor& c) { std::uint16_t w = 7; return c.ReadU16(w) || w != 7; }},
        {"u8 at the end", 3, [](CByteCursor& c) { std::uint8_t by = 7; return c.ReadU8(by) || by != 7; }},
        {"take 4 of 3", 0, [](CByteCursor& c) { std::span<const std::uint8_t> s; return c.Take(4, s) || !s.empty(); }},
        {"skip past the end", 1, [](CByteCursor& c) { return c.Skip(3); }},
        {"seek past the end", 0, [](CByteCursor& c) { return c.Seek(4); }},
        {"a size that would wrap", 1, [](CByteCursor& c) { return c.Skip(SIZE_MAX); }},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        CByteCursor cursor(bytes);
        // Start 3 equals the length and must be reachable: the end is a valid position, one past
        // it is not.
        ASSERT_TRUE(cursor.Seek(row.ulStart));
        EXPECT_FALSE(row.read(cursor));
        EXPECT_EQ(cursor.Position(), row.ulStart);
    }
    // The cursor stays usable after a failed read.
    CByteCursor cursor(bytes);
    std::uint32_t ul = 0;
    std::uint16_t w = 0;
    EXPECT_FALSE(cursor.ReadU32(ul));
    ASSERT_TRUE(cursor.ReadU16(w));
    // Bytes 01 02 give 0x0201, so the failed four-byte read left the cursor at 0.
    EXPECT_EQ(w, 0x0201);
}

TEST(CByteCursor, AnEmptySpanHoldsNothing) {
    CByteCursor cursor(std::span<const std::uint8_t>{});
    std::uint8_t by = 0;
    EXPECT_FALSE(cursor.ReadU8(by));
    // Offset 0 is also the end here, so seeking succeeds though no byte can be read.
    EXPECT_TRUE(cursor.Seek(0));
    EXPECT_EQ(cursor.Remaining(), 0u);
}

}  // namespace
