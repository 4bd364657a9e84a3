// WalkBench.cpp - frame walks through the reading calls, beside the floor of the same reads.
//
// Reads the recordings bench/make_recordings.sh writes into $VELMAR_BENCH_DIR (default
// /tmp/velmar-bench): hd1080-1.vds .. hd1080-8.vds, copies of one 10-minute 1080p recording.
// Each iteration reads one whole recording; every benchmark reports the recording bytes per
// second over all its threads (wall-clock time), so the ratios below are quotients of the
// bytes_per_second columns of one run:
//   BM_ExportWalk/threads:N  N threads, each walking its own recording through the exports as a
//                            host does, with its frame and payload buffers reused (open,
//                            frame count, then per frame size, load, and per record the payload
//                            copy and the next header); threads:8 / threads:1 is the scaling;
//   BM_PreadCopy/threads:N   the floor of that walk: one pread per frame of the file's own index
//                            and one payload copy per record; threads:8 / threads:1 is the
//                            scaling the machine's memory allows.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "PlainReads.h"
#include "VdsFormat.h"
#include "kivsdk.h"

namespace {

std::string RecordingPath(int nThread) {
    const char* pszDir = std::getenv("VELMAR_BENCH_DIR");
    return std::string(pszDir ? pszDir : "/tmp/velmar-bench") + "/hd1080-" + std::to_string(nThread + 1) + ".vds";
}

// One walk of a recording through the exports, buffers reused; returns the frame bytes read.
std::int64_t WalkExports(const std::string& strPath, std::vector<std::uint8_t>& frame,
                         std::vector<std::uint8_t>& payload) {
    const std::int64_t hFile = KivSDK_OpenFile(strPath.c_str());
    if (hFile == KIVSDK_INVALID_HANDLE) throw std::runtime_error("cannot open " + strPath);
    std::int64_t llBytes = 0;
    const std::int32_t nFrames = KivSDK_GetFrameNumber(hFile);
    for (std::int32_t f = 0; f < nFrames; ++f) {
        std::int32_t lSize = 0;
        if (KivSDK_ReadDataSize(hFile, f, &lSize) != KIVSDK_OK || lSize < KIVSDK_RECORD_HEADER_SIZE) continue;
        if (frame.size() < static_cast<std::size_t>(lSize)) frame.resize(static_cast<std::size_t>(lSize));
        llBytes += lSize;
        std::int32_t nResult = KivSDK_ReadDataInfo(hFile, f, frame.data(), lSize);
        while (nResult == KIVSDK_OK) {
            const std::uint32_t dwDataSize = bench::LoadU32(frame.data() + offsetof(VDS_FRAME_HEADER, dwDataSize));
            if (payload.size() < dwDataSize + 1u) payload.resize(dwDataSize + 1u);
            if (KivSDK_ReadData(hFile, payload.data(), 0) != KIVSDK_OK) break;
            benchmark::DoNotOptimize(payload.data());
            nResult = KivSDK_ReadDataInfo(hFile, f, frame.data(), lSize);
        }
    }
    KivSDK_CloseFile(hFile);
    return llBytes;
}

// The frame and payload buffers are kept across iterations, as a host keeps them.
using Walk = std::int64_t (*)(const std::string& strPath, std::vector<std::uint8_t>& frame,
                              std::vector<std::uint8_t>& payload);

// Each iteration walks the thread's recording; bytes_per_second counts the frame bytes read.
void MeasureWalks(benchmark::State& state, Walk walk) {
    const std::string strPath = RecordingPath(state.thread_index());
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> payload;
    std::int64_t llBytes = 0;
    for (auto _ : state) llBytes += walk(strPath, frame, payload);
    state.SetBytesProcessed(llBytes);
}

void BM_ExportWalk(benchmark::State& state) { MeasureWalks(state, WalkExports); }
BENCHMARK(BM_ExportWalk)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor of a walk: one pread per frame of the file's own index, one copy per payload.
std::int64_t PreadCopy(const std::string& strPath, std::vector<std::uint8_t>& frame,
                       std::vector<std::uint8_t>& payload) {
    const int nFd = ::open(strPath.c_str(), O_RDONLY);
    if (nFd < 0) throw std::runtime_error("cannot open " + strPath);
    std::int64_t llBytes = 0;
    for (const VDS_INDEX_ENTRY& entry : bench::ReadIndex(nFd)) {
        if (entry.dwFrameSize < VDS_FRAME_HEADER_SIZE) continue;
        if (frame.size() < entry.dwFrameSize) frame.resize(entry.dwFrameSize);
        const ssize_t nGot = ::pread(nFd, frame.data(), entry.dwFrameSize, entry.dwFrameOffset);
        if (nGot <= 0) continue;
        llBytes += nGot;
        bench::ForEachRecord(frame.data(), static_cast<std::uint64_t>(nGot),
                             [&](const std::uint8_t* pbyRecord, std::uint64_t ullHead, std::uint32_t dwDataSize) {
                                 if (payload.size() < dwDataSize + 1u) payload.resize(dwDataSize + 1u);
                                 std::memcpy(payload.data(), pbyRecord + ullHead, dwDataSize);
                                 benchmark::DoNotOptimize(payload.data());
                             });
    }
    ::close(nFd);
    return llBytes;
}

void BM_PreadCopy(benchmark::State& state) { MeasureWalks(state, PreadCopy); }
BENCHMARK(BM_PreadCopy)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
