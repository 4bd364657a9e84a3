// RecordText.h - the texts carried in the extension area of a frame record.
//
// The extension area is a run of blocks: byBlockType (u8), 4 uninterpreted bytes, wBlockSize
// (u16), then wBlockSize body bytes. The body of a text block (type 1) is byItemCount (u8) and
// that many text items back to back: 12 uninterpreted bytes, wTextSize (u16), then the
// zero-terminated text; the next item starts 14 + wTextSize bytes on (15 when wTextSize is 0
// or 1). Blocks of other types are skipped by their size.
#ifndef VELMAR_RECORDTEXT_H
#define VELMAR_RECORDTEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "CByteCursor.h"
#include "VdsFormat.h"

// Calls visit(const char* pszText, std::size_t ulLength) for the text of every item of every
// text block in area, in order, with the bounds ExtractRecordText describes.
template <class Visit>
void ForEachRecordText(std::span<const std::uint8_t> area, Visit&& visit) {
    constexpr std::uint64_t kBlockHeaderSize = sizeof(VDS_EXT_BLOCK);  // 7: the body starts here
    constexpr std::uint64_t kItemHeaderSize = sizeof(VDS_TEXT_ITEM);  // 14: the text starts here
    // Positions are 64-bit: a block or item start plus a 16-bit size cannot wrap.
    const std::uint64_t ullEnd = area.size();
    std::uint64_t ullBlock = 0;
    while (ullBlock < ullEnd) {
        CByteCursor block(area.subspan(static_cast<std::size_t>(ullBlock)));
        std::uint8_t byBlockType = 0;
        std::uint16_t wBlockSize = 0;
        // A block whose size field is cut off also has its item count outside the area, so
        // nothing further inside can contribute.
        if (!block.ReadU8(byBlockType) || !block.Skip(4) || !block.ReadU16(wBlockSize)) break;
        std::uint8_t byItemCount = 0;
        if (byBlockType == VDS_EXT_BLOCK_TEXT && block.ReadU8(byItemCount)) {
            // Items are found by their own sizes, whatever wBlockSize says.
            std::uint64_t ullItem = ullBlock + kBlockHeaderSize + 1;
            for (std::uint32_t nItem = 0; nItem < byItemCount && ullItem < ullEnd; ++nItem) {
                CByteCursor item(area.subspan(static_cast<std::size_t>(ullItem)));
                std::uint16_t wTextSize = 0;
                if (!item.Skip(offsetof(VDS_TEXT_ITEM, wTextSize)) || !item.ReadU16(wTextSize)) break;  // cut off
                const std::span<const std::uint8_t> rest = area.subspan(static_cast<std::size_t>(ullItem + kItemHeaderSize));
                const void* pZero = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
                const std::size_t ulTextLength =
                    pZero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(pZero) - rest.data())
                                     : rest.size();
                visit(reinterpret_cast<const char*>(rest.data()), ulTextLength);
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
void ExtractRecordText(std::span<const std::uint8_t> area, std::string& strText);

#endif  // VELMAR_RECORDTEXT_H
