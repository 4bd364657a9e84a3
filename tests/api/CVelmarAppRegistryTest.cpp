// Opening and closing recordings through the exports: handles, refusals, what a closed handle
// answers, and the translation of file-layer results.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ApiTestSupport.h"
#include "CHandleAllocator.h"
#include "TranslateFileResult.h"
#include "VdsFormat.h"

namespace {

using apitest::Bytes;
using apitest::CHandle;

// Builds one file per kind of refusal. The faulty recordings start from Valid() and change a
// single field or index entry, so that one change accounts for the refusal.
TEST(OpenFile, RefusesWhatIsNotARecording) {
    fixtures::CTempDir dir;
    fixtures::WriteFile(dir.Path("empty"), {});
    fixtures::WriteFile(dir.Path("text"), Bytes(400, 'x'));
    fixtures::CRecordingBuilder badMagic = fixtures::CRecordingBuilder::Valid(2);
    badMagic.dwMagic = 0x51345449u;
    fixtures::WriteFile(dir.Path("magic"), badMagic.Build());
    fixtures::CRecordingBuilder badVersion = fixtures::CRecordingBuilder::Valid(2);
    badVersion.dwVersion = 0x00030000u;
    fixtures::WriteFile(dir.Path("version"), badVersion.Build());
    fixtures::CRecordingBuilder outOfOrder = fixtures::CRecordingBuilder::Valid(3);
    // The offset 196 + 84 = 280 is the first byte after the file header and the single stream's
    // table entry, so frame 1 claims to start ahead of the data of frame 0.
    outOfOrder.OverrideIndexEntry(0, 1, 196 + 84, 10);  // frame 1 before the end of frame 0
    fixtures::WriteFile(dir.Path("order"), outOfOrder.Build());

    // Each row owns its path as a std::string, which keeps the pointer from c_str() valid during
    // the call in the loop below.
    const struct {
        const char* pszCase;
        std::string strPath;
    } rows[] = {
        {"missing file", dir.Path("missing")},
        {"a directory", dir.Path("")},
        {"an empty file", dir.Path("empty")},
        {"not a recording", dir.Path("text")},
        {"wrong magic", dir.Path("magic")},
        {"unknown version", dir.Path("version")},
        {"index out of order", dir.Path("order")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszCase);
        // Compares with the number -1 itself, not KIVSDK_INVALID_HANDLE, so the value a host sees
        // is pinned as well.
        EXPECT_EQ(KivSDK_OpenFile(row.strPath.c_str()), std::int64_t{-1});
    }
    // Null stands outside the table because a std::string cannot be built from a null pointer.
    EXPECT_EQ(KivSDK_OpenFile(nullptr), std::int64_t{-1});
}

// Checks that handles open at the same time differ, even on one path, and that each keeps its own
// cursor and loaded frame.
TEST(OpenFile, GivesEachOpenItsOwnHandleAndWalk) {
    fixtures::CTempDir dir;
    const std::string strPath = apitest::WriteRecording(dir, fixtures::CRecordingBuilder::Valid(3, 2));
    // CHandle can be neither copied nor moved, so the growing vector holds pointers. It is
    // declared after dir, so the handles close before dir is destroyed.
    std::vector<std::unique_ptr<CHandle>> handles;
    std::set<std::int64_t> seen;
    for (int i = 0; i < 40; ++i) {
        handles.push_back(std::make_unique<CHandle>(strPath));
        ASSERT_NE(handles.back()->Get(), KIVSDK_INVALID_HANDLE);
        // insert() reports false in second when the value is already in the set. All earlier
        // handles are still open here, so this compares live handles.
        EXPECT_TRUE(seen.insert(handles.back()->Get()).second) << "handle repeated";
    }

    // Two handles on the same path walk independently, interleaved.
    const std::int64_t hA = handles[0]->Get();
    const std::int64_t hB = handles[1]->Get();
    std::int32_t lSizeA = 0;
    std::int32_t lSizeB = 0;
    ASSERT_EQ(KivSDK_ReadDataSize(hA, 0, &lSizeA), KIVSDK_OK);
    ASSERT_EQ(KivSDK_ReadDataSize(hB, 2, &lSizeB), KIVSDK_OK);
    // Each handle needs its own loading buffer: ReadData takes its bytes from the buffer the frame
    // was loaded into, and a continuation writes the next head to the start of the buffer it is
    // given.
    Bytes bufferA(static_cast<std::size_t>(lSizeA));
    Bytes bufferB(static_cast<std::size_t>(lSizeB));
    Bytes payload(64);
    ASSERT_EQ(KivSDK_ReadDataInfo(hA, 0, bufferA.data(), lSizeA), KIVSDK_OK);
    ASSERT_EQ(KivSDK_ReadDataInfo(hB, 2, bufferB.data(), lSizeB), KIVSDK_OK);
    ASSERT_EQ(KivSDK_ReadData(hA, payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 16), Bytes(16, 0x00));
    ASSERT_EQ(KivSDK_ReadData(hB, payload.data(), 0), KIVSDK_OK);
    // Valid() gives record r of frame f 16 + f + r bytes of value f * 16 + r, so frame 2, record 0
    // is 18 bytes of 0x20.
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 18), Bytes(18, 0x20));
    // A continuation on hA: it must reach record 1 of frame 0 although hB loaded and read frame 2
    // in between.
    ASSERT_EQ(KivSDK_ReadDataInfo(hA, 0, bufferA.data(), lSizeA), KIVSDK_OK);
    ASSERT_EQ(KivSDK_ReadData(hA, payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 17), Bytes(17, 0x01));
    // Frame 0 has two records, so hA is at its end while hB still has record 1 to deliver.
    EXPECT_EQ(KivSDK_ReadDataInfo(hA, 0, bufferA.data(), lSizeA), KIVSDK_E_ENDOFFRAME);
    ASSERT_EQ(KivSDK_ReadDataInfo(hB, 2, bufferB.data(), lSizeB), KIVSDK_OK);
    ASSERT_EQ(KivSDK_ReadData(hB, payload.data(), 0), KIVSDK_OK);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 19), Bytes(19, 0x21));
}

TEST(CloseFile, AClosedHandleIsGoneFromEveryCall) {
    fixtures::CTempDir dir;
    fixtures::CRecordingBuilder builder = fixtures::CRecordingBuilder::Valid(2);
    builder.SetFormat(0, Bytes{1, 2, 3});
    CHandle handle(apitest::WriteRecording(dir, builder));
    // Close() resets the wrapper to KIVSDK_INVALID_HANDLE, so the number is kept here. With -1
    // some calls answer differently: ReadDataSize gives KIVSDK_E_BADREADARG and ReadData gives
    // KIVSDK_E_FAIL.
    const std::int64_t hFile = handle.Get();
    ASSERT_NE(hFile, KIVSDK_INVALID_HANDLE);
    std::int32_t lSize = 0;
    ASSERT_EQ(KivSDK_ReadDataSize(hFile, 0, &lSize), KIVSDK_OK);
    Bytes buffer(static_cast<std::size_t>(lSize));
    // Loads a frame before closing, so ReadData would have a record to deliver if the handle were
    // still known.
    ASSERT_EQ(KivSDK_ReadDataInfo(hFile, 0, buffer.data(), lSize), KIVSDK_OK);
    ASSERT_EQ(handle.Close(), KIVSDK_OK);

    Bytes payload(64);
    // The calls below get real buffers and non-null outputs, which leaves the handle as the reason
    // for each refusal.
    std::int32_t lValue = 16;
    std::uint32_t dwStart = 0;
    std::uint32_t dwEnd = 0;
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    EXPECT_EQ(KivSDK_GetFrameNumber(hFile), KIVSDK_E_NOHANDLE);
    EXPECT_EQ(KivSDK_ReadDataSize(hFile, 0, &lValue), KIVSDK_E_NOHANDLE);
    EXPECT_EQ(KivSDK_ReadDataInfo(hFile, 0, buffer.data(), lSize), KIVSDK_E_NOHANDLE);
    EXPECT_EQ(KivSDK_ReadData(hFile, payload.data(), 0), KIVSDK_E_NOHANDLE);
    EXPECT_EQ(KivSDK_GetFormat(hFile, payload.data(), &lValue), KIVSDK_E_NOHANDLE);
    EXPECT_EQ(KivSDK_GetFileTime(hFile, &dwStart, &dwEnd), KIVSDK_E_NOHANDLE);
    EXPECT_EQ(KivSDK_GetFrameType(hFile, payload.data(), 8, &lValue), KIVSDK_E_NOHANDLE);
    EXPECT_EQ(KivSDK_GetFrameResolution(hFile, payload.data(), 8, &nWidth, &nHeight), KIVSDK_E_NOHANDLE);
    EXPECT_EQ(KivSDK_CloseFile(hFile), KIVSDK_E_NOHANDLE);
}

TEST(CloseFile, RefusesHandlesNeverGivenOut) {
    EXPECT_EQ(KivSDK_CloseFile(KIVSDK_INVALID_HANDLE), KIVSDK_E_NOHANDLE);
    // 0 is not a reserved value, since the allocator can issue it; it is refused here because no
    // open file has it.
    EXPECT_EQ(KivSDK_CloseFile(0), KIVSDK_E_NOHANDLE);
    EXPECT_EQ(KivSDK_CloseFile(std::numeric_limits<std::int64_t>::min()), KIVSDK_E_NOHANDLE);
}

// Listed codes have fixed partners, of which VDS_E_NOMEMORY to KIVSDK_E_NOHANDLE is the least
// expected. Unassigned codes, positive system errors and -1 all become KIVSDK_E_IO.
TEST(TranslateFileResult, MapsEveryFileLayerCode) {
    const struct {
        std::int32_t nFileResult;
        std::int32_t nExpected;
    } rows[] = {
        {VDS_OK, KIVSDK_OK},
        {VDS_E_IO, KIVSDK_E_IO},
        {VDS_E_BADFILE, KIVSDK_E_BADFILE},
        {VDS_E_NOMEMORY, KIVSDK_E_NOHANDLE},
        {static_cast<std::int32_t>(0x80000004u), KIVSDK_E_IO},
        {static_cast<std::int32_t>(0x80000005u), KIVSDK_E_IO},
        {VDS_E_ALREADYOPEN, KIVSDK_E_ALREADYOPEN},
        {VDS_E_NOTOPEN, KIVSDK_E_NOTOPEN},
        {VDS_E_INVALIDARG, KIVSDK_E_INVALIDARG},
        {VDS_E_BADINDEX, KIVSDK_E_BADINDEX},
        {static_cast<std::int32_t>(0x8000000Au), KIVSDK_E_IO},
        {static_cast<std::int32_t>(0x80000000u), KIVSDK_E_IO},
        {1, KIVSDK_E_IO},    // an OS error number from a write
        {112, KIVSDK_E_IO},  // likewise
        {-1, KIVSDK_E_IO},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.nFileResult);
        EXPECT_EQ(TranslateFileResult(row.nFileResult), row.nExpected);
    }
}

// A reading is issued as it stands if it lies above the last handle and is neither registered nor
// -1; otherwise the allocator steps up by one until a value is free. With -2 and 0 registered, a
// reading of -2 passes over -2, -1 and 0 and gives 1.
TEST(CHandleAllocator, NeverRepeatsAValueAndSkipsMinusOne) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Each row feeds the counter readings in turn to one allocator.
    const struct {
        const char* pszCase;
        std::vector<std::int64_t> readings;
        std::vector<std::int64_t> registered;  // keys the map holds throughout
        std::vector<std::int64_t> expected;
    } rows[] = {
        {"a counter that moves on gives its readings", {1000, 1005, 2000}, {}, {1000, 1005, 2000}},
        {"a repeated reading steps past the last handle", {1000, 1000, 1000}, {}, {1000, 1001, 1002}},
        {"a counter that goes back still steps on", {1000, 10}, {}, {1000, 1001}},
        {"a reading of a registered key steps on", {1000}, {1000, 1001}, {1002}},
        {"-1 is never given out", {-1, -1}, {}, {0, 1}},
        {"-1 and what follows it registered", {-2, -2}, {-2, 0}, {1, 2}},
        {"the step wraps from the largest value", {kMax, kMax}, {}, {kMax, kMin}},
        {"a reading of 0", {0}, {}, {0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszCase);
        // Issued handles are not added to this map, so avoiding a repeat rests on the allocator's
        // own memory of the last one.
        std::map<std::int64_t, int> registered;
        for (const std::int64_t h : row.registered) registered[h] = 1;
        // A new allocator for each row, so no last handle carries over. The row reading 0 relies
        // on this: a first reading of 0 must not count as already issued.
        CHandleAllocator allocator;
        std::vector<std::int64_t> issued;
        for (const std::int64_t llReading : row.readings) issued.push_back(allocator.Issue(llReading, registered));
        EXPECT_EQ(issued, row.expected);
    }
}

}  // namespace
