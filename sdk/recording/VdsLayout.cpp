// VdsLayout.cpp - where the tables and the body of a recording lie.
#include "VdsLayout.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "CByteCursor.h"

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kHeaderBytes = sizeof(VDS_FILE_HEADER);
constexpr std::uint64_t kStreamEntryBytes = sizeof(VDS_STREAM_ENTRY);
constexpr std::uint64_t kIndexEntryBytes = sizeof(VDS_INDEX_ENTRY);

VDS_LAYOUT_FAULT Fault(VdsFault fault, std::int32_t nCode) noexcept {
    VDS_LAYOUT_FAULT entry;
    entry.fault = fault;
    entry.nCode = nCode;
    return entry;
}

[[nodiscard]] bool DecodeFileHeader(std::span<const std::uint8_t> bytes, VDS_FILE_HEADER& header) noexcept {
    CByteCursor cursor(bytes);
    std::span<const std::uint8_t> reserved;
    VDS_FILE_HEADER decoded{};
    if (!cursor.ReadU32(decoded.dwMagic) || !cursor.ReadU32(decoded.lFrameCount) ||
        !cursor.ReadU32(decoded.lRecordFrameCount) || !cursor.ReadU32(decoded.dwVersion) ||
        !cursor.ReadU32(decoded.nStreamCount) || !cursor.ReadU32(decoded.dwRateNumerator) ||
        !cursor.ReadU32(decoded.dwRateDenominator) || !cursor.ReadU32(decoded.dwStartTime) ||
        !cursor.ReadU32(decoded.dwEndTime) || !cursor.Take(sizeof decoded.byReserved, reserved) ||
        !cursor.ReadU32(decoded.dwExtraOffset) || !cursor.ReadU32(decoded.dwExtraSize))
        return false;
    std::memcpy(decoded.byReserved, reserved.data(), reserved.size());
    header = decoded;
    return true;
}

}  // namespace

bool CheckVdsHeader(std::span<const std::uint8_t> headerBytes, std::uint64_t ullFileLength, VDS_LAYOUT& layout,
                    CVdsFaultReport report) {
    VDS_FILE_HEADER header{};
    if (!DecodeFileHeader(headerBytes, header)) {
        layout = VDS_LAYOUT{};
        layout.ullFileLength = ullFileLength;
        (void)report(Fault(VdsFault::kHeaderShort, VDS_E_BADFILE));
        return false;
    }
    return CheckVdsHeader(header, ullFileLength, layout, report);
}

bool CheckVdsHeader(const VDS_FILE_HEADER& header, std::uint64_t ullFileLength, VDS_LAYOUT& layout,
                    CVdsFaultReport report) {
    layout = VDS_LAYOUT{};
    layout.header = header;
    layout.ullFileLength = ullFileLength;
    bool bGoOn = true;
    if (header.dwMagic != VDS_MAGIC) {
        if (!report(Fault(VdsFault::kBadMagic, VDS_E_BADFILE))) return false;
        bGoOn = false;  // the rest is read on for a checker; the file is still no recording
    }
    // 84 x a 32-bit count stays far inside 64 bits; the table is read by 32-bit sizes.
    layout.ullTableBytes = kStreamEntryBytes * header.nStreamCount;
    layout.ullTableEnd = kHeaderBytes + layout.ullTableBytes;
    if (layout.ullTableEnd > ullFileLength || layout.ullTableBytes > kMaxU32) {
        (void)report(Fault(VdsFault::kStreamTableBeyondFile, VDS_E_BADFILE));
        return false;
    }
    return bGoOn;
}

bool PlaceVdsIndex(VDS_LAYOUT& layout, CVdsFaultReport report) {
    const VDS_FILE_HEADER& header = layout.header;
    const std::uint64_t ullLength = layout.ullFileLength;
    bool bPlaced = true;
    // Two 32-bit counts multiply exactly in 64 bits.
    layout.ullEntries = std::uint64_t{header.nStreamCount} * header.lRecordFrameCount;
    if (layout.ullEntries == 0) {
        // A reader cannot allocate a table of zero bytes.
        if (!report(Fault(VdsFault::kNoIndexSlots, VDS_E_NOMEMORY))) return false;
        bPlaced = false;
    }
    const bool bLayout1 = header.dwVersion == VDS_VERSION_1;
    if (!bLayout1 && header.dwVersion != VDS_VERSION_2) {
        if (!report(Fault(VdsFault::kBadVersion, VDS_E_BADFILE))) return false;
        bPlaced = false;
    }
    // Compared by division so that nothing wraps: the index must fit between the stream table
    // and the file's end, and stay addressable by a 32-bit size.
    if (layout.ullTableEnd > ullLength || layout.ullEntries > (ullLength - layout.ullTableEnd) / kIndexEntryBytes ||
        layout.ullEntries > kMaxU32 / kIndexEntryBytes) {
        (void)report(Fault(VdsFault::kIndexBeyondFile, VDS_E_BADFILE));
        return false;
    }
    if (!bPlaced) return false;
    layout.ullIndexBytes = layout.ullEntries * kIndexEntryBytes;
    layout.bIndexAtTail = !bLayout1;
    layout.ullIndexOffset = bLayout1 ? layout.ullTableEnd : ullLength - layout.ullIndexBytes;
    layout.ullBodyBegin = bLayout1 ? layout.ullTableEnd + layout.ullIndexBytes : layout.ullTableEnd;
    layout.ullBodyEnd = bLayout1 ? ullLength : layout.ullIndexOffset;
    return true;
}

bool CheckVdsFrameCount(const VDS_FILE_HEADER& header, CVdsFaultReport report) {
    // The writer never begins more frames than the index has slots; a file that claims so
    // cannot back the per-frame walks that would be sized from lFrameCount.
    if (header.lFrameCount <= header.lRecordFrameCount) return true;
    VDS_LAYOUT_FAULT fault = Fault(VdsFault::kFramesBeyondIndex, VDS_E_BADFILE);
    fault.ulFrame = header.lRecordFrameCount;
    fault.ullBound = header.lFrameCount;
    return report(fault);
}

bool CheckVdsIndex(const VDS_FILE_HEADER& header, std::span<const VDS_INDEX_ENTRY> index,
                   std::uint64_t ullFileLength, bool bPastEnd, CVdsFaultReport report) {
    const std::uint64_t ullSlots = header.lRecordFrameCount;
    // The bound keeps the walk inside the index whatever lFrameCount says.
    const auto ulFrames = static_cast<std::uint32_t>(std::min<std::uint64_t>(header.lFrameCount, ullSlots));
    if (ulFrames == 0) return true;
    for (std::uint32_t s = 0; s < header.nStreamCount; ++s) {
        const std::uint64_t ullFirst = s * ullSlots;
        if (ullFirst >= index.size()) break;
        const std::span<const VDS_INDEX_ENTRY> entries =
            index.subspan(static_cast<std::size_t>(ullFirst),
                          static_cast<std::size_t>(std::min<std::uint64_t>(ulFrames, index.size() - ullFirst)));
        // The end is kept in 64 bits: a frame whose end would wrap past 4 GiB must not let a
        // later frame start on the same bytes again.
        std::uint64_t ullEnd = entries[0].dwFrameOffset;
        for (std::uint32_t f = 0; f < entries.size(); ++f) {
            const VDS_INDEX_ENTRY& entry = entries[f];
            if (entry.dwFrameOffset == 0) continue;
            VDS_LAYOUT_FAULT fault = Fault(VdsFault::kIndexOrder, VDS_E_BADINDEX);
            fault.nStream = s;
            fault.ulFrame = f;
            fault.ullOffset = entry.dwFrameOffset;
            fault.dwSize = entry.dwFrameSize;
            if (entry.dwFrameOffset < ullEnd) {
                fault.ullBound = ullEnd;
                if (!report(fault)) return false;
            }
            ullEnd = std::uint64_t{entry.dwFrameOffset} + entry.dwFrameSize;
            if (bPastEnd && ullEnd > ullFileLength) {
                fault.fault = VdsFault::kFramePastEnd;
                fault.ullBound = ullFileLength;
                if (!report(fault)) return false;
            }
        }
    }
    return true;
}
