// PosixPlatform.cpp - the platform seam on POSIX systems.
//
// Files are plain descriptors. The two open modes share as on Windows: readers admit other
// readers, a writer admits nobody, and nobody admits a writer while a reader has the file.
// Each descriptor takes an advisory lock (shared for readers, exclusive for the writer) that
// keeps other processes apart, and enters the file's identity in an in-process table that
// keeps this process's descriptors apart where a lock implementation does not.
#include "platform/NativePlatform.h"
#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// The one place where errno values become portable causes.
std::int32_t CauseFromErrno(int nErrno) noexcept {
    switch (nErrno) {
    case 0:
        return kCauseNone;
    case ENOENT:
        return kCauseFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return kCauseBadPath;
    case EMFILE:
    case ENFILE:
        return kCauseTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return kCauseAccessDenied;
    case EBADF:
        return kCauseInvalidFile;
    case ESPIPE:
    case EINVAL:
    case EOVERFLOW:
        return kCauseBadSeek;
    case EIO:
        return kCauseHardIO;
    case EWOULDBLOCK:
        return kCauseSharingViolation;
    case ENOLCK:
        return kCauseLockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kCauseDiskFull;
    default:
        return kCauseGeneric;
    }
}

// The files this process holds open, by device and inode, with how they are held.
class COpenTable {
public:
    // False when the mode conflicts with a holder of the file, or the table cannot grow.
    bool Enter(dev_t dev, ino_t ino, bool bWriter) noexcept {
        try {
            std::lock_guard<std::mutex> guard(m_mutex);
            Holders& holders = m_files[{dev, ino}];
            if (holders.bWriter || (bWriter && holders.nReaders != 0)) return false;
            if (bWriter)
                holders.bWriter = true;
            else
                ++holders.nReaders;
            return true;
        } catch (...) {
            return false;
        }
    }
    void Leave(dev_t dev, ino_t ino, bool bWriter) noexcept {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_files.find({dev, ino});
        if (it == m_files.end()) return;
        if (bWriter)
            it->second.bWriter = false;
        else if (it->second.nReaders != 0)
            --it->second.nReaders;
        if (!it->second.bWriter && it->second.nReaders == 0) m_files.erase(it);
    }

private:
    struct Holders {
        int nReaders = 0;
        bool bWriter = false;
    };
    std::mutex m_mutex;
    std::map<std::pair<dev_t, ino_t>, Holders> m_files;
};

COpenTable& OpenFiles() noexcept {
    static COpenTable table;
    return table;
}

class CPosixFile final : public IPlatformFile {
public:
    CPosixFile() noexcept = default;
    ~CPosixFile() override { CloseDescriptor(); }
    CPosixFile(const CPosixFile&) = delete;
    CPosixFile& operator=(const CPosixFile&) = delete;

    bool Open(const char* pszPath, OpenMode mode) override {
        if (m_nFd >= 0 || pszPath == nullptr) return Fail(pszPath == nullptr ? kCauseBadPath : kCauseGeneric);
        return mode == OpenMode::ReadShared ? OpenForReading(pszPath) : OpenForWriting(pszPath);
    }

    bool Read(void* pBuffer, std::uint32_t ulCount, std::uint32_t& ulRead) override {
        ulRead = 0;
        if (m_nFd < 0) return Fail(kCauseInvalidFile);
        return ReadFully(pBuffer, ulCount, ulRead, [this](void* pTo, std::uint32_t ulWant, std::uint32_t) {
            return ::read(m_nFd, pTo, ulWant);
        });
    }

    bool ReadAt(std::uint64_t ullOffset, void* pBuffer, std::uint32_t ulCount, std::uint32_t& ulRead) override {
        ulRead = 0;
        if (m_nFd < 0) return Fail(kCauseInvalidFile);
        if (ullOffset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - ulCount) {
            errno = EINVAL;
            return FailErrno();
        }
        return ReadFully(pBuffer, ulCount, ulRead, [&](void* pTo, std::uint32_t ulWant, std::uint32_t ulDone) {
            return ::pread(m_nFd, pTo, ulWant, static_cast<off_t>(ullOffset + ulDone));
        });
    }

    bool AdviseReadAhead(std::uint64_t ullOffset, std::uint64_t ullLength) noexcept override {
        if (m_nFd < 0) return false;
        constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
        if (ullOffset > kLargest || ullLength == 0) return false;
        ullLength = std::min(ullLength, kLargest - ullOffset);
        if (!m_bSequential) {
            // A larger read-ahead window for the whole file.
            (void)::posix_fadvise(m_nFd, 0, 0, POSIX_FADV_SEQUENTIAL);
            m_bSequential = true;
        }
        // The kernel's own read-ahead, in its larger window, brings a file read in order at the
        // device's speed; asking it for the range as well (POSIX_FADV_WILLNEED) was measured to
        // slow that down, and costs a look-up of every page already cached.
        return !IsCached(ullOffset, ullLength);
    }

    bool Write(const void* pBuffer, std::uint32_t ulCount) override {
        if (m_nFd < 0) return Fail(kCauseInvalidFile);
        // A file opened for reading has no write access: the same cause as on Windows, and
        // the error number a write on a read-only descriptor leaves.
        if (!m_bWriter) {
            errno = EBADF;
            return Fail(kCauseAccessDenied);
        }
        const auto* pby = static_cast<const std::uint8_t*>(pBuffer);
        std::uint32_t ulDone = 0;
        while (ulDone < ulCount) {
            const ssize_t nPut = ::write(m_nFd, pby + ulDone, ulCount - ulDone);
            if (nPut < 0) {
                if (errno == EINTR) continue;
                return FailErrno();
            }
            if (nPut == 0) return Fail(kCauseDiskFull);
            ulDone += static_cast<std::uint32_t>(nPut);
        }
        return true;
    }

    bool Seek(std::int64_t llOffset, SeekFrom from) override {
        if (m_nFd < 0) return Fail(kCauseInvalidFile);
        if (::lseek(m_nFd, static_cast<off_t>(llOffset), from == SeekFrom::End ? SEEK_END : SEEK_SET) < 0)
            return FailErrno();
        return true;
    }

    bool GetPosition(std::uint64_t& ullPosition) override {
        ullPosition = 0;
        if (m_nFd < 0) return Fail(kCauseInvalidFile);
        const off_t llAt = ::lseek(m_nFd, 0, SEEK_CUR);
        if (llAt < 0) return FailErrno();
        ullPosition = static_cast<std::uint64_t>(llAt);
        return true;
    }

    bool Close() override {
        if (m_nFd < 0) return Fail(kCauseInvalidFile);
        // Linux releases the descriptor even when close() reports EINTR, so never retry it.
        const int nResult = CloseDescriptor();
        if (nResult != 0 && errno != EINTR) return FailErrno();
        return true;
    }

    std::int32_t LastCause() const noexcept override { return m_nCause; }

private:
    // Whether the range is in the page cache (as far as the file goes). The kernel counts its
    // cached pages (cachestat, Linux 6.5 on); where it cannot, a read of the range's first byte
    // that must not wait for the device tells, which also starts reading there, where the
    // caller reads next. True where neither can tell.
    bool IsCached(std::uint64_t ullOffset, std::uint64_t ullLength) const noexcept {
#if defined(__linux__)
        struct stat st {};
        if (::fstat(m_nFd, &st) != 0 || ullOffset >= static_cast<std::uint64_t>(st.st_size)) return true;
        const std::uint64_t ullEnd = std::min(ullOffset + ullLength, static_cast<std::uint64_t>(st.st_size));
        struct CacheRange {
            std::uint64_t ullOffset, ullLength;
        } range{ullOffset, ullEnd - ullOffset};
        struct CacheCounts {
            std::uint64_t ullCached, ullDirty, ullWriteback, ullEvicted, ullRecentlyEvicted;
        } counts{};
        constexpr long kCachestat = 451;  // the same number on every architecture
        if (::syscall(kCachestat, m_nFd, &range, &counts, 0) == 0) {
            const auto ullPage = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
            return counts.ullCached >= (ullEnd + ullPage - 1) / ullPage - ullOffset / ullPage;
        }
#endif
#if defined(RWF_NOWAIT)
        std::uint8_t byByte = 0;
        struct iovec vec {&byByte, 1};
        return ::preadv2(m_nFd, &vec, 1, static_cast<off_t>(ullOffset), RWF_NOWAIT) >= 0 || errno != EAGAIN;
#else
        (void)ullOffset;
        (void)ullLength;
        return true;
#endif
    }

    // Reads until ulCount bytes are in pBuffer or the file ends: read() and pread() may deliver
    // less than asked before the end, only 0 means the end. readSome(pTo, ulWant, ulDone) is
    // one call of either, ulDone the bytes already in.
    template <typename ReadSome>
    bool ReadFully(void* pBuffer, std::uint32_t ulCount, std::uint32_t& ulRead, ReadSome readSome) {
        auto* pby = static_cast<std::uint8_t*>(pBuffer);
        while (ulRead < ulCount) {
            const ssize_t nGot = readSome(pby + ulRead, ulCount - ulRead, ulRead);
            if (nGot < 0) {
                if (errno == EINTR) continue;
                return FailErrno();
            }
            if (nGot == 0) break;
            ulRead += static_cast<std::uint32_t>(nGot);
        }
        return true;
    }

    bool OpenForReading(const char* pszPath) {
        // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared again below.
        const int nFd = OpenRetrying(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
        if (nFd < 0) return FailErrno();
        struct stat st {};
        if (::fstat(nFd, &st) != 0 || S_ISDIR(st.st_mode)) {
            const int nErrno = S_ISDIR(st.st_mode) ? EISDIR : errno;
            ::close(nFd);
            errno = nErrno;
            return FailErrno();
        }
        if (!Admit(nFd, st, /*bWriter=*/false)) return false;
        const int nFlags = ::fcntl(nFd, F_GETFL);
        if (nFlags >= 0) (void)::fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK);
        return true;
    }

    bool OpenForWriting(const char* pszPath) {
        // Not O_TRUNC: the file is truncated only once it is known that nobody else has it.
        const int nFd = OpenRetrying(pszPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (nFd < 0) return FailErrno();
        struct stat st {};
        if (::fstat(nFd, &st) != 0) {
            const int nErrno = errno;
            ::close(nFd);
            errno = nErrno;
            return FailErrno();
        }
        if (!Admit(nFd, st, /*bWriter=*/true)) return false;
        // Devices such as /dev/full have no length to truncate; only regular files are cut.
        if (S_ISREG(st.st_mode) && ::ftruncate(nFd, 0) != 0) {
            const int nErrno = errno;
            (void)CloseDescriptor();
            errno = nErrno;
            return FailErrno();
        }
        return true;
    }

    // Enters the descriptor in the open table and takes its advisory lock; on a conflict the
    // descriptor is closed and the cause is a sharing violation.
    bool Admit(int nFd, const struct stat& st, bool bWriter) noexcept {
        if (!OpenFiles().Enter(st.st_dev, st.st_ino, bWriter)) {
            ::close(nFd);
            return Fail(kCauseSharingViolation);
        }
        m_nFd = nFd;
        m_bWriter = bWriter;
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        int nLock = 0;
        do {
            nLock = ::flock(nFd, (bWriter ? LOCK_EX : LOCK_SH) | LOCK_NB);
        } while (nLock != 0 && errno == EINTR);
        // Only EWOULDBLOCK means another process holds the file; a file system without
        // advisory locks still gets the in-process guard rather than no access at all.
        if (nLock != 0 && errno == EWOULDBLOCK) {
            (void)CloseDescriptor();
            return Fail(kCauseSharingViolation);
        }
        return true;
    }

    static int OpenRetrying(const char* pszPath, int nFlags, mode_t mode) noexcept {
        int nFd = -1;
        do {
            nFd = ::open(pszPath, nFlags, mode);
        } while (nFd < 0 && errno == EINTR);
        return nFd;
    }

    // Releases the descriptor (and with it the advisory lock); returns close()'s result.
    int CloseDescriptor() noexcept {
        if (m_nFd < 0) return 0;
        const int nResult = ::close(m_nFd);
        const int nErrno = errno;
        m_nFd = -1;
        m_bSequential = false;
        OpenFiles().Leave(m_dev, m_ino, m_bWriter);
        m_bWriter = false;
        errno = nErrno;
        return nResult;
    }

    bool Fail(std::int32_t nCause) noexcept {
        m_nCause = nCause;
        return false;
    }
    bool FailErrno() noexcept { return Fail(CauseFromErrno(errno)); }

    int m_nFd = -1;
    std::int32_t m_nCause = kCauseNone;
    bool m_bWriter = false;  // how the descriptor is entered in the open table
    bool m_bSequential = false;  // the descriptor was advised of reading in order
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

}  // namespace

bool QueryFileStatus(const char* pszPath) noexcept {
    if (pszPath == nullptr) return false;
    struct stat st {};
    return ::stat(pszPath, &st) == 0;
}

std::unique_ptr<IPlatformFile> CreateNativeFile() noexcept {
    try {
        return std::make_unique<CPosixFile>();
    } catch (...) {
        return nullptr;
    }
}

// A cache line of its own: the locks of different handles never share one.
struct alignas(64) CRecursiveLock::Impl {
    std::recursive_mutex mutex;
};

CRecursiveLock::CRecursiveLock() : m_pImpl(std::make_unique<Impl>()) {}
CRecursiveLock::~CRecursiveLock() = default;
void CRecursiveLock::lock() noexcept {
    // recursive_mutex::lock throws only for resource exhaustion or deadlock detection, which
    // a lock held once per operation cannot reach; a throw here ends the process (noexcept).
    m_pImpl->mutex.lock();
}
bool CRecursiveLock::try_lock() noexcept { return m_pImpl->mutex.try_lock(); }
void CRecursiveLock::unlock() noexcept { m_pImpl->mutex.unlock(); }

std::int64_t ReadPerformanceCounter() noexcept {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::uint32_t GetLastErrorNumber() noexcept { return static_cast<std::uint32_t>(errno); }

std::string FormatLocalTimeStamp() {
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    if (now == static_cast<std::time_t>(-1) || ::localtime_r(&now, &local) == nullptr) return {};
    char szStamp[128];
    const std::size_t ulLength = std::strftime(szStamp, sizeof szStamp, "%y/%m/%d %H:%M:%S", &local);
    return ulLength == 0 ? std::string{} : std::string(szStamp, ulLength);
}

namespace native {

bool AllocateZeroFilled(std::size_t ulBytes, void*& hBlock, std::uint8_t*& pData) noexcept {
    hBlock = std::calloc(ulBytes, 1);
    pData = static_cast<std::uint8_t*>(hBlock);
    return hBlock != nullptr;
}

void FreeBlock(void* hBlock) noexcept { std::free(hBlock); }

void NoteAllocationRefused() noexcept { errno = ENOMEM; }

// stderr is unbuffered: one fputs hands the whole text over at once.
void WriteDebugText(const char* pszText) noexcept { std::fputs(pszText, stderr); }

}  // namespace native

}  // namespace platform
