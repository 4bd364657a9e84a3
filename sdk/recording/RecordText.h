// RecordText.h - the texts carried in the extension area of a frame record.
//
// The extension area is a run of blocks: byBlockType (u8), 4 uninterpreted bytes, wBlockSize
// (u16), then wBlockSize body bytes. The body of a text block (type 1) is byItemCount (u8) and
// that many text items back to back: 12 uninterpreted bytes, wTextSize (u16), then the
// zero-terminated text; the next item starts 14 + wTextSize bytes on (15 when wTextSize is 0
// or 1). Blocks of other types are skipped by their size.
#ifndef VELMAR_RECORDTEXT_H
#define VELMAR_RECORDTEXT_H

#include <cstdint>
#include <cstring>
#include <string>

#include "VdsFormat.h"

// Calls visit(const char* pszText, std::size_t ulLength) for the text of every item of every
// text block in the ulLength bytes at pbyArea, in order, with the bounds ExtractRecordText
// describes.
template <class Visit>
void ForEachRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength, Visit&& visit) {
    // Offsets inside a block and an item (VDS_EXT_BLOCK, VDS_TEXT_ITEM).
    constexpr std::uint64_t kBlockSizeAt = 5;
    constexpr std::uint64_t kBlockHeaderSize = sizeof(VDS_EXT_BLOCK);  // 7: the body starts here
    constexpr std::uint64_t kTextSizeAt = 12;
    constexpr std::uint64_t kItemHeaderSize = sizeof(VDS_TEXT_ITEM);  // 14: the text starts here
    const auto readU16 = [](const std::uint8_t* pby) { return static_cast<std::uint16_t>(pby[0] | pby[1] << 8); };
    if (ulLength == 0 || pbyArea == nullptr) return;
    // Positions are 64-bit: a block or item start plus a 16-bit size cannot wrap.
    const std::uint64_t ullEnd = ulLength;
    std::uint64_t ullBlock = 0;
    while (ullBlock < ullEnd) {
        // A block whose size field is cut off also has its item count outside the area, so
        // nothing further inside can contribute.
        if (ullEnd - ullBlock < kBlockHeaderSize) break;
        const std::uint8_t byBlockType = pbyArea[ullBlock];
        const std::uint16_t wBlockSize = readU16(pbyArea + ullBlock + kBlockSizeAt);
        if (byBlockType == VDS_EXT_BLOCK_TEXT && ullEnd - ullBlock > kBlockHeaderSize) {
            const std::uint8_t byItemCount = pbyArea[ullBlock + kBlockHeaderSize];
            // Items are found by their own sizes, whatever wBlockSize says.
            std::uint64_t ullItem = ullBlock + kBlockHeaderSize + 1;
            for (std::uint32_t nItem = 0; nItem < byItemCount; ++nItem) {
                if (ullItem >= ullEnd || ullEnd - ullItem < kItemHeaderSize) break;  // wTextSize cut off
                const std::uint16_t wTextSize = readU16(pbyArea + ullItem + kTextSizeAt);
                const std::uint64_t ullText = ullItem + kItemHeaderSize;
                const std::uint8_t* pbyText = pbyArea + ullText;
                const std::size_t ulAvail = static_cast<std::size_t>(ullEnd - ullText);
                const void* pZero = ulAvail == 0 ? nullptr : std::memchr(pbyText, 0, ulAvail);
                const std::size_t ulTextLength =
                    pZero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(pZero) - pbyText) : ulAvail;
                visit(reinterpret_cast<const char*>(pbyText), ulTextLength);
                // An empty text still occupies its terminating zero byte.
                ullItem += wTextSize < 2 ? kItemHeaderSize + 1 : kItemHeaderSize + wTextSize;
            }
        }
        ullBlock += kBlockHeaderSize + wBlockSize;
    }
}

// Joins, without separators and in order, the texts of every item of every text block in the
// ulLength bytes at pbyArea. Reads nothing outside them: a block or item cut by the end
// contributes what lies inside, and a text without its zero byte inside stops at the end.
// An area of length 0 gives the empty string; pbyArea may then be null.
std::string ExtractRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength);
// The same into strText (its storage reused), for callers that extract one text after another.
void ExtractRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength, std::string& strText);

#endif  // VELMAR_RECORDTEXT_H
