// Hostile recordings, each a valid small file with one field made huge (or frames that overlap
// to deliver the same bytes many times), opened, walked and analysed in a child process whose address space is limited to what it already uses plus
// a small allowance. Opening a hostile file must never need more than a small multiple of
// the file's size: an allocation beyond the limit ends the child with a distinct exit code,
// as does any table block larger than the bound, and a crash ends it by a signal.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "CRecordScanner.h"
#include "CRecordingBuilder.h"
#include "CVDSFile.h"
#include "kivsdk.h"
#include "platform/Platform.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMAR_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELMAR_SANITIZED_BUILD 1
#endif
#endif

namespace {

using fixtures::Bytes;
using fixtures::PutU16;
using fixtures::PutU32;

constexpr std::size_t kAllowanceBytes = 64u << 20;  // beyond what the child maps already
constexpr int kExitTooMuchMemory = 3;
constexpr int kExitTableTooLarge = 4;

// Header and record offsets of the recording layout.
constexpr std::size_t kFrameCountAt = 4, kRecordFrameCountAt = 8, kVersionAt = 12, kStreamCountAt = 16;
constexpr std::size_t kStreamTableAt = 196, kFormatSizeAt = kStreamTableAt + 76;

struct HostileCase {
    const char* pszName;
    std::function<void(Bytes&)> damage;  // applied to the valid file
    std::int32_t nOpenResult;            // what CVDSFile::Open answers
};

// A valid recording: 4 frames of two records with texts and a format block; frame 0 starts
// at byte 196 + 84 = 280 (layout 2).
fixtures::CRecordingBuilder ValidRecording() {
    fixtures::CRecordingBuilder builder = fixtures::CRecordingBuilder::Valid(4, 2);
    builder.lRecordFrameCount = 4;
    builder.SetFormat(0, Bytes{1, 2, 3, 4});
    fixtures::FrameRecord record;
    record.extArea = fixtures::TextBlock({"a", "text"});
    record.payload = Bytes{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E};
    builder.SetFrame(0, 3, fixtures::EncodeRecords({record}));
    return builder;
}

std::uint32_t IndexAt(const Bytes& file) { return static_cast<std::uint32_t>(file.size()) - 4 * 12; }

// Frames that overlap: 1024 empty records (64 KiB) read by 6144 frames, each behind an entry
// beyond the file whose end wraps past 4 GiB back to before the records, so that every one of
// them starts on the same bytes again: a 213 KB file that once analysed as 6.3 million records
// (more than 1 GB).
Bytes WrappingFrames() {
    constexpr std::uint32_t kFrames = 6144;
    const Bytes records = fixtures::EncodeRecords(std::vector<fixtures::FrameRecord>(1024));
    fixtures::CRecordingBuilder builder;
    builder.lRecordFrameCount = 2 * kFrames;
    builder.llFrameCount = 2 * kFrames;
    builder.SetFrame(0, 1, records);
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        builder.OverrideIndexEntry(0, 2 * f, 0xFFFFFF00u, 0x200);  // ends at byte 256
        builder.OverrideIndexEntry(0, 2 * f + 1, 196 + 84, static_cast<std::uint32_t>(records.size()));
    }
    return builder.Build();
}

// 10000 entries at offset 0, each as long as the file: a 120 KB file whose frames once each
// read the whole file from its first byte (a header copy of the whole file per frame, 1.2 GB).
Bytes FramesAtOffsetZero() {
    constexpr std::uint32_t kFrames = 10000;
    fixtures::CRecordingBuilder builder;
    builder.lRecordFrameCount = kFrames;
    builder.llFrameCount = kFrames;
    for (std::uint32_t f = 0; f < kFrames; ++f) builder.OverrideIndexEntry(0, f, 0, 196 + 84 + kFrames * 12);
    return builder.Build();
}

const std::vector<HostileCase>& Cases() {
    static const std::vector<HostileCase> cases = {
        {"stream count 0xFFFFFFFF", [](Bytes& f) { PutU32(f, kStreamCountAt, 0xFFFFFFFFu); }, VDS_E_BADFILE},
        {"stream count 12.5 million (1 GiB table)", [](Bytes& f) { PutU32(f, kStreamCountAt, 12800000u); }, VDS_E_BADFILE},
        {"frame slots 0x7FFFFFFF (24 GiB index)", [](Bytes& f) { PutU32(f, kRecordFrameCountAt, 0x7FFFFFFFu); }, VDS_E_BADFILE},
        {"frame slots 0x15555556 (index size wraps to 8)", [](Bytes& f) { PutU32(f, kRecordFrameCountAt, 0x15555556u); },
         VDS_E_BADFILE},
        {"frame slots 16 million (192 MiB index)", [](Bytes& f) { PutU32(f, kRecordFrameCountAt, 0x01000000u); },
         VDS_E_BADFILE},
        {"layout 1 with 16 million frame slots",
         [](Bytes& f) {
             PutU32(f, kVersionAt, 0x00010000u);
             PutU32(f, kRecordFrameCountAt, 0x01000000u);
         },
         VDS_E_BADFILE},
        {"streams and slots whose product wraps to 0",
         [](Bytes& f) {
             PutU32(f, kStreamCountAt, 2);
             PutU32(f, kRecordFrameCountAt, 0x80000000u);
         },
         VDS_E_BADFILE},
        {"frame count 0x7FFFFFFF beyond the slots", [](Bytes& f) { PutU32(f, kFrameCountAt, 0x7FFFFFFFu); }, VDS_E_BADFILE},
        {"frame size 0x7FFFFFFF in the index", [](Bytes& f) { PutU32(f, IndexAt(f) + 3 * 12 + 4, 0x7FFFFFFFu); }, VDS_OK},
        {"frame size 0xFFFFFFFF in the index", [](Bytes& f) { PutU32(f, IndexAt(f) + 3 * 12 + 4, 0xFFFFFFFFu); }, VDS_OK},
        {"frame offset far beyond the file", [](Bytes& f) { PutU32(f, IndexAt(f) + 3 * 12 + 8, 0xFFFFFF00u); }, VDS_OK},
        {"record payload size 0xFFFFFFF0", [](Bytes& f) { PutU32(f, 280 + 28, 0xFFFFFFF0u); }, VDS_OK},
        {"record payload size 0x7FFFFFFF", [](Bytes& f) { PutU32(f, 280 + 28, 0x7FFFFFFFu); }, VDS_OK},
        {"record extension size 0xFFFF", [](Bytes& f) { PutU16(f, 280 + 61, 0xFFFF); }, VDS_OK},
        {"record header size 0xFFFFFFFF", [](Bytes& f) { PutU32(f, 280, 0xFFFFFFFFu); }, VDS_OK},
        {"format block size 0x7FFFFFFF", [](Bytes& f) { PutU32(f, kFormatSizeAt, 0x7FFFFFFFu); }, VDS_OK},
        {"format block size 0xFFFFFFFF", [](Bytes& f) { PutU32(f, kFormatSizeAt, 0xFFFFFFFFu); }, VDS_OK},
        {"frames whose ends wrap to their start", [](Bytes& f) { f = WrappingFrames(); }, VDS_E_BADINDEX},
        {"frames at offset 0 as long as the file", [](Bytes& f) { f = FramesAtOffsetZero(); }, VDS_OK},
    };
    return cases;
}

std::size_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string strLine; std::getline(status, strLine);)
        if (strLine.rfind("VmSize:", 0) == 0) return std::stoull(strLine.substr(7)) * 1024;
    return 0;
}

// A careful host: sizes buffers by what the SDK says, but never beyond the file's size.
void WalkAndAnalyse(const std::string& strPath, std::size_t ulFileSize) {
    const std::int64_t hFile = KivSDK_OpenFile(strPath.c_str());
    if (hFile != KIVSDK_INVALID_HANDLE) {
        const std::int32_t nFrames = KivSDK_GetFrameNumber(hFile);
        for (std::int32_t f = 0; f < nFrames; ++f) {
            std::int32_t lSize = 0;
            if (KivSDK_ReadDataSize(hFile, f, &lSize) != KIVSDK_OK || lSize <= 0) continue;
            Bytes frame(std::min<std::size_t>(static_cast<std::size_t>(lSize), ulFileSize));
            std::int32_t nResult = KivSDK_ReadDataInfo(hFile, f, frame.data(), static_cast<std::int32_t>(frame.size()));
            for (int r = 0; nResult == KIVSDK_OK && r < 16; ++r) {
                Bytes payload(frame.size());
                if (KivSDK_ReadData(hFile, payload.data(), 0) != KIVSDK_OK) break;
                std::int32_t nType = 0;
                (void)KivSDK_GetFrameType(hFile, payload.data(), static_cast<std::int32_t>(payload.size()), &nType);
                nResult = KivSDK_ReadDataInfo(hFile, f, frame.data(), static_cast<std::int32_t>(frame.size()));
            }
        }
        Bytes format(ulFileSize);
        std::int32_t lFormat = static_cast<std::int32_t>(format.size());
        (void)KivSDK_GetFormat(hFile, format.data(), &lFormat);
        (void)KivSDK_CloseFile(hFile);
    }
    VID_INFO_DETAIL info{};
    if (KivSDK_GetVidInfoDetail(strPath.c_str(), &info) == KIVSDK_OK) (void)KivSDK_FreeVidInfoDetail(&info);
}

// Runs in the child: the limits, then the open, the walk, the analysis and the record scan.
// Returns the exit code: 0, 10 when CVDSFile::Open answered something other than expected,
// 11 when the scan failed.
[[noreturn]] void RunLimited(const HostileCase& hostile, const std::string& strPath, std::size_t ulFileSize) {
    static std::size_t s_ulTableBound = 0;
    s_ulTableBound = 16 * ulFileSize;
    platform::SetTableAllocHookForTesting([](std::size_t ulBytes) {
        if (ulBytes > s_ulTableBound) _exit(kExitTableTooLarge);
        return true;
    });
    std::set_new_handler([] { _exit(kExitTooMuchMemory); });
    const rlimit limit{MappedBytes() + kAllowanceBytes, MappedBytes() + kAllowanceBytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    CVDSFile file;
    const std::int32_t nOpen = file.Open(strPath.c_str());
    file.CloseFile();
    WalkAndAnalyse(strPath, ulFileSize);
    // The record scanner, from the start and from the end of the stream table: its block is
    // at most the file's size, its list grows only with records found.
    for (const std::uint64_t ullFrom : {std::uint64_t{0}, std::uint64_t{kStreamTableAt + 84}}) {
        VDS_SCAN_RESULT scan;
        if (CRecordScanner().ScanFile(strPath.c_str(), ullFrom, scan) != VDS_OK) _exit(11);
        if (scan.records.capacity() * sizeof(VDS_SCANNED_RECORD) > 2 * ulFileSize) _exit(kExitTableTooLarge);
    }
    _exit(nOpen == hostile.nOpenResult ? 0 : 10);
}

TEST(MemoryBoundTest, HostileHeadersStayWithinASmallMultipleOfTheFileSize) {
#ifdef VELMAR_SANITIZED_BUILD
    GTEST_SKIP() << "sanitizers reserve far more address space than any limit this test could set";
#else
    fixtures::CTempDir dir;
    const Bytes valid = ValidRecording().Build();
    for (const HostileCase& hostile : Cases()) {
        SCOPED_TRACE(hostile.pszName);
        Bytes bytes = valid;
        hostile.damage(bytes);
        const std::string strPath = dir.Path("hostile.vds");
        fixtures::WriteFile(strPath, bytes);
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) RunLimited(hostile, strPath, bytes.size());
        int nStatus = 0;
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(nStatus)) << "killed by signal " << WTERMSIG(nStatus);
        const int nExit = WEXITSTATUS(nStatus);
        EXPECT_NE(nExit, kExitTooMuchMemory) << "an allocation went beyond the address-space limit";
        EXPECT_NE(nExit, kExitTableTooLarge) << "a table block larger than 16 times the file";
        EXPECT_EQ(nExit, 0) << "CVDSFile::Open did not answer " << hostile.nOpenResult;
    }
#endif
}

}  // namespace
