// CAccessUnitSplitterTest.cpp - access-unit boundaries on built NAL sequences and real clips.
#include "create/CAccessUnitSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "h264/AnnexB.h"
#include "CRecordingBuilder.h"
#include "H264Writer.h"
#include "h264/ClipFacts.h"

namespace {

using h264test::Bytes;

// Splits the stream pushed in pieces of ulPiece bytes (0: all at once); the access units.
std::vector<Bytes> Split(const Bytes& stream, std::size_t ulPiece) {
    std::vector<Bytes> units;
    // Copies each span into a vector of its own, so the result does not depend on how long the
    // bytes behind the span stay valid.
    tool::CAccessUnitSplitter splitter([&](std::span<const std::uint8_t> unit) { units.emplace_back(unit.begin(), unit.end()); });
    // With ulPiece 0 the step is the stream's size and one Push takes it all. An empty stream is
    // never pushed, only finished.
    const std::size_t ulStep = ulPiece == 0 ? std::max<std::size_t>(stream.size(), 1) : ulPiece;
    // The last piece is cut to what remains, as subspan must not reach past the end: 7 bytes in
    // pieces of 3 go in as 3, 3 and 1.
    for (std::size_t ulPos = 0; ulPos < stream.size(); ulPos += ulStep)
        splitter.Push(std::span<const std::uint8_t>(stream).subspan(ulPos, std::min(ulStep, stream.size() - ulPos)));
    // No later picture marks the end of the last access unit, so the list is complete only after
    // Finish.
    splitter.Finish();
    return units;
}

// Pieces of 1, 2 and 3 bytes tear start codes apart between pushes; the units must come out the
// same for each size.
constexpr std::size_t kPieceSizes[] = {0, 1, 2, 3, 5, 64};

// A NAL unit of the type behind a 4-byte start code: a slice header with first_mb_in_slice
// for the slice types, one byte of RBSP for the others.
Bytes Unit(std::uint8_t byType, std::uint64_t ullFirstMb = 0) {
    if (tool::IsSliceNalUnit(byType)) return h264test::AnnexB({h264test::SliceNal(byType, 5, 0, ullFirstMb)});
    // 0x80 is the RBSP stop bit with its alignment zeros. Ending in a non-zero byte, the unit has
    // no tail that could pass for zeros before the next start code.
    return h264test::AnnexB({h264test::Nal(byType, Bytes{0x80})});
}

// The counts in unitsPerAu must add up to units.size(): a larger sum would index past the end of
// units, a smaller one would leave units out of the expectation.
struct SplitCase {
    const char* pszCase;
    std::vector<Bytes> units;               // each behind a 4-byte start code
    std::vector<std::size_t> unitsPerAu;    // how many of them each access unit takes, in order
};

TEST(CAccessUnitSplitter, CutsWhereANewPrimaryPictureBegins) {
    const Bytes sps = h264test::PictureSps(40, 23), pps = h264test::PicturePps();
    // After a picture's slices, types 6 to 9 and 14 to 18 start the next access unit, while 10,
    // 11, 12 and 19 stay with the picture.
    const SplitCase kCases[] = {
        {"parameter sets go with the picture after them", {sps, pps, Unit(5), Unit(1)}, {3, 1}},
        {"a slice with first_mb_in_slice > 0 continues the picture", {sps, pps, Unit(5), Unit(5, 120), Unit(1), Unit(1, 7)}, {4, 2}},
        {"a delimiter opens the next unit", {Unit(9), sps, pps, Unit(5), Unit(9), Unit(1)}, {4, 2}},
        {"SEI before a picture opens the unit", {sps, pps, Unit(6), Unit(5), Unit(6), Unit(1)}, {4, 2}},
        {"end of sequence and stream stay with the picture", {Unit(5), Unit(10), Unit(5), Unit(11)}, {2, 2}},
        {"filler data stays with the picture", {Unit(1), Unit(12), Unit(1)}, {2, 1}},
        {"an auxiliary slice follows its primary picture", {sps, Unit(5), Unit(19), Unit(1)}, {3, 1}},
        {"types 14 to 18 open the next unit", {Unit(1), Unit(14), Unit(1), Unit(18), Unit(1)}, {1, 2, 2}},
        {"data partition A opens a picture, B and C continue it", {Unit(2), Unit(3), Unit(4), Unit(2), Unit(3)}, {3, 2}},
        {"parameter sets between pictures open the unit", {Unit(1), pps, Unit(1), sps, pps, Unit(5)}, {1, 2, 3}},
        {"no picture at all is one unit", {sps, pps, Unit(6)}, {3}},
    };
    for (const SplitCase& row : kCases) {
        Bytes stream;
        for (const Bytes& unit : row.units) fixtures::Append(stream, unit);
        std::vector<Bytes> expected;
        std::size_t ulNext = 0;
        // ulNext runs on across the access units: counts {4, 2} join units 0 to 3, then units 4
        // and 5.
        for (std::size_t ulCount : row.unitsPerAu) {
            Bytes au;
            for (std::size_t i = 0; i < ulCount; ++i) fixtures::Append(au, row.units[ulNext++]);
            expected.push_back(au);
        }
        for (std::size_t ulPiece : kPieceSizes) {
            SCOPED_TRACE(std::string(row.pszCase) + ", pieces of " + std::to_string(ulPiece));
            EXPECT_EQ(Split(stream, ulPiece), expected);
        }
    }
}

TEST(CAccessUnitSplitter, ZeroBytesAndLeadingBytesKeepEveryByte) {
    // Trailing zeros after a picture and before a 3-byte start code belong to the next unit;
    // bytes before the first start code belong to the first.
    const Bytes picture1 = h264test::AnnexB({h264test::SliceNal(5, 7)});
    // Three zeros, then the 3-byte start code 0 0 1. The NAL unit is appended bare because its
    // start code is already here.
    Bytes picture2{0, 0, 0, 0, 0, 1};
    fixtures::Append(picture2, h264test::SliceNal(1, 5));
    // The second leading byte is itself a zero and touches the zeros of the start code after it,
    // yet must stay in the first unit.
    const Bytes leading{0x42, 0x00};
    const Bytes stream = h264test::Concat({leading, picture1, picture2});
    for (std::size_t ulPiece : kPieceSizes) {
        SCOPED_TRACE(ulPiece);
        EXPECT_EQ(Split(stream, ulPiece), (std::vector<Bytes>{h264test::Concat({leading, picture1}), picture2}));
    }
}

TEST(CAccessUnitSplitter, CountsNothingInAStreamWithoutStartCode) {
    // The last stream is a start code with no NAL unit header behind it, which must not count as a
    // NAL unit. Non-empty input still comes out whole as one unit, empty input as none.
    for (const Bytes& stream : {Bytes{}, Bytes{1, 2, 3, 0, 0}, Bytes{0, 0, 1}}) {
        std::vector<Bytes> units;
        tool::CAccessUnitSplitter splitter([&](std::span<const std::uint8_t> unit) { units.emplace_back(unit.begin(), unit.end()); });
        splitter.Push(stream);
        splitter.Finish();
        EXPECT_EQ(splitter.NalUnitCount(), 0u);
        EXPECT_EQ(units, stream.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{stream});
    }
}

TEST(CAccessUnitSplitter, MatchesThePacketsOfRealEncoderClips) {
    for (const char* pszClip : h264test::kSampleClipNames) {
        const h264test::SampleClip clip = h264test::ReadSampleClip(pszClip);
        ASSERT_FALSE(clip.packets.empty()) << pszClip;
        for (std::size_t ulPiece : {std::size_t{0}, std::size_t{1}, std::size_t{4093}}) {
            SCOPED_TRACE(std::string(pszClip) + ", pieces of " + std::to_string(ulPiece));
            const std::vector<Bytes> units = Split(clip.bytes, ulPiece);
            // Must stop the test on a mismatch, since the loop below indexes clip.packets by the
            // position in units.
            ASSERT_EQ(units.size(), clip.packets.size());
            for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i], clip.PacketBytes(clip.packets[i])) << i;
        }
    }
}

}  // namespace
