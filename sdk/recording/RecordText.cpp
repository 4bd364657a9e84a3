// RecordText.cpp - the texts of a frame record's extension area.
#include "RecordText.h"

std::string ExtractRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength) {
    std::string strText;
    ExtractRecordText(pbyArea, ulLength, strText);
    return strText;
}

void ExtractRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength, std::string& strText) {
    // The visitor below only appends, so text left from an earlier call would otherwise stay in
    // front.
    strText.clear();
    ForEachRecordText(pbyArea, ulLength, [&](const char* pszText, std::size_t ulTextLength) {
        // Appends by length because a text cut off by the area's end has no zero byte to stop at.
        strText.append(pszText, ulTextLength);
    });
}
