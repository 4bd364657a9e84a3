// RecordText.cpp - the texts of a frame record's extension area.
#include "RecordText.h"

std::string ExtractRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength) {
    std::string strText;
    ExtractRecordText(pbyArea, ulLength, strText);
    return strText;
}

void ExtractRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength, std::string& strText) {
    strText.clear();
    if (pbyArea == nullptr) return;
    ForEachRecordText(std::span<const std::uint8_t>(pbyArea, ulLength), [&](const char* pszText, std::size_t ulTextLength) {
        strText.append(pszText, ulTextLength);
    });
}
