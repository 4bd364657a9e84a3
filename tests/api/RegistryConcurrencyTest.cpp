// The registry under threads: a close racing a walk and the queries on the same handle, and
// opens and closes on many threads at once. Run under ASan, a use of a destroyed object fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ApiTestSupport.h"
#include "H264Writer.h"

namespace {

using apitest::Bytes;

constexpr int kFrames = 4;
constexpr int kRecordsPerFrame = 2;

bool OneOf(std::int32_t nValue, std::initializer_list<std::int32_t> allowed) {
    for (const std::int32_t n : allowed)
        if (n == nValue) return true;
    return false;
}

// One pass over every frame and query of the handle, as a host would make it, checking each
// answer against what the handle may answer while it is open or being closed. Returns false
// once the handle is gone from every map that the pass consults.
bool WalkOnce(std::int64_t hFile, const Bytes& payloadToParse) {
    bool bSeenOpen = false;
    const std::int32_t nFrames = KivSDK_GetFrameNumber(hFile);
    EXPECT_TRUE(OneOf(nFrames, {kFrames, KIVSDK_E_NOHANDLE})) << nFrames;
    bSeenOpen |= nFrames == kFrames;
    for (std::int32_t f = 0; f < kFrames; ++f) {
        std::int32_t lSize = 0;
        const std::int32_t nSize = KivSDK_ReadDataSize(hFile, f, &lSize);
        EXPECT_TRUE(OneOf(nSize, {KIVSDK_OK, KIVSDK_E_NOHANDLE, KIVSDK_E_NOTOPEN})) << nSize;
        if (nSize != KIVSDK_OK) continue;
        bSeenOpen = true;
        Bytes buffer(static_cast<std::size_t>(lSize));
        std::int32_t nInfo = KivSDK_ReadDataInfo(hFile, f, buffer.data(), lSize);
        int nRecord = 0;
        while (nInfo == KIVSDK_OK) {
            Bytes payload(fixtures::GetU32(buffer, 28));
            const std::int32_t nData = KivSDK_ReadData(hFile, payload.data(), 0);
            EXPECT_TRUE(OneOf(nData, {KIVSDK_OK, KIVSDK_E_NOHANDLE, KIVSDK_E_ENDOFFRAME})) << nData;
            if (nData != KIVSDK_OK) break;
            // CRecordingBuilder::Valid: record r of frame f holds 16 + f + r bytes of f * 16 + r.
            EXPECT_EQ(payload, Bytes(static_cast<std::size_t>(16 + f + nRecord), static_cast<std::uint8_t>(f * 16 + nRecord)));
            ++nRecord;
            nInfo = KivSDK_ReadDataInfo(hFile, f, buffer.data(), lSize);
        }
        EXPECT_TRUE(OneOf(nInfo, {KIVSDK_OK, KIVSDK_E_ENDOFFRAME, KIVSDK_E_NOHANDLE, KIVSDK_E_NOTOPEN})) << nInfo;
    }
    std::int32_t nType = -7;
    const std::int32_t nTypeResult =
        KivSDK_GetFrameType(hFile, payloadToParse.data(), static_cast<std::int32_t>(payloadToParse.size()), &nType);
    EXPECT_TRUE(OneOf(nTypeResult, {KIVSDK_OK, KIVSDK_E_NOHANDLE})) << nTypeResult;
    if (nTypeResult == KIVSDK_OK) {
        EXPECT_TRUE(OneOf(nType, {KIVSDK_FRAME_KEY, KIVSDK_FRAME_NONKEY}));
    }
    bSeenOpen |= nTypeResult == KIVSDK_OK;

    Bytes format(16);
    std::int32_t lFormat = 16;
    const std::int32_t nFormat = KivSDK_GetFormat(hFile, format.data(), &lFormat);
    EXPECT_TRUE(OneOf(nFormat, {KIVSDK_OK, KIVSDK_E_NOHANDLE, KIVSDK_E_NOTOPEN})) << nFormat;
    if (nFormat == KIVSDK_OK) {
        EXPECT_EQ(Bytes(format.begin(), format.begin() + 3), (Bytes{1, 2, 3}));
    }
    bSeenOpen |= nFormat == KIVSDK_OK;
    std::uint32_t dwStart = 0;
    std::uint32_t dwEnd = 0;
    const std::int32_t nTime = KivSDK_GetFileTime(hFile, &dwStart, &dwEnd);
    EXPECT_TRUE(OneOf(nTime, {KIVSDK_OK, KIVSDK_E_NOHANDLE})) << nTime;
    bSeenOpen |= nTime == KIVSDK_OK;
    return bSeenOpen;
}

std::string MakeRecording(const fixtures::CTempDir& dir) {
    fixtures::CRecordingBuilder builder = fixtures::CRecordingBuilder::Valid(kFrames, kRecordsPerFrame);
    builder.SetFormat(0, Bytes{1, 2, 3});
    return apitest::WriteRecording(dir, builder);
}

Bytes KeyPayload() {
    return h264test::Concat({h264test::PictureSps(20, 15), h264test::PicturePps(), h264test::IdrSlice()});
}

TEST(RegistryConcurrency, CloseRacingAWalkOnTheSameHandle) {
    fixtures::CTempDir dir;
    const std::string strPath = MakeRecording(dir);
    const Bytes key = KeyPayload();
    for (int nRound = 0; nRound < 30; ++nRound) {
        SCOPED_TRACE("round " + std::to_string(nRound));
        const std::int64_t hFile = KivSDK_OpenFile(strPath.c_str());
        ASSERT_NE(hFile, KIVSDK_INVALID_HANDLE);
        std::atomic<int> nPasses{0};
        std::atomic<bool> bClosed{false};
        std::thread walker([&] {
            // Walks until the close is done and a whole pass found the handle gone.
            for (;;) {
                const bool bClosedBefore = bClosed.load();
                const bool bSeenOpen = WalkOnce(hFile, key);
                ++nPasses;
                if (bClosedBefore && !bSeenOpen) break;
            }
        });
        // Close in the first few passes, at a different moment each round.
        while (nPasses.load() < nRound % 3) std::this_thread::yield();
        EXPECT_EQ(KivSDK_CloseFile(hFile), KIVSDK_OK);
        bClosed = true;
        walker.join();
        EXPECT_EQ(KivSDK_CloseFile(hFile), KIVSDK_E_NOHANDLE);
    }
}

TEST(RegistryConcurrency, ThreadsOpeningAndClosingGetDistinctHandles) {
    fixtures::CTempDir dir;
    const std::string strPath = MakeRecording(dir);
    const Bytes key = KeyPayload();
    constexpr int kThreads = 4;
    constexpr int kOpensPerThread = 20;
    std::mutex mutex;
    std::multiset<std::int64_t> handles;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kOpensPerThread; ++i) {
                const std::int64_t hFile = KivSDK_OpenFile(strPath.c_str());
                EXPECT_NE(hFile, KIVSDK_INVALID_HANDLE);
                EXPECT_TRUE(WalkOnce(hFile, key));
                EXPECT_EQ(KivSDK_CloseFile(hFile), KIVSDK_OK);
                std::lock_guard<std::mutex> guard(mutex);
                handles.insert(hFile);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(handles.size(), static_cast<std::size_t>(kThreads * kOpensPerThread));
    EXPECT_EQ(std::set<std::int64_t>(handles.begin(), handles.end()).size(), handles.size())
        << "a handle was given out twice";
}

}  // namespace
