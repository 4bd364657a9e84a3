// RecordScanBench.cpp - the record scanner beside a plain read of the same file.
//
// Reads hd1080.vds, the 10-minute 1080p recording bench/make_recordings.sh writes into
// $VELMAR_BENCH_DIR (default /tmp/velmar-bench), from the page cache (each benchmark reads
// the file once before it is timed). Both report the file's bytes per second, so the
// scanner's cost is the quotient of the two bytes_per_second columns of one run:
//   BM_ReadLikeCat   read() of the whole file in 128 KiB blocks into one buffer, as
//                    `cat FILE > /dev/null` does;
//   BM_ScanRecords   CRecordScanner over the file from the end of its stream table, every
//                    record found and listed; the goal is at most 1.5 times the read's time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "CRecordScanner.h"

namespace {

std::string RecordingPath() {
    const char* pszDir = std::getenv("VELMAR_BENCH_DIR");
    return std::string(pszDir ? pszDir : "/tmp/velmar-bench") + "/hd1080.vds";
}

std::int64_t ReadLikeCat(const std::string& strPath, std::vector<char>& buffer) {
    const int nFd = open(strPath.c_str(), O_RDONLY);
    if (nFd < 0) throw std::runtime_error("cannot open " + strPath + " (run bench/make_recordings.sh)");
    std::int64_t llBytes = 0;
    for (ssize_t nGot; (nGot = read(nFd, buffer.data(), buffer.size())) > 0;) llBytes += nGot;
    close(nFd);
    return llBytes;
}

void BM_ReadLikeCat(benchmark::State& state) {
    const std::string strPath = RecordingPath();
    std::vector<char> buffer(128 * 1024);
    std::int64_t llBytes = ReadLikeCat(strPath, buffer);  // into the page cache
    for (auto _ : state) benchmark::DoNotOptimize(llBytes = ReadLikeCat(strPath, buffer));
    state.SetBytesProcessed(llBytes * state.iterations());
}

void BM_ScanRecords(benchmark::State& state) {
    const std::string strPath = RecordingPath();
    std::vector<char> buffer(128 * 1024);
    const std::int64_t llBytes = ReadLikeCat(strPath, buffer);
    std::size_t ulRecords = 0;
    for (auto _ : state) {
        VDS_SCAN_RESULT result;
        if (CRecordScanner().ScanFile(strPath.c_str(), 196 + 84, result) != VDS_OK) {
            state.SkipWithError("the scan failed");
            return;
        }
        ulRecords = result.records.size();
        benchmark::DoNotOptimize(result.records.data());
    }
    state.counters["records"] = static_cast<double>(ulRecords);
    state.SetBytesProcessed(llBytes * state.iterations());
}

BENCHMARK(BM_ReadLikeCat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
