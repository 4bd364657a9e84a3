// PlainReads.h - a recording read with plain system calls, for the floors the benchmarks set
// beside the SDK's reading: the file's own index and the records inside a frame's bytes.
#ifndef VELMAR_BENCH_PLAINREADS_H
#define VELMAR_BENCH_PLAINREADS_H

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "VdsFormat.h"

namespace bench {

inline std::uint32_t LoadU32(const std::uint8_t* pby) {
    std::uint32_t dwValue = 0;
    std::memcpy(&dwValue, pby, sizeof dwValue);
    return dwValue;
}

inline std::uint16_t LoadU16(const std::uint8_t* pby) {
    std::uint16_t wValue = 0;
    std::memcpy(&wValue, pby, sizeof wValue);
    return wValue;
}

// The index of stream 0 of a layout-2 recording (at the end of the file), cut to the frames
// the header counts; std::runtime_error when the file is no such recording.
inline std::vector<VDS_INDEX_ENTRY> ReadIndex(int nFd) {
    VDS_FILE_HEADER header{};
    if (::pread(nFd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        header.dwVersion != VDS_VERSION_2)
        throw std::runtime_error("not a layout-2 recording");
    const off_t llEnd = ::lseek(nFd, 0, SEEK_END);
    std::vector<VDS_INDEX_ENTRY> index(std::size_t{header.nStreamCount} * header.lRecordFrameCount);
    const std::size_t ulBytes = index.size() * sizeof(VDS_INDEX_ENTRY);
    if (::pread(nFd, index.data(), ulBytes, llEnd - static_cast<off_t>(ulBytes)) != static_cast<ssize_t>(ulBytes))
        throw std::runtime_error("short index");
    index.resize(std::min<std::size_t>({index.size(), static_cast<std::size_t>(header.lRecordFrameCount),
                                        static_cast<std::size_t>(header.lFrameCount)}));
    return index;
}

// Calls visit(pbyRecord, ullHead, dwDataSize) for every whole record in the first ullLoaded
// bytes of a frame, in order; ullHead is the header with its extension area.
template <typename Visit>
void ForEachRecord(const std::uint8_t* pbyFrame, std::uint64_t ullLoaded, Visit visit) {
    for (std::uint64_t ullPos = 0; ullPos + VDS_FRAME_HEADER_SIZE <= ullLoaded;) {
        const std::uint8_t* pbyRecord = pbyFrame + ullPos;
        const std::uint32_t dwDataSize = LoadU32(pbyRecord + offsetof(VDS_FRAME_HEADER, dwDataSize));
        const std::uint64_t ullHead = VDS_FRAME_HEADER_SIZE + LoadU16(pbyRecord + offsetof(VDS_FRAME_HEADER, wExtSize));
        if (ullPos + ullHead + dwDataSize > ullLoaded) return;
        visit(pbyRecord, ullHead, dwDataSize);
        ullPos += ullHead + dwDataSize;
    }
}

}  // namespace bench

#endif  // VELMAR_BENCH_PLAINREADS_H
