// RecordingProbe.cpp - why a recording does not open, from one parse of its header and tables.
#include "RecordingProbe.h"

#include <algorithm>
#include <cstdio>

#include "IndexCheck.h"

namespace recovery {

namespace {

constexpr std::uint64_t kHeaderBytes = sizeof(VDS_FILE_HEADER);
constexpr std::uint64_t kMaxU32 = UINT32_MAX;

std::string Hex(std::uint32_t dwValue) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%08X", dwValue);
    return szText;
}

}  // namespace

std::uint32_t TableLayout::IndexedFrames() const noexcept {
    return bIndexRead ? std::min(header.lFrameCount, header.lRecordFrameCount) : 0;
}

bool ReadTableLayout(CRecordingInput& input, TableLayout& layout) {
    layout = TableLayout{};
    const std::uint64_t ullLength = input.Length();
    layout.ullFileLength = ullLength;
    layout.ullBodyEnd = ullLength;
    if (ullLength < kHeaderBytes) return true;
    VDS_FILE_HEADER& header = layout.header;
    if (!input.ReadAt(0, &header, sizeof header)) return false;
    layout.bHeaderRead = true;
    const bool bMagic = header.dwMagic == VDS_MAGIC;
    layout.bKnownVersion = bMagic && (header.dwVersion == VDS_VERSION_1 || header.dwVersion == VDS_VERSION_2);

    // Counts come from the file: widen them, and compare with what the file holds before
    // anything is allocated or read.
    const std::uint64_t ullTableBytes = std::uint64_t{header.nStreamCount} * sizeof(VDS_STREAM_ENTRY);
    layout.ullTableEnd = kHeaderBytes + ullTableBytes;
    layout.ullBodyBegin = std::min(layout.ullTableEnd, ullLength);
    if (!bMagic || layout.ullTableEnd > ullLength) return true;
    layout.streams.resize(header.nStreamCount);
    if (!input.ReadAt(kHeaderBytes, layout.streams.data(), static_cast<std::size_t>(ullTableBytes))) return false;
    layout.bStreamsRead = true;

    const std::uint64_t ullEntries = std::uint64_t{header.nStreamCount} * header.lRecordFrameCount;
    layout.bIndexFits = ullEntries <= (ullLength - layout.ullTableEnd) / sizeof(VDS_INDEX_ENTRY);
    const std::uint64_t ullIndexBytes = ullEntries * sizeof(VDS_INDEX_ENTRY);
    // An index of more than 4 GiB is refused by the file layer and cannot be read in one go.
    if (!layout.bKnownVersion || ullEntries == 0 || !layout.bIndexFits || ullIndexBytes > kMaxU32) return true;
    const bool bLayout1 = header.dwVersion == VDS_VERSION_1;
    layout.ullIndexOffset = bLayout1 ? layout.ullTableEnd : ullLength - ullIndexBytes;
    layout.index.resize(static_cast<std::size_t>(ullEntries));
    if (!input.ReadAt(layout.ullIndexOffset, layout.index.data(), static_cast<std::size_t>(ullIndexBytes))) {
        layout.index.clear();
        return false;
    }
    layout.bIndexRead = true;
    layout.ullBodyBegin = bLayout1 ? layout.ullTableEnd + ullIndexBytes : layout.ullTableEnd;
    layout.ullBodyEnd = bLayout1 ? ullLength : layout.ullIndexOffset;
    return true;
}

RecordingProbe ProbeRecording(CRecordingInput& input) {
    RecordingProbe probe;
    TableLayout& layout = probe.layout;
    const auto fail = [&](std::int32_t nCode, std::string strWords) {
        probe.nCode = nCode;
        probe.strWords = std::move(strWords);
        return std::move(probe);
    };
    if (!ReadTableLayout(input, layout)) return fail(VDS_E_IO, "reading the file failed");
    const VDS_FILE_HEADER& header = layout.header;
    const std::uint64_t ullLength = layout.ullFileLength;
    // The rules in the order the causes are told; the codes are those CVDSFile::Open answers.
    if (!layout.bHeaderRead)
        return fail(VDS_E_BADFILE, "too short for a recording header (" + std::to_string(ullLength) + " bytes)");
    if (header.dwMagic != VDS_MAGIC) return fail(VDS_E_BADFILE, "not a recording (wrong magic)");
    if (!layout.bKnownVersion)
        return fail(VDS_E_BADFILE, "unsupported version " + Hex(header.dwVersion));
    if (header.nStreamCount == 0) return fail(VDS_E_NOMEMORY, "the header counts no streams");
    if (header.lRecordFrameCount == 0)
        return fail(layout.bStreamsRead ? VDS_E_NOMEMORY : VDS_E_BADFILE, "the frame index has no slots");
    if (!layout.bStreamsRead || !layout.bIndexFits)
        return fail(VDS_E_BADFILE, "the stream table and frame index the header names (" +
                                       std::to_string(header.nStreamCount) + " streams x " +
                                       std::to_string(header.lRecordFrameCount) + " slots) do not fit in the file (" +
                                       std::to_string(ullLength) + " bytes)");
    if (layout.ullTableEnd - kHeaderBytes > kMaxU32 || !layout.bIndexRead) return fail(VDS_E_BADFILE, {});
    // The writer never begins more frames than the index has slots.
    if (header.lFrameCount > header.lRecordFrameCount) return fail(VDS_E_BADFILE, {});
    bool bOrdered = true;
    VisitIndexProblems(layout, [&](const IndexProblem& problem) {
        if (problem.kind != IndexProblemKind::kOrder) return true;
        bOrdered = false;
        return false;  // the first broken order is the cause
    });
    if (!bOrdered) return fail(VDS_E_BADINDEX, {});
    return probe;
}

}  // namespace recovery
