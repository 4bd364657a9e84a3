// VdsFrameRecord.cpp - decoding and encoding one frame record.
#include "VdsFrameRecord.h"

#include <algorithm>
#include <limits>

#include "CByteCursor.h"

namespace {

constexpr std::size_t kItemHead = sizeof(VDS_TEXT_ITEM);   // 12 uninterpreted bytes and wTextSize
constexpr std::size_t kBlockHead = sizeof(VDS_EXT_BLOCK);  // type, 4 uninterpreted bytes, wBlockSize
constexpr std::size_t kExtAreaAt = offsetof(VDS_FRAME_HEADER, byExtFirst);
constexpr std::size_t kMaxExtSize = 65534;

void PutU16(std::uint8_t* pby, std::uint16_t wValue) noexcept {
    pby[0] = static_cast<std::uint8_t>(wValue);
    pby[1] = static_cast<std::uint8_t>(wValue >> 8);
}
void PutU32(std::uint8_t* pby, std::uint32_t dwValue) noexcept {
    for (int i = 0; i < 4; ++i) pby[i] = static_cast<std::uint8_t>(dwValue >> (8 * i));
}

}  // namespace

bool DecodeFrameRecord(std::span<const std::uint8_t> bytes, VDS_FRAME_RECORD& record) noexcept {
    record = VDS_FRAME_RECORD{};
    if (bytes.size() < VDS_FRAME_HEADER_SIZE) return false;
    CByteCursor header(bytes.first(VDS_FRAME_HEADER_SIZE));
    // Every read lies inside the 64 bytes just checked.
    VDS_FRAME_RECORD decoded;
    const bool bRead = header.ReadU32(decoded.dwHeaderSize) && header.Seek(offsetof(VDS_FRAME_HEADER, dwTimeSec)) &&
                       header.ReadI32(decoded.stamp.lSec) && header.Seek(offsetof(VDS_FRAME_HEADER, wTimeMs)) &&
                       header.ReadU16(decoded.stamp.wMs) && header.Seek(offsetof(VDS_FRAME_HEADER, dwDataSize)) &&
                       header.ReadU32(decoded.dwDataSize) && header.Seek(offsetof(VDS_FRAME_HEADER, wExtSize)) &&
                       header.ReadU16(decoded.wExtSize);
    if (!bRead) return false;
    // The area's length is a 16-bit sum: wExtSize 65535 wraps it to 0.
    const std::size_t ulArea = decoded.wExtSize == 0 ? 0 : static_cast<std::uint16_t>(decoded.wExtSize + 1);
    decoded.textArea = bytes.subspan(kExtAreaAt, std::min(ulArea, bytes.size() - kExtAreaAt));
    const std::size_t ulHead = decoded.HeadSize();
    if (ulHead <= bytes.size())
        decoded.payload = bytes.subspan(ulHead, std::min<std::size_t>(decoded.dwDataSize, bytes.size() - ulHead));
    decoded.bWhole = decoded.Size() <= bytes.size();
    record = decoded;
    return true;
}

std::size_t MaxRecordTextBytes(std::size_t ulItems) noexcept {
    // The area is wExtSize + 1 bytes: the block head, byItemCount, then the items.
    const std::size_t ulFixed = kBlockHead + 1 + ulItems * kItemHead;
    return ulFixed > kMaxExtSize + 1 ? 0 : kMaxExtSize + 1 - ulFixed;
}

bool EncodeFrameRecord(const VDS_STAMP& stamp, std::span<const std::string> texts, std::span<const std::uint8_t> payload,
                       std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> area;
    if (!texts.empty()) {
        if (texts.size() > 255) return false;
        std::size_t ulTextBytes = 0;
        for (const auto& strText : texts) {
            if (strText.find('\0') != std::string::npos) return false;
            ulTextBytes += strText.size() + 1;
        }
        if (ulTextBytes > MaxRecordTextBytes(texts.size())) return false;
        area.assign(kBlockHead + 1, 0);
        area[0] = VDS_EXT_BLOCK_TEXT;
        area[kBlockHead] = static_cast<std::uint8_t>(texts.size());  // byItemCount
        for (const auto& strText : texts) {
            const std::size_t ulItem = area.size();
            area.resize(ulItem + kItemHead, 0);
            PutU16(area.data() + ulItem + offsetof(VDS_TEXT_ITEM, wTextSize), static_cast<std::uint16_t>(strText.size() + 1));
            area.insert(area.end(), strText.begin(), strText.end());
            area.push_back(0);
        }
        PutU16(area.data() + offsetof(VDS_EXT_BLOCK, wBlockSize), static_cast<std::uint16_t>(area.size() - kBlockHead));
    }
    if (payload.size() > std::numeric_limits<std::uint32_t>::max()) return false;

    const std::size_t ulStart = out.size();
    out.resize(ulStart + VDS_FRAME_HEADER_SIZE, 0);
    std::uint8_t* pbyHeader = out.data() + ulStart;
    PutU32(pbyHeader + offsetof(VDS_FRAME_HEADER, dwHeaderSize), VDS_FRAME_HEADER_SIZE);
    PutU32(pbyHeader + offsetof(VDS_FRAME_HEADER, dwTimeSec), static_cast<std::uint32_t>(stamp.lSec));
    PutU16(pbyHeader + offsetof(VDS_FRAME_HEADER, wTimeMs), stamp.wMs);
    PutU32(pbyHeader + offsetof(VDS_FRAME_HEADER, dwDataSize), static_cast<std::uint32_t>(payload.size()));
    if (!area.empty()) {
        // The area begins on the header's last byte, so header and area share byte 63.
        PutU16(pbyHeader + offsetof(VDS_FRAME_HEADER, wExtSize), static_cast<std::uint16_t>(area.size() - 1));
        out.resize(ulStart + kExtAreaAt);
        out.insert(out.end(), area.begin(), area.end());
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}
