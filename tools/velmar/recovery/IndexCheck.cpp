// IndexCheck.cpp - reads a recording's header and frame index from the raw bytes and checks them.
#include "IndexCheck.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ErrorText.h"
#include "platform/NativePath.h"

namespace tool {

namespace {

// The text takes 11 bytes with its terminator, so 16 are enough: 255 becomes "0x000000FF".
std::string Hex(std::uint32_t dwValue) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%08X", dwValue);
    return szText;
}

// True only when all ulCount bytes arrived. A failed seek leaves the stream in a failed state, the
// read then delivers nothing, and the count does not match. The fail state is not cleared here, so
// a caller should give up after the first false, as CheckIndex does.
bool ReadAt(std::ifstream& in, std::uint64_t ullOffset, void* pBuffer, std::size_t ulCount) {
    in.seekg(static_cast<std::streamoff>(ullOffset));
    in.read(static_cast<char*>(pBuffer), static_cast<std::streamsize>(ulCount));
    return static_cast<std::size_t>(in.gcount()) == ulCount;
}

}  // namespace

// Each early return sets strError and leaves bReadable false, though the header and length may
// already be filled in. Problems found in the index do not clear bReadable: a readable result can
// still list damage.
IndexCheckResult CheckIndex(const std::string& strPath) {
    IndexCheckResult result;
    std::error_code ec;
    // The kind of file is tested before the stream is opened, because opening a FIFO could block.
    if (!std::filesystem::is_regular_file(PathFromName(strPath), ec)) {
        result.strError = DescribeOpenFailure(strPath);
        return result;
    }
    result.ullFileLength = std::filesystem::file_size(PathFromName(strPath), ec);
    std::ifstream in(strPath, std::ios::binary);
    // ec still holds file_size's outcome. On failure the length is a huge placeholder value, so it
    // must not be used before this test.
    if (ec || !in) {
        result.strError = DescribeOpenFailure(strPath);
        return result;
    }
    const std::uint64_t ullLength = result.ullFileLength;
    VDS_FILE_HEADER& header = result.header;
    // The length is compared first, so a file shorter than the header is not read at all.
    if (ullLength < sizeof header || !ReadAt(in, 0, &header, sizeof header)) {
        result.strError = "too short for a recording header (" + std::to_string(ullLength) + " bytes)";
        return result;
    }
    if (header.dwMagic != VDS_MAGIC) {
        result.strError = "not a recording (wrong magic)";
        return result;
    }
    if (header.dwVersion != VDS_VERSION_1 && header.dwVersion != VDS_VERSION_2) {
        result.strError = "unsupported version " + Hex(header.dwVersion);
        return result;
    }
    // At least one stream and one slot are needed below, where the first entry of each stream is
    // read without a further test.
    if (header.nStreamCount == 0 || header.lRecordFrameCount == 0) {
        result.strError = header.nStreamCount == 0 ? "the header counts no streams" : "the frame index has no slots";
        return result;
    }
    // Counts come from the file: widen, and compare with what the file holds before reading.
    const std::uint64_t ullTableEnd = sizeof header + std::uint64_t{header.nStreamCount} * sizeof(VDS_STREAM_ENTRY);
    const std::uint64_t ullEntries = std::uint64_t{header.nStreamCount} * header.lRecordFrameCount;
    // The first comparison keeps the subtraction from wrapping. Dividing the room that is left,
    // instead of multiplying ullEntries by the entry size, avoids a product that could overflow
    // for huge counts.
    if (ullTableEnd > ullLength || ullEntries > (ullLength - ullTableEnd) / sizeof(VDS_INDEX_ENTRY)) {
        result.strError = "the stream table and frame index the header names (" + std::to_string(header.nStreamCount) +
                          " streams x " + std::to_string(header.lRecordFrameCount) +
                          " slots) do not fit in the file (" + std::to_string(ullLength) + " bytes)";
        return result;
    }
    const std::uint64_t ullIndexBytes = ullEntries * sizeof(VDS_INDEX_ENTRY);
    // Version 1 keeps the index right behind the stream table, version 2 at the very end of the
    // file. The fit test above keeps this subtraction from going below zero.
    const std::uint64_t ullIndexOffset = header.dwVersion == VDS_VERSION_1 ? ullTableEnd : ullLength - ullIndexBytes;
    // The fit test also bounds this allocation by the length of the file, whatever the header
    // claims.
    std::vector<VDS_INDEX_ENTRY> index(static_cast<std::size_t>(ullEntries));
    if (!ReadAt(in, ullIndexOffset, index.data(), static_cast<std::size_t>(ullIndexBytes))) {
        result.strError = "reading the frame index failed";
        return result;
    }
    result.bReadable = true;

    const std::uint64_t ullCapacity = header.lRecordFrameCount;
    // Frames past the index have no entry to look at. With 120 frames counted and 100 slots,
    // entries 0 to 99 are checked here and frames 100 to 119 are reported once after the loop.
    const std::uint64_t ullFrames = std::min<std::uint64_t>(header.lFrameCount, ullCapacity);
    for (std::uint32_t s = 0; s < header.nStreamCount; ++s) {
        // The index holds one stream's slots after another's: with 100 slots per stream, stream 1
        // begins at entry 100. The step is the capacity, not the number of frames in use.
        const VDS_INDEX_ENTRY* pEntries = index.data() + s * ullCapacity;
        // The order rule: each frame starts at or after the end of the frame before it (64-bit
        // ends, as the reader computes them).
        std::uint64_t ullKeptEnd = pEntries[0].dwFrameOffset;
        // ullKeptEnd starts at the first entry's own offset, so frame 0 cannot fail the order
        // test. With frame 0 at 1000 and 500 bytes long, the end becomes 1500, and a frame 1 at
        // 1400 is reported.
        for (std::uint64_t f = 0; f < ullFrames; ++f) {
            const VDS_INDEX_ENTRY& entry = pEntries[f];
            // An entry with offset 0 is passed over and leaves ullKeptEnd alone, so the next used
            // frame is compared with the last used one before the gap.
            if (entry.dwFrameOffset == 0) continue;
            if (entry.dwFrameOffset < ullKeptEnd)
                result.problems.push_back({s, f, "index-order",
                                           "frame " + std::to_string(f) + " of stream " + std::to_string(s) +
                                               " starts at offset " + std::to_string(entry.dwFrameOffset) +
                                               ", before the end of the frame before it (" +
                                               std::to_string(ullKeptEnd) + ")"});
            // The end moves on even after a frame out of order, so the next frame is measured
            // against its direct predecessor and one bad entry need not mark all that follow.
            ullKeptEnd = std::uint64_t{entry.dwFrameOffset} + entry.dwFrameSize;
            // This test is independent of the order test, so one frame can be listed under both
            // kinds.
            if (std::uint64_t{entry.dwFrameOffset} + entry.dwFrameSize > ullLength)
                result.problems.push_back({s, f, "frame-past-end",
                                           "frame " + std::to_string(f) + " of stream " + std::to_string(s) + " (" +
                                               std::to_string(entry.dwFrameSize) + " bytes at offset " +
                                               std::to_string(entry.dwFrameOffset) +
                                               ") runs past the end of the file (" + std::to_string(ullLength) +
                                               " bytes)"});
        }
    }
    // Filed once under stream 0, with the first frame that has no slot as its frame number,
    // because the count in the header applies to all streams.
    if (header.lFrameCount > header.lRecordFrameCount)
        result.problems.push_back({0, ullCapacity, "frames-beyond-index",
                                   "the header counts " + std::to_string(header.lFrameCount) +
                                       " frames but the index holds " + std::to_string(ullCapacity) +
                                       " per stream: frames " + std::to_string(ullCapacity) + " to " +
                                       std::to_string(header.lFrameCount - 1u) + " are beyond the index"});
    return result;
}

}  // namespace tool
