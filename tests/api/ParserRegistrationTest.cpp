// How a handle's parser is registered and released, with the parser factory replaced: this
// program defines CreateVideoStreamParser and DestroyVideoStreamParser itself, so the SDK
// linked into it gets its parsers from here (an ELF executable's definition takes precedence
// over the parser library's). The fake parsers count what the SDK calls on them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "ApiTestSupport.h"
#include "CVideoStreamParserBase.h"

namespace {

enum class Factory { Normal, ReturnsNull, InitFails };

struct Calls {
    int nCreated = 0;
    std::uint32_t ulFourcc = 0;
    int nInit = 0;
    int nParse = 0;
    int nClose = 0;
    int nDestroyed = 0;
    int nClosedBeforeDestroyed = 0;
    int nUsedAfterRelease = 0;
};

Factory g_factory = Factory::Normal;
Calls g_calls;

// When set, ParseFrame announces that it runs and stays inside until the test lets it go.
std::atomic<bool> g_bHoldInParse{false};
std::atomic<bool> g_bInParse{false};
std::atomic<bool> g_bReleaseParse{false};

class CFakeParser final : public CVideoStreamParserBase<CFakeParser> {
public:
    bool Init() override {
        ++g_calls.nInit;
        return g_factory != Factory::InitFails;
    }
    void Close() override {
        ++g_calls.nClose;
        m_bClosed = true;
    }
    bool ParseFrame(const std::uint8_t*, std::uint32_t, bool* isKeyFrame, bool*) override {
        ++g_calls.nParse;
        if (g_bHoldInParse) {
            g_bInParse = true;
            while (!g_bReleaseParse) std::this_thread::yield();
            m_bUsedAfterRelease = m_bClosed;
        }
        *isKeyFrame = true;
        return true;
    }
    std::int32_t GetWidth() override { return 640; }
    std::int32_t GetHeight() override { return 480; }
    bool Closed() const { return m_bClosed; }
    bool UsedAfterRelease() const { return m_bUsedAfterRelease; }

private:
    bool m_bClosed = false;
    bool m_bUsedAfterRelease = false;  // ParseFrame found itself closed
};

}  // namespace

extern "C" IVideoStreamParser* CreateVideoStreamParser(std::uint32_t fourcc) {
    ++g_calls.nCreated;
    g_calls.ulFourcc = fourcc;
    return g_factory == Factory::ReturnsNull ? nullptr : new CFakeParser;
}

extern "C" void DestroyVideoStreamParser(IVideoStreamParser* parser) {
    if (!parser) return;
    ++g_calls.nDestroyed;
    if (static_cast<CFakeParser*>(parser)->Closed()) ++g_calls.nClosedBeforeDestroyed;
    if (static_cast<CFakeParser*>(parser)->UsedAfterRelease()) ++g_calls.nUsedAfterRelease;
    delete static_cast<CFakeParser*>(parser);
}

namespace {

using apitest::Bytes;
using apitest::CHandle;

class ParserRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = Calls{};
        m_strPath = apitest::WriteRecording(m_dir, fixtures::CRecordingBuilder::Valid(2));
    }
    void TearDown() override { g_factory = Factory::Normal; }

    fixtures::CTempDir m_dir;
    std::string m_strPath;
};

TEST_F(ParserRegistration, EachOpenCreatesOneParserThatTheCloseClosesAndDestroys) {
    CHandle handle(m_strPath);
    ASSERT_NE(handle.Get(), KIVSDK_INVALID_HANDLE);
    EXPECT_EQ(g_calls.nCreated, 1);
    EXPECT_EQ(g_calls.ulFourcc, 0x34363248u);  // "H264"
    EXPECT_EQ(g_calls.nInit, 1);

    const Bytes payload{0, 0, 0, 1, 0x65};
    std::int32_t nType = -7;
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    EXPECT_EQ(KivSDK_GetFrameType(handle.Get(), payload.data(), 5, &nType), KIVSDK_OK);
    EXPECT_EQ(nType, KIVSDK_FRAME_KEY);
    EXPECT_EQ(KivSDK_GetFrameResolution(handle.Get(), payload.data(), 5, &nWidth, &nHeight), KIVSDK_OK);
    EXPECT_EQ(nWidth, 640);
    EXPECT_EQ(nHeight, 480);
    EXPECT_EQ(g_calls.nParse, 2);

    EXPECT_EQ(g_calls.nDestroyed, 0);
    EXPECT_EQ(handle.Close(), KIVSDK_OK);
    EXPECT_EQ(g_calls.nClose, 1);
    EXPECT_EQ(g_calls.nDestroyed, 1);
    EXPECT_EQ(g_calls.nClosedBeforeDestroyed, 1);
}

// A close while a query is inside the handle's parser: the close answers at once, and the
// parser is closed and destroyed only when the query is done with it.
TEST_F(ParserRegistration, ACloseRacingAQueryWaitsForItToLeaveTheParser) {
    const std::int64_t h = KivSDK_OpenFile(m_strPath.c_str());
    ASSERT_NE(h, KIVSDK_INVALID_HANDLE);
    g_bInParse = false;
    g_bReleaseParse = false;
    g_bHoldInParse = true;
    std::int32_t nQuery = -7;
    std::int32_t nType = -7;
    std::thread query([&] {
        const Bytes payload{0, 0, 0, 1, 0x65};
        nQuery = KivSDK_GetFrameType(h, payload.data(), 5, &nType);
    });
    while (!g_bInParse) std::this_thread::yield();
    EXPECT_EQ(KivSDK_CloseFile(h), KIVSDK_OK);
    EXPECT_EQ(g_calls.nDestroyed, 0) << "destroyed while a query was inside";
    EXPECT_EQ(g_calls.nClose, 0);
    g_bReleaseParse = true;
    query.join();
    g_bHoldInParse = false;
    EXPECT_EQ(nQuery, KIVSDK_OK);
    EXPECT_EQ(nType, KIVSDK_FRAME_KEY);
    EXPECT_EQ(g_calls.nClose, 1);
    EXPECT_EQ(g_calls.nDestroyed, 1);
    EXPECT_EQ(g_calls.nClosedBeforeDestroyed, 1);
    EXPECT_EQ(g_calls.nUsedAfterRelease, 0);
    EXPECT_EQ(KivSDK_CloseFile(h), KIVSDK_E_NOHANDLE);
}

// Without a parser the open still succeeds, the file queries and the walk work, the parser
// queries answer -3, and the close closes the file and frees the cursor before its parser stage
// answers -3; a second close then fails at the first stage.
TEST_F(ParserRegistration, AHandleWithoutAParser) {
    for (const Factory factory : {Factory::ReturnsNull, Factory::InitFails}) {
        SCOPED_TRACE(factory == Factory::ReturnsNull ? "factory returns null" : "Init returns false");
        g_calls = Calls{};
        g_factory = factory;
        CHandle handle(m_strPath);
        const std::int64_t h = handle.Get();
        ASSERT_NE(h, KIVSDK_INVALID_HANDLE);
        // A parser whose Init failed is released at once, without Close.
        EXPECT_EQ(g_calls.nDestroyed, factory == Factory::InitFails ? 1 : 0);
        EXPECT_EQ(g_calls.nClose, 0);

        const Bytes payload{0, 0, 0, 1, 0x65};
        std::int32_t nType = -7;
        std::int32_t nWidth = -7;
        std::int32_t nHeight = -7;
        EXPECT_EQ(KivSDK_GetFrameType(h, payload.data(), 5, &nType), KIVSDK_E_NOHANDLE);
        EXPECT_EQ(KivSDK_GetFrameResolution(h, payload.data(), 5, &nWidth, &nHeight), KIVSDK_E_NOHANDLE);
        EXPECT_EQ(nType, -7);
        EXPECT_EQ(nWidth, -7);
        std::uint32_t dwStart = 1;
        std::uint32_t dwEnd = 1;
        EXPECT_EQ(KivSDK_GetFileTime(h, &dwStart, &dwEnd), KIVSDK_OK);
        Bytes format(8);
        std::int32_t lFormat = 8;
        EXPECT_EQ(KivSDK_GetFormat(h, format.data(), &lFormat), KIVSDK_OK);
        std::int32_t lSize = 0;
        ASSERT_EQ(KivSDK_ReadDataSize(h, 0, &lSize), KIVSDK_OK);
        Bytes buffer(static_cast<std::size_t>(lSize));
        ASSERT_EQ(KivSDK_ReadDataInfo(h, 0, buffer.data(), lSize), KIVSDK_OK);

        EXPECT_EQ(handle.Close(), KIVSDK_E_NOHANDLE);
        // The file and the cursor are gone all the same.
        EXPECT_EQ(KivSDK_GetFrameNumber(h), KIVSDK_E_NOHANDLE);
        Bytes payloadOut(64);
        EXPECT_EQ(KivSDK_ReadData(h, payloadOut.data(), 0), KIVSDK_E_NOHANDLE);
        EXPECT_EQ(KivSDK_CloseFile(h), KIVSDK_E_NOHANDLE);
        EXPECT_EQ(g_calls.nClose, 0);
    }
}

// The analysis creates a private parser before it opens anything; without a usable one it
// answers -12, leaves the host's record untouched and releases what it created.
TEST_F(ParserRegistration, AnalysisWithoutAUsableParser) {
    for (const Factory factory : {Factory::ReturnsNull, Factory::InitFails}) {
        SCOPED_TRACE(factory == Factory::ReturnsNull ? "factory returns null" : "Init returns false");
        g_calls = Calls{};
        g_factory = factory;
        VID_INFO_DETAIL info{};
        info.dwRecordCount = 0xABCD;
        info.lFrameCount = -77;
        EXPECT_EQ(KivSDK_GetVidInfoDetail(m_strPath.c_str(), &info), KIVSDK_E_IO);
        EXPECT_EQ(info.dwRecordCount, 0xABCDu);
        EXPECT_EQ(info.lFrameCount, -77);
        EXPECT_EQ(info.plFrameRecordCounts, nullptr);
        EXPECT_EQ(g_calls.nCreated, 1) << "no recording opened, so no handle parser either";
        EXPECT_EQ(g_calls.nDestroyed, factory == Factory::InitFails ? 1 : 0);
        EXPECT_EQ(g_calls.nClose, 0);
    }
    g_factory = Factory::Normal;
    g_calls = Calls{};
    VID_INFO_DETAIL info{};
    ASSERT_EQ(KivSDK_GetVidInfoDetail(m_strPath.c_str(), &info), KIVSDK_OK);
    EXPECT_EQ(g_calls.nCreated, 2) << "the scan's parser and the one its open registers";
    EXPECT_EQ(g_calls.nDestroyed, 2);
    EXPECT_EQ(g_calls.nClosedBeforeDestroyed, 2);
    EXPECT_EQ(KivSDK_FreeVidInfoDetail(&info), KIVSDK_OK);
}

}  // namespace
