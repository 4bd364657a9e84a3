// VdsLayoutTest.cpp - the layout's checks on recordings built byte by byte: a checker that
// hears every failure lists them all, and the reader answers the code of the first.
#include "VdsLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "CVDSFile.h"

namespace {

using fixtures::Bytes;
using fixtures::CRecordingBuilder;

struct Checked {
    std::vector<VdsFault> faults;
    std::int32_t nReaderCode = VDS_OK;  // the first failure a reader stops at
    VDS_LAYOUT layout;
};

// Runs the four steps as a checker does, hearing every failure.
Checked CheckAll(const Bytes& file) {
    Checked checked;
    const auto hearAll = [&checked](const VDS_LAYOUT_FAULT& fault) {
        if (checked.nReaderCode == VDS_OK && fault.fault != VdsFault::kFramePastEnd) checked.nReaderCode = fault.nCode;
        checked.faults.push_back(fault.fault);
        return true;
    };
    const std::span<const std::uint8_t> bytes(file);
    if (!CheckVdsHeader(bytes.first(std::min<std::size_t>(file.size(), sizeof(VDS_FILE_HEADER))), file.size(),
                        checked.layout, hearAll) ||
        !PlaceVdsIndex(checked.layout, hearAll))
        return checked;
    std::vector<VDS_INDEX_ENTRY> index(static_cast<std::size_t>(checked.layout.ullEntries));
    std::memcpy(index.data(), file.data() + checked.layout.ullIndexOffset, checked.layout.ullIndexBytes);
    EXPECT_TRUE(CheckVdsFrameCount(checked.layout.header, hearAll));
    EXPECT_TRUE(CheckVdsIndex(checked.layout.header, index, file.size(), /*bPastEnd=*/true, hearAll));
    return checked;
}

std::int32_t OpenResult(const Bytes& file) {
    fixtures::CTempDir dir;
    const std::string strPath = dir.Path("layout.vds");
    fixtures::WriteFile(strPath, file);
    CVDSFile reader;
    const std::int32_t nResult = reader.Open(strPath.c_str());
    reader.CloseFile();
    return nResult;
}

// Valid(3) with one stream of 10 slots in layout 2: frames of 80, 81 and 82 bytes at 280, 360
// and 441, the index of 120 bytes from 523 to the end at 643.
struct LayoutCase {
    const char* pszCase;
    void (*fields)(CRecordingBuilder&);  // before the build (or null)
    void (*bytes)(Bytes&);               // after it (or null)
    std::vector<VdsFault> faults;
    std::int32_t nReaderCode;
};

void PutU32(Bytes& file, std::size_t ulAt, std::uint32_t dwValue) {
    for (int i = 0; i < 4; ++i) file[ulAt + i] = static_cast<std::uint8_t>(dwValue >> (8 * i));
}
constexpr std::size_t kStreamCountAt = offsetof(VDS_FILE_HEADER, nStreamCount);
constexpr std::size_t kSlotsAt = offsetof(VDS_FILE_HEADER, lRecordFrameCount);

const LayoutCase kLayoutCases[] = {
    {"intact, layout 2", nullptr, nullptr, {}, VDS_OK},
    {"intact, layout 1", [](CRecordingBuilder& b) { b.dwVersion = VDS_VERSION_1; }, nullptr, {}, VDS_OK},
    {"header cut at 195", nullptr, [](Bytes& f) { f.resize(195); }, {VdsFault::kHeaderShort}, VDS_E_BADFILE},
    {"wrong magic", [](CRecordingBuilder& b) { b.dwMagic ^= 1; }, nullptr, {VdsFault::kBadMagic}, VDS_E_BADFILE},
    {"stream table past the end", nullptr, [](Bytes& f) { PutU32(f, kStreamCountAt, 6); },
     {VdsFault::kStreamTableBeyondFile}, VDS_E_BADFILE},
    {"wrong magic and a stream table past 4 GiB", [](CRecordingBuilder& b) { b.dwMagic = 0; },
     [](Bytes& f) { PutU32(f, kStreamCountAt, 0xFFFFFFFFu); },
     {VdsFault::kBadMagic, VdsFault::kStreamTableBeyondFile}, VDS_E_BADFILE},
    {"no index slots", nullptr, [](Bytes& f) { PutU32(f, kSlotsAt, 0); }, {VdsFault::kNoIndexSlots}, VDS_E_NOMEMORY},
    {"version 3", [](CRecordingBuilder& b) { b.dwVersion = 0x00030000u; }, nullptr, {VdsFault::kBadVersion},
     VDS_E_BADFILE},
    {"no streams in version 3",
     [](CRecordingBuilder& b) {
         b.dwVersion = 0x00030000u;
         b.nStreamCount = 0;
     },
     nullptr, {VdsFault::kNoIndexSlots, VdsFault::kBadVersion}, VDS_E_NOMEMORY},
    {"index larger than the file", nullptr, [](Bytes& f) { PutU32(f, kSlotsAt, 266); }, {VdsFault::kIndexBeyondFile},
     VDS_E_BADFILE},
    {"index past 4 GiB", nullptr, [](Bytes& f) { PutU32(f, kSlotsAt, 0xFFFFFFFFu); }, {VdsFault::kIndexBeyondFile},
     VDS_E_BADFILE},
    {"more frames begun than slots", [](CRecordingBuilder& b) { b.llFrameCount = 11; }, nullptr,
     {VdsFault::kFramesBeyondIndex}, VDS_E_BADFILE},
    {"frame 1 inside frame 0", [](CRecordingBuilder& b) { b.OverrideIndexEntry(0, 1, 300, 81); }, nullptr,
     {VdsFault::kIndexOrder}, VDS_E_BADINDEX},
    {"last frame past the end, read as far as it goes",
     [](CRecordingBuilder& b) { b.OverrideIndexEntry(0, 2, 441, 10000); }, nullptr, {VdsFault::kFramePastEnd}, VDS_OK},
    {"an end past 4 GiB does not wrap",
     [](CRecordingBuilder& b) {
         b.OverrideIndexEntry(0, 1, 360, 0xFFFFFFFFu);
         b.OverrideIndexEntry(0, 2, 441, 82);
     },
     nullptr, {VdsFault::kFramePastEnd, VdsFault::kIndexOrder}, VDS_E_BADINDEX},
    {"offset 0 is no frame and is not judged", [](CRecordingBuilder& b) { b.OverrideIndexEntry(0, 1, 0, 0xFFFFFFFFu); },
     nullptr, {}, VDS_OK},
    {"every failure of the index listed",
     [](CRecordingBuilder& b) {
         b.llFrameCount = 12;
         b.OverrideIndexEntry(0, 1, 300, 81);
         b.OverrideIndexEntry(0, 2, 330, 10000);
     },
     nullptr, {VdsFault::kFramesBeyondIndex, VdsFault::kIndexOrder, VdsFault::kIndexOrder, VdsFault::kFramePastEnd},
     VDS_E_BADFILE},
};

TEST(VdsLayout, ListsEveryFailureAndTheReaderStopsAtTheFirst) {
    for (const LayoutCase& row : kLayoutCases) {
        SCOPED_TRACE(row.pszCase);
        CRecordingBuilder builder = CRecordingBuilder::Valid(3);
        if (row.fields != nullptr) row.fields(builder);
        Bytes file = builder.Build();
        if (row.bytes != nullptr) row.bytes(file);
        const Checked checked = CheckAll(file);
        EXPECT_EQ(checked.faults, row.faults);
        EXPECT_EQ(checked.nReaderCode, row.nReaderCode);
        EXPECT_EQ(OpenResult(file), row.nReaderCode);
    }
}

TEST(VdsLayout, PlacesTheIndexAndTheBodyByVersion) {
    for (const std::uint32_t dwVersion : {VDS_VERSION_1, VDS_VERSION_2}) {
        SCOPED_TRACE(dwVersion);
        CRecordingBuilder builder = CRecordingBuilder::Valid(3);
        builder.nStreamCount = 2;
        builder.dwVersion = dwVersion;
        const Bytes file = builder.Build();
        const Checked checked = CheckAll(file);
        ASSERT_TRUE(checked.faults.empty());
        const VDS_LAYOUT& layout = checked.layout;
        const std::uint64_t ullTableEnd = 196 + 2 * 84;
        const std::uint64_t ullIndexBytes = 2 * 10 * 12;
        EXPECT_EQ(layout.ullTableEnd, ullTableEnd);
        EXPECT_EQ(layout.ullIndexBytes, ullIndexBytes);
        EXPECT_EQ(layout.bIndexAtTail, dwVersion == VDS_VERSION_2);
        if (dwVersion == VDS_VERSION_1) {
            EXPECT_EQ(layout.ullIndexOffset, ullTableEnd);
            EXPECT_EQ(layout.ullBodyBegin, ullTableEnd + ullIndexBytes);
            EXPECT_EQ(layout.ullBodyEnd, file.size());
        } else {
            EXPECT_EQ(layout.ullIndexOffset, file.size() - ullIndexBytes);
            EXPECT_EQ(layout.ullBodyBegin, ullTableEnd);
            EXPECT_EQ(layout.ullBodyEnd, file.size() - ullIndexBytes);
        }
        EXPECT_TRUE(layout.InBody(layout.ullBodyBegin, layout.ullBodyEnd - layout.ullBodyBegin));
        EXPECT_FALSE(layout.InBody(layout.ullBodyBegin, layout.ullBodyEnd - layout.ullBodyBegin + 1));
        EXPECT_FALSE(layout.InBody(layout.ullBodyBegin - 1, 1));
        EXPECT_FALSE(layout.InBody(layout.ullBodyEnd + 1, 0));
    }
}

TEST(VdsLayout, AReportThatStopsHearsOneFailure) {
    CRecordingBuilder builder = CRecordingBuilder::Valid(3);
    builder.OverrideIndexEntry(0, 1, 300, 81);
    builder.OverrideIndexEntry(0, 2, 330, 82);
    const Bytes file = builder.Build();
    const Checked checked = CheckAll(file);
    ASSERT_EQ(checked.faults.size(), 2u);
    std::vector<VDS_INDEX_ENTRY> index(10);
    std::memcpy(index.data(), file.data() + checked.layout.ullIndexOffset, checked.layout.ullIndexBytes);
    std::vector<VDS_LAYOUT_FAULT> heard;
    EXPECT_FALSE(CheckVdsIndex(checked.layout.header, index, file.size(), /*bPastEnd=*/true,
                               [&heard](const VDS_LAYOUT_FAULT& fault) {
                                   heard.push_back(fault);
                                   return false;
                               }));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].fault, VdsFault::kIndexOrder);
    EXPECT_EQ(heard[0].nStream, 0u);
    EXPECT_EQ(heard[0].ulFrame, 1u);
    EXPECT_EQ(heard[0].ullOffset, 300u);
    EXPECT_EQ(heard[0].ullBound, 360u);  // the end of frame 0
}

}  // namespace
