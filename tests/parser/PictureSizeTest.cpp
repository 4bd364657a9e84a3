// GetWidth and GetHeight: the current SPS, the macroblock-aligned size, the display-height
// table, interlaced pictures, and sets whose size does not fit a positive int32.
#include <gtest/gtest.h>

#include <cstdint>

#include "CH264VideoParser.h"
#include "H264Writer.h"

using h264test::Bytes;
using h264test::SpsFields;

namespace {

// Stores SPS NAL units of chosen dimensions and checks the size that GetWidth and GetHeight derive
// from the current SPS. The tests cover the conversion to pixels, the largest sizes that still
// fit, and which SPS counts once several have been stored or refused. A refused set must leave the
// earlier size in place, so those cases store a good SPS first. Sizes are passed in coded form,
// minus one and in macroblocks or map units.
Bytes SizedSps(std::uint64_t ullWidthMinus1, std::uint64_t ullHeightMinus1, bool bFrameMbsOnly = true,
               std::uint64_t ullSpsId = 0) {
    SpsFields sps;
    sps.ullSpsId = ullSpsId;
    sps.ullWidthMbsMinus1 = ullWidthMinus1;
    sps.ullHeightMapUnitsMinus1 = ullHeightMinus1;
    sps.bFrameMbsOnly = bFrameMbsOnly;
    return h264test::SpsNal(sps);
}

}  // namespace

// Width is (value + 1) * 16, and height is the same or twice that when interlaced: 34 map units
// give 1088 lines. Some coded heights are then replaced by the display height, here 1080. No
// cropping is set, so the change comes from the height alone.
TEST(PictureSize, ReportsTheCodedSizeWithDisplayHeights) {
    struct Case {
        const char* pszCase;
        std::uint64_t ullWidthMinus1;
        std::uint64_t ullHeightMinus1;
        bool bFrameMbsOnly;
        std::int32_t nWidth;
        std::int32_t nHeight;
    };
    // 544 is passed through unchanged, so a height is not simply rounded down to a familiar one.
    // The tallest interlaced picture is 0x3FFFFFF * 32 = 2147483616 lines, 16 less than the
    // progressive limit because the step is 32.
    const Case kCases[] = {
        {"1080p", 119, 67, true, 1920, 1080},
        {"1080i", 119, 33, false, 1920, 1080},
        {"720p", 79, 44, true, 1280, 720},
        {"576p", 44, 35, true, 720, 576},
        {"576i", 44, 17, false, 720, 576},
        {"480 lines", 39, 29, true, 640, 480},
        {"288 lines", 21, 17, true, 352, 288},
        {"144 lines", 10, 8, true, 176, 144},
        {"96 lines show 90", 9, 5, true, 160, 90},
        {"128 lines show 120", 9, 7, true, 160, 120},
        {"192 lines show 180", 19, 11, true, 320, 180},
        {"272 lines show 270", 29, 16, true, 480, 270},
        {"368 lines show 360", 39, 22, true, 640, 360},
        {"464 lines show 450", 49, 28, true, 800, 450},
        {"608 lines show 600", 59, 37, true, 960, 600},
        {"608 interlaced lines show 600", 59, 18, false, 960, 600},
        {"544 lines stay", 59, 33, true, 960, 544},
        {"one macroblock", 0, 0, true, 16, 16},
        // The largest sizes that still fit a positive int32.
        {"widest", 0x7FFFFFE, 0, true, 2147483632, 16},
        {"tallest", 0, 0x7FFFFFE, true, 16, 2147483632},
        {"tallest interlaced", 0, 0x3FFFFFE, false, 16, 2147483616},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        CH264VideoParser parser;
        ASSERT_EQ(parser.ProcessParamSet(SizedSps(row.ullWidthMinus1, row.ullHeightMinus1, row.bFrameMbsOnly)), 0);
        EXPECT_EQ(parser.GetWidth(), row.nWidth);
        EXPECT_EQ(parser.GetHeight(), row.nHeight);
    }
}

// A size beyond a positive int32 is no picture size: such an SPS is refused like any set the
// parser cannot use, so the frame carrying it fails and the previous size stays current.
TEST(PictureSize, SetsWhosePictureDoesNotFitAnInt32AreRefused) {
    struct Case {
        const char* pszCase;
        std::uint64_t ullWidthMinus1;
        std::uint64_t ullHeightMinus1;
        bool bFrameMbsOnly;
    };
    // The names give what a 32-bit product would have become. 0x8000001 * 16 is 0x80000010, or
    // -2147483632 as an int32, and 0x10000000 * 16 is 2^32, which leaves 0. A test for negative
    // results alone would miss the zero, so the range has to be checked before narrowing.
    const Case kCases[] = {
        {"2^31 pixels wide", 0x7FFFFFF, 0, true},
        {"width that narrowed to -2147483632", 0x8000000, 0, true},
        {"width that narrowed to 0", 0xFFFFFFF, 0, true},
        {"width that narrowed to -16", 0xFFFFFFFE, 0, true},
        {"2^31 lines", 0, 0x7FFFFFF, true},
        {"2^31 interlaced lines", 0, 0x3FFFFFF, false},
        {"height that narrowed to -16", 0, 0xFFFFFFFE, true},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        CH264VideoParser parser;
        // Gives the parser a known size under SPS id 0, the id the oversized set uses too; a
        // refusal that overwrote the entry would change the values read below.
        ASSERT_EQ(parser.ProcessParamSet(SizedSps(119, 67)), 0);
        EXPECT_EQ(parser.ProcessParamSet(SizedSps(row.ullWidthMinus1, row.ullHeightMinus1, row.bFrameMbsOnly)), -881);
        EXPECT_EQ(parser.GetWidth(), 1920);
        EXPECT_EQ(parser.GetHeight(), 1080);
        // The same set in a payload before a key picture: the payload is refused.
        const Bytes payload = h264test::Concat(
            {h264test::AnnexB({SizedSps(row.ullWidthMinus1, row.ullHeightMinus1, row.bFrameMbsOnly)}),
             h264test::PicturePps(), h264test::IdrSlice()});
        bool bKeyFrame = false;
        bool bNoPicture = false;
        EXPECT_FALSE(parser.ParseFrame(payload.data(), static_cast<std::uint32_t>(payload.size()), &bKeyFrame, &bNoPicture));
        EXPECT_EQ(parser.GetWidth(), 1920);
    }
}

TEST(PictureSize, FollowsTheMostRecentlyStoredSps) {
    CH264VideoParser parser;
    EXPECT_EQ(parser.GetWidth(), 0);
    EXPECT_EQ(parser.GetHeight(), 0);

    ASSERT_EQ(parser.ProcessParamSet(SizedSps(119, 67, true, 0)), 0);
    h264test::PpsFields pps;   // names SPS 0
    ASSERT_EQ(parser.ProcessParamSet(h264test::PpsNal(pps)), 0);
    // The only PPS names SPS 0, yet the size now follows SPS 1: being stored last decides, not
    // being referenced by a PPS.
    ASSERT_EQ(parser.ProcessParamSet(SizedSps(79, 44, true, 1)), 0);
    EXPECT_EQ(parser.GetWidth(), 1280);
    EXPECT_EQ(parser.GetHeight(), 720);

    SpsFields refused;
    refused.ulLevelIdc = 52;
    // A width of 640 that no other set here uses, so it would be noticed if a refused SPS became
    // current.
    refused.ullWidthMbsMinus1 = 39;
    EXPECT_EQ(parser.ProcessParamSet(h264test::SpsNal(refused)), CH264VideoParser::kParseInvalid);
    refused.ulLevelIdc = 9;
    EXPECT_EQ(parser.ProcessParamSet(h264test::SpsNal(refused)), CH264VideoParser::kParseInvalid);
    EXPECT_EQ(parser.GetWidth(), 1280);

    ASSERT_EQ(parser.ProcessParamSet(SizedSps(119, 67, true, 0)), 0);   // SPS 0 again becomes current
    EXPECT_EQ(parser.GetWidth(), 1920);
    EXPECT_EQ(parser.GetHeight(), 1080);
    // Storing an identical set succeeds and leaves its id current.
    ASSERT_EQ(parser.ProcessParamSet(SizedSps(119, 67, true, 0)), 0);   // a repeat changes nothing
    EXPECT_EQ(parser.SeqParams().CurrentId(), 0);
    EXPECT_EQ(parser.GetWidth(), 1920);

    // Close drops the SPS and PPS stores together, which takes the size back to 0 and the current
    // id to -1.
    parser.Close();
    EXPECT_EQ(parser.GetWidth(), 0);
    EXPECT_EQ(parser.GetHeight(), 0);
    EXPECT_EQ(parser.SeqParams().CurrentId(), -1);
    EXPECT_EQ(parser.SeqParams().Find(1), nullptr);
    EXPECT_EQ(parser.PicParams().Find(0), nullptr);
}
