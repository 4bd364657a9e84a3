// What the platform seam promises on every system: the causes of the open failures every OS
// reports alike, the sharing of the two open modes within one process, the file operations
// and their failures, the status query, the zero-filled table blocks and their refusal hook,
// the recursive lock, and the counter, stamp and debug output hook. What differs by system
// (error numbers, sharing with other processes, the memory behind a block) is tested beside
// the native implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CRecordingBuilder.h"
#include "RecordingTestSupport.h"
#include "platform/Platform.h"

namespace {

using platform::OpenMode;

using fixtures::OpenCause;
using fixtures::OpenOrNull;

// Tests built on this fixture count on m_strFile existing at the start with exactly 300 bytes, the
// last of them 0x5A. The expected sizes and positions below (300, 290, 10) derive from that
// length, so a change to the fixture's file has to be carried into them.
class PlatformContract : public fixtures::CScratchFileTest {};

TEST_F(PlatformContract, OpenFailuresCarryTheirCause) {
    const struct {
        const char* pszCase;
        std::string strPath;
        OpenMode mode;
        std::int32_t nCause;
    } kCases[] = {
        {"missing file", m_dir.Path("missing.vds"), OpenMode::ReadShared, platform::kCauseFileNotFound},
        {"a file used as a folder", (std::filesystem::path(m_strFile) / "x.vds").string(), OpenMode::ReadShared,
         platform::kCauseBadPath},
        {"folder read as a file", m_dir.Path(""), OpenMode::ReadShared, platform::kCauseAccessDenied},
        {"folder created as a file", m_dir.Path(""), OpenMode::CreateExclusive, platform::kCauseAccessDenied},
    };
    // Each row opens through its own object, and the trace names the row, since the comparison
    // alone would show only two numbers.
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(OpenCause(row.strPath.c_str(), row.mode), row.nCause);
    }
    // The null path stands outside the table because strPath is a std::string, which must not be
    // constructed from a null pointer.
    EXPECT_EQ(OpenCause(nullptr, OpenMode::ReadShared), platform::kCauseBadPath);
    auto pFile = OpenOrNull(m_strFile, OpenMode::ReadShared);
    ASSERT_TRUE(pFile);
    // A separate object would be granted this same path and mode, because readers share. The
    // refusal therefore comes from this object already being open.
    EXPECT_FALSE(pFile->Open(m_strFile.c_str(), OpenMode::ReadShared)) << "one file per object";
}

TEST_F(PlatformContract, OpenModesShareWithinOneProcess) {
    {
        // The inner block ends the first reader's lifetime before the writer below asks for
        // exclusive access. The second reader is a temporary that is gone by the end of its own
        // statement, so pFirst alone blocks the writer.
        auto pFirst = OpenOrNull(m_strFile, OpenMode::ReadShared);
        ASSERT_TRUE(pFirst);
        EXPECT_TRUE(OpenOrNull(m_strFile, OpenMode::ReadShared)) << "readers share";
        EXPECT_EQ(OpenCause(m_strFile.c_str(), OpenMode::CreateExclusive), platform::kCauseSharingViolation);
        // An open that truncated first and checked sharing afterwards would report the right cause
        // and still leave 0 bytes here.
        EXPECT_EQ(std::filesystem::file_size(m_strFile), 300u) << "a refused writer truncates nothing";
    }
    auto pWriter = OpenOrNull(m_strFile, OpenMode::CreateExclusive);
    ASSERT_TRUE(pWriter);
    EXPECT_EQ(std::filesystem::file_size(m_strFile), 0u) << "the writer starts an empty file";
    EXPECT_EQ(OpenCause(m_strFile.c_str(), OpenMode::ReadShared), platform::kCauseSharingViolation);
    EXPECT_EQ(OpenCause(m_strFile.c_str(), OpenMode::CreateExclusive), platform::kCauseSharingViolation);
    // pWriter stays alive after this call, so the opens that follow succeed because of Close and
    // not because of the destructor. The block further down covers the destructor without calling
    // Close.
    ASSERT_TRUE(pWriter->Close());
    EXPECT_TRUE(OpenOrNull(m_strFile, OpenMode::ReadShared)) << "closing ends the exclusion";
    EXPECT_TRUE(OpenOrNull(m_strFile, OpenMode::CreateExclusive));
    {
        auto pDestroyed = OpenOrNull(m_strFile, OpenMode::CreateExclusive);
        ASSERT_TRUE(pDestroyed);
    }
    EXPECT_TRUE(OpenOrNull(m_strFile, OpenMode::ReadShared)) << "destroying ends it too";
}

TEST_F(PlatformContract, FileOperationsAndTheirFailures) {
    auto pFile = OpenOrNull(m_strFile, OpenMode::ReadShared);
    ASSERT_TRUE(pFile);
    // LastCause is read directly after each failing call, before another operation on the same
    // object can replace the cause.
    EXPECT_FALSE(pFile->Seek(-1, platform::SeekFrom::Begin));
    EXPECT_EQ(pFile->LastCause(), platform::kCauseBadSeek);
    EXPECT_FALSE(pFile->Write("x", 1)) << "the reader has no write access";
    EXPECT_EQ(pFile->LastCause(), platform::kCauseAccessDenied);

    // Seeking from the end and reading past it: a short read, not a failure.
    ASSERT_TRUE(pFile->Seek(-10, platform::SeekFrom::End));
    std::uint64_t ullAt = 0;
    ASSERT_TRUE(pFile->GetPosition(ullAt));
    // The file has 300 bytes, so 10 before the end is position 290.
    EXPECT_EQ(ullAt, 290u);
    std::uint8_t aby[64] = {};
    std::uint32_t ulRead = 0;
    // 64 bytes are requested at position 290 and 10 remain, so the call succeeds with ulRead at
    // 10. aby[9] is then the byte at offset 299, the last in the file.
    ASSERT_TRUE(pFile->Read(aby, sizeof(aby), ulRead));
    EXPECT_EQ(ulRead, 10u);
    EXPECT_EQ(aby[9], 0x5A);

    // The object outlives its file from here on. A second Close and every later operation must
    // report failure.
    ASSERT_TRUE(pFile->Close());
    EXPECT_FALSE(pFile->Close());
    EXPECT_EQ(pFile->LastCause(), platform::kCauseInvalidFile);
    EXPECT_FALSE(pFile->Read(aby, 1, ulRead));
    EXPECT_EQ(pFile->LastCause(), platform::kCauseInvalidFile);
    EXPECT_FALSE(pFile->Write(aby, 1));
    EXPECT_FALSE(pFile->Seek(0, platform::SeekFrom::Begin));
    EXPECT_FALSE(pFile->GetPosition(ullAt));

    // A writer reads back what it wrote, at the position it asks for.
    auto pWriter = OpenOrNull(m_dir.Path("new.bin"), OpenMode::CreateExclusive);
    ASSERT_TRUE(pWriter);
    ASSERT_TRUE(pWriter->Write("abcdef", 6));
    // Writing six bytes leaves the position at 6, the end of the file. Going back to 2 makes the
    // next three bytes "cde", and it shows that CreateExclusive grants reading as well as writing.
    ASSERT_TRUE(pWriter->Seek(2, platform::SeekFrom::Begin));
    ASSERT_TRUE(pWriter->Read(aby, 3, ulRead));
    EXPECT_EQ(ulRead, 3u);
    EXPECT_EQ(std::memcmp(aby, "cde", 3), 0);
}

// Forwards Seek and Read to a native file and keeps the seam's own ReadAt, the one wrappers
// such as the tests' failing file inherit.
class CSeekReadFile final : public platform::IPlatformFile {
public:
    // Takes ownership of the inner file, which must not be null because every forwarder
    // dereferences it.
    explicit CSeekReadFile(std::unique_ptr<platform::IPlatformFile> pInner) : m_pInner(std::move(pInner)) {}
    bool Open(const char* pszPath, OpenMode mode) override { return m_pInner->Open(pszPath, mode); }
    bool Read(void* pBuffer, std::uint32_t ulCount, std::uint32_t& ulRead) override {
        return m_pInner->Read(pBuffer, ulCount, ulRead);
    }
    bool Write(const void* pBuffer, std::uint32_t ulCount) override { return m_pInner->Write(pBuffer, ulCount); }
    bool Seek(std::int64_t llOffset, platform::SeekFrom from) override { return m_pInner->Seek(llOffset, from); }
    bool GetPosition(std::uint64_t& ullPosition) override { return m_pInner->GetPosition(ullPosition); }
    bool Close() override { return m_pInner->Close(); }
    std::int32_t LastCause() const noexcept override { return m_pInner->LastCause(); }

private:
    // Do not add a ReadAt override that forwards to this member: both passes of the positional
    // read test would then run the native code, and the inherited ReadAt would go untested.
    std::unique_ptr<platform::IPlatformFile> m_pInner;
};

TEST_F(PlatformContract, PositionalReadsDeliverTheBytesAtTheirOffset) {
    fixtures::Bytes content(300);
    // Neighbouring bytes differ by 7 modulo 256, and the pattern repeats only after 256 bytes, so
    // a read that is a few bytes off cannot match. Offset 10 holds 73, for example.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + 3);
    fixtures::WriteFile(m_strFile, content);
    std::unique_ptr<platform::IPlatformFile> pNative = OpenOrNull(m_strFile, OpenMode::ReadShared);
    ASSERT_TRUE(pNative);
    std::unique_ptr<platform::IPlatformFile> pWrapped =
        std::make_unique<CSeekReadFile>(OpenOrNull(m_strFile, OpenMode::ReadShared));
    // The rows cover the whole file, a middle part, a read cut short by the end (300 - 290 = 10),
    // a start exactly at the end, a start far beyond it, and a count of zero. All of them must
    // return true; reaching the end shows only in ulRead.
    const struct {
        std::uint64_t ullOffset;
        std::uint32_t ulCount;
        std::uint32_t ulExpected;
    } kCases[] = {{0, 300, 300}, {17, 100, 100}, {290, 64, 10}, {300, 8, 0}, {5000, 8, 0}, {40, 0, 0}};
    for (platform::IPlatformFile* pFile : {pNative.get(), pWrapped.get()}) {
        SCOPED_TRACE(pFile == pNative.get() ? "native" : "seek and read");
        for (const auto& row : kCases) {
            SCOPED_TRACE(row.ullOffset);
            // The extra byte is a sentinel for writes past the result, and it keeps the buffer
            // non-empty when the count is 0. For the row at 290, bytes[10] must still be 0xEE.
            fixtures::Bytes bytes(row.ulCount + 1, 0xEE);
            // 99 is not an expected count in any row, so a ReadAt that left ulRead unset would be
            // noticed.
            std::uint32_t ulRead = 99;
            ASSERT_TRUE(pFile->ReadAt(row.ullOffset, bytes.data(), row.ulCount, ulRead));
            ASSERT_EQ(ulRead, row.ulExpected);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + ulRead, content.begin() + row.ullOffset));
            EXPECT_EQ(bytes[ulRead], 0xEE) << "nothing written past what was read";
        }
    }
    // A positional read needs no seek before a plain read either.
    std::uint8_t aby[4] = {};
    std::uint32_t ulRead = 0;
    ASSERT_TRUE(pNative->Seek(0, platform::SeekFrom::Begin));
    ASSERT_TRUE(pNative->ReadAt(200, aby, 4, ulRead));
    // This seek fixes where the plain Read starts, so the test asserts nothing about where ReadAt
    // leaves the position. The expected byte is 10 * 7 + 3 = 73, while offset 204, just after the
    // positional read, holds 151.
    ASSERT_TRUE(pNative->Seek(10, platform::SeekFrom::Begin));
    ASSERT_TRUE(pNative->Read(aby, 4, ulRead));
    EXPECT_EQ(aby[0], content[10]);

    ASSERT_TRUE(pNative->Close());
    // ulRead comes in holding 4 from the read above, so the zero checked below shows that a
    // failing ReadAt resets it.
    EXPECT_FALSE(pNative->ReadAt(0, aby, 4, ulRead));
    EXPECT_EQ(pNative->LastCause(), platform::kCauseInvalidFile);
    EXPECT_EQ(ulRead, 0u);
}

TEST_F(PlatformContract, StatusQueryNamesExistingEntries) {
    EXPECT_TRUE(platform::QueryFileStatus(m_strFile.c_str()));
    // An empty name yields the scratch folder itself: folders count as existing entries, not just
    // files.
    EXPECT_TRUE(platform::QueryFileStatus(m_dir.Path("").c_str()));
    EXPECT_FALSE(platform::QueryFileStatus(m_dir.Path("missing.vds").c_str()));
    EXPECT_FALSE(platform::QueryFileStatus(nullptr));
}

TEST(PlatformContractMemory, TableBlocksAreZeroFilledAndSized) {
    EXPECT_FALSE(platform::CTableBlock::Allocate(0));
    // Fill freed memory first, so that a block that is merely allocated would show it.
    {
        // The size equals that of the block below, which gives the allocator the chance to hand
        // the same memory out again.
        platform::CTableBlock dirty = platform::CTableBlock::Allocate(4096);
        ASSERT_TRUE(dirty);
        std::memset(dirty.Data(), 0xFF, dirty.Size());
    }
    platform::CTableBlock block = platform::CTableBlock::Allocate(4096);
    ASSERT_TRUE(block);
    ASSERT_EQ(block.Size(), 4096u);
    const fixtures::Bytes zeros(4096, 0);
    EXPECT_EQ(std::memcmp(block.Data(), zeros.data(), zeros.size()), 0);
    std::memset(block.Data(), 0xFF, block.Size());  // the whole block is writable

    // The bytes were set through the old owner. Finding 0xFF at index 4095 shows that the move
    // passes the contents on intact and leaves the source empty.
    platform::CTableBlock moved = std::move(block);
    EXPECT_FALSE(block);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved.Data()[4095], 0xFF);
    moved.Reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(moved.Size(), 0u);
}

TEST(PlatformContractMemory, TheHookRefusesAllocations) {
    // The watch has to exist before the first allocation it should see. Its limit is inclusive: 99
    // passes and 100 is refused.
    fixtures::CTableAllocWatch watch(/*ulRefuseFrom=*/100);
    EXPECT_TRUE(platform::CTableBlock::Allocate(99));
    const platform::CTableBlock refused = platform::CTableBlock::Allocate(100);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.Size(), 0u);
    // Refused requests are recorded too, in the order they were made.
    EXPECT_EQ(watch.Sizes(), (std::vector<std::size_t>{99, 100}));
}

TEST(PlatformContractLock, RecursiveAndExclusive) {
    platform::CRecursiveLock lock;
    lock.lock();
    lock.lock();
    ASSERT_TRUE(lock.try_lock()) << "the holder may lock again";
    // Starting from true, the flag turns false only if the other thread really ran and was turned
    // away.
    bool bOtherGotIt = true;
    // The attempt needs a second thread because the holder itself would succeed. Joining at once
    // makes the result visible here before it is read.
    std::thread([&] { bOtherGotIt = lock.try_lock(); }).join();
    EXPECT_FALSE(bOtherGotIt);
    // Three locks are held at this point, counting the successful try_lock, so two unlocks leave
    // one.
    lock.unlock();
    lock.unlock();
    std::thread([&] { bOtherGotIt = lock.try_lock(); }).join();
    EXPECT_FALSE(bOtherGotIt) << "still held once";
    lock.unlock();
    std::thread([&] {
        bOtherGotIt = lock.try_lock();
        // The thread that obtained the lock must release it before it ends, as the lock belongs to
        // that thread and is destroyed when the test returns.
        if (bOtherGotIt) lock.unlock();
    }).join();
    EXPECT_TRUE(bOtherGotIt) << "unlocked once per lock, the lock is free";
}

TEST(PlatformContractServices, CounterStampAndDebugOutputHook) {
    const std::int64_t llFirst = platform::ReadPerformanceCounter();
    EXPECT_NE(llFirst, -1);
    // The comparison below is strict, so the pause gives the counter time to advance between the
    // two readings.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(platform::ReadPerformanceCounter(), llFirst);

    // Only the shape is checked, over the whole string. Digits such as 99/99/99 would match too,
    // so the order of the date fields is not pinned here.
    EXPECT_TRUE(std::regex_match(platform::FormatLocalTimeStamp(),
                                 std::regex("[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));

    // While a hook is set it receives each text as it stands; a null text is no text.
    fixtures::CDebugCapture capture;
    platform::WriteDebugOutput("hooked\nno end");
    platform::WriteDebugOutput(nullptr);
    // Two calls leave a single entry: the line break inside the text does not split it, no newline
    // is appended, and the null text adds nothing.
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"hooked\nno end"});
}

}  // namespace
