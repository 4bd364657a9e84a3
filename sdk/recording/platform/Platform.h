// Platform.h - the one door from Velmar to the operating system.
//
// Everything the SDK needs from the OS is declared here: the file object with its failure
// cause, the recursive lock, zero-filled table blocks, the high-resolution counter, the
// thread's last error number, the debugger output channel and the local-time stamp.
// Exactly one implementation is built: posix/PosixPlatform.cpp or win32/Win32Platform.cpp.
// This header includes no OS header.
//
// Tests may replace the file factory, the table allocator and the debug output through the
// ...ForTesting hooks; production code never sets them.
#ifndef VELMAR_PLATFORM_H
#define VELMAR_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Why a file operation failed; the values are the recorder's historical cause codes.
enum FileCause : std::int32_t {
    kCauseNone = 0,
    kCauseGeneric = 1,
    kCauseFileNotFound = 2,
    kCauseBadPath = 3,
    kCauseTooManyOpenFiles = 4,
    kCauseAccessDenied = 5,
    kCauseInvalidFile = 6,
    kCauseRemoveCurrentDir = 7,
    kCauseDirectoryFull = 8,
    kCauseBadSeek = 9,
    kCauseHardIO = 10,
    kCauseSharingViolation = 11,
    kCauseLockViolation = 12,
    kCauseDiskFull = 13,
    kCauseEndOfFile = 14,
};

enum class OpenMode {
    ReadShared,       // read access; other openers may read and write ("flags 64")
    CreateExclusive,  // create or truncate, read and write access, no sharing ("flags 4098")
};

enum class SeekFrom { Begin = 0, End = 2 };

// One open file. Every operation reports failure by value; LastCause() then tells why.
class IPlatformFile {
public:
    virtual ~IPlatformFile() = default;
    // Opens pszPath; on failure returns false and LastCause() holds the cause.
    [[nodiscard]] virtual bool Open(const char* pszPath, OpenMode mode) = 0;
    // Reads up to ulCount bytes; ulRead is fewer at the end of the file.
    [[nodiscard]] virtual bool Read(void* pBuffer, std::uint32_t ulCount, std::uint32_t& ulRead) = 0;
    // Reads up to ulCount bytes from ullOffset on, as Read does; the native files do it in one
    // positional call that leaves the file position alone. Where the position is left after it
    // is unspecified: this base version (for wrappers of the native file) seeks and reads.
    [[nodiscard]] virtual bool ReadAt(std::uint64_t ullOffset, void* pBuffer, std::uint32_t ulCount,
                                      std::uint32_t& ulRead);
    // Writes all ulCount bytes or fails.
    [[nodiscard]] virtual bool Write(const void* pBuffer, std::uint32_t ulCount) = 0;
    // Tells the system that ullLength bytes from ullOffset on will be read soon, in ascending
    // order (from the first call on, the file is read mostly in that order), so that its own
    // read-ahead brings them into its cache with no thread of ours. A hint: it neither fails nor
    // waits for the bytes. True when the range is not in the cache (the caller then reads it in
    // order, which keeps the read-ahead going); false when it is, or where that cannot be told.
    // This base version does nothing.
    virtual bool AdviseReadAhead(std::uint64_t ullOffset, std::uint64_t ullLength) noexcept;
    [[nodiscard]] virtual bool Seek(std::int64_t llOffset, SeekFrom from) = 0;
    [[nodiscard]] virtual bool GetPosition(std::uint64_t& ullPosition) = 0;
    [[nodiscard]] virtual bool Close() = 0;
    virtual std::int32_t LastCause() const noexcept = 0;
};

// True exactly when pszPath names an existing file system entry.
bool QueryFileStatus(const char* pszPath) noexcept;

// A new, unopened file object; null when it cannot be created.
std::unique_ptr<IPlatformFile> CreatePlatformFile() noexcept;
// The OS-backed file object, whatever factory is installed (tests wrap it).
std::unique_ptr<IPlatformFile> CreateNativeFile() noexcept;

using FileFactory = std::function<std::unique_ptr<IPlatformFile>()>;
// Replaces CreatePlatformFile's factory; an empty function restores the native one.
void SetFileFactoryForTesting(FileFactory factory);

// A recursive lock: the holding thread may lock again, and unlocks once per lock.
// Satisfies the Lockable requirements, so std::lock_guard works with it.
class CRecursiveLock {
public:
    CRecursiveLock();
    ~CRecursiveLock();
    CRecursiveLock(const CRecursiveLock&) = delete;
    CRecursiveLock& operator=(const CRecursiveLock&) = delete;
    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// A zero-filled memory block owned by the file layer's tables. Empty (null) when the
// allocation failed or 0 bytes were asked for.
class CTableBlock {
public:
    CTableBlock() noexcept = default;
    ~CTableBlock();
    CTableBlock(CTableBlock&& other) noexcept;
    CTableBlock& operator=(CTableBlock&& other) noexcept;
    CTableBlock(const CTableBlock&) = delete;
    CTableBlock& operator=(const CTableBlock&) = delete;

    static CTableBlock Allocate(std::size_t ulBytes) noexcept;
    void Reset() noexcept;
    explicit operator bool() const noexcept { return m_pData != nullptr; }
    std::uint8_t* Data() const noexcept { return m_pData; }
    std::size_t Size() const noexcept { return m_ulSize; }

private:
    void* m_hBlock = nullptr;  // the OS handle behind the block (the block itself on POSIX)
    std::uint8_t* m_pData = nullptr;
    std::size_t m_ulSize = 0;
};

// Decides whether a table allocation of ulBytes may succeed; empty restores normal behaviour.
using TableAllocHook = std::function<bool(std::size_t ulBytes)>;
void SetTableAllocHookForTesting(TableAllocHook hook);

// One reading of the high-resolution performance counter.
std::int64_t ReadPerformanceCounter() noexcept;

// The calling thread's last OS error number.
std::uint32_t GetLastErrorNumber() noexcept;

// Sends one text to the debugger output channel (standard error on POSIX), as it stands.
void WriteDebugOutput(const char* pszText) noexcept;
using DebugOutputHook = std::function<void(const char* pszText)>;
// Captures debug output instead of sending it; empty restores normal output.
void SetDebugOutputHookForTesting(DebugOutputHook hook);

// The local time formatted with "%y/%m/%d %H:%M:%S"; empty when it cannot be converted or formatted.
std::string FormatLocalTimeStamp();

}  // namespace platform

#endif  // VELMAR_PLATFORM_H
