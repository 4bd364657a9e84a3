// Allocation failures: every table block of the file layer (on open, on create, when the index
// grows) and every allocation of the whole-recording analysis refused in turn. The open fails
// with the handle -1, Create and the growing write answer VDS_E_NOMEMORY, the analysis answers
// KIVSDK_E_IO (KIVSDK_E_NOTOPEN when its open is refused) and leaves the host's record as it
// was, nothing leaks, and what was written before stays readable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "CRecordingBuilder.h"
#include "CVDSFile.h"
#include "ClipRecording.h"
#include "kivsdk.h"
#include "platform/Platform.h"
#include "vidinfo/ScanMemory.h"

namespace {

using fixtures::Bytes;

// Refuses the nFailAt-th allocation (from 1; 0 refuses none) and counts all of them.
class CAllocCounter {
public:
    int nCalls = 0;
    int nFailAt = 0;
    bool Allow() { return ++nCalls != nFailAt; }
};

class CTableAllocScope {
public:
    CTableAllocScope() {
        platform::SetTableAllocHookForTesting([this](std::size_t) { return counter.Allow(); });
    }
    ~CTableAllocScope() { platform::SetTableAllocHookForTesting({}); }
    CAllocCounter counter;
};

class CScanAllocScope {
public:
    CScanAllocScope() {
        vidinfo::SetScanAllocHookForTesting([this](std::size_t) { return counter.Allow(); });
    }
    ~CScanAllocScope() { vidinfo::SetScanAllocHookForTesting({}); }
    CAllocCounter counter;
};

class AllocFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strPath = m_dir.Path("clip.vds");
        fixtures::WriteFile(m_strPath, fixtures::ClipRecording("qhd540_ffmpeg_high", 3, "cam").Build());
    }
    fixtures::CTempDir m_dir;
    std::string m_strPath;
};

TEST_F(AllocFaultTest, OpenWithEveryTableBlockRefusedInTurn) {
    CTableAllocScope scope;
    const std::int64_t hClean = KivSDK_OpenFile(m_strPath.c_str());
    ASSERT_NE(hClean, KIVSDK_INVALID_HANDLE);
    ASSERT_EQ(KivSDK_CloseFile(hClean), KIVSDK_OK);
    const int nBlocks = scope.counter.nCalls;
    ASSERT_EQ(nBlocks, 2);  // the stream table and the index
    for (int nAt = 1; nAt <= nBlocks; ++nAt) {
        scope.counter = {0, nAt};
        EXPECT_EQ(KivSDK_OpenFile(m_strPath.c_str()), KIVSDK_INVALID_HANDLE) << nAt;
        CVDSFile file;
        scope.counter = {0, nAt};
        EXPECT_EQ(file.Open(m_strPath.c_str()), VDS_E_NOMEMORY) << nAt;
        EXPECT_EQ(file.GetFrameCount(), -1);
        // The object is usable again at once.
        scope.counter = {};
        EXPECT_EQ(file.Open(m_strPath.c_str()), VDS_OK);
        EXPECT_EQ(file.GetFrameCount(), 3);
    }
}

TEST_F(AllocFaultTest, CreateWithEveryTableBlockRefusedInTurn) {
    CTableAllocScope scope;
    for (int nAt = 1; nAt <= 2; ++nAt) {
        scope.counter = {0, nAt};
        CVDSFile file;
        EXPECT_EQ(file.Create(m_dir.Path("new.vds").c_str(), 1, 2, 10, 1, 1, 1), VDS_E_NOMEMORY) << nAt;
        EXPECT_EQ(file.GetLastErrorText().rfind("Error: ", 0), 0u) << file.GetLastErrorText();
        EXPECT_EQ(file.GetStreamCount(), -1);
        // Nothing stays open: the same object creates the file once memory is back.
        scope.counter = {};
        EXPECT_EQ(file.Create(m_dir.Path("new.vds").c_str(), 1, 2, 10, 1, 1, 1), VDS_OK);
    }
}

// A refused index growth leaves the old index in place; the frames written before it, and
// those written after memory is back, read from the closed recording.
TEST_F(AllocFaultTest, RefusedIndexGrowthKeepsTheRecordingReadable) {
    const std::string strPath = m_dir.Path("grow.vds");
    const Bytes frame0(40, 0x10), frame1(30, 0x11), frame2(20, 0x12);
    {
        CTableAllocScope scope;
        CVDSFile file;
        ASSERT_EQ(file.Create(strPath.c_str(), 1, 2, 2, 1, 1, 1), VDS_OK);  // room for 2 frames
        ASSERT_EQ(file.WriteFrame(0, 0, frame0.data(), 40), VDS_OK);
        ASSERT_EQ(file.WriteFrame(0, 1, frame1.data(), 30), VDS_OK);
        scope.counter = {0, 1};
        EXPECT_EQ(file.WriteFrame(0, 2, frame2.data(), 20), VDS_E_NOMEMORY);
        scope.counter = {0, 1};
        EXPECT_EQ(file.AppendData(0, 2, frame2.data(), 20), VDS_E_NOMEMORY);
        EXPECT_EQ(file.GetRecordFrameCount(), 2);
        EXPECT_EQ(file.GetFrameCount(), 2);
        scope.counter = {};
        ASSERT_EQ(file.WriteFrame(0, 2, frame2.data(), 20), VDS_OK);
        file.CloseFile();
    }
    CVDSFile file;
    ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
    ASSERT_EQ(file.GetFrameCount(), 3);
    for (const auto& [nFrame, expected] : {std::pair{0u, frame0}, std::pair{1u, frame1}, std::pair{2u, frame2}}) {
        Bytes bytes(expected.size());
        std::int32_t lSize = static_cast<std::int32_t>(bytes.size());
        ASSERT_EQ(file.ReadFrame(0, nFrame, bytes.data(), &lSize), VDS_OK);
        EXPECT_EQ(bytes, expected) << nFrame;
    }
}

TEST_F(AllocFaultTest, AnalysisWithEveryAllocationRefusedInTurn) {
    VID_INFO_DETAIL reference{};
    int nAllocations = 0;
    {
        CScanAllocScope scope;
        ASSERT_EQ(KivSDK_GetVidInfoDetail(m_strPath.c_str(), &reference), KIVSDK_OK);
        nAllocations = scope.counter.nCalls;
    }
    ASSERT_GT(nAllocations, 10);  // lists, frame buffers, payloads, header copies, texts
    ASSERT_EQ(reference.dwRecordCount, 6u);
    for (int nAt = 1; nAt <= nAllocations; ++nAt) {
        CScanAllocScope scope;
        scope.counter.nFailAt = nAt;
        VID_INFO_DETAIL info;
        std::memset(&info, 0xCD, sizeof info);
        VID_INFO_DETAIL untouched;
        std::memcpy(&untouched, &info, sizeof info);
        EXPECT_EQ(KivSDK_GetVidInfoDetail(m_strPath.c_str(), &info), KIVSDK_E_IO) << "allocation " << nAt;
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "allocation " << nAt;
    }
    // Once memory is back, the same analysis gives the same result.
    VID_INFO_DETAIL again{};
    ASSERT_EQ(KivSDK_GetVidInfoDetail(m_strPath.c_str(), &again), KIVSDK_OK);
    EXPECT_EQ(again.dwRecordCount, reference.dwRecordCount);
    EXPECT_EQ(again.dwTotalDataSize, reference.dwTotalDataSize);
    EXPECT_EQ(std::memcmp(again.plRecordTypes, reference.plRecordTypes, sizeof(std::int32_t) * again.dwRecordCount), 0);
    EXPECT_EQ(KivSDK_FreeVidInfoDetail(&again), KIVSDK_OK);
    EXPECT_EQ(KivSDK_FreeVidInfoDetail(&reference), KIVSDK_OK);
}

TEST_F(AllocFaultTest, AnalysisWhoseOpenIsRefusedAnswersNotOpen) {
    CTableAllocScope scope;
    for (int nAt = 1; nAt <= 2; ++nAt) {
        scope.counter = {0, nAt};
        VID_INFO_DETAIL info{};
        info.dwRecordCount = 77;
        EXPECT_EQ(KivSDK_GetVidInfoDetail(m_strPath.c_str(), &info), KIVSDK_E_NOTOPEN) << nAt;
        EXPECT_EQ(info.dwRecordCount, 77u);
        EXPECT_EQ(info.ppRecordHeaders, nullptr);
    }
}

}  // namespace
