// VdsFrameRecordTest.cpp - frame records: the encoder's bytes read back by hand and by the
// decoder, and the decoder on records cut short or with odd sizes.
#include "VdsFrameRecord.h"

#include <gtest/gtest.h>

#include <limits>

#include "CRecordingBuilder.h"
#include "RecordText.h"

namespace {

using fixtures::Bytes;

// The fields as the format places them, read without the decoder.
struct Decoded {
    std::uint32_t dwHeaderSize, dwTimeSec, dwDataSize;
    std::uint16_t wTimeMs, wExtSize;
    std::string strText;
    Bytes payload;
};

Decoded DecodeByHand(const Bytes& record) {
    Decoded decoded{};
    decoded.dwHeaderSize = fixtures::GetU32(record, 0);
    decoded.dwTimeSec = fixtures::GetU32(record, 8);
    decoded.wTimeMs = static_cast<std::uint16_t>(record.at(16) | record.at(17) << 8);
    decoded.dwDataSize = fixtures::GetU32(record, 28);
    decoded.wExtSize = static_cast<std::uint16_t>(record.at(61) | record.at(62) << 8);
    if (decoded.wExtSize != 0) decoded.strText = ExtractRecordText(record.data() + 63, decoded.wExtSize + 1u);
    decoded.payload.assign(record.begin() + 64 + decoded.wExtSize, record.end());
    return decoded;
}

std::vector<std::string> TextsOf(const VDS_FRAME_RECORD& record) {
    std::vector<std::string> texts;
    ForEachRecordText(record.textArea, [&](const char* pszText, std::size_t ulLength) { texts.emplace_back(pszText, ulLength); });
    return texts;
}

TEST(VdsFrameRecord, WritesHeaderTextsAndPayload) {
    const Bytes payload{0, 0, 0, 1, 0x65, 0x88, 0x84};
    const std::vector<std::vector<std::string>> kTextSets = {
        {}, {"2024-03-01 08:00:00"}, {"cam 1", "", "gate"}, {std::string(1, '\x01'), "\xFF\xFE"}};
    for (const auto& texts : kTextSets) {
        SCOPED_TRACE(texts.size());
        Bytes out{0xAB};  // what is there already stays
        ASSERT_TRUE(EncodeFrameRecord(VDS_STAMP{1709280000, 960}, texts, payload, out));
        EXPECT_EQ(out.at(0), 0xAB);
        const Decoded decoded = DecodeByHand(Bytes(out.begin() + 1, out.end()));
        EXPECT_EQ(decoded.dwHeaderSize, 64u);
        EXPECT_EQ(decoded.dwTimeSec, 1709280000u);
        EXPECT_EQ(decoded.wTimeMs, 960);
        EXPECT_EQ(decoded.dwDataSize, payload.size());
        EXPECT_EQ(decoded.payload, payload);
        std::string strJoined;
        for (const auto& strText : texts) strJoined += strText;
        EXPECT_EQ(decoded.strText, strJoined);
        if (texts.empty()) {
            EXPECT_EQ(decoded.wExtSize, 0);
        }
    }
}

TEST(VdsFrameRecord, RoundTripsThroughTheDecoder) {
    const VDS_STAMP kStamps[] = {{0, 0}, {-1, 999}, {std::numeric_limits<std::int32_t>::max(), 999},
                                 {std::numeric_limits<std::int32_t>::min(), 0}, {7, 65535}};
    const std::vector<std::vector<std::string>> kTextSets = {{}, {"a"}, {"cam 1", "", "2024-06-01 10:00"}};
    for (const VDS_STAMP& stamp : kStamps) {
        for (const auto& texts : kTextSets) {
            for (const std::size_t ulPayload : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
                SCOPED_TRACE(std::to_string(stamp.lSec) + "." + std::to_string(stamp.wMs) + ", " +
                             std::to_string(texts.size()) + " texts, payload " + std::to_string(ulPayload));
                Bytes payload(ulPayload);
                for (std::size_t i = 0; i < ulPayload; ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
                Bytes out;
                ASSERT_TRUE(EncodeFrameRecord(stamp, texts, payload, out));
                out.push_back(0x40);  // the next record's first byte is not this one's
                VDS_FRAME_RECORD record;
                ASSERT_TRUE(DecodeFrameRecord(out, record));
                EXPECT_TRUE(record.Readable());
                EXPECT_EQ(record.stamp, stamp);
                EXPECT_EQ(record.Size(), out.size() - 1);
                EXPECT_EQ(Bytes(record.payload.begin(), record.payload.end()), payload);
                EXPECT_EQ(TextsOf(record), texts);
            }
        }
    }
}

TEST(VdsFrameRecord, DecodesOnlyTheBytesGiven) {
    fixtures::FrameRecord source;
    source.extArea = fixtures::TextBlock({"cam 1"});  // 28 bytes: wExtSize 27, head 91
    source.payload = Bytes{0, 0, 1, 0x65, 1, 2, 3, 4};
    const Bytes whole = source.Encode();  // 99 bytes
    struct Case {
        const char* pszCase;
        std::size_t ulBytes;
        std::size_t ulArea, ulPayload;
        bool bWhole;
    };
    const Case kCases[] = {
        {"whole", 99, 28, 8, true},
        {"cut inside the payload", 95, 28, 4, false},
        {"cut at the payload", 91, 28, 0, false},
        {"cut inside the extension", 70, 7, 0, false},
        {"only the header", 64, 1, 0, false},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        VDS_FRAME_RECORD record;
        ASSERT_TRUE(DecodeFrameRecord(std::span(whole).first(row.ulBytes), record));
        EXPECT_EQ(record.wExtSize, 27);
        EXPECT_EQ(record.dwDataSize, 8u);
        EXPECT_EQ(record.HeadSize(), 91u);
        EXPECT_EQ(record.textArea.data(), whole.data() + 63);
        EXPECT_EQ(record.textArea.size(), row.ulArea);
        EXPECT_EQ(record.payload.size(), row.ulPayload);
        EXPECT_EQ(record.bWhole, row.bWhole);
        EXPECT_EQ(record.Readable(), row.bWhole);
    }
    VDS_FRAME_RECORD record;
    record.dwDataSize = 5;
    EXPECT_FALSE(DecodeFrameRecord(std::span(whole).first(63), record));
    EXPECT_EQ(record.dwDataSize, 0u);  // reset, nothing half decoded
}

TEST(VdsFrameRecord, OddSizesAreTakenAsStored) {
    fixtures::FrameRecord source;
    source.payload = Bytes(4, 1);
    source.nExtSize = 0xFFFF;  // the area's length wraps to 0; the head still spans 65599 bytes
    Bytes bytes = source.Encode();
    bytes.resize(64 + 0xFFFF + 4, 0);
    VDS_FRAME_RECORD record;
    ASSERT_TRUE(DecodeFrameRecord(bytes, record));
    EXPECT_TRUE(record.textArea.empty());
    EXPECT_EQ(record.HeadSize(), 64u + 0xFFFF);
    EXPECT_EQ(record.payload.size(), 4u);
    EXPECT_TRUE(record.Readable());

    source = fixtures::FrameRecord{};
    source.dwHeaderSize = 65;
    source.payload = Bytes(4, 1);
    ASSERT_TRUE(DecodeFrameRecord(source.Encode(), record));
    EXPECT_EQ(record.dwHeaderSize, 65u);
    EXPECT_TRUE(record.bWhole);
    EXPECT_FALSE(record.Readable());  // the reading calls refuse a header that is not 64 bytes
}

TEST(VdsFrameRecord, StampsInMilliseconds) {
    EXPECT_EQ((VDS_STAMP{1709280000, 960}).Ms(), 1709280000960);
    EXPECT_EQ((VDS_STAMP{-2, 500}).Ms(), -1500);
    EXPECT_EQ((VDS_STAMP{3, 1500}).Ms(), 4500);  // milliseconds beyond 999 count as stored
    EXPECT_DOUBLE_EQ((VDS_STAMP{3, 250}).Seconds(), 3.25);
    for (const std::int64_t llMs : {std::int64_t{0}, std::int64_t{999}, std::int64_t{1000}, std::int64_t{1709280000960}}) {
        SCOPED_TRACE(llMs);
        EXPECT_EQ(VDS_STAMP::FromMs(llMs).Ms(), llMs);
        EXPECT_LT(VDS_STAMP::FromMs(llMs).wMs, 1000);
    }
}

TEST(VdsFrameRecord, RefusesTextsThatDoNotFitOneBlock) {
    const std::size_t ulMax = MaxRecordTextBytes(1);  // text bytes including the zero byte
    struct Case {
        const char* pszCase;
        std::vector<std::string> texts;
        bool bFits;
    };
    const Case kCases[] = {
        {"the longest text", {std::string(ulMax - 1, 'x')}, true},
        {"one byte more", {std::string(ulMax, 'x')}, false},
        {"255 items", std::vector<std::string>(255, "t"), true},
        {"256 items", std::vector<std::string>(256, "t"), false},
        {"a zero byte inside a text", {std::string("a\0b", 3)}, false},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        Bytes out;
        EXPECT_EQ(EncodeFrameRecord(VDS_STAMP{}, row.texts, Bytes{1}, out), row.bFits);
        if (!row.bFits) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        const Decoded decoded = DecodeByHand(out);
        EXPECT_LE(decoded.wExtSize, 65534);  // 65535 would make the area's length 0 for readers
        EXPECT_EQ(decoded.strText.size(), row.texts.size() * row.texts[0].size());
    }
}

}  // namespace
