// ProcessParamSet: which SPS, SPS extension and PPS are stored, refused (-881) or ignored (0),
// each limit tried at its last accepted value and at the first refused one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "CH264VideoParser.h"
#include "H264Writer.h"

using h264test::Bytes;
using h264test::PpsFields;
using h264test::SpsExtFields;
using h264test::SpsFields;

namespace {

// Serialises parameter sets with H264Writer, hands them one NAL unit at a time to ProcessParamSet,
// and compares the return code and then the parser's stores with what the stream coded. Most tests
// walk a table: a row changes a few default fields, and a new parser per row keeps sets held from
// one row out of the next. PPS tests store an SPS first, because a PPS is checked against the SPS
// it names and its size in map units. Return codes alone cannot tell a stored PPS from an ignored
// one, so the stores are queried as well.
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kInvalid = CH264VideoParser::kParseInvalid;

// The NAL is passed with its header byte and without a start code. The low five bits of that byte
// select the kind of set: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS) and 0x6D gives 13 (SPS
// extension).
std::int32_t Process(CH264VideoParser& parser, const Bytes& nal) { return parser.ProcessParamSet(nal); }

// One row of the SPS limit table. mutate receives default SpsFields, so a row lists only what
// differs from a set that is accepted as it stands. The first row, "defaults", checks that
// baseline; if it fails, the other rows prove little.
struct SpsCase {
    const char* pszCase;
    std::function<void(SpsFields&)> mutate;
    // Also decides the expected store state: kOk means the SPS must be held and current, kInvalid
    // that nothing was kept.
    std::int32_t nExpected;
};

}  // namespace

// Pairs of rows bracket a limit, so moving a bound by one in either direction fails a named row.
// When adding a limit, add both neighbours and keep the other fields acceptable, otherwise a
// refusal may come from a different check.
TEST(ProcessParamSetSps, AppliesTheSpsLimits) {
    // Cropping may take the whole picture but no more: 900 + 60 = 960 units of 2 equals the width
    // 1920, and 961 is refused. Interlaced, 34 map units give 34 * 32 = 1088 lines, so 272 units
    // of 4 fit and 273 do not. Two offsets of 0xFFFFFFFE would sum to -4 in a signed 32-bit value
    // and seem to fit, so the sum has to be formed wider. The largest width is 0x7FFFFFF * 16 =
    // 2147483632; one macroblock more reaches 2^31.
    const std::vector<SpsCase> kCases = {
        {"defaults", [](SpsFields&) {}, kOk},
        {"seq_parameter_set_id 31", [](SpsFields& s) { s.ullSpsId = 31; }, kOk},
        {"seq_parameter_set_id 32", [](SpsFields& s) { s.ullSpsId = 32; }, kInvalid},
        {"chroma_format_idc 0", [](SpsFields& s) { s.ullChromaFormatIdc = 0; }, kOk},
        {"chroma_format_idc 3", [](SpsFields& s) { s.ullChromaFormatIdc = 3; }, kOk},
        {"chroma_format_idc 4", [](SpsFields& s) { s.ullChromaFormatIdc = 4; }, kInvalid},
        {"separate_colour_plane_flag 1",
         [](SpsFields& s) { s.ullChromaFormatIdc = 3; s.bSeparateColourPlane = true; }, kInvalid},
        {"bit_depth_luma_minus8 8", [](SpsFields& s) { s.ullBitDepthLumaMinus8 = 8; }, kOk},
        {"bit_depth_luma_minus8 9", [](SpsFields& s) { s.ullBitDepthLumaMinus8 = 9; }, kInvalid},
        {"bit_depth_chroma_minus8 8", [](SpsFields& s) { s.ullBitDepthChromaMinus8 = 8; }, kOk},
        {"bit_depth_chroma_minus8 9", [](SpsFields& s) { s.ullBitDepthChromaMinus8 = 9; }, kInvalid},
        // Only five profiles code the chroma fields; the writer leaves them out for the others.
        {"profile 66 codes no chroma fields", [](SpsFields& s) { s.ulProfileIdc = 66; s.ullChromaFormatIdc = 9; }, kOk},
        {"profile 83 codes no chroma fields", [](SpsFields& s) { s.ulProfileIdc = 83; s.ullBitDepthLumaMinus8 = 9; }, kOk},
        {"profile 44", [](SpsFields& s) { s.ulProfileIdc = 44; s.ullChromaFormatIdc = 3; }, kOk},
        {"profile 244, chroma 4", [](SpsFields& s) { s.ulProfileIdc = 244; s.ullChromaFormatIdc = 4; }, kInvalid},
        {"profile 110, luma 9", [](SpsFields& s) { s.ulProfileIdc = 110; s.ullBitDepthLumaMinus8 = 9; }, kInvalid},
        {"profile 122, chroma depth 9", [](SpsFields& s) { s.ulProfileIdc = 122; s.ullBitDepthChromaMinus8 = 9; }, kInvalid},
        {"8 scaling lists", [](SpsFields& s) { s.scaling.ulLists = 8; }, kOk},
        {"12 scaling lists for 4:4:4", [](SpsFields& s) { s.ullChromaFormatIdc = 3; s.scaling.ulLists = 12; }, kOk},
        {"log2_max_frame_num_minus4 12", [](SpsFields& s) { s.ullLog2MaxFrameNumMinus4 = 12; }, kOk},
        {"log2_max_frame_num_minus4 13", [](SpsFields& s) { s.ullLog2MaxFrameNumMinus4 = 13; }, kInvalid},
        {"pic_order_cnt_type 2", [](SpsFields& s) { s.ullPocType = 2; }, kOk},
        {"pic_order_cnt_type 3", [](SpsFields& s) { s.ullPocType = 3; }, kInvalid},
        {"log2_max_pic_order_cnt_lsb_minus4 12", [](SpsFields& s) { s.ullLog2MaxPocLsbMinus4 = 12; }, kOk},
        {"log2_max_pic_order_cnt_lsb_minus4 13", [](SpsFields& s) { s.ullLog2MaxPocLsbMinus4 = 13; }, kInvalid},
        {"poc type 1 ignores the lsb length", [](SpsFields& s) { s.ullPocType = 1; s.ullLog2MaxPocLsbMinus4 = 13; }, kOk},
        {"num_ref_frames_in_pic_order_cnt_cycle 255",
         [](SpsFields& s) { s.ullPocType = 1; s.ullNumRefFramesInPocCycle = 255; }, kOk},
        {"num_ref_frames_in_pic_order_cnt_cycle 256",
         [](SpsFields& s) { s.ullPocType = 1; s.ullNumRefFramesInPocCycle = 256; }, kInvalid},
        {"max_num_ref_frames 16", [](SpsFields& s) { s.ullMaxNumRefFrames = 16; }, kOk},
        {"max_num_ref_frames 17", [](SpsFields& s) { s.ullMaxNumRefFrames = 17; }, kInvalid},
        // 1920x1088 in 4:2:0: CropUnitX 2, CropUnitY 2 (4 when interlaced).
        {"crop x fits", [](SpsFields& s) { s.bCropping = true; s.ullCropLeft = 900; s.ullCropRight = 60; }, kOk},
        {"crop x one too many", [](SpsFields& s) { s.bCropping = true; s.ullCropLeft = 900; s.ullCropRight = 61; }, kInvalid},
        {"crop y fits", [](SpsFields& s) { s.bCropping = true; s.ullCropTop = 4; s.ullCropBottom = 540; }, kOk},
        {"crop y one too many", [](SpsFields& s) { s.bCropping = true; s.ullCropTop = 5; s.ullCropBottom = 540; }, kInvalid},
        {"crop y interlaced fits",
         [](SpsFields& s) { s.bFrameMbsOnly = false; s.ullHeightMapUnitsMinus1 = 33; s.bCropping = true; s.ullCropBottom = 272; }, kOk},
        {"crop y interlaced one too many",
         [](SpsFields& s) { s.bFrameMbsOnly = false; s.ullHeightMapUnitsMinus1 = 33; s.bCropping = true; s.ullCropBottom = 273; }, kInvalid},
        {"crop monochrome x fits",
         [](SpsFields& s) { s.ullChromaFormatIdc = 0; s.bCropping = true; s.ullCropRight = 1920; s.ullCropBottom = 1088; }, kOk},
        {"crop monochrome x one too many",
         [](SpsFields& s) { s.ullChromaFormatIdc = 0; s.bCropping = true; s.ullCropRight = 1921; }, kInvalid},
        {"crop 4:2:2 y fits", [](SpsFields& s) { s.ullChromaFormatIdc = 2; s.bCropping = true; s.ullCropTop = 1088; }, kOk},
        {"crop 4:2:2 y one too many",
         [](SpsFields& s) { s.ullChromaFormatIdc = 2; s.bCropping = true; s.ullCropTop = 1089; }, kInvalid},
        {"crop 4:4:4 x fits", [](SpsFields& s) { s.ullChromaFormatIdc = 3; s.bCropping = true; s.ullCropLeft = 1920; }, kOk},
        {"crop 4:4:4 x one too many",
         [](SpsFields& s) { s.ullChromaFormatIdc = 3; s.bCropping = true; s.ullCropLeft = 1921; }, kInvalid},
        {"crop offsets at the ue(v) limit",
         [](SpsFields& s) { s.bCropping = true; s.ullCropLeft = 0xFFFFFFFE; s.ullCropRight = 0xFFFFFFFE; }, kInvalid},
        {"widest and tallest picture that fit an int32",
         [](SpsFields& s) { s.ullWidthMbsMinus1 = 0x7FFFFFE; s.ullHeightMapUnitsMinus1 = 0x7FFFFFE; }, kOk},
        {"one macroblock wider", [](SpsFields& s) { s.ullWidthMbsMinus1 = 0x7FFFFFF; }, kInvalid},
        {"one macroblock row taller", [](SpsFields& s) { s.ullHeightMapUnitsMinus1 = 0x7FFFFFF; }, kInvalid},
        {"one interlaced map unit taller",
         [](SpsFields& s) { s.bFrameMbsOnly = false; s.ullHeightMapUnitsMinus1 = 0x3FFFFFF; }, kInvalid},
        {"VUI", [](SpsFields& s) { s.bVui = true; }, kOk},
        {"max_dec_frame_buffering equal to max_num_ref_frames",
         [](SpsFields& s) { s.bVui = true; s.ullMaxNumRefFrames = 4; s.vui.ulMaxDecFrameBuffering = 4; }, kOk},
        {"max_dec_frame_buffering below max_num_ref_frames",
         [](SpsFields& s) { s.bVui = true; s.ullMaxNumRefFrames = 4; s.vui.ulMaxDecFrameBuffering = 3; }, kInvalid},
        {"no bitstream restriction",
         [](SpsFields& s) { s.bVui = true; s.vui.bBitstreamRestriction = false; s.vui.ulMaxDecFrameBuffering = 0; }, kOk},
        {"NAL HRD cpb_cnt_minus1 30", [](SpsFields& s) { s.bVui = true; s.vui.bNalHrd = true; s.vui.nalHrd.ulCpbCntMinus1 = 30; }, kOk},
        {"NAL HRD cpb_cnt_minus1 31", [](SpsFields& s) { s.bVui = true; s.vui.bNalHrd = true; s.vui.nalHrd.ulCpbCntMinus1 = 31; }, kInvalid},
        {"VCL HRD cpb_cnt_minus1 30", [](SpsFields& s) { s.bVui = true; s.vui.bVclHrd = true; s.vui.vclHrd.ulCpbCntMinus1 = 30; }, kOk},
        {"VCL HRD cpb_cnt_minus1 31", [](SpsFields& s) { s.bVui = true; s.vui.bVclHrd = true; s.vui.vclHrd.ulCpbCntMinus1 = 31; }, kInvalid},
        {"NAL and VCL HRD",
         [](SpsFields& s) { s.bVui = true; s.vui.bNalHrd = s.vui.bVclHrd = true; s.vui.vclHrd.ulCpbCntMinus1 = 7; }, kOk},
        {"aspect_ratio_idc 17", [](SpsFields& s) { s.bVui = true; s.vui.ulAspectRatioIdc = 17; }, kOk},
        {"aspect_ratio_idc 254", [](SpsFields& s) { s.bVui = true; s.vui.ulAspectRatioIdc = 254; }, kOk},
        {"aspect_ratio_idc 255 with a SAR", [](SpsFields& s) { s.bVui = true; s.vui.ulAspectRatioIdc = 255; }, kOk},
        {"num_units_in_tick 0", [](SpsFields& s) { s.bVui = true; s.vui.ulNumUnitsInTick = 0; }, kOk},
        {"time_scale 0", [](SpsFields& s) { s.bVui = true; s.vui.ulTimeScale = 0; }, kOk},
        {"no rbsp_trailing_bits", [](SpsFields& s) { s.bTrailing = false; s.bVui = true; }, kOk},
    };
    for (const SpsCase& row : kCases) {
        // Adds the row's name to a failure message, since the checks below share the same lines
        // for the whole table.
        SCOPED_TRACE(row.pszCase);
        SpsFields sps;
        row.mutate(sps);
        // Built anew for each row: HasSps and CurrentId keep their state between calls, so an SPS
        // accepted earlier would make a refused row look stored.
        CH264VideoParser parser;
        EXPECT_EQ(Process(parser, h264test::SpsNal(sps)), row.nExpected);
        // A refusal must leave no trace, so the flag follows the return code exactly.
        EXPECT_EQ(parser.HasSps(), row.nExpected == kOk);
        // CurrentId is the id of the SPS stored last, or -1 while none is held. The row with id 31
        // therefore expects 31, and the one with id 32 expects -1.
        EXPECT_EQ(parser.SeqParams().CurrentId(), row.nExpected == kOk ? static_cast<std::int32_t>(sps.ullSpsId) : -1);
    }
}

// The accepted levels are a list and not a range: 13 passes, 14 to 19 are refused, and 20 passes
// again. A bounds check such as 10 to 51 would fail here.
TEST(ProcessParamSetSps, AcceptsExactlyTheListedLevels) {
    const std::uint32_t kAccepted[] = {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51};
    // level_idc is an eight-bit field, so 0 to 255 covers all the values a stream can carry.
    for (std::uint32_t ulLevel = 0; ulLevel <= 255; ++ulLevel) {
        SpsFields sps;
        sps.ulLevelIdc = ulLevel;
        const bool bListed = std::find(std::begin(kAccepted), std::end(kAccepted), ulLevel) != std::end(kAccepted);
        CH264VideoParser parser;
        EXPECT_EQ(Process(parser, h264test::SpsNal(sps)), bListed ? kOk : kInvalid) << "level_idc " << ulLevel;
    }
}

// The parser appends 64 zero bits to the data it reads. A set whose last elements are zero can
// therefore lose them and still parse, while an Exp-Golomb code that meets only zeros never finds
// its 1 bit and the set is refused.
TEST(ProcessParamSetSps, ReadsPastTheEndAsZeroForSixtyFourBitsOnly) {
    // The last elements (frame_cropping_flag, vui_parameters_present_flag) are 0: a set cut
    // before them reads them from the appended zeros. The width moves them across bytes.
    std::size_t ulCutSets = 0;
    // An Exp-Golomb code grows in steps of two bits: width value 0 takes 1 bit, 1 and 2 take 3, 3
    // to 6 take 5, 7 to 14 take 7, and 15 takes 9. The sixteen widths thus shift the final flags
    // through several positions within a byte.
    for (std::uint64_t ullWidthMinus1 = 0; ullWidthMinus1 < 16; ++ullWidthMinus1) {
        SpsFields fields;
        // The stop bit of rbsp_trailing_bits is a 1, which would keep the last byte from being
        // zero and leave nothing to cut.
        fields.bTrailing = false;
        fields.ullWidthMbsMinus1 = ullWidthMinus1;
        h264test::CBitWriter bw;
        h264test::WriteSpsBody(bw, fields);
        Bytes rbsp = bw.Data();
        while (!rbsp.empty() && rbsp.back() == 0) rbsp.pop_back();
        // Goes on only if coded bits were really lost. For example, a body of 82 bits fills 11
        // bytes; if the last one holds just two zero flags, 10 bytes or 80 bits remain and the set
        // counts as cut. If the remaining bytes still cover the bit count, the case shows nothing
        // and is skipped.
        if (rbsp.size() * 8 >= bw.BitCount()) continue;
        ++ulCutSets;
        CH264VideoParser parser;
        EXPECT_EQ(Process(parser, h264test::Nal(7, rbsp)), kOk) << ullWidthMinus1;
        // ASSERT rather than EXPECT, because the next line dereferences the result.
        ASSERT_NE(parser.SeqParams().Find(0), nullptr);
        // Checks that the set was read in place and not merely accepted: the width comes back as
        // it was written.
        EXPECT_EQ(parser.SeqParams().Find(0)->ulPicWidthInMbsMinus1, ullWidthMinus1);
    }
    // Guards against a test that passes without testing: if the writer's layout changed so that no
    // width lost a coded bit, the loop would skip all sixteen and report success.
    EXPECT_GT(ulCutSets, 0u);

    // Cut right after level_idc: seq_parameter_set_id would need more than 64 zero bits.
    const Bytes whole = h264test::SpsNal(SpsFields{});
    CH264VideoParser parser;
    // Four bytes hold the header, profile_idc, the constraint flags and level_idc, so the first
    // missing element is the id.
    EXPECT_EQ(Process(parser, Bytes(whole.begin(), whole.begin() + 4)), kInvalid);
    EXPECT_EQ(Process(parser, Bytes{0x67}), kInvalid);
    EXPECT_FALSE(parser.HasSps());
}

// The scaling lists have no length field, so reading one delta too many or too few shifts whatever
// follows. The test checks elements behind them, from the picture size to the end of the VUI, for
// both list counts and for lists that run to the end or stop early.
TEST(ProcessParamSetSps, StoresWhatFollowsTheScalingListsIntact) {
    for (std::size_t ulLists : {std::size_t{8}, std::size_t{12}}) {
        for (bool bEndEarly : {false, true}) {
            SpsFields fields;
            // The number of lists depends on the chroma format: 12 are coded for 4:4:4
            // (chroma_format_idc 3) and 8 otherwise. Writer and parser have to agree on this or
            // the lists end at different bits.
            fields.ullChromaFormatIdc = ulLists == 12 ? 3 : 1;
            fields.scaling = {ulLists, bEndEarly};
            // 44 and 35 are unequal and not zero, so swapped fields or a read from the appended
            // zeros would show.
            fields.ullWidthMbsMinus1 = 44;
            fields.ullHeightMapUnitsMinus1 = 35;
            fields.bVui = true;
            // The HRD parameters place more coded elements between the lists and the last value
            // checked, which makes a shift harder to miss.
            fields.vui.bNalHrd = true;
            CH264VideoParser parser;
            ASSERT_EQ(Process(parser, h264test::SpsNal(fields)), kOk);
            const H264_SPS* pSps = parser.SeqParams().Find(0);
            ASSERT_NE(pSps, nullptr);
            EXPECT_TRUE(pSps->bSeqScalingMatrixPresentFlag);
            EXPECT_EQ(pSps->ulPicWidthInMbsMinus1, 44u);
            EXPECT_EQ(pSps->ulPicHeightInMapUnitsMinus1, 35u);
            EXPECT_EQ(pSps->vui.ulMaxDecFrameBuffering, 4u);
            EXPECT_EQ(pSps->vui.nalHrd.aulCpbSizeValueMinus1[0], 2000u);
        }
    }
}

// An element the parser drops must still be consumed. The rows vary the aspect ratio and timing
// fields, and the checks at the end look at elements far behind them.
TEST(ProcessParamSetSps, ReadsTheVuiInStep) {
    struct Case {
        const char* pszCase;
        std::uint32_t ulAspectRatioIdc;
        std::uint32_t ulTimeScale;
        // The flag as the parser must store it. It is false for aspect_ratio_idc 200, a reserved
        // value, and bTimingPresent is false for a time_scale of 0; the SPS is accepted in both
        // cases.
        bool bAspectPresent;
        bool bTimingPresent;
    };
    const Case kCases[] = {
        {"square pixels, 50 Hz", 1, 50, true, true},
        {"extended SAR", 255, 50, true, true},
        {"reserved aspect, zero time_scale: both absent", 200, 0, false, false},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        SpsFields fields;
        fields.bVui = true;
        fields.vui.ulAspectRatioIdc = row.ulAspectRatioIdc;
        fields.vui.ulTimeScale = row.ulTimeScale;
        // Puts HRD parameters between the timing fields and the bitstream restriction, so that
        // vclHrd gives another point at which a shift would be seen.
        fields.vui.bVclHrd = true;
        CH264VideoParser parser;
        ASSERT_EQ(Process(parser, h264test::SpsNal(fields)), kOk);
        const H264_SPS* pSps = parser.SeqParams().Find(0);
        ASSERT_NE(pSps, nullptr);
        EXPECT_EQ(pSps->vui.bAspectRatioInfoPresentFlag, row.bAspectPresent);
        EXPECT_EQ(pSps->vui.bTimingInfoPresentFlag, row.bTimingPresent);
        // Only aspect_ratio_idc 255 is followed by an explicit width and height, 16 bits each. The
        // other rows have no such 32 bits, so a parser that read them regardless would lose its
        // place.
        if (row.ulAspectRatioIdc == 255) {
            EXPECT_EQ(pSps->vui.ulSarWidth, 4u);
            EXPECT_EQ(pSps->vui.ulSarHeight, 3u);
        }
        // The elements after them were read in step.
        EXPECT_EQ(pSps->vui.ulChromaSampleLocTypeBottomField, 2u);
        EXPECT_EQ(pSps->vui.vclHrd.ulTimeOffsetLength, 24u);
        EXPECT_EQ(pSps->vui.ulMaxNumReorderFrames, 2u);
        EXPECT_EQ(pSps->vui.ulMaxDecFrameBuffering, 4u);
    }
}

// An extension is accepted without its SPS, and its limits are ids up to 31, aux_format_idc up to
// 3 and bit_depth_aux_minus8 up to 4.
TEST(ProcessParamSetSpsExt, AppliesTheExtensionLimits) {
    struct Case {
        const char* pszCase;
        SpsExtFields ext;
        std::int32_t nExpected;
    };
    // The braces give the SPS id, aux_format_idc, bit_depth_aux_minus8 and the additional
    // extension flag, in that order. Rows with three values leave the flag at its default.
    const Case kCases[] = {
        {"aux_format_idc 0", {0, 0, 0, true}, kOk},
        {"seq_parameter_set_id 31", {31, 0, 0}, kOk},
        {"seq_parameter_set_id 32", {32, 0, 0}, kInvalid},
        {"aux_format_idc 1, depth 4", {0, 1, 4, true}, kOk},
        {"aux_format_idc 1, depth 5", {0, 1, 5}, kInvalid},
        {"aux_format_idc 2, depth 0", {0, 2, 0}, kOk},
        {"aux_format_idc 2, depth 4", {0, 2, 4}, kOk},
        {"aux_format_idc 2, depth 5", {0, 2, 5}, kInvalid},
        {"aux_format_idc 3 carries no alpha", {0, 3, 0, true}, kOk},
        {"aux_format_idc 4", {0, 4, 0}, kInvalid},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        CH264VideoParser parser;
        EXPECT_EQ(Process(parser, h264test::SpsExtNal(row.ext)), row.nExpected);
        // Looked up by the id the row coded, so for id 32 this also shows that no entry was made
        // under the refused id.
        const H264_SPS_EXT* pExt = parser.SeqParamExts().Find(static_cast<std::int64_t>(row.ext.ullSpsId));
        // Extensions live in a store of their own; holding one must not make the parser believe it
        // has an SPS.
        EXPECT_FALSE(parser.HasSps());
        ASSERT_EQ(pExt != nullptr, row.nExpected == kOk);
        if (pExt == nullptr) continue;
        // The writer codes alpha_opaque_value with all bits set and alpha_transparent_value 0.
        const bool bAlpha = row.ext.ullAuxFormatIdc == 1 || row.ext.ullAuxFormatIdc == 2;
        // The alpha values are coded with bit_depth_aux_minus8 + 9 bits: depth 0 gives 9 bits and
        // an opaque value of 511, depth 4 gives 13 bits and 8191. A wrong length would misread the
        // opaque value and the elements behind it.
        const std::uint32_t ulAlphaBits = static_cast<std::uint32_t>(row.ext.ullBitDepthAuxMinus8) + 9;
        EXPECT_EQ(pExt->ulAlphaOpaqueValue, bAlpha ? (1u << ulAlphaBits) - 1 : 0u);
        // The flag is coded only together with the alpha values, so for formats 0 and 3 it has to
        // stay false.
        EXPECT_EQ(pExt->bAlphaIncrFlag, bAlpha);
        EXPECT_EQ(pExt->bAdditionalExtensionFlag, row.ext.bAdditionalExtension);
    }
    CH264VideoParser parser;
    EXPECT_EQ(Process(parser, Bytes{0x6D}), kInvalid);   // nothing but the header
}

namespace {

// 4 x 3 macroblocks: PicWidthInMbs 4, PicSizeInMapUnits 12.
SpsFields SmallSps(std::uint64_t ullSpsId = 0) {
    SpsFields sps;
    sps.ullSpsId = ullSpsId;
    // Both sizes are coded minus one. The product of 12 is what the PPS rows are built around,
    // with 11 as the last valid map unit or minus1 value and 12 as the first refused; changing
    // these sizes means changing those rows.
    sps.ullWidthMbsMinus1 = 3;
    sps.ullHeightMapUnitsMinus1 = 2;
    return sps;
}

// Needs two expectations, because ProcessParamSet returns kOk both for a PPS it stores and for one
// it ignores.
struct PpsCase {
    const char* pszCase;
    std::function<void(PpsFields&)> mutate;
    std::int32_t nExpected;
    // Tells the two kinds of kOk apart. A row that expects kInvalid has false here too.
    bool bStored;
};

// Sets just the group count, coded minus one, and the map type. Fields that belong to one type,
// such as the run lengths or rectangles, are left for the caller to fill.
void SliceGroups(PpsFields& pps, std::uint64_t ullGroupsMinus1, std::uint64_t ullMapType) {
    pps.ullNumSliceGroupsMinus1 = ullGroupsMinus1;
    pps.ullMapType = ullMapType;
}

}  // namespace

// The outcome depends on where the PPS fails. An id out of range, 256 for the PPS or 32 for its
// SPS, is ignored; a valid SPS id that is not held, such as 3, is refused; an element beyond its
// limit after that is ignored again.
TEST(ProcessParamSetPps, StoresIgnoresOrRefusesByStage) {
    // For type 2 a map unit splits into row and column by the width of 4. Units 3 and 4 are in
    // rising order, yet 3 is in column 3 and 4 in column 0 of the next row, so the left edge lies
    // right of the right edge and the PPS is dropped. Rectangles 0 to 5 and 5 to 10 share unit 5
    // and are still accepted: overlap is allowed.
    const std::vector<PpsCase> kCases = {
        {"plain", [](PpsFields&) {}, kOk, true},
        {"pic_parameter_set_id 255", [](PpsFields& p) { p.ullPpsId = 255; }, kOk, true},
        {"pic_parameter_set_id 256", [](PpsFields& p) { p.ullPpsId = 256; }, kOk, false},
        {"seq_parameter_set_id 32 is ignored", [](PpsFields& p) { p.ullSpsId = 32; }, kOk, false},
        {"seq_parameter_set_id of no held SPS", [](PpsFields& p) { p.ullSpsId = 3; }, kInvalid, false},
        {"SPS 31 is held", [](PpsFields& p) { p.ullSpsId = 31; }, kOk, true},
        {"8 dispersed slice groups", [](PpsFields& p) { SliceGroups(p, 7, 1); }, kOk, true},
        {"9 slice groups", [](PpsFields& p) { SliceGroups(p, 8, 1); }, kOk, false},
        {"map type 7", [](PpsFields& p) { SliceGroups(p, 1, 7); }, kOk, false},
        {"type 0, runs up to PicSizeInMapUnits - 1",
         [](PpsFields& p) { SliceGroups(p, 1, 0); p.runLengthMinus1 = {11, 11}; }, kOk, true},
        {"type 0, a run of PicSizeInMapUnits",
         [](PpsFields& p) { SliceGroups(p, 1, 0); p.runLengthMinus1 = {0, 12}; }, kOk, false},
        {"type 2, two rectangles",
         [](PpsFields& p) { SliceGroups(p, 2, 2); p.topLeft = {0, 5}; p.bottomRight = {5, 10}; }, kOk, true},
        {"type 2, bottom_right at the last map unit",
         [](PpsFields& p) { SliceGroups(p, 1, 2); p.topLeft = {0}; p.bottomRight = {11}; }, kOk, true},
        {"type 2, bottom_right beyond the picture",
         [](PpsFields& p) { SliceGroups(p, 1, 2); p.topLeft = {0}; p.bottomRight = {12}; }, kOk, false},
        {"type 2, top_left after bottom_right",
         [](PpsFields& p) { SliceGroups(p, 1, 2); p.topLeft = {6}; p.bottomRight = {5}; }, kOk, false},
        {"type 2, top_left right of bottom_right",
         [](PpsFields& p) { SliceGroups(p, 1, 2); p.topLeft = {3}; p.bottomRight = {4}; }, kOk, false},
        {"type 3, change rate PicSizeInMapUnits - 1",
         [](PpsFields& p) { SliceGroups(p, 1, 3); p.ullChangeRateMinus1 = 11; }, kOk, true},
        {"type 4, change rate PicSizeInMapUnits",
         [](PpsFields& p) { SliceGroups(p, 1, 4); p.ullChangeRateMinus1 = 12; }, kOk, false},
        {"type 5, three slice groups", [](PpsFields& p) { SliceGroups(p, 2, 5); }, kOk, false},
        {"type 5, two slice groups", [](PpsFields& p) { SliceGroups(p, 1, 5); }, kOk, true},
        {"type 6, one id per map unit",
         [](PpsFields& p) {
             SliceGroups(p, 1, 6);
             // Coded minus one, so 11 announces the twelve ids below and matches the 4 x 3 picture
             // of the SPS.
             p.ullPicSizeInMapUnitsMinus1 = 11;
             p.sliceGroupIds = {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0};
         }, kOk, true},
        {"type 6, map size differs",
         [](PpsFields& p) {
             SliceGroups(p, 1, 6);
             p.ullPicSizeInMapUnitsMinus1 = 12;
             // Thirteen ids match the coded size of 12 + 1, so the PPS agrees with itself and only
             // the comparison with the SPS can reject it.
             p.sliceGroupIds = std::vector<std::uint32_t>(13, 0);
         }, kOk, false},
        {"type 6, three groups, ids up to 2",
         [](PpsFields& p) {
             // Three groups need two bits per id, where two groups need one.
             SliceGroups(p, 2, 6);
             p.ullPicSizeInMapUnitsMinus1 = 11;
             p.sliceGroupIds = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
         }, kOk, true},
        {"type 6, three groups, an id of 3",
         [](PpsFields& p) {
             SliceGroups(p, 2, 6);
             p.ullPicSizeInMapUnitsMinus1 = 11;
             // Two bits can carry the value 3, but three groups end at id 2. The bit length alone
             // does not keep an id in range; the parser has to compare it.
             p.sliceGroupIds = {0, 1, 2, 0, 1, 2, 3, 1, 2, 0, 1, 2};
         }, kOk, false},
        {"num_ref_idx_l0_default_active_minus1 31", [](PpsFields& p) { p.ullRefIdxL0Minus1 = 31; }, kOk, true},
        {"num_ref_idx_l0_default_active_minus1 32", [](PpsFields& p) { p.ullRefIdxL0Minus1 = 32; }, kOk, false},
        {"num_ref_idx_l1_default_active_minus1 31", [](PpsFields& p) { p.ullRefIdxL1Minus1 = 31; }, kOk, true},
        {"num_ref_idx_l1_default_active_minus1 32", [](PpsFields& p) { p.ullRefIdxL1Minus1 = 32; }, kOk, false},
        {"quantiser values without limit",
         [](PpsFields& p) { p.llPicInitQpMinus26 = -100000; p.llChromaQpIndexOffset = 0x7FFFFFFF; }, kOk, true},
    };
    for (const PpsCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        CH264VideoParser parser;
        ASSERT_EQ(Process(parser, h264test::SpsNal(SmallSps(0))), kOk);
        // Stored second, so SPS 31 is the current one, while the rows that leave the SPS id alone
        // name SPS 0. The parser must look up the id in the PPS and not use the current SPS.
        ASSERT_EQ(Process(parser, h264test::SpsNal(SmallSps(31))), kOk);
        PpsFields pps;
        row.mutate(pps);
        EXPECT_EQ(Process(parser, h264test::PpsNal(pps)), row.nExpected);
        EXPECT_EQ(parser.HasPps(), row.bStored);
        // -1 means that no PPS has been stored, which confirms that an ignored PPS does not become
        // current.
        EXPECT_EQ(parser.PicParams().CurrentId(), row.bStored ? static_cast<std::int32_t>(pps.ullPpsId) : -1);
    }
}

// The same PPS is refused before its SPS arrives and accepted afterwards, so the order of the sets
// matters and a refused PPS has to be sent again.
TEST(ProcessParamSetPps, IgnoresUnreadablePpsAndRefusesOneWithoutItsSps) {
    CH264VideoParser parser;
    PpsFields pps;
    EXPECT_EQ(Process(parser, h264test::PpsNal(pps)), kInvalid);   // before any SPS
    ASSERT_EQ(Process(parser, h264test::SpsNal(SmallSps())), kOk);
    ASSERT_EQ(Process(parser, h264test::PpsNal(pps)), kOk);
    ASSERT_TRUE(parser.HasPps());

    // A refused or ignored PPS leaves the flag and the held PPS as they were.
    const Bytes kIgnored[] = {
        Bytes{0x68},                                // no ids at all
        h264test::Nal(8, Bytes{0xC0}),              // ids, then nothing but the appended zeros
    };
    // 0xC0 starts with two 1 bits, which are the ids 0 and 0. SPS 0 is held, so parsing goes on,
    // but the slice group count finds only zeros and never ends. A PPS that cannot be read gives
    // kOk, unlike an SPS cut short.
    for (const Bytes& nal : kIgnored) EXPECT_EQ(Process(parser, nal), kOk);
    // Keeps PPS id 0 and names an SPS that is not held, so a refusal that touched the entry too
    // early would damage the PPS stored above.
    pps.ullSpsId = 5;
    EXPECT_EQ(Process(parser, h264test::PpsNal(pps)), kInvalid);
    EXPECT_TRUE(parser.HasPps());
    EXPECT_NE(parser.PicParams().Find(0), nullptr);
}

// The transform flag, the scaling lists and the second chroma offset are present only if data
// remains before the stop bit. Without them the transform flag is false and the second offset
// takes the value of the first, which is -2 by default.
TEST(ProcessParamSetPps, ReadsTheElementsBehindMoreRbspData) {
    struct Case {
        const char* pszCase;
        // The parser takes the chroma format from the SPS the PPS names, and it decides how many
        // lists there are: six, plus two with the 8x8 transform, or plus six for 4:4:4. That gives
        // 8 or 12, and 6 without the transform.
        bool bChroma444;
        bool bTrailingZeros;
        std::function<void(PpsFields&)> mutate;
        bool bTransform8x8;
        std::int32_t nSecondChromaQpIndexOffset;
    };
    const std::vector<Case> kCases = {
        {"no extension: second offset equals the first", false, false, [](PpsFields&) {}, false, -2},
        {"trailing zero bytes are no extension", false, true, [](PpsFields& p) { p.llChromaQpIndexOffset = 7; }, false, 7},
        {"extension without lists", false, false, [](PpsFields& p) { p.bExtension = true; }, true, 5},
        {"extension without 8x8 transform", false, false,
         [](PpsFields& p) { p.bExtension = true; p.bTransform8x8 = false; p.ulScalingLists = 6; }, false, 5},
        {"8 lists for 4:2:0", false, false,
         [](PpsFields& p) { p.bExtension = true; p.ulScalingLists = 8; p.llSecondChromaQpIndexOffset = -12; }, true, -12},
        {"12 lists for 4:4:4", true, false,
         [](PpsFields& p) { p.bExtension = true; p.ulScalingLists = 12; p.llSecondChromaQpIndexOffset = 9; }, true, 9},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        SpsFields sps = SmallSps();
        if (row.bChroma444) sps.ullChromaFormatIdc = 3;
        PpsFields fields;
        row.mutate(fields);
        Bytes nal = h264test::PpsNal(fields);
        // The 3 is an emulation prevention byte. Once it is removed, four zero bytes follow the
        // stop bit and no extension is seen; left in, it would look like a later 1 bit and thus
        // like more data.
        if (row.bTrailingZeros) nal.insert(nal.end(), {0, 0, 3, 0, 0});
        CH264VideoParser parser;
        ASSERT_EQ(Process(parser, h264test::SpsNal(sps)), kOk);
        ASSERT_EQ(Process(parser, nal), kOk);
        const H264_PPS* pPps = parser.PicParams().Find(0);
        ASSERT_NE(pPps, nullptr);
        EXPECT_EQ(pPps->bTransform8x8ModeFlag, row.bTransform8x8);
        // The flag is expected only when the extension is coded and contains lists, so "extension
        // without lists" must give false although the extension is there.
        EXPECT_EQ(pPps->bPicScalingMatrixPresentFlag, fields.bExtension && fields.ulScalingLists != 0);
        EXPECT_EQ(pPps->nSecondChromaQpIndexOffset, row.nSecondChromaQpIndexOffset);
    }
}

TEST(ProcessParamSetPps, MapTypeSixOwnsItsSliceGroupIds) {
    CH264VideoParser parser;
    ASSERT_EQ(Process(parser, h264test::SpsNal(SmallSps())), kOk);
    PpsFields fields;
    // Four groups use ids 0 to 3, so all values of the two-bit code are valid here.
    SliceGroups(fields, 3, 6);
    fields.ullPicSizeInMapUnitsMinus1 = 11;
    fields.sliceGroupIds = {3, 2, 1, 0, 3, 2, 1, 0, 0, 1, 2, 3};
    ASSERT_EQ(Process(parser, h264test::PpsNal(fields)), kOk);
    const H264_PPS* pPps = parser.PicParams().Find(0);
    ASSERT_NE(pPps, nullptr);
    // Compares the whole vector, so a wrong bit length, order or count shows up at once.
    EXPECT_EQ(pPps->sliceGroupIds, (std::vector<std::uint8_t>{3, 2, 1, 0, 3, 2, 1, 0, 0, 1, 2, 3}));
    // The chroma offset is coded after the ids; the expected -2 shows that exactly twelve ids were
    // consumed.
    EXPECT_EQ(pPps->nChromaQpIndexOffset, -2);
}

// A PPS is checked against its SPS only when it arrives. Code that later uses a held PPS must not
// assume that its runs or rectangles still fit the SPS now stored under that id.
TEST(ProcessParamSetPps, KeepsAPpsWhenItsSpsIsReplaced) {
    CH264VideoParser parser;
    ASSERT_EQ(Process(parser, h264test::SpsNal(SmallSps())), kOk);
    PpsFields fields;
    SliceGroups(fields, 1, 0);
    fields.runLengthMinus1 = {11, 11};
    ASSERT_EQ(Process(parser, h264test::PpsNal(fields)), kOk);
    // Has the same id 0 as the first SPS and so replaces it, shrinking the picture from 12 map
    // units to 1.
    SpsFields tiny = SmallSps();
    tiny.ullWidthMbsMinus1 = 0;   // the runs no longer fit, but the PPS is not checked again
    tiny.ullHeightMapUnitsMinus1 = 0;
    ASSERT_EQ(Process(parser, h264test::SpsNal(tiny)), kOk);
    EXPECT_NE(parser.PicParams().Find(0), nullptr);
}
