// RecordTextTest.cpp - the texts of a frame record's extension area, as the SDK reads them
// and as a host reads them with the inline helpers of kivsdk.h: both must agree on every area.
#include "RecordText.h"

#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "RecordTextCases.h"
#include "VdsFrameRecord.h"
#include "kivsdk.h"

namespace {

using fixtures::Append;
using fixtures::Bytes;
using fixtures::ExtBlock;
using fixtures::TextBlock;
using fixtures::TextItem;

// The texts a host gets from KivSDK_NextRecordText for a record whose extension area is the
// first ulLength bytes of area (wExtSize = ulLength - 1), in a buffer that ends with the area.
std::string HostTexts(const Bytes& area, std::size_t ulLength) {
    const std::size_t ulRecord = KIVSDK_EXT_AREA_OFFSET + std::max<std::size_t>(ulLength, 1);
    std::unique_ptr<std::uint8_t[]> pRecord(new std::uint8_t[ulRecord]());
    const std::uint16_t wExtSize = static_cast<std::uint16_t>(ulLength == 0 ? 0 : ulLength - 1);
    pRecord[offsetof(KIVSDK_FRAME_HEADER, wExtSize)] = static_cast<std::uint8_t>(wExtSize);
    pRecord[offsetof(KIVSDK_FRAME_HEADER, wExtSize) + 1] = static_cast<std::uint8_t>(wExtSize >> 8);
    std::copy(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(ulLength), pRecord.get() + KIVSDK_EXT_AREA_OFFSET);
    KIVSDK_TEXT_CURSOR cursor;
    KivSDK_BeginRecordTexts(&cursor, pRecord.get(), static_cast<std::uint32_t>(ulRecord));
    std::string strTexts;
    const char* pText = nullptr;
    std::uint32_t ulText = 0;
    while (KivSDK_NextRecordText(&cursor, &pText, &ulText)) strTexts.append(pText, ulText);
    return strTexts;
}

// Runs the extraction over the first ulLength bytes of area, copied into a block of exactly
// that size so that a read past the end shows up under AddressSanitizer; the host's helper
// must find the same texts.
std::string ExtractExact(const Bytes& area, std::size_t ulLength) {
    std::unique_ptr<std::uint8_t[]> pArea(new std::uint8_t[ulLength == 0 ? 1 : ulLength]);
    std::copy(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(ulLength), pArea.get());
    std::string strText = ExtractRecordText(pArea.get(), static_cast<std::uint32_t>(ulLength));
    EXPECT_EQ(HostTexts(area, ulLength), strText) << "kivsdk.h's text helper disagrees";
    return strText;
}
std::string ExtractExact(const Bytes& area) { return ExtractExact(area, area.size()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) Append(all, part);
    return all;
}

// A text block built by hand from raw items.
Bytes TextBlockOf(std::uint8_t byItemCount, const Bytes& items, int nBlockSize = -1) {
    Bytes body{byItemCount};
    Append(body, items);
    return ExtBlock(1, body, nBlockSize);
}

struct TextCase {
    const char* pszCase;
    Bytes area;
    std::string strExpected;
};

TEST(ExtractRecordText, JoinsTheTextsOfTextBlocks) {
    const TextCase kCases[] = {
        {"one block, one item", TextBlock({"AB"}), "AB"},
        {"one block, two items", TextBlock({"AB", "CD"}), "ABCD"},
        {"two text blocks", Concat({TextBlock({"AB"}), TextBlock({"C"})}), "ABC"},
        {"item count 0", TextBlockOf(0, TextItem("XY")), ""},
        {"other block types are skipped by their size",
         Concat({ExtBlock(2, TextBlockOf(1, TextItem("NO"))), TextBlock({"YES"}), ExtBlock(0, Bytes(5, 'Q'))}), "YES"},
        {"wTextSize 1: an empty text, the next item 15 bytes on",
         TextBlockOf(2, Concat({TextItem("", 1), TextItem("Z")})), "Z"},
        {"wTextSize 0 counts like 1", TextBlockOf(2, Concat({TextItem("", 0), TextItem("Z")})), "Z"},
        {"wTextSize larger than the text moves the next item on",
         TextBlockOf(2, Concat({TextItem("AB", 10), TextItem("CD")})), "ABCD"},
        {"items are found by their sizes whatever wBlockSize says",
         Concat({TextBlockOf(2, Concat({TextItem("AB"), TextItem("CD")}), /*nBlockSize=*/1)}), "ABCD"},
        {"a text block with an empty body", ExtBlock(1, Bytes{}), ""},
        {"an empty area", Bytes{}, ""},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(ExtractExact(row.area), row.strExpected);
    }
}

// Parts that run past the area's end contribute only what lies inside.
TEST(ExtractRecordText, StopsAtTheEndOfTheArea) {
    const Bytes twoBlocks = Concat({TextBlock({"HELLO"}), TextBlock({"WORLD"})});
    const std::size_t ulFirstBlock = TextBlock({"HELLO"}).size();
    struct CutCase {
        const char* pszCase;
        Bytes area;
        std::size_t ulLength;
        std::string strExpected;
    };
    const CutCase kCases[] = {
        {"text cut before its zero byte", TextBlock({"HELLO"}), 8 + 14 + 3, "HEL"},
        {"item header cut", TextBlock({"HELLO"}), 8 + 13, ""},
        {"item count cut", TextBlock({"HELLO"}), 7, ""},
        {"block header cut", twoBlocks, ulFirstBlock + 6, "HELLO"},
        {"second text cut", twoBlocks, ulFirstBlock + 8 + 14 + 2, "HELLOWO"},
        {"more items claimed than the area holds", TextBlockOf(3, TextItem("AB")), 8 + TextItem("AB").size(), "AB"},
        {"wBlockSize past the end", Concat({ExtBlock(2, Bytes(3, 0), 60000), TextBlock({"NO"})}), 10 + 25, ""},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        ASSERT_LE(row.ulLength, row.area.size());
        EXPECT_EQ(ExtractExact(row.area, row.ulLength), row.strExpected);
    }
}

// Every cut of a mixed area yields a prefix of the full text and reads nothing past the cut.
TEST(ExtractRecordText, EveryCutOfAnAreaIsReadSafely) {
    const Bytes area = Concat({ExtBlock(7, Bytes(9, 0xFF)), TextBlock({"ONE", "", "THREE"}),
                               TextBlockOf(2, Concat({TextItem("", 0), TextItem("SIX", 40)})), TextBlock({"END"})});
    const std::string strFull = ExtractExact(area);
    EXPECT_EQ(strFull, "ONETHREESIXEND");
    for (std::size_t ulLength = 0; ulLength <= area.size(); ++ulLength) {
        SCOPED_TRACE(ulLength);
        const std::string strCut = ExtractExact(area, ulLength);
        EXPECT_EQ(strFull.compare(0, strCut.size(), strCut), 0) << strCut;
    }
}

// The shared table: the library's walk over the decoded record and the host's helper over the
// record's bytes, each in a block of exactly the bytes loaded.
TEST(RecordTexts, AgreeWithTheSharedTable) {
    const std::vector<fixtures::RecordTextCase> cases = fixtures::LoadRecordTextCases();
    ASSERT_FALSE(cases.empty());
    for (const fixtures::RecordTextCase& row : cases) {
        SCOPED_TRACE(row.strName);
        const std::size_t ulBytes = row.record.size();
        std::unique_ptr<std::uint8_t[]> pRecord(new std::uint8_t[std::max<std::size_t>(ulBytes, 1)]);
        std::copy(row.record.begin(), row.record.end(), pRecord.get());

        std::vector<std::string> library;
        VDS_FRAME_RECORD record;
        if (DecodeFrameRecord({pRecord.get(), ulBytes}, record))
            ForEachRecordText(record.textArea, [&](const char* pszText, std::size_t ulLength) { library.emplace_back(pszText, ulLength); });
        EXPECT_EQ(library, row.texts) << "the library";

        std::vector<std::string> host;
        KIVSDK_TEXT_CURSOR cursor;
        KivSDK_BeginRecordTexts(&cursor, pRecord.get(), static_cast<std::uint32_t>(ulBytes));
        const char* pText = nullptr;
        std::uint32_t ulText = 0;
        while (KivSDK_NextRecordText(&cursor, &pText, &ulText)) host.emplace_back(pText, ulText);
        EXPECT_EQ(host, row.texts) << "kivsdk.h's helper";
    }
}

// The largest area of one byte values: about 248 blocks whose texts all run to the area's end
// would join to 8 MB; bounded, the texts give the area's 65,535 bytes and no more.
TEST(RecordTexts, OverlappingItemsGiveAtMostTheArea) {
    const Bytes area(65535, 0x01);
    const std::string strTexts = ExtractExact(area);
    EXPECT_EQ(strTexts.size(), area.size());
    EXPECT_EQ(strTexts, std::string(area.size(), '\x01'));
}

TEST(ExtractRecordText, NullAreaOfLengthZeroIsEmpty) { EXPECT_EQ(ExtractRecordText(nullptr, 0), ""); }

// The helper hands out the items one by one, and never reads a record shorter than its header.
TEST(RecordTextHelper, GivesEachItemAndRefusesShortRecords) {
    const Bytes area = Concat({TextBlock({"ONE", ""}), TextBlock({"TWO"})});
    Bytes record(KIVSDK_EXT_AREA_OFFSET, 0);
    record[offsetof(KIVSDK_FRAME_HEADER, wExtSize)] = static_cast<std::uint8_t>(area.size() - 1);
    Append(record, area);
    KIVSDK_TEXT_CURSOR cursor;
    KivSDK_BeginRecordTexts(&cursor, record.data(), static_cast<std::uint32_t>(record.size()));
    std::vector<std::string> texts;
    const char* pText = nullptr;
    std::uint32_t ulText = 0;
    while (KivSDK_NextRecordText(&cursor, &pText, &ulText)) texts.emplace_back(pText, ulText);
    EXPECT_EQ(texts, (std::vector<std::string>{"ONE", "", "TWO"}));
    EXPECT_EQ(KivSDK_NextRecordText(&cursor, &pText, &ulText), 0) << "stays at the end";

    for (std::uint32_t ulBytes : {0u, 63u}) {
        KivSDK_BeginRecordTexts(&cursor, record.data(), ulBytes);
        EXPECT_EQ(KivSDK_NextRecordText(&cursor, &pText, &ulText), 0) << ulBytes;
    }
    KivSDK_BeginRecordTexts(&cursor, nullptr, 100);
    EXPECT_EQ(KivSDK_NextRecordText(&cursor, &pText, &ulText), 0);
}

}  // namespace
