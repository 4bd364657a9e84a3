// The two exports of libnalora, used as a host uses them: through IVideoStreamParser only.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "H264Writer.h"
#include "IVideoStreamParser.h"

using h264test::Bytes;

namespace {

struct ParserDeleter {
    void operator()(IVideoStreamParser* pParser) const noexcept { DestroyVideoStreamParser(pParser); }
};
using ParserPtr = std::unique_ptr<IVideoStreamParser, ParserDeleter>;

bool Parse(IVideoStreamParser& parser, const Bytes& payload, bool& bKey, bool& bNoPicture) {
    bKey = bNoPicture = false;
    return parser.ParseFrame(payload.data(), static_cast<std::uint32_t>(payload.size()), &bKey, &bNoPicture);
}

}  // namespace

TEST(NaloraExports, CreatesAParserOnlyForH264) {
    const ParserPtr pParser(CreateVideoStreamParser(0x34363248));   // "H264", 'H' in the lowest byte
    EXPECT_NE(pParser, nullptr);
    for (std::uint32_t ulFourcc : {0x48323634u, 0u, 0x35363248u /* H265 */, 0x43564548u /* HEVC */,
                                   0x34363268u /* h264 */, 0x31435641u /* AVC1 */, 0xFFFFFFFFu})
        EXPECT_EQ(CreateVideoStreamParser(ulFourcc), nullptr) << std::hex << ulFourcc;
    DestroyVideoStreamParser(nullptr);
}

TEST(NaloraExports, RunsTheHostLifecycle) {
    const ParserPtr pParser(CreateVideoStreamParser(kFourccH264));
    ASSERT_NE(pParser, nullptr);
    EXPECT_EQ(pParser->GetWidth(), 0);
    EXPECT_EQ(pParser->GetHeight(), 0);
    pParser->Close();   // before Init: nothing to release

    ASSERT_TRUE(pParser->Init());
    const Bytes frame = h264test::Concat({h264test::PictureSps(80, 45), h264test::PicturePps(), h264test::IdrSlice()});
    bool bKey = false;
    bool bNoPicture = false;
    EXPECT_TRUE(Parse(*pParser, frame, bKey, bNoPicture));
    EXPECT_TRUE(bKey);
    EXPECT_FALSE(bNoPicture);
    EXPECT_TRUE(Parse(*pParser, h264test::PSlice(), bKey, bNoPicture));
    EXPECT_FALSE(bKey);
    EXPECT_EQ(pParser->GetWidth(), 1280);
    EXPECT_EQ(pParser->GetHeight(), 720);

    pParser->Close();
    EXPECT_EQ(pParser->GetWidth(), 0);
    ASSERT_TRUE(pParser->Init());
    EXPECT_FALSE(Parse(*pParser, h264test::PSlice(), bKey, bNoPicture));
    EXPECT_TRUE(Parse(*pParser, frame, bKey, bNoPicture));
    // Destroyed without Close: the library releases the splitter and the held sets.
}
