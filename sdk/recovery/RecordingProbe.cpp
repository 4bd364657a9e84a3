// RecordingProbe.cpp - why a recording does not open, from one parse of its header and tables.
#include "RecordingProbe.h"

#include <algorithm>
#include <cstdio>

namespace recovery {

namespace {

std::string Hex(std::uint32_t dwValue) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%08X", dwValue);
    return szText;
}

}  // namespace

std::uint32_t TableLayout::IndexedFrames() const noexcept {
    return bIndexRead ? std::min(header.lFrameCount, header.lRecordFrameCount) : 0;
}

bool TableLayout::Breaks(VdsFault fault) const noexcept {
    return std::any_of(faults.begin(), faults.end(), [fault](const VDS_LAYOUT_FAULT& f) { return f.fault == fault; });
}

bool ReadTableLayout(CRecordingInput& input, TableLayout& layout) {
    layout = TableLayout{};
    const std::uint64_t ullLength = input.Length();
    layout.ullFileLength = ullLength;
    layout.ullBodyEnd = ullLength;
    std::uint8_t abyHeader[sizeof(VDS_FILE_HEADER)] = {};
    const std::size_t ulHeaderBytes = static_cast<std::size_t>(std::min<std::uint64_t>(ullLength, sizeof abyHeader));
    if (!input.ReadAt(0, abyHeader, ulHeaderBytes)) return false;
    // Every rule is heard, not only the first: the probe words the cause by its own order.
    const auto collect = [&](const VDS_LAYOUT_FAULT& fault) {
        layout.faults.push_back(fault);
        return true;
    };
    VDS_LAYOUT& place = layout.place;
    const bool bHeaderOk = CheckVdsHeader(std::span<const std::uint8_t>(abyHeader, ulHeaderBytes), ullLength, place, collect);
    layout.bHeaderRead = !layout.Breaks(VdsFault::kHeaderShort);
    if (!layout.bHeaderRead) return true;
    layout.header = place.header;
    // The index's place is worked out also after a broken header rule, for the words.
    const bool bPlaced = PlaceVdsIndex(place, collect) && bHeaderOk;
    const bool bMagic = !layout.Breaks(VdsFault::kBadMagic);
    layout.bKnownVersion = bMagic && !layout.Breaks(VdsFault::kBadVersion);
    layout.ullTableEnd = place.ullTableEnd;
    layout.ullBodyBegin = std::min(place.ullTableEnd, ullLength);
    if (!bMagic || layout.Breaks(VdsFault::kStreamTableBeyondFile)) return true;
    layout.streams.resize(layout.header.nStreamCount);
    if (!input.ReadAt(sizeof(VDS_FILE_HEADER), layout.streams.data(), static_cast<std::size_t>(place.ullTableBytes)))
        return false;
    layout.bStreamsRead = true;
    if (!bPlaced) return true;
    layout.ullIndexOffset = place.ullIndexOffset;
    layout.index.resize(static_cast<std::size_t>(place.ullEntries));
    if (!input.ReadAt(place.ullIndexOffset, layout.index.data(), static_cast<std::size_t>(place.ullIndexBytes))) {
        layout.index.clear();
        return false;
    }
    layout.bIndexRead = true;
    layout.ullBodyBegin = place.ullBodyBegin;
    layout.ullBodyEnd = place.ullBodyEnd;
    return true;
}

RecordingProbe ProbeRecording(CRecordingInput& input) {
    RecordingProbe probe;
    TableLayout& layout = probe.layout;
    if (!ReadTableLayout(input, layout)) {
        probe.nCode = VDS_E_IO;
        probe.strWords = "reading the file failed";
        return probe;
    }
    const VDS_FILE_HEADER& header = layout.header;
    // The code is the first rule's, where CVDSFile::Open stops; the words name the cause in
    // the order a reader of the file would look for it.
    if (!layout.faults.empty()) {
        probe.nCode = layout.faults.front().nCode;
        if (!layout.bHeaderRead)
            probe.strWords = "too short for a recording header (" + std::to_string(layout.ullFileLength) + " bytes)";
        else if (layout.Breaks(VdsFault::kBadMagic))
            probe.strWords = "not a recording (wrong magic)";
        else if (layout.Breaks(VdsFault::kBadVersion))
            probe.strWords = "unsupported version " + Hex(header.dwVersion);
        else if (layout.Breaks(VdsFault::kNoIndexSlots))
            probe.strWords = header.nStreamCount == 0 ? "the header counts no streams" : "the frame index has no slots";
        else
            probe.strWords = "the stream table and frame index the header names (" +
                             std::to_string(header.nStreamCount) + " streams x " +
                             std::to_string(header.lRecordFrameCount) + " slots) do not fit in the file (" +
                             std::to_string(layout.ullFileLength) + " bytes)";
        return probe;
    }
    // Then the frame count and the order, as Open checks them once the index is read.
    const auto stopAtFirst = [&](const VDS_LAYOUT_FAULT& fault) {
        probe.nCode = fault.nCode;
        return false;
    };
    if (CheckVdsFrameCount(header, stopAtFirst))
        static_cast<void>(CheckVdsIndex(header, layout.index, layout.ullFileLength, /*bPastEnd=*/false, stopAtFirst));
    return probe;
}

}  // namespace recovery
