// Every header copy of the analysis holds at least the fixed 64-byte header, so that a host
// can read the VDS_FRAME_HEADER from any copy: records whose copy is shorter than the header
// (cut off inside it, or with dwHeaderSize + wExtSize below 64) are followed by zeros. Found
// by running the velmar tool's info over fuzzed recordings (inputs/info-short-header-copy.vds).
// A copy also holds as many bytes as its own header's dwHeaderSize + wExtSize say, so a host
// that reads it by those fields stays inside it, even for a record cut short by its frame.
#include <gtest/gtest.h>

#include <algorithm>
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

// A host may read every copy by its own header's dwHeaderSize + wExtSize (at least the fixed
// header): the copy holds that many bytes, the record's as far as they arrived, then zeros.
TEST(HeaderCopyTest, EveryCopyIsReadableByItsOwnHeader) {
    auto cutInExtension = [](int nExtSize, std::size_t ulKeep) {
        fixtures::FrameRecord record;
        record.nExtSize = nExtSize;
        record.payload = Bytes(20, 0x5A);
        Bytes bytes = record.Encode();
        bytes.resize(ulKeep);
        return bytes;
    };
    const ShortCopyCase kCases[] = {
        {"wExtSize 100, the frame ends 6 bytes after the header", cutInExtension(100, 70), 70},
        {"wExtSize 400, the frame ends with the header", cutInExtension(400, 64), 64},
        {"cut after 63 bytes, wExtSize's two bytes delivered", cutInExtension(300, 63), 63},
        {"dwHeaderSize 80 in a record that ends at byte 70", [] {
             Bytes bytes = SmallHeaderSize(80);
             bytes.resize(70);
             return bytes;
         }(), 70},
    };
    fixtures::CTempDir dir;
    for (const ShortCopyCase& test : kCases) {
        SCOPED_TRACE(test.pszCase);
        fixtures::CRecordingBuilder builder;
        // Earlier frames of whole records, as a recording cut off at its end has them.
        for (std::uint32_t f = 0; f < 4; ++f) builder.SetFrame(0, f, SmallHeaderSize(64));
        builder.SetFrame(0, 4, test.frame);
        const std::string strPath = dir.Path("cut.vds");
        fixtures::WriteFile(strPath, builder.Build());
        VID_INFO_DETAIL info{};
        ASSERT_EQ(KivSDK_GetVidInfoDetail(strPath.c_str(), &info), KIVSDK_OK);
        ASSERT_EQ(info.dwRecordCount, 5u);
        for (std::uint32_t k = 0; k < info.dwRecordCount; ++k) {
            const std::uint8_t* pbyCopy = info.ppRecordHeaders[k];
            std::uint32_t dwHeaderSize = 0;
            std::uint16_t wExtSize = 0;
            std::memcpy(&dwHeaderSize, pbyCopy, 4);
            std::memcpy(&wExtSize, pbyCopy + 61, 2);
            // What such a host reads; AddressSanitizer reports a read past the block.
            const std::size_t ulOwn = std::size_t{dwHeaderSize} + wExtSize;
            const Bytes copy(pbyCopy, pbyCopy + std::max<std::size_t>(ulOwn, KIVSDK_RECORD_HEADER_SIZE));
            if (k + 1 < info.dwRecordCount) continue;
            const std::size_t ulKept = std::min(ulOwn, test.ulDelivered);
            EXPECT_EQ(Bytes(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(ulKept)),
                      Bytes(test.frame.begin(), test.frame.begin() + static_cast<std::ptrdiff_t>(ulKept)));
            EXPECT_EQ(Bytes(copy.begin() + static_cast<std::ptrdiff_t>(ulKept), copy.end()),
                      Bytes(copy.size() - ulKept, 0));
        }
        EXPECT_EQ(KivSDK_FreeVidInfoDetail(&info), KIVSDK_OK);
    }
}

// Where no copy both readable by its own header and within a small multiple of the file's
// size exists, the analysis answers KIVSDK_E_IO and the host's record stays as it was.
TEST(HeaderCopyTest, CopiesThatWouldOutgrowTheFileFailTheAnalysis) {
    const std::uint32_t kHeaderSizes[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00100000u};
    fixtures::CTempDir dir;
    for (const std::uint32_t dwHeaderSize : kHeaderSizes) {
        SCOPED_TRACE(dwHeaderSize);
        fixtures::CRecordingBuilder builder;
        builder.SetFrame(0, 0, SmallHeaderSize(dwHeaderSize));
        const std::string strPath = dir.Path("huge-header.vds");
        fixtures::WriteFile(strPath, builder.Build());
        VID_INFO_DETAIL info;
        std::memset(&info, 0xA5, sizeof info);
        EXPECT_EQ(KivSDK_GetVidInfoDetail(strPath.c_str(), &info), KIVSDK_E_IO);
        EXPECT_EQ(info.dwRecordCount, 0xA5A5A5A5u);
    }
}

}  // namespace
