// Every header copy of the analysis holds at least the fixed 64-byte header, so that a host
// can read the VDS_FRAME_HEADER from any copy: records whose copy is shorter than the header
// (cut off inside it, or with dwHeaderSize + wExtSize below 64) are followed by zeros. Found
// by running the velmar tool's info over fuzzed recordings (inputs/info-short-header-copy.vds).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "kivsdk.h"

namespace {

using fixtures::Bytes;

struct ShortCopyCase {
    const char* pszCase;
    Bytes frame;             // frame 0's bytes; its last record is the short one
    std::size_t ulDelivered; // bytes of that record the copy holds before the zeros
};

Bytes CutRecord(std::size_t ulKeep) {
    fixtures::FrameRecord record;
    record.payload = Bytes(20, 0x5A);
    Bytes bytes = record.Encode();
    bytes.resize(ulKeep);
    return bytes;
}

Bytes SmallHeaderSize(std::uint32_t dwHeaderSize) {
    fixtures::FrameRecord record;
    record.dwHeaderSize = dwHeaderSize;
    record.payload = Bytes(20, 0x5A);
    return record.Encode();
}

TEST(HeaderCopyTest, EveryCopyHoldsTheFixedHeader) {
    const ShortCopyCase kCases[] = {
        {"frame of 1 byte", CutRecord(1), 1},
        {"record cut off after 40 bytes", CutRecord(40), 40},
        {"record cut off after 63 bytes", CutRecord(63), 63},
        {"dwHeaderSize 2", SmallHeaderSize(2), 2},
        {"dwHeaderSize 0", SmallHeaderSize(0), 0},
    };
    fixtures::CTempDir dir;
    for (const ShortCopyCase& test : kCases) {
        SCOPED_TRACE(test.pszCase);
        fixtures::CRecordingBuilder builder;
        builder.SetFrame(0, 0, test.frame);
        const std::string strPath = dir.Path("short.vds");
        fixtures::WriteFile(strPath, builder.Build());
        VID_INFO_DETAIL info{};
        ASSERT_EQ(KivSDK_GetVidInfoDetail(strPath.c_str(), &info), KIVSDK_OK);
        ASSERT_EQ(info.dwRecordCount, 1u);
        // What a host does with a copy: read the fixed header out of it.
        std::uint8_t header[KIVSDK_RECORD_HEADER_SIZE];
        std::memcpy(header, info.ppRecordHeaders[0], sizeof header);
        const std::size_t ulKept = std::min(test.ulDelivered, sizeof header);
        EXPECT_EQ(Bytes(header, header + ulKept), Bytes(test.frame.begin(), test.frame.begin() + ulKept));
        EXPECT_EQ(Bytes(header + ulKept, header + sizeof header), Bytes(sizeof header - ulKept, 0));
        EXPECT_EQ(info.plRecordTypes[0], KIVSDK_FRAME_NONE);
        EXPECT_EQ(KivSDK_FreeVidInfoDetail(&info), KIVSDK_OK);
    }
}

}  // namespace
