// TextItems.cpp - the text items of a frame record, each on its own.
#include "TextItems.h"

#include "RecordText.h"
#include "VdsFrameRecord.h"

namespace tool {

// Splits a record's text area into separate strings and joins such strings with a separator; a
// header that cannot be decoded gives an empty list.
std::vector<std::string> ListRecordTexts(std::span<const std::uint8_t> headerArea) {
    std::vector<std::string> texts;
    VDS_FRAME_RECORD record;
    if (!DecodeFrameRecord(headerArea, record)) return texts;
    ForEachRecordText(record.textArea,
                      [&](const char* pszText, std::size_t ulTextLength) { texts.emplace_back(pszText, ulTextLength); });
    return texts;
}

std::string JoinTexts(const std::vector<std::string>& texts) {
    std::string strJoined;
    for (const std::string& strText : texts) {
        // Comparing addresses keeps the separator after an empty first text: "" and "cam" give " |
        // cam".
        if (!strJoined.empty() || &strText != &texts.front()) strJoined += " | ";
        strJoined += strText;
    }
    return strJoined;
}

}  // namespace tool
