// TextItems.cpp - the text items of a frame record, each on its own.
#include "TextItems.h"

#include <algorithm>

#include "RecordText.h"

namespace tool {

std::vector<std::string> ListRecordTexts(std::span<const std::uint8_t> headerArea) {
    std::vector<std::string> texts;
    if (headerArea.size() < VDS_FRAME_HEADER_SIZE) return texts;
    const std::uint16_t wExtSize = static_cast<std::uint16_t>(headerArea[61] | headerArea[62] << 8);
    if (wExtSize == 0) return texts;
    // The area starts at the header's last byte; its length is wExtSize + 1 taken modulo
    // 65536, as the analysis takes it, so both report the same texts.
    const std::size_t ulLength = std::min<std::size_t>((std::uint32_t{wExtSize} + 1) & 0xFFFF, headerArea.size() - 63);
    ForEachRecordText(headerArea.subspan(63, ulLength),
                      [&](const char* pszText, std::size_t ulTextLength) { texts.emplace_back(pszText, ulTextLength); });
    return texts;
}

std::string JoinTexts(const std::vector<std::string>& texts) {
    std::string strJoined;
    for (const std::string& strText : texts) {
        if (!strJoined.empty() || &strText != &texts.front()) strJoined += " | ";
        strJoined += strText;
    }
    return strJoined;
}

}  // namespace tool
