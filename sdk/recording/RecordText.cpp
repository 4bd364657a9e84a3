// RecordText.cpp - the texts of a frame record's extension area.
#include "RecordText.h"

#include <cstring>

#include "VdsFormat.h"

namespace {

// Offsets inside a block and an item (VDS_EXT_BLOCK, VDS_TEXT_ITEM).
constexpr std::uint64_t kBlockSizeAt = 5;
constexpr std::uint64_t kBlockHeaderSize = sizeof(VDS_EXT_BLOCK);  // 7: the body starts here
constexpr std::uint64_t kTextSizeAt = 12;
constexpr std::uint64_t kItemHeaderSize = sizeof(VDS_TEXT_ITEM);    // 14: the text starts here

std::uint16_t ReadU16(const std::uint8_t* pby) noexcept {
    return static_cast<std::uint16_t>(pby[0] | pby[1] << 8);
}

}  // namespace

std::string ExtractRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength) {
    std::string strText;
    if (ulLength == 0 || pbyArea == nullptr) return strText;
    // Positions are 64-bit: a block or item start plus a 16-bit size cannot wrap.
    const std::uint64_t ullEnd = ulLength;
    std::uint64_t ullBlock = 0;
    while (ullBlock < ullEnd) {
        // A block whose size field is cut off also has its item count outside the area, so
        // nothing further inside can contribute.
        if (ullEnd - ullBlock < kBlockHeaderSize) break;
        const std::uint8_t byBlockType = pbyArea[ullBlock];
        const std::uint16_t wBlockSize = ReadU16(pbyArea + ullBlock + kBlockSizeAt);
        if (byBlockType == VDS_EXT_BLOCK_TEXT && ullEnd - ullBlock > kBlockHeaderSize) {
            const std::uint8_t byItemCount = pbyArea[ullBlock + kBlockHeaderSize];
            // Items are found by their own sizes, whatever wBlockSize says.
            std::uint64_t ullItem = ullBlock + kBlockHeaderSize + 1;
            for (std::uint32_t nItem = 0; nItem < byItemCount; ++nItem) {
                if (ullItem >= ullEnd || ullEnd - ullItem < kItemHeaderSize) break;  // wTextSize cut off
                const std::uint16_t wTextSize = ReadU16(pbyArea + ullItem + kTextSizeAt);
                const std::uint64_t ullText = ullItem + kItemHeaderSize;
                const std::uint8_t* pbyText = pbyArea + ullText;
                const std::size_t ulAvail = static_cast<std::size_t>(ullEnd - ullText);
                const void* pZero = ulAvail == 0 ? nullptr : std::memchr(pbyText, 0, ulAvail);
                const std::size_t ulTextLength =
                    pZero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(pZero) - pbyText) : ulAvail;
                strText.append(reinterpret_cast<const char*>(pbyText), ulTextLength);
                // An empty text still occupies its terminating zero byte.
                ullItem += wTextSize < 2 ? kItemHeaderSize + 1 : kItemHeaderSize + wTextSize;
            }
        }
        ullBlock += kBlockHeaderSize + wBlockSize;
    }
    return strText;
}
