// Win32Platform.cpp - the platform seam on the Windows kernel and C run-time services.
//
// Files are kernel file handles opened with the sharing the recorder relies on (readers deny
// nothing, a recording being written is opened with no sharing at all), table blocks are
// movable zero-filled global memory kept locked while the block lives, the lock is a
// critical section, and debug output goes to the debugger channel.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <time.h>

#include <ctime>
#include <utility>

#include "platform/NativePlatform.h"
#include "platform/Platform.h"

namespace platform {

static_assert(static_cast<DWORD>(SeekFrom::Begin) == FILE_BEGIN);
static_assert(static_cast<DWORD>(SeekFrom::End) == FILE_END);

namespace {

// The one place where Win32 error numbers become the recorder's portable causes.
std::int32_t CauseFromWin32Error(DWORD dwError) noexcept {
    switch (dwError) {
    case NO_ERROR:
        return kCauseNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_DISK_CHANGE:
        return kCauseFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_WRONG_DISK:
    case ERROR_DUP_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NET_NAME:
    case ERROR_SHARING_PAUSED:
    case ERROR_ALREADY_ASSIGNED:
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_LEVEL:
    case ERROR_NO_VOLUME_LABEL:
    case ERROR_DIR_NOT_ROOT:
    case ERROR_LABEL_TOO_LONG:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_META_EXPANSION_TOO_LONG:
    case ERROR_DIRECTORY:
        return kCauseBadPath;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_SHARING_BUFFER_EXCEEDED:
    case ERROR_TOO_MANY_NAMES:
    case ERROR_NO_MORE_SEARCH_HANDLES:
        return kCauseTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_WRITE_PROTECT:
    case ERROR_WRITE_FAULT:
    case ERROR_NETWORK_BUSY:
    case ERROR_BAD_NET_RESP:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_REQ_NOT_ACCEP:
    case ERROR_FILE_EXISTS:
    case ERROR_CANNOT_MAKE:
    case ERROR_INVALID_PASSWORD:
    case ERROR_BUSY:
    case ERROR_ALREADY_EXISTS:
    case ERROR_SWAPERROR:
        return kCauseAccessDenied;
    case ERROR_INVALID_HANDLE:
    case ERROR_BAD_FORMAT:
    case ERROR_NOT_DOS_DISK:
    case ERROR_BAD_REM_ADAP:
    case ERROR_BAD_DEV_TYPE:
    case ERROR_INVALID_TARGET_HANDLE:
    case ERROR_INVALID_ORDINAL:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_BAD_EXE_FORMAT:
        return kCauseInvalidFile;
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_DIR_NOT_EMPTY:
        return kCauseRemoveCurrentDir;
    case ERROR_NO_SPOOL_SPACE:
        return kCauseDirectoryFull;
    case ERROR_BAD_LENGTH:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
        return kCauseBadSeek;
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_CRC:
    case ERROR_ADAP_HDW_ERR:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NET_WRITE_FAULT:
    case ERROR_INVALID_CATEGORY:
    case ERROR_OPERATION_ABORTED:
    case ERROR_IO_INCOMPLETE:
    case ERROR_IO_PENDING:
        return kCauseHardIO;
    case ERROR_SHARING_VIOLATION:
        return kCauseSharingViolation;
    case ERROR_LOCK_VIOLATION:
    case ERROR_DRIVE_LOCKED:
    case ERROR_LOCK_FAILED:
        return kCauseLockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return kCauseDiskFull;
    case ERROR_HANDLE_EOF:
        return kCauseEndOfFile;
    default:
        return kCauseGeneric;
    }
}

// Owns one kernel file handle; closing is explicit so that its failure can be reported.
class CScopedFileHandle {
public:
    CScopedFileHandle() noexcept = default;
    ~CScopedFileHandle() {
        if (IsValid()) ::CloseHandle(m_hFile);
    }
    CScopedFileHandle(const CScopedFileHandle&) = delete;
    CScopedFileHandle& operator=(const CScopedFileHandle&) = delete;

    bool IsValid() const noexcept { return m_hFile != INVALID_HANDLE_VALUE; }
    HANDLE Get() const noexcept { return m_hFile; }
    void Reset(HANDLE hFile) noexcept {
        if (IsValid()) ::CloseHandle(m_hFile);
        m_hFile = hFile;
    }
    // Gives the handle up, leaving this holder empty.
    HANDLE Release() noexcept { return std::exchange(m_hFile, INVALID_HANDLE_VALUE); }

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

class CWin32File final : public IPlatformFile {
public:
    bool Open(const char* pszPath, OpenMode mode) override {
        if (pszPath == nullptr) return Fail(kCauseBadPath);
        if (m_file.IsValid()) return Fail(kCauseGeneric);  // one file per object
        DWORD dwAccess = GENERIC_READ;
        DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
        DWORD dwDisposition = OPEN_EXISTING;
        if (mode == OpenMode::CreateExclusive) {
            dwAccess = GENERIC_READ | GENERIC_WRITE;
            dwShare = 0;
            dwDisposition = CREATE_ALWAYS;
        }
        const HANDLE hFile =
            ::CreateFileA(pszPath, dwAccess, dwShare, nullptr, dwDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE) return FailWithLastError();
        m_file.Reset(hFile);
        m_bWriter = mode == OpenMode::CreateExclusive;
        m_nCause = kCauseNone;
        return true;
    }

    bool Read(void* pBuffer, std::uint32_t ulCount, std::uint32_t& ulRead) override {
        ulRead = 0;
        if (!m_file.IsValid()) return Fail(kCauseInvalidFile);
        if (ulCount == 0) return true;
        if (pBuffer == nullptr) return Fail(kCauseGeneric);
        DWORD dwRead = 0;
        if (!::ReadFile(m_file.Get(), pBuffer, ulCount, &dwRead, nullptr)) return FailWithLastError();
        ulRead = dwRead;
        return true;
    }

    bool AdviseReadAhead(std::uint64_t, std::uint64_t) noexcept override {
        // The cache manager takes no ranges: a handle opened for sequential scanning reads
        // further ahead of every read. The reading handle is opened again with that flag once.
        // Whether a range is cached is not told.
        if (m_bSequential || m_bWriter || !m_file.IsValid()) return false;
        m_bSequential = true;
        const HANDLE hSequential = ::ReOpenFile(m_file.Get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                FILE_FLAG_SEQUENTIAL_SCAN);
        if (hSequential != INVALID_HANDLE_VALUE) m_file.Reset(hSequential);
        return false;
    }

    bool ReadAt(std::uint64_t ullOffset, void* pBuffer, std::uint32_t ulCount, std::uint32_t& ulRead) override {
        ulRead = 0;
        if (!m_file.IsValid()) return Fail(kCauseInvalidFile);
        if (ulCount == 0) return true;
        if (pBuffer == nullptr) return Fail(kCauseGeneric);
        // On a handle opened without FILE_FLAG_OVERLAPPED the offset in OVERLAPPED makes this
        // one synchronous positional read. It moves the file pointer, which no caller relies on.
        auto* pby = static_cast<std::uint8_t*>(pBuffer);
        while (ulRead < ulCount) {
            const std::uint64_t ullAt = ullOffset + ulRead;
            OVERLAPPED overlapped{};
            overlapped.Offset = static_cast<DWORD>(ullAt);
            overlapped.OffsetHigh = static_cast<DWORD>(ullAt >> 32);
            DWORD dwRead = 0;
            if (!::ReadFile(m_file.Get(), pby + ulRead, ulCount - ulRead, &dwRead, &overlapped)) {
                // A positional read that starts at or past the end reports it as an error.
                if (::GetLastError() == ERROR_HANDLE_EOF) break;
                return FailWithLastError();
            }
            if (dwRead == 0) break;
            ulRead += dwRead;
        }
        return true;
    }

    bool Write(const void* pBuffer, std::uint32_t ulCount) override {
        if (!m_file.IsValid()) return Fail(kCauseInvalidFile);
        if (ulCount == 0) return true;
        if (pBuffer == nullptr) return Fail(kCauseGeneric);
        DWORD dwWritten = 0;
        if (!::WriteFile(m_file.Get(), pBuffer, ulCount, &dwWritten, nullptr)) return FailWithLastError();
        // A disk file takes every byte or fails; a short write means the volume is full.
        if (dwWritten != ulCount) return Fail(kCauseDiskFull);
        return true;
    }

    bool Seek(std::int64_t llOffset, SeekFrom from) override {
        if (!m_file.IsValid()) return Fail(kCauseInvalidFile);
        LARGE_INTEGER liOffset;
        liOffset.QuadPart = llOffset;
        if (!::SetFilePointerEx(m_file.Get(), liOffset, nullptr, static_cast<DWORD>(from))) return FailWithLastError();
        return true;
    }

    bool GetPosition(std::uint64_t& ullPosition) override {
        ullPosition = 0;
        if (!m_file.IsValid()) return Fail(kCauseInvalidFile);
        LARGE_INTEGER liZero;
        liZero.QuadPart = 0;
        LARGE_INTEGER liPosition;
        if (!::SetFilePointerEx(m_file.Get(), liZero, &liPosition, FILE_CURRENT)) return FailWithLastError();
        ullPosition = static_cast<std::uint64_t>(liPosition.QuadPart);
        return true;
    }

    bool Close() override {
        if (!m_file.IsValid()) return Fail(kCauseInvalidFile);
        // The handle is gone whatever CloseHandle answers; only the failure is reported.
        if (!::CloseHandle(m_file.Release())) return FailWithLastError();
        return true;
    }

    std::int32_t LastCause() const noexcept override { return m_nCause; }

private:
    bool Fail(std::int32_t nCause) noexcept {
        m_nCause = nCause;
        return false;
    }
    bool FailWithLastError() noexcept { return Fail(CauseFromWin32Error(::GetLastError())); }

    CScopedFileHandle m_file;
    std::int32_t m_nCause = kCauseNone;
    bool m_bWriter = false;      // opened with write access
    bool m_bSequential = false;  // reopened for sequential scanning (or tried)
};

}  // namespace

bool QueryFileStatus(const char* pszPath) noexcept {
    if (pszPath == nullptr) return false;
    return ::GetFileAttributesA(pszPath) != INVALID_FILE_ATTRIBUTES;
}

std::unique_ptr<IPlatformFile> CreateNativeFile() noexcept {
    try {
        return std::make_unique<CWin32File>();
    } catch (...) {
        return nullptr;
    }
}

// A cache line of its own: the locks of different handles never share one.
struct alignas(64) CRecursiveLock::Impl {
    CRITICAL_SECTION cs;
};

CRecursiveLock::CRecursiveLock() : m_pImpl(std::make_unique<Impl>()) { ::InitializeCriticalSection(&m_pImpl->cs); }

CRecursiveLock::~CRecursiveLock() { ::DeleteCriticalSection(&m_pImpl->cs); }

void CRecursiveLock::lock() noexcept { ::EnterCriticalSection(&m_pImpl->cs); }

bool CRecursiveLock::try_lock() noexcept { return ::TryEnterCriticalSection(&m_pImpl->cs) != FALSE; }

void CRecursiveLock::unlock() noexcept { ::LeaveCriticalSection(&m_pImpl->cs); }

std::int64_t ReadPerformanceCounter() noexcept {
    LARGE_INTEGER liCount;
    liCount.QuadPart = 0;
    ::QueryPerformanceCounter(&liCount);
    return liCount.QuadPart;
}

std::uint32_t GetLastErrorNumber() noexcept { return ::GetLastError(); }

std::string FormatLocalTimeStamp() {
    const __time64_t llNow = ::_time64(nullptr);
    struct tm tmLocal {};
    if (::_localtime64_s(&tmLocal, &llNow) != 0) return std::string();
    char szStamp[128];
    const std::size_t ulLength = std::strftime(szStamp, sizeof(szStamp), "%y/%m/%d %H:%M:%S", &tmLocal);
    if (ulLength == 0) return std::string();
    return std::string(szStamp, ulLength);
}

namespace native {

// Movable, zero-filled global memory, locked for as long as the block lives.
bool AllocateZeroFilled(std::size_t ulBytes, void*& hBlock, std::uint8_t*& pData) noexcept {
    const HGLOBAL hGlobal = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, ulBytes);
    if (hGlobal == nullptr) return false;
    void* pLocked = ::GlobalLock(hGlobal);
    if (pLocked == nullptr) {
        const DWORD dwError = ::GetLastError();  // the caller may report why the table failed
        ::GlobalFree(hGlobal);
        ::SetLastError(dwError);
        return false;
    }
    hBlock = hGlobal;
    pData = static_cast<std::uint8_t*>(pLocked);
    return true;
}

void FreeBlock(void* hBlock) noexcept {
    ::GlobalUnlock(static_cast<HGLOBAL>(hBlock));
    ::GlobalFree(static_cast<HGLOBAL>(hBlock));
}

void NoteAllocationRefused() noexcept { ::SetLastError(ERROR_NOT_ENOUGH_MEMORY); }

void WriteDebugText(const char* pszText) noexcept { ::OutputDebugStringA(pszText); }

}  // namespace native

}  // namespace platform
