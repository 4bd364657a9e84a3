// RecordText.cpp - the texts of a frame record's extension area.
#include "RecordText.h"

std::string ExtractRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength) {
    std::string strText;
    ExtractRecordText(pbyArea, ulLength, strText);
    return strText;
}

void ExtractRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength, std::string& strText) {
    ExtractRecordText(pbyArea == nullptr ? std::span<const std::uint8_t>{} : std::span(pbyArea, ulLength), strText);
}

void ExtractRecordText(std::span<const std::uint8_t> area, std::string& strText) {
    strText.clear();
    ForEachRecordText(area, [&](const char* pszText, std::size_t ulTextLength) { strText.append(pszText, ulTextLength); });
}
