// ParseFrame: the action per nal_unit_type, the slice check, the out flags and the waiting
// state across frames. Each scenario starts from a fresh parser after Init.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "H264Writer.h"
#include "ParserTestSupport.h"

using h264test::AnnexB;
using h264test::Bytes;
using h264test::Concat;
using h264test::Nal;
using h264test::SliceNal;
using parsertest::FrameAnswer;
using parsertest::Parse;

namespace {

const Bytes kAud = AnnexB({Bytes{0x09, 0xF0}});
// nal_ref_idc 0 makes the header byte 0x06. The last byte, 0x80, holds the stop bit.
const Bytes kSei = AnnexB({Nal(6, Bytes{0x05, 0x01, 0xAA, 0x80}, 0)});
const Bytes kSets = Concat({h264test::PictureSps(120, 68), h264test::PicturePps()});
const Bytes kIdr = h264test::IdrSlice();
const Bytes kI = h264test::ISlice();
const Bytes kP = h264test::PSlice();
const Bytes kEos = h264test::EndOfSequence();
// A bare header of type 11 behind a 4-byte start code, with no payload at all.
const Bytes kEndOfStream = Bytes{0, 0, 0, 1, 0x0B};
// Must stay below kSets and kIdr: objects at namespace scope in one file are initialised in the
// order of their definitions, so moving it up would join empty vectors.
const Bytes kSync = Concat({kSets, kIdr});   // sets and a key frame: the parser is synchronised

// Wraps the unit in a 4-byte start code. SliceNal picks nal_ref_idc, so type 1 gives the header
// byte 0x41 and type 5 gives 0x65.
Bytes Slice(std::uint8_t byNalType, std::uint64_t ullSliceType, std::uint64_t ullPpsId = 0, std::uint64_t ullFirstMb = 0) {
    return AnnexB({SliceNal(byNalType, ullSliceType, ullPpsId, ullFirstMb)});
}

// Differs from a default SpsFields only in level_idc, 52 in place of 40. The default set is
// accepted in the "three-byte start codes" scenario, so a refusal here comes from the level alone.
Bytes BadLevelSps() {
    h264test::SpsFields sps;
    sps.ulLevelIdc = 52;
    return AnnexB({h264test::SpsNal(sps)});
}

// One frame and what ParseFrame answers for it; the flags start as the caller sets them.
struct Step {
    Bytes payload;
    FrameAnswer expected;
    // Start values of the two out flags. An untouched flag shows only when it starts unlike the
    // value that could have been written: a start of true that is still true proves that nobody
    // wrote false.
    bool bKeyIn = false;
    bool bNoPictureIn = false;
};

// The steps run in order on one parser, so each expected answer depends on the sets and the
// waiting state that the earlier steps left behind.
struct Scenario {
    const char* pszCase;
    std::vector<Step> steps;
};

// The order is result, key frame, no picture. With flags that start false this answer can't tell
// whether a refused frame wrote them; NullDataAndFlagPointers starts them at true to see that for
// null and empty input.
constexpr FrameAnswer kRefused{false, false, false};
constexpr FrameAnswer kKey{true, true, false};
constexpr FrameAnswer kNonKey{true, false, false};
constexpr FrameAnswer kNoPicture{true, false, true};

}  // namespace

// Init leaves the parser waiting for a key frame. The rows show what ends the wait, what leaves it
// on and what starts it again, mostly by sending kP afterwards: kNonKey means that the wait is
// over, kRefused that it goes on.
TEST(ParseFrame, ClassifiesFramesAcrossTheWaitingState) {
    using h264test::kSliceB;
    using h264test::kSliceI;
    using h264test::kSliceP;
    using h264test::kSliceSI;
    using h264test::kSliceSP;
    // The key flag and the wait are separate results: an IDR unit holding P slices answers
    // kNonKey, yet the kP after it is accepted. Limits come as neighbours: PPS id 255 is read and
    // clears a key flag that starts true, while 256 stops the check and leaves that flag true.
    const std::vector<Scenario> kScenarios = {
        {"delimiter, sets and IDR first", {{Concat({kAud, kSets, kIdr}), kKey}, {kP, kNonKey}}},
        {"P slice first", {{kP, kRefused}, {Concat({kSets, kP}), kRefused}}},
        {"I slice ends the wait", {{kSets, kNoPicture}, {kI, kKey}, {kP, kNonKey}, {Slice(1, kSliceB), kNonKey}}},
        {"IDR without sets ends the wait", {{kIdr, kKey}, {kP, kNonKey}}},
        {"I slice without a PPS does not", {{h264test::PictureSps(120, 68), kNoPicture}, {kI, kRefused}}},
        {"I slice without an SPS does not", {{kI, kRefused}}},
        {"sets only", {{kSets, kNoPicture}, {kSets, kNoPicture}}},
        {"SEI skipped", {{kSync, kKey}, {Concat({kSei, kP}), kNonKey}, {Concat({kSei, kAud, kSei, kI}), kKey}}},
        {"end of sequence", {{kSync, kKey}, {kEos, kNoPicture}, {kP, kRefused}, {kP, kRefused}, {kI, kKey}, {kP, kNonKey}}},
        {"end of stream", {{kSync, kKey}, {Concat({kEndOfStream, kIdr}), kNoPicture}, {kP, kRefused}, {kIdr, kKey}}},
        {"end of sequence ends the walk", {{Concat({kSets, kEos, kIdr}), kNoPicture}, {kP, kRefused}}},
        {"delimiter of four bytes", {{Bytes{0, 0, 1, 9}, kNoPicture}}},
        {"garbage before the first start code", {{Concat({Bytes{0x12, 0x34, 0x00, 0x56}, kSync}), kKey}}},
        {"no start code", {{Bytes{0x12, 0x34, 0x56, 0x78, 0x9A}, {false, true, true}, true, true}}},
        {"empty buffer", {{Bytes{}, {false, true, false}, true}}},
        {"first header of type 0", {{Concat({Bytes{0, 0, 1, 0x00}, kSync}), kRefused}}},
        {"three-byte start codes",
         {{Concat({Bytes{0, 0, 1}, h264test::SpsNal(h264test::SpsFields{}), Bytes{0, 0, 1}, h264test::PpsNal({}),
                   Bytes{0, 0, 1}, SliceNal(1, kSliceI)}),
           kKey}}},
        {"SP and SI slices change nothing once synchronised",
         {{kSync, kKey},
          {Slice(1, kSliceSP), {true, true, false}, true},
          {Slice(1, kSliceSP + 5), kNonKey},
          {Slice(1, kSliceSI), {true, true, false}, true},
          {Slice(1, kSliceSI + 5), kNonKey}}},
        {"SP and SI slices do not end the wait",
         {{kSets, kNoPicture}, {Slice(1, kSliceSI + 5), kRefused}, {Slice(1, kSliceSP), kRefused}, {kP, kRefused}}},
        {"IDR of SI slices stays key", {{Concat({kSets, Slice(5, kSliceSI + 5)}), kKey}, {kP, kNonKey}}},
        {"IDR of P slices is read as not key", {{Concat({kSets, Slice(5, kSliceP)}), kNonKey}, {kP, kNonKey}}},
        {"pic_parameter_set_id 255 is read",
         {{kSets, kNoPicture}, {Slice(1, kSliceI, 255), kKey}, {Slice(1, kSliceP, 255), {true, false, false}, true}}},
        {"pic_parameter_set_id 256 stops the check",
         {{kSets, kNoPicture}, {Slice(1, kSliceI, 256), kRefused}, {kIdr, kKey},
          {Slice(1, kSliceP, 256), {true, true, false}, true}}},
        {"first_mb_in_slice 2^31 - 1 is read", {{kSets, kNoPicture}, {Slice(1, kSliceI, 0, 0x7FFFFFFF), kKey}}},
        {"first_mb_in_slice 2^31 stops the check",
         {{kSets, kNoPicture}, {Slice(1, kSliceI, 0, 0x80000000), kRefused}, {Slice(1, kSliceI, 0, 0xFFFFFFFE), kRefused}}},
        {"slice_type 10 stops the check", {{kSync, kKey}, {Slice(1, 10), {true, true, false}, true}}},
        {"unreadable slice header", {{kSync, kKey}, {Bytes{0, 0, 0, 1, 0x41, 0x00}, {true, true, false}, true}}},
        {"only the first slice is examined",
         {{Concat({kSets, kP, kIdr}), kRefused}, {kSync, kKey}, {Concat({kP, BadLevelSps()}), kNonKey},
          {Concat({kI, kEos}), kKey}, {kP, kNonKey}}},
        {"auxiliary slice", {{kSets, kNoPicture}, {Slice(19, kSliceI + 5), kKey}, {Slice(19, kSliceP), kNonKey}}},
        {"partition, filler and end the walk without a picture",
         {{kSync, kKey}, {Concat({AnnexB({Bytes{0x02, 0x80}}), kP}), kNoPicture},
          {Concat({AnnexB({Bytes{0x0C, 0xFF, 0x80}}), kI}), kNoPicture},
          {Concat({AnnexB({Bytes{0x04, 0x80}}), kI}), kNoPicture}}},
        {"four bytes left end the walk", {{Concat({kSets, Bytes{0, 0, 1, 0x65}}), kNoPicture}, {kP, kRefused}}},
        {"five bytes left do not", {{Concat({kSets, Bytes{0, 0, 0, 1, 0x65}}), kKey}, {kP, kNonKey}}},
        {"rejected SPS", {{Concat({kSets, BadLevelSps(), kIdr}), kRefused}, {kI, kKey}}},
        {"PPS before any SPS", {{Concat({h264test::PicturePps(), kIdr}), kRefused}, {kP, kRefused}}},
        {"ignored PPS", {{Concat({h264test::PictureSps(120, 68), AnnexB({Bytes{0x68}}), kI}), kRefused}}},
        {"unit after trailing zeros is still found",
         {{Concat({kSets, Bytes{0, 0}, kIdr}), kKey}}},
    };
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.pszCase);
        // Built inside the loop, so that the sets and the waiting state of one row can't leak into
        // the next.
        parsertest::ReadyParser ready;
        for (std::size_t ulStep = 0; ulStep < scenario.steps.size(); ++ulStep) {
            const Step& step = scenario.steps[ulStep];
            // EXPECT lets the later steps run after a mismatch. As they share the parser, one
            // wrong state can show up as several failures, and the lowest frame number is the one
            // to look at first.
            EXPECT_EQ(Parse(ready.parser, step.payload, step.bKeyIn, step.bNoPictureIn), step.expected)
                << "frame " << ulStep;
        }
    }
}

// Covers 14 to 18 and 20 to 31. Type 19 is left out because the scenarios above accept it as an
// auxiliary slice.
TEST(ParseFrame, RefusesUnsupportedUnitTypesButKeepsEarlierSets) {
    for (std::uint8_t byType : {14, 15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}) {
        SCOPED_TRACE("nal_unit_type " + std::to_string(byType));
        parsertest::ReadyParser ready;
        // 0x60 puts 3 in nal_ref_idc, so type 14 becomes the header byte 0x6E. The 0x80 behind it
        // is a payload of just the stop bit.
        const Bytes unit = AnnexB({Bytes{static_cast<std::uint8_t>(0x60 | byType), 0x80}});
        EXPECT_EQ(Parse(ready.parser, Concat({unit, kSync})), kRefused);
        // Here the unit sits between the sets and the IDR. The frame is refused, but the sets
        // survive, and the IDR behind the unit does not end the wait.
        EXPECT_EQ(Parse(ready.parser, Concat({kSets, unit, kIdr})), kRefused);
        EXPECT_TRUE(ready.parser.HasSps());
        EXPECT_TRUE(ready.parser.HasPps());
        EXPECT_TRUE(ready.parser.IsWaitingForKeyFrame());
    }
}

TEST(ParseFrame, NullDataAndFlagPointers) {
    parsertest::ReadyParser ready;
    // Both flags start true so that the two refused calls can be seen to leave them alone.
    bool bKey = true;
    bool bNoPicture = true;
    EXPECT_FALSE(ready.parser.ParseFrame(nullptr, 100, &bKey, &bNoPicture));
    EXPECT_FALSE(ready.parser.ParseFrame(kSync.data(), 0, &bKey, &bNoPicture));
    EXPECT_TRUE(bKey);
    EXPECT_TRUE(bNoPicture);
    // The two frames need different flags: kSync would report a key frame and kSets would report
    // no picture, so both null pointers are put to the test.
    EXPECT_TRUE(ready.parser.ParseFrame(kSync.data(), static_cast<std::uint32_t>(kSync.size()), nullptr, nullptr));
    EXPECT_TRUE(ready.parser.ParseFrame(kSets.data(), static_cast<std::uint32_t>(kSets.size()), nullptr, nullptr));
}

TEST(ParseFrame, LifecycleOfTheWaitingState) {
    CH264VideoParser parser;
    EXPECT_FALSE(parser.IsWaitingForKeyFrame());
    EXPECT_FALSE(parser.HasSplitter());
    // The flags go in as true and come back as true: without a splitter the call fails before it
    // writes either of them.
    EXPECT_EQ(Parse(parser, kSync, true, true), (FrameAnswer{false, true, true}));   // no splitter yet
    parser.Close();   // never initialised: only resets the empty state
    EXPECT_FALSE(parser.HasSps());

    ASSERT_TRUE(parser.Init());
    EXPECT_TRUE(parser.IsWaitingForKeyFrame());
    EXPECT_EQ(Parse(parser, kSync), kKey);
    EXPECT_EQ(Parse(parser, kP), kNonKey);
    // 120 macroblocks of 16 samples make 1920.
    EXPECT_EQ(parser.GetWidth(), 1920);

    parser.Close();
    EXPECT_FALSE(parser.HasSplitter());
    EXPECT_FALSE(parser.HasSps());
    EXPECT_FALSE(parser.HasPps());
    EXPECT_FALSE(parser.IsWaitingForKeyFrame());   // Close keeps the waiting state
    EXPECT_EQ(Parse(parser, kP), kRefused);         // no splitter after Close
    EXPECT_EQ(parser.GetWidth(), 0);

    ASSERT_TRUE(parser.Init());
    // The same kP was refused above for want of a splitter. Now there is one, and the refusal
    // comes from the wait that Init has started again.
    EXPECT_EQ(Parse(parser, kP), kRefused);
    EXPECT_EQ(parser.GetHeight(), 0);
    EXPECT_EQ(Parse(parser, Concat({kSets, kI})), kKey);
    EXPECT_EQ(parser.GetHeight(), 1080);
}

TEST(ParseFrame, AnyBytesGiveAConsistentAnswer) {
    // Valid units, pieces of them and garbage, glued at random: whatever the bytes, the flags
    // obey the out-flag rules and a parser that was refused a frame still works.
    const Bytes kPieces[] = {kAud, kSei, kSets, kIdr, kI, kP, kEos, BadLevelSps(), Bytes{0, 0, 1}, Bytes{0, 0, 0, 0},
                             Bytes{0, 0, 3}, Bytes{0x65}, Bytes{0x67, 0x64}};
    // The fixed seed repeats the same frames on every run with one standard library. Another
    // library may map the numbers to ranges differently and so build other frames.
    std::mt19937 random(4242);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    // A count of 0 gives an empty payload, so that case is covered too.
    std::uniform_int_distribution<int> count(0, 6);
    std::uniform_int_distribution<int> anyByte(0, 255);
    // One parser takes all 5000 frames, so sets and waiting state carry over from one random frame
    // to the next.
    parsertest::ReadyParser ready;
    for (int nCase = 0; nCase < 5000; ++nCase) {
        Bytes payload;
        for (int i = count(random); i > 0; --i) {
            const Bytes& chosen = kPieces[piece(random)];
            // Both ends are included: a cut of 0 drops the piece and a cut of size() keeps it
            // whole. Anything between leaves a truncated unit or start code.
            const std::size_t ulCut = std::uniform_int_distribution<std::size_t>(0, chosen.size())(random);
            payload.insert(payload.end(), chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(ulCut));
            // True for 64 of 256 values, so about one piece in four is followed by a random byte.
            if (anyByte(random) < 64) payload.push_back(static_cast<std::uint8_t>(anyByte(random)));
        }
        const FrameAnswer answer = Parse(ready.parser, payload);
        // The rule is checked in one direction only; an answer with bNoPicture false may be a
        // picture or a refusal.
        if (answer.bNoPicture) {
            EXPECT_TRUE(answer.bResult);       // set only when the walk ends normally
            EXPECT_FALSE(answer.bKeyFrame);    // and no IDR unit or slice was met
        }
    }
    // Sets and an IDR must bring the parser back whatever state the random frames left it in.
    EXPECT_EQ(Parse(ready.parser, kSync), kKey);
    EXPECT_EQ(Parse(ready.parser, kP), kNonKey);
}
