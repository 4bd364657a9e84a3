// AtomicOutputPosix.cpp - the POSIX half of CAtomicOutputFile: open(O_EXCL), fsync, rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "files/CAtomicOutputFile.h"

namespace tool::atomic_output {

namespace {

// Creates, flushes and renames files by path for the atomic output, giving an empty optional on
// success and the system's error text on failure. No descriptor outlives a call, so each step
// opens the file anew. ErrnoText reads errno and must run before another call can change it.
std::string ErrnoText() { return std::strerror(errno); }

int OpenRetrying(const char* pszPath, int nFlags, mode_t mode) {
    int nFd = -1;
    do {
        // O_CLOEXEC keeps the descriptor out of programs this process starts; a call interrupted
        // by a signal is repeated.
        nFd = ::open(pszPath, nFlags | O_CLOEXEC, mode);
    } while (nFd < 0 && errno == EINTR);
    return nFd;
}

// Opens, fsyncs and closes; a folder is opened read-only, a file for writing (some systems
// refuse fsync on a read-only descriptor).
std::optional<std::string> Sync(const std::string& strPath, int nFlags) {
    const int nFd = OpenRetrying(strPath.c_str(), nFlags, 0);
    if (nFd < 0) return ErrnoText();
    int nResult = 0;
    do {
        nResult = ::fsync(nFd);
    } while (nResult != 0 && errno == EINTR);
    std::optional<std::string> strCause;
    // The text is taken before close, which may overwrite errno.
    if (nResult != 0) strCause = ErrnoText();
    ::close(nFd);
    return strCause;
}

}  // namespace

std::optional<std::string> CreateNewFile(const std::string& strPath) {
    // O_EXCL makes an existing name an error, so no other file is opened or emptied by mistake.
    const int nFd = OpenRetrying(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (nFd < 0) return ErrnoText();
    ::close(nFd);
    return std::nullopt;
}

std::optional<std::string> FlushFile(const std::string& strPath) { return Sync(strPath, O_WRONLY); }

std::optional<std::string> FlushFolder(const std::string& strFolder) {
    return Sync(strFolder, O_RDONLY | O_DIRECTORY);
}

// rename needs write permission on the folder, not on the file it replaces, so a read-only target
// is no obstacle.
std::optional<std::string> CannotReplace(const std::string& /*strPath*/) { return std::nullopt; }

std::size_t NameLimit(const std::string& strFolder) {
    errno = 0;
    const long lLimit = ::pathconf(strFolder.c_str(), _PC_NAME_MAX);
    return lLimit > 0 ? static_cast<std::size_t>(lLimit) : 255;  // no limit, or none known: the usual one
}

std::optional<std::string> ReplaceWith(const std::string& strFrom, const std::string& strTo) {
    // Replaces an existing target in one step, but only within one file system.
    if (::rename(strFrom.c_str(), strTo.c_str()) != 0) return ErrnoText();
    return std::nullopt;
}

std::string UniqueSuffix() {
    static std::atomic<unsigned> s_nCalls{0};
    static const unsigned s_nSeed = std::random_device{}();
    // Process, seed and call number together give, for example, "4321-34567-0", then
    // "4321-34567-1".
    return std::to_string(::getpid()) + "-" + std::to_string(s_nSeed % 100000) + "-" + std::to_string(s_nCalls++);
}

}  // namespace tool::atomic_output
