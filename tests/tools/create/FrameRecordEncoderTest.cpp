// FrameRecordEncoderTest.cpp - frame records for new recordings, read back with the SDK's text reader.
#include "create/FrameRecordEncoder.h"

#include <gtest/gtest.h>

#include "CRecordingBuilder.h"
#include "RecordText.h"

namespace {

using fixtures::Bytes;

// The fields of one record as read back from its bytes, so that the tests check the layout and not
// the encoder's own idea of it.
struct Decoded {
    std::uint32_t dwHeaderSize, dwTimeSec, dwDataSize;
    std::uint16_t wTimeMs, wExtSize;
    std::string strText;
    Bytes payload;
};

// Reads the header at fixed offsets, the two-byte fields low byte first. The payload starts after
// the 64 header bytes and the wExtSize bytes of text, and runs to the end, so the vector must hold
// exactly one record.
Decoded Decode(const Bytes& record) {
    Decoded decoded{};
    decoded.dwHeaderSize = fixtures::GetU32(record, 0);
    decoded.dwTimeSec = fixtures::GetU32(record, 8);
    decoded.wTimeMs = static_cast<std::uint16_t>(record.at(16) | record.at(17) << 8);
    decoded.dwDataSize = fixtures::GetU32(record, 28);
    decoded.wExtSize = static_cast<std::uint16_t>(record.at(61) | record.at(62) << 8);
    // The text area starts at byte 63, the last of the 64 header bytes, so it is one byte longer
    // than wExtSize says. With a size of 0 there is no text and the reader is not called.
    if (decoded.wExtSize != 0) decoded.strText = ExtractRecordText(record.data() + 63, decoded.wExtSize + 1u);
    decoded.payload.assign(record.begin() + 64 + decoded.wExtSize, record.end());
    return decoded;
}

TEST(FrameRecordEncoder, WritesHeaderTextsAndPayload) {
    const Bytes payload{0, 0, 0, 1, 0x65, 0x88, 0x84};
    const std::vector<std::vector<std::string>> kTextSets = {
        {}, {"2024-03-01 08:00:00"}, {"cam 1", "", "gate"}, {std::string(1, '\x01'), "\xFF\xFE"}};
    for (const auto& texts : kTextSets) {
        SCOPED_TRACE(texts.size());
        Bytes out{0xAB};  // what is there already stays
        ASSERT_TRUE(tool::EncodeFrameRecord(1709280000, 960, texts, payload, out));
        EXPECT_EQ(out.at(0), 0xAB);
        // Drops the marker byte, as Decode counts its offsets from the record's start.
        const Decoded decoded = Decode(Bytes(out.begin() + 1, out.end()));
        EXPECT_EQ(decoded.dwHeaderSize, 64u);
        EXPECT_EQ(decoded.dwTimeSec, 1709280000u);
        EXPECT_EQ(decoded.wTimeMs, 960);
        EXPECT_EQ(decoded.dwDataSize, payload.size());
        EXPECT_EQ(decoded.payload, payload);
        // The reader gives the items back without separators: "cam 1", "" and "gate" read as "cam
        // 1gate".
        std::string strJoined;
        for (const auto& strText : texts) strJoined += strText;
        EXPECT_EQ(decoded.strText, strJoined);
        // An empty text alone would not show this, since a set of empty items also joins to
        // nothing. Without items the payload must follow the 64-byte header directly.
        if (texts.empty()) {
            EXPECT_EQ(decoded.wExtSize, 0);
        }
    }
}

TEST(FrameRecordEncoder, RefusesTextsThatDoNotFitOneBlock) {
    const std::size_t ulMax = tool::MaxRecordTextBytes(1);  // text bytes including the zero byte
    struct Case {
        const char* pszCase;
        std::vector<std::string> texts;
        bool bFits;
    };
    // Each limit is tried from both sides: the text's length against ulMax, which already counts
    // the zero byte, and the number of items against 255.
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
        EXPECT_EQ(tool::EncodeFrameRecord(0, 0, row.texts, Bytes{1}, out), row.bFits);
        if (!row.bFits) {
            // A refusal must leave nothing behind, not even a header.
            EXPECT_TRUE(out.empty());
            continue;
        }
        const Decoded decoded = Decode(out);
        EXPECT_LE(decoded.wExtSize, 65534);  // 65535 would make the area's length 0 for readers
        // Holds because all texts of an accepted row have the same length: 255 items of "t" give
        // 255 bytes.
        EXPECT_EQ(decoded.strText.size(), row.texts.size() * row.texts[0].size());
    }
}

}  // namespace
