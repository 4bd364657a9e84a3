// AnalysisFloor.cpp - one analysis of a recording, or the floor of its data movement, as a
// process of its own, so that bench/throughput.py can time it and read its peak memory with
// /usr/bin/time -v. All modes are the same binary, so they start from the same memory:
//   analysis-floor scan  FILE   KivSDK_GetVidInfoDetail and KivSDK_FreeVidInfoDetail;
//   analysis-floor floor FILE   the least an analysis must do: the file's own index, one pread
//                               per run of contiguous frames (at most 512 KiB), every record walked
//                               in place and its payload classified by a Nalora parser, and the
//                               per-record lists (type, picture size, header copy, text bytes);
//   analysis-floor read  FILE   the reads alone, for the memory the lists add on top;
//   analysis-floor sparse FILE  one pread per frame of its first kSparseBytes and nothing else:
//                               the system calls any reading of every frame's head costs.
// Prints the record count (and the largest frame) so the script can divide by it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "IVideoStreamParser.h"
#include "PlainReads.h"
#include "VdsFormat.h"
#include "kivsdk.h"

namespace {

constexpr std::uint32_t kDefaultRunBytes = 512u << 10;  // as the analysis reads

// $VELMAR_RUN_BYTES tries other run sizes.
std::uint32_t RunBytes() {
    const char* psz = std::getenv("VELMAR_RUN_BYTES");
    return psz ? static_cast<std::uint32_t>(std::strtoul(psz, nullptr, 10)) : kDefaultRunBytes;
}

struct Lists {
    std::vector<std::int32_t> types;
    std::vector<VID_RESOLUTION> resolutions;
    std::vector<std::uint8_t> headers;  // the header copies, one after the other
    std::vector<char> texts;
};

int Floor(const char* pszPath, bool bLists) {
    const int nFd = ::open(pszPath, O_RDONLY);
    std::vector<VDS_INDEX_ENTRY> index;
    try {
        if (nFd < 0) throw std::runtime_error("cannot be opened");
        index = bench::ReadIndex(nFd);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "%s: %s\n", pszPath, error.what());
        return 1;
    }
    const std::size_t ulFrames = index.size();

    IVideoStreamParser* pParser = CreateVideoStreamParser(kFourccH264);
    if (!pParser || !pParser->Init()) return 1;
    Lists lists;
    std::vector<std::int32_t> frameRecords(ulFrames), frameSizes(ulFrames);
    std::vector<std::uint8_t> run;
    std::uint64_t ullRecords = 0;
    std::uint32_t ulLargest = 0;
    const std::uint32_t ulRunBytes = RunBytes();
    for (std::size_t f = 0; f < ulFrames;) {
        // A run: the frames that follow each other in the file, up to ulRunBytes (or one frame).
        std::size_t g = f + 1;
        std::uint64_t ullRun = index[f].dwFrameSize;
        while (g < ulFrames && index[g].dwFrameOffset == index[g - 1].dwFrameOffset + index[g - 1].dwFrameSize &&
               ullRun + index[g].dwFrameSize <= ulRunBytes)
            ullRun += index[g++].dwFrameSize;
        if (run.size() < ullRun) run.resize(ullRun);
        const ssize_t nGot = ::pread(nFd, run.data(), ullRun, index[f].dwFrameOffset);
        const std::uint64_t ullGot = nGot > 0 ? static_cast<std::uint64_t>(nGot) : 0;
        std::uint64_t ullAt = 0;
        for (; f < g; ++f) {
            const std::uint32_t ulSize = index[f].dwFrameSize;
            ulLargest = std::max(ulLargest, ulSize);
            frameSizes[f] = static_cast<std::int32_t>(ulSize);
            const std::uint64_t ullLoaded = std::min<std::uint64_t>(ulSize, ullGot > ullAt ? ullGot - ullAt : 0);
            const std::uint8_t* pbyFrame = run.data() + ullAt;
            ullAt += ulSize;
            bench::ForEachRecord(pbyFrame, ullLoaded, [&](const std::uint8_t* pbyRecord, std::uint64_t ullHead,
                                                          std::uint32_t dwDataSize) {
                ++ullRecords;
                ++frameRecords[f];
                if (!bLists) return;
                bool bKey = false, bNoPicture = false;
                const bool bParsed = pParser->ParseFrame(pbyRecord + ullHead, dwDataSize, &bKey, &bNoPicture);
                lists.types.push_back(!bParsed || bNoPicture ? 3 : bKey ? 0 : 1);
                lists.resolutions.push_back({pParser->GetWidth(), pParser->GetHeight()});
                lists.headers.insert(lists.headers.end(), pbyRecord, pbyRecord + ullHead);
                // The text bytes as they stand (the text item's own framing is left alone).
                const std::uint8_t* pbyText = pbyRecord + offsetof(VDS_FRAME_HEADER, byExtFirst);
                lists.texts.insert(lists.texts.end(), pbyText, pbyText + (ullHead - VDS_FRAME_HEADER_SIZE));
                lists.texts.push_back('\0');
            });
        }
    }
    pParser->Close();
    DestroyVideoStreamParser(pParser);
    ::close(nFd);
    std::printf("records %llu largest-frame %u\n", static_cast<unsigned long long>(ullRecords), ulLargest);
    return 0;
}

constexpr std::uint32_t kSparseBytes = 640;  // a header, its extension and a payload's first NAL units

int Sparse(const char* pszPath) {
    const int nFd = ::open(pszPath, O_RDONLY);
    std::vector<VDS_INDEX_ENTRY> index;
    try {
        if (nFd < 0) throw std::runtime_error("cannot be opened");
        index = bench::ReadIndex(nFd);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "%s: %s\n", pszPath, error.what());
        return 1;
    }
    std::uint8_t abyHead[kSparseBytes];
    std::uint64_t ullRecords = 0;
    std::uint32_t ulLargest = 0;
    for (const VDS_INDEX_ENTRY& entry : index) {
        const std::uint32_t ulWant = std::min(kSparseBytes, entry.dwFrameSize);
        if (::pread(nFd, abyHead, ulWant, entry.dwFrameOffset) == static_cast<ssize_t>(ulWant)) ++ullRecords;
        ulLargest = std::max(ulLargest, entry.dwFrameSize);
    }
    ::close(nFd);
    std::printf("records %llu largest-frame %u\n", static_cast<unsigned long long>(ullRecords), ulLargest);
    return 0;
}

int Scan(const char* pszPath) {
    VID_INFO_DETAIL info{};
    const std::int32_t nResult = KivSDK_GetVidInfoDetail(pszPath, &info);
    if (nResult != KIVSDK_OK) {
        std::fprintf(stderr, "%s: analysis failed (%d)\n", pszPath, nResult);
        return 1;
    }
    std::int32_t lLargest = 0;
    for (std::int32_t f = 0; f < info.lFrameCount; ++f) lLargest = std::max(lLargest, info.plFrameDataSizes[f]);
    std::printf("records %u largest-frame %d\n", info.dwRecordCount, lLargest);
    KivSDK_FreeVidInfoDetail(&info);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string strMode = argc == 3 ? argv[1] : "";
    if (strMode == "scan") return Scan(argv[2]);
    if (strMode == "floor" || strMode == "read") return Floor(argv[2], strMode == "floor");
    if (strMode == "sparse") return Sparse(argv[2]);
    std::fprintf(stderr, "usage: analysis-floor scan|floor|read|sparse FILE\n");
    return 2;
}
