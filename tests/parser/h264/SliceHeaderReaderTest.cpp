// The slice check reads only a window at the head of a slice. It must give exactly the answers
// of an RBSP copy of the whole unit: compared here on many slices, short ones, ones cut inside
// the header, and ones whose header carries emulation prevention bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "H264Writer.h"
#include "h264/CNalSplitter.h"
#include "h264/Rbsp.h"
#include "h264/SliceHeaderReader.h"

using h264test::Bytes;

namespace {

struct SliceAnswer {
    bool bRead = false;
    H264_SLICE_START start;
};

// The reference: the whole unit copied, 8 zero bytes appended.
SliceAnswer FromWholeUnit(std::span<const std::uint8_t> unit) {
    std::vector<std::uint8_t> rbsp(unit.size() + kRbspZeroTail, 0);
    rbsp.resize(CopyRbsp(unit, rbsp) + kRbspZeroTail);
    SliceAnswer answer;
    answer.bRead = ReadSliceStart(rbsp, answer.start);
    return answer;
}

// Places the unit in a buffer (behind a start code, followed by tail) and compares the two
// ways of reading it. Returns the answer for further checks.
SliceAnswer CompareOn(const Bytes& unit, const Bytes& tail) {
    const Bytes buffer = h264test::Concat({Bytes{0, 0, 0, 1}, unit, tail});
    CNalSplitter splitter;
    splitter.Reset(buffer);
    std::size_t ulHeader = 0;
    std::uint8_t byType = 0;
    EXPECT_TRUE(splitter.FindNext(ulHeader, byType));
    SliceAnswer fromHead;
    fromHead.bRead = ReadSliceStartFromHead(splitter.Head(ulHeader, kSliceHeadWindow), fromHead.start);
    const SliceAnswer whole = FromWholeUnit(splitter.Take(ulHeader));
    EXPECT_EQ(fromHead.bRead, whole.bRead);
    if (fromHead.bRead && whole.bRead) {
        EXPECT_EQ(fromHead.start.ulFirstMbInSlice, whole.start.ulFirstMbInSlice);
        EXPECT_EQ(fromHead.start.ulSliceType, whole.start.ulSliceType);
        EXPECT_EQ(fromHead.start.ulPicParameterSetId, whole.start.ulPicParameterSetId);
    }
    return whole;
}

const Bytes kTails[] = {{}, {0x00, 0x00, 0x01, 0x41, 0x9A}, {0x00, 0x00, 0x00, 0x00, 0x01, 0x09}, {0x00, 0x00}};

}  // namespace

TEST(SliceHeaderReader, WindowAnswersAsTheWholeUnitOnWrittenHeaders) {
    const std::uint64_t kFirstMb[] = {0, 1, 2, 255, 65535, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE};
    const std::uint64_t kPpsIds[] = {0, 1, 31, 255, 256, 65535, 0xFFFFFFFE};
    std::size_t ulWithEscapes = 0;
    for (std::uint64_t ullFirstMb : kFirstMb) {
        for (std::uint64_t ullSliceType = 0; ullSliceType <= 11; ++ullSliceType) {
            for (std::uint64_t ullPpsId : kPpsIds) {
                for (std::size_t ulBody : {std::size_t{0}, std::size_t{2}, std::size_t{40}}) {
                    const Bytes rbsp = h264test::SliceRbsp(ullFirstMb, ullSliceType, ullPpsId, ulBody);
                    const Bytes unit = h264test::Nal(5, rbsp);
                    if (unit.size() != rbsp.size() + 1) ++ulWithEscapes;
                    const SliceAnswer answer = CompareOn(unit, kTails[ulBody % 4]);
                    const bool bReadable = ullFirstMb < 0x80000000 && ullSliceType <= 9 && ullSliceType % 5 < 3 &&
                                           ullPpsId <= 255;
                    ASSERT_EQ(answer.bRead, bReadable) << ullFirstMb << " " << ullSliceType << " " << ullPpsId;
                    if (bReadable) {
                        EXPECT_EQ(answer.start.ulFirstMbInSlice, ullFirstMb);
                        EXPECT_EQ(answer.start.ulSliceType, ullSliceType);
                        EXPECT_EQ(answer.start.ulPicParameterSetId, ullPpsId);
                    }
                    // Every cut of the unit inside its first bytes, too.
                    for (std::size_t ulCut = 1; ulCut < unit.size() && ulCut <= 40; ulCut += 3)
                        CompareOn(Bytes(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(ulCut)), kTails[ulCut % 4]);
                }
            }
        }
    }
    EXPECT_GT(ulWithEscapes, 0u);   // the long first_mb_in_slice codes carry 00 00 03
}

TEST(SliceHeaderReader, WindowAnswersAsTheWholeUnitOnRandomHeaders) {
    // Exp-Golomb codes of random lengths (some past the limits) with suffixes that are mostly
    // zero: long zero runs, so many emulation prevention bytes inside the header.
    std::mt19937 random(20261222);
    std::bernoulli_distribution rareOne(0.08);
    std::uniform_int_distribution<int> bodyBytes(0, 6);
    const auto writeCode = [&](h264test::CBitWriter& bw, std::uint32_t ulMaxZeros) {
        const std::uint32_t ulZeros = std::uniform_int_distribution<std::uint32_t>(0, ulMaxZeros)(random);
        bw.U(ulZeros, 0);
        bw.U(1, 1);
        for (std::uint32_t ulI = 0; ulI < ulZeros; ++ulI) bw.Flag(rareOne(random));
    };
    for (int nCase = 0; nCase < 30000; ++nCase) {
        h264test::CBitWriter bw;
        writeCode(bw, 33);   // first_mb_in_slice
        writeCode(bw, 4);    // slice_type
        writeCode(bw, 9);    // pic_parameter_set_id
        for (int i = bodyBytes(random) * 8; i > 0; --i) bw.Flag(rareOne(random));
        if (nCase % 3 != 0) bw.Trailing();   // else cut without the stop bit
        CompareOn(h264test::Nal(nCase % 2 ? 5 : 1, bw.Data()), kTails[nCase % 4]);
    }
}

TEST(SliceHeaderReader, WindowAnswersAsTheWholeUnitOnRandomBytes) {
    std::mt19937 random(20261223);
    std::uniform_int_distribution<int> length(1, 80);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (int nCase = 0; nCase < 20000; ++nCase) {
        Bytes unit{0x41};
        const int nLength = length(random);
        for (int i = 1; i < nLength; ++i) {
            const int nKind = kind(random);   // zeros and small values make escapes and long codes
            unit.push_back(static_cast<std::uint8_t>(nKind < 5 ? 0 : nKind < 7 ? nKind - 4 : anyByte(random)));
        }
        CompareOn(unit, kTails[nCase % 4]);
    }
}
