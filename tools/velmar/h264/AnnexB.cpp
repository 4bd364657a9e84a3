// AnnexB.cpp - start codes and NAL unit types of an H.264 byte stream.
#include "AnnexB.h"

#include <algorithm>
#include <cstring>

namespace tool {

// Finds the units of an H.264 byte stream by their 00 00 01 start codes and repacks them for
// containers that store lengths instead. The other functions reach the bytes through
// FindStartCode, directly or by way of SplitNalUnits, whose spans point into the caller's buffer
// and are valid only as long as it is. A four-byte code is reported at its second zero: 00 00 00
// 01 gives position 1.
std::size_t FindStartCode(std::span<const std::uint8_t> bytes, std::size_t ulFrom) noexcept {
    const std::size_t ulSize = bytes.size();
    // Look for the 0x01 and check the two zeros before it; memchr does the fast part.
    std::size_t ulPos = ulFrom + 2;
    while (ulPos < ulSize) {
        const void* pFound = std::memchr(bytes.data() + ulPos, 0x01, ulSize - ulPos);
        if (pFound == nullptr) return kNoStartCode;
        ulPos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(pFound) - bytes.data());
        if (bytes[ulPos - 1] == 0 && bytes[ulPos - 2] == 0) return ulPos - 2;
        ++ulPos;
    }
    return kNoStartCode;
}

std::vector<std::uint8_t> ListNalUnitTypes(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> types;
    for (std::size_t ulPos = FindStartCode(bytes, 0); ulPos != kNoStartCode; ulPos = FindStartCode(bytes, ulPos + 3)) {
        // A start code at the very end has no header byte to read. Otherwise the low five bits are
        // the type: 0x67 gives 7.
        if (ulPos + 3 >= bytes.size()) break;
        types.push_back(static_cast<std::uint8_t>(bytes[ulPos + 3] & 0x1F));
    }
    return types;
}

// Units come without start code or trailing zeros, and empty ones are dropped, so callers may read
// unit[0]. Stripping loses no data, as a NAL unit never ends in a zero byte; it also removes the
// first zero of a following four-byte code. 00 00 01 67 AA 00 00 00 01 68 gives 67 AA and 68.
std::vector<std::span<const std::uint8_t>> SplitNalUnits(std::span<const std::uint8_t> bytes) {
    std::vector<std::span<const std::uint8_t>> units;
    std::size_t ulPos = FindStartCode(bytes, 0);
    while (ulPos != kNoStartCode) {
        const std::size_t ulBegin = ulPos + 3;
        const std::size_t ulNext = FindStartCode(bytes, ulBegin);
        std::size_t ulEnd = ulNext == kNoStartCode ? bytes.size() : ulNext;
        while (ulEnd > ulBegin && bytes[ulEnd - 1] == 0) --ulEnd;
        if (ulEnd > ulBegin) units.push_back(bytes.subspan(ulBegin, ulEnd - ulBegin));
        ulPos = ulNext;
    }
    return units;
}

std::vector<std::uint8_t> ParameterSetsOf(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> sets;
    for (const auto unit : SplitNalUnits(bytes)) {
        const std::uint8_t byType = unit[0] & 0x1F;
        // Type 7 is a sequence parameter set, type 8 a picture parameter set; repeats are kept, in
        // stream order.
        if (byType != 7 && byType != 8) continue;
        sets.insert(sets.end(), {0, 0, 0, 1});
        sets.insert(sets.end(), unit.begin(), unit.end());
    }
    return sets;
}

void AppendLengthPrefixed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    for (const auto unit : SplitNalUnits(bytes)) {
        const auto ulSize = static_cast<std::uint32_t>(unit.size());
        // The length is big-endian and excludes itself: 300 bytes are written as 00 00 01 2C.
        const std::uint8_t byLength[4] = {static_cast<std::uint8_t>(ulSize >> 24), static_cast<std::uint8_t>(ulSize >> 16),
                                          static_cast<std::uint8_t>(ulSize >> 8), static_cast<std::uint8_t>(ulSize)};
        out.insert(out.end(), byLength, byLength + 4);
        out.insert(out.end(), unit.begin(), unit.end());
    }
}

std::vector<std::uint8_t> AvcDecoderConfiguration(const std::vector<std::vector<std::uint8_t>>& sps,
                                                  const std::vector<std::vector<std::uint8_t>>& pps) {
    // The limits follow the record's fields: five bits count the SPS, eight the PPS, and sixteen
    // hold each length. Units are expected without start codes, as bytes 1 to 3 of the first SPS
    // are copied as profile, compatibility flags and level.
    if (sps.empty() || pps.empty() || sps.front().size() < 4 || sps.size() > 31 || pps.size() > 255) return {};
    for (const auto* pUnits : {&sps, &pps})
        for (const auto& unit : *pUnits)
            if (unit.empty() || unit.size() > 0xFFFF) return {};
    // The low two bits of 0xFF announce four-byte lengths, matching AppendLengthPrefixed. One SPS
    // makes the last byte 0xE1.
    std::vector<std::uint8_t> record{1, sps.front()[1], sps.front()[2], sps.front()[3], 0xFF,
                                     static_cast<std::uint8_t>(0xE0 | sps.size())};
    const auto append = [&](const std::vector<std::uint8_t>& unit) {
        record.push_back(static_cast<std::uint8_t>(unit.size() >> 8));
        record.push_back(static_cast<std::uint8_t>(unit.size()));
        record.insert(record.end(), unit.begin(), unit.end());
    };
    for (const auto& unit : sps) append(unit);
    record.push_back(static_cast<std::uint8_t>(pps.size()));
    for (const auto& unit : pps) append(unit);
    return record;
}

bool HasSliceNalUnit(std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint8_t> types = ListNalUnitTypes(bytes);
    return std::any_of(types.begin(), types.end(), IsSliceNalUnit);
}

bool IsReferencePicture(std::span<const std::uint8_t> bytes) {
    // The first slice decides, since the slices of one picture agree on whether nal_ref_idc is
    // zero: 0x41 & 0x60 is 0x40, a reference, while 0x01 gives 0. Without a slice the answer is
    // true.
    for (const auto unit : SplitNalUnits(bytes))
        if (!unit.empty() && IsSliceNalUnit(unit[0] & 0x1F)) return (unit[0] & 0x60) != 0;
    return true;
}

}  // namespace tool
