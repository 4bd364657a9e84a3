// Many threads opening, walking, querying, analysing and closing recordings at once, on the
// same and on different files, and a close racing the calls of another thread on the same
// handle. Every thread compares what it reads with a walk done beforehand on one thread.
// Each test is bounded by an iteration count and a time limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ClipRecording.h"
#include "kivsdk.h"

namespace {

using fixtures::Bytes;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeLimit = std::chrono::seconds(3);

// What one walk of a recording through the exports delivers.
struct WalkResult {
    std::int32_t nFrames = 0;
    std::vector<Bytes> payloads;
    std::vector<std::int32_t> types;
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
    Bytes format;
    std::uint32_t dwStart = 0, dwEnd = 0;
    bool operator==(const WalkResult&) const = default;
};

// Why a walk stopped early: the first failing call's result (0 when it ran to the end).
struct Walk {
    WalkResult result;
    std::int32_t nFailure = 0;
};

std::uint32_t LoadU32(const Bytes& bytes, std::size_t ulAt) {
    std::uint32_t dwValue = 0;
    std::memcpy(&dwValue, bytes.data() + ulAt, sizeof dwValue);
    return dwValue;
}

Walk WalkHandle(std::int64_t hFile) {
    Walk walk;
    WalkResult& r = walk.result;
    auto fail = [&](std::int32_t nCode) {
        walk.nFailure = nCode;
        return walk;
    };
    r.nFrames = KivSDK_GetFrameNumber(hFile);
    if (r.nFrames < 0) return fail(r.nFrames);
    for (std::int32_t f = 0; f < r.nFrames; ++f) {
        std::int32_t lSize = 0;
        if (const auto n = KivSDK_ReadDataSize(hFile, f, &lSize); n != KIVSDK_OK) return fail(n);
        Bytes frame(static_cast<std::size_t>(lSize));
        std::int32_t nResult = KivSDK_ReadDataInfo(hFile, f, frame.data(), lSize);
        while (nResult == KIVSDK_OK) {
            if (frame.size() < KIVSDK_RECORD_HEADER_SIZE) return fail(KIVSDK_E_BADRECORD);
            Bytes payload(LoadU32(frame, 28));
            if (const auto n = KivSDK_ReadData(hFile, payload.data(), 0); n != KIVSDK_OK) return fail(n);
            std::int32_t nType = -1, nWidth = -1, nHeight = -1;
            const auto lPayload = static_cast<std::int32_t>(payload.size());
            if (const auto n = KivSDK_GetFrameType(hFile, payload.data(), lPayload, &nType); n != KIVSDK_OK) return fail(n);
            if (const auto n = KivSDK_GetFrameResolution(hFile, payload.data(), lPayload, &nWidth, &nHeight); n != KIVSDK_OK)
                return fail(n);
            r.payloads.push_back(std::move(payload));
            r.types.push_back(nType);
            r.sizes.emplace_back(nWidth, nHeight);
            nResult = KivSDK_ReadDataInfo(hFile, f, frame.data(), lSize);
        }
        if (nResult != KIVSDK_E_ENDOFFRAME) return fail(nResult);
    }
    std::uint8_t byProbe = 0;
    std::int32_t lFormat = 1;
    if (const auto n = KivSDK_GetFormat(hFile, &byProbe, &lFormat); n != KIVSDK_E_INVALIDARG) return fail(n);
    r.format.resize(static_cast<std::size_t>(lFormat));
    if (const auto n = KivSDK_GetFormat(hFile, r.format.data(), &lFormat); n != KIVSDK_OK) return fail(n);
    if (const auto n = KivSDK_GetFileTime(hFile, &r.dwStart, &r.dwEnd); n != KIVSDK_OK) return fail(n);
    return walk;
}

// The analysis, reduced to what the comparison needs.
struct Analysis {
    std::uint32_t dwRecordCount = 0;
    std::uint32_t dwTotalDataSize = 0;
    std::vector<std::int32_t> types;
    bool operator==(const Analysis&) const = default;
};

bool Analyse(const std::string& strPath, Analysis& analysis) {
    VID_INFO_DETAIL info{};
    if (KivSDK_GetVidInfoDetail(strPath.c_str(), &info) != KIVSDK_OK) return false;
    analysis.dwRecordCount = info.dwRecordCount;
    analysis.dwTotalDataSize = info.dwTotalDataSize;
    analysis.types.assign(info.plRecordTypes, info.plRecordTypes + info.dwRecordCount);
    return KivSDK_FreeVidInfoDetail(&info) == KIVSDK_OK;
}

// Recordings made from the real clips: one access unit per frame, with a format block, a
// time range and text extensions, so every query has something to deliver.
class ConcurrencyStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::uint32_t dwStart = 0;
        for (const char* pszClip : {"sd360_baseline_slices", "hd720_main_slices_hrd_aud", "pal576_interlaced_high"}) {
            m_paths.push_back(m_dir.Path(std::string(pszClip) + ".vds"));
            fixtures::WriteFile(m_paths.back(), fixtures::ClipRecording(pszClip, 6, pszClip, dwStart).Build());
            dwStart += 100;
        }
        // The reference answers, from one thread.
        for (const std::string& strPath : m_paths) {
            const std::int64_t hFile = KivSDK_OpenFile(strPath.c_str());
            ASSERT_NE(hFile, KIVSDK_INVALID_HANDLE);
            const Walk walk = WalkHandle(hFile);
            ASSERT_EQ(walk.nFailure, 0);
            ASSERT_EQ(KivSDK_CloseFile(hFile), KIVSDK_OK);
            m_walks.push_back(walk.result);
            Analysis analysis;
            ASSERT_TRUE(Analyse(strPath, analysis));
            m_analyses.push_back(analysis);
        }
        // The clips hold key and non-key pictures, so the parsers' state matters.
        ASSERT_NE(std::find(m_walks[0].types.begin(), m_walks[0].types.end(), KIVSDK_FRAME_KEY), m_walks[0].types.end());
        ASSERT_NE(std::find(m_walks[0].types.begin(), m_walks[0].types.end(), KIVSDK_FRAME_NONKEY), m_walks[0].types.end());
    }

    fixtures::CTempDir m_dir;
    std::vector<std::string> m_paths;
    std::vector<WalkResult> m_walks;
    std::vector<Analysis> m_analyses;
};

TEST_F(ConcurrencyStressTest, ThreadsOpenWalkAnalyseAndCloseSameAndDifferentRecordings) {
    constexpr int kThreads = 8;
    constexpr int kIterations = 200;
    const auto deadline = Clock::now() + kTimeLimit;
    std::atomic<int> nMismatches{0}, nFailedOpens{0}, nFailedCloses{0}, nRounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kIterations && Clock::now() < deadline; ++i) {
                const std::size_t k = static_cast<std::size_t>(t + i) % m_paths.size();
                switch ((t + i) % 3) {
                case 0: {  // one handle, a whole walk
                    const std::int64_t hFile = KivSDK_OpenFile(m_paths[k].c_str());
                    if (hFile == KIVSDK_INVALID_HANDLE) { ++nFailedOpens; break; }
                    const Walk walk = WalkHandle(hFile);
                    if (walk.nFailure != 0 || !(walk.result == m_walks[k])) ++nMismatches;
                    if (KivSDK_CloseFile(hFile) != KIVSDK_OK) ++nFailedCloses;
                    break;
                }
                case 1: {  // the analysis, which opens its own handle
                    Analysis analysis;
                    if (!Analyse(m_paths[k], analysis) || !(analysis == m_analyses[k])) ++nMismatches;
                    break;
                }
                default: {  // two handles on the same file, walked one after the other while both are open
                    const std::int64_t hFirst = KivSDK_OpenFile(m_paths[k].c_str());
                    const std::int64_t hSecond = KivSDK_OpenFile(m_paths[k].c_str());
                    if (hFirst == KIVSDK_INVALID_HANDLE || hSecond == KIVSDK_INVALID_HANDLE || hFirst == hSecond) {
                        ++nFailedOpens;
                    } else {
                        const Walk second = WalkHandle(hSecond);
                        const Walk first = WalkHandle(hFirst);
                        if (first.nFailure != 0 || second.nFailure != 0 || !(first.result == m_walks[k]) ||
                            !(second.result == m_walks[k]))
                            ++nMismatches;
                    }
                    for (const std::int64_t hFile : {hFirst, hSecond})
                        if (hFile != KIVSDK_INVALID_HANDLE && KivSDK_CloseFile(hFile) != KIVSDK_OK) ++nFailedCloses;
                    break;
                }
                }
                ++nRounds;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(nMismatches.load(), 0);
    EXPECT_EQ(nFailedOpens.load(), 0);
    EXPECT_EQ(nFailedCloses.load(), 0);
    EXPECT_GE(nRounds.load(), kThreads);  // every thread got through at least one round
}

// One thread walks a handle over and over while another closes it. Every call before the
// close answers as on one thread. A call that meets the close stops the walk: a handle looked
// up after the close is unknown (KIVSDK_E_NOHANDLE); a call that took the file object just
// before finds it closed (KIVSDK_E_NOTOPEN). A second close is refused as unknown.
TEST_F(ConcurrencyStressTest, CloseRacesCallsOnTheSameHandle) {
    constexpr int kRounds = 200;
    const auto deadline = Clock::now() + kTimeLimit;
    for (int i = 0; i < kRounds && Clock::now() < deadline; ++i) {
        const std::size_t k = static_cast<std::size_t>(i) % m_paths.size();
        const std::int64_t hFile = KivSDK_OpenFile(m_paths[k].c_str());
        ASSERT_NE(hFile, KIVSDK_INVALID_HANDLE);
        std::atomic<bool> bStarted{false};
        std::vector<Walk> walks;
        std::thread walker([&] {
            bStarted = true;
            for (;;) {
                walks.push_back(WalkHandle(hFile));
                if (walks.back().nFailure != 0) break;
            }
        });
        while (!bStarted) std::this_thread::yield();
        // Vary the moment of the close from round to round.
        for (int nSpin = 0; nSpin < (i % 17) * 500; ++nSpin) std::atomic_signal_fence(std::memory_order_seq_cst);
        const std::int32_t nClose = KivSDK_CloseFile(hFile);
        walker.join();
        ASSERT_EQ(nClose, KIVSDK_OK);
        EXPECT_EQ(KivSDK_CloseFile(hFile), KIVSDK_E_NOHANDLE);
        ASSERT_FALSE(walks.empty());
        for (std::size_t w = 0; w + 1 < walks.size(); ++w) EXPECT_EQ(walks[w].result, m_walks[k]) << "round " << i;
        const Walk& last = walks.back();
        EXPECT_TRUE(last.nFailure == KIVSDK_E_NOHANDLE || last.nFailure == KIVSDK_E_NOTOPEN)
            << "round " << i << ": " << last.nFailure;
        // Whatever the interrupted walk delivered before the close is a prefix of the full walk.
        const WalkResult& partial = last.result;
        ASSERT_LE(partial.payloads.size(), m_walks[k].payloads.size());
        for (std::size_t r = 0; r < partial.payloads.size(); ++r) {
            EXPECT_EQ(partial.payloads[r], m_walks[k].payloads[r]);
            EXPECT_EQ(partial.types[r], m_walks[k].types[r]);
        }
    }
}

// Many handles at once, each walked by one thread while two more query it (frame count and
// format block go to the file object, not the cursor), analyses of the same files run beside
// them, and the main thread closes the handles one after the other in the middle of it all.
// Every answer before a close is the one-thread answer; a call that meets the close answers
// KIVSDK_E_NOHANDLE or KIVSDK_E_NOTOPEN, and the analyses never notice.
TEST_F(ConcurrencyStressTest, WalksQueriesAndScansWhileHandlesAreClosed) {
    constexpr int kHandlesPerFile = 3;
    constexpr int kScanners = 3;
    const auto deadline = Clock::now() + kTimeLimit;
    std::atomic<int> nMismatches{0}, nBadStops{0}, nRounds{0}, nWholeWalks{0};
    const auto closedAnswer = [](std::int32_t n) { return n == KIVSDK_E_NOHANDLE || n == KIVSDK_E_NOTOPEN; };
    for (int i = 0; Clock::now() < deadline || i == 0; ++i) {
        struct Open {
            std::int64_t hFile;
            std::size_t k;
        };
        std::vector<Open> handles;
        for (std::size_t k = 0; k < m_paths.size(); ++k)
            for (int h = 0; h < kHandlesPerFile; ++h) {
                handles.push_back({KivSDK_OpenFile(m_paths[k].c_str()), k});
                ASSERT_NE(handles.back().hFile, KIVSDK_INVALID_HANDLE);
            }
        std::atomic<bool> bScanning{true};
        std::vector<std::thread> threads;
        for (const Open& open : handles) {
            threads.emplace_back([&, open] {
                for (;;) {
                    const Walk walk = WalkHandle(open.hFile);
                    if (walk.nFailure == 0) {
                        if (!(walk.result == m_walks[open.k])) ++nMismatches;
                        ++nWholeWalks;
                        continue;
                    }
                    if (!closedAnswer(walk.nFailure)) ++nBadStops;
                    const auto& partial = walk.result.payloads;
                    if (partial.size() > m_walks[open.k].payloads.size() ||
                        !std::equal(partial.begin(), partial.end(), m_walks[open.k].payloads.begin()))
                        ++nMismatches;
                    return;
                }
            });
            for (int q = 0; q < 2; ++q) {
                threads.emplace_back([&, open] {
                    const WalkResult& expected = m_walks[open.k];
                    for (;;) {
                        const std::int32_t nFrames = KivSDK_GetFrameNumber(open.hFile);
                        if (nFrames < 0) {
                            if (!closedAnswer(nFrames)) ++nBadStops;
                            return;
                        }
                        if (nFrames != expected.nFrames) ++nMismatches;
                        Bytes format(expected.format.size() + 1);
                        std::int32_t lFormat = static_cast<std::int32_t>(format.size());
                        const std::int32_t nFormat = KivSDK_GetFormat(open.hFile, format.data(), &lFormat);
                        if (nFormat != KIVSDK_OK) {
                            if (!closedAnswer(nFormat)) ++nBadStops;
                            return;
                        }
                        format.resize(static_cast<std::size_t>(lFormat));
                        if (format != expected.format) ++nMismatches;
                    }
                });
            }
        }
        for (int s = 0; s < kScanners; ++s) {
            threads.emplace_back([&, s] {
                for (std::size_t n = 0; bScanning || n == 0; ++n) {
                    const std::size_t k = (static_cast<std::size_t>(s) + n) % m_paths.size();
                    Analysis analysis;
                    if (!Analyse(m_paths[k], analysis) || !(analysis == m_analyses[k])) ++nMismatches;
                }
            });
        }
        // Vary the moment of the closes from round to round, and leave time between them.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 8)));
        for (const Open& open : handles) {
            for (int nSpin = 0; nSpin < (i % 13) * 2000; ++nSpin) std::atomic_signal_fence(std::memory_order_seq_cst);
            EXPECT_EQ(KivSDK_CloseFile(open.hFile), KIVSDK_OK);
        }
        bScanning = false;
        for (auto& thread : threads) thread.join();
        for (const Open& open : handles) EXPECT_EQ(KivSDK_CloseFile(open.hFile), KIVSDK_E_NOHANDLE);
        ++nRounds;
    }
    EXPECT_EQ(nMismatches.load(), 0);
    EXPECT_EQ(nBadStops.load(), 0);
    EXPECT_GE(nRounds.load(), 1);
    EXPECT_GT(nWholeWalks.load(), 0) << "the closes never came after a whole walk";
}

}  // namespace
