// ProcessRunnerPosix.cpp - programs started with posix_spawn, the standard streams opened as files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "ProcessRunner.h"

// Runs a program with its standard streams redirected to files and reports its exit status, and
// finds programs on the search path. RunProgram first collects the redirections in a CFileActions,
// then spawns the child with this process's environment and blocks until it ends. FindProgram
// returns a path that can be handed to RunProgram, which does no search of its own.
extern char** environ;

namespace tooltest {

namespace {

// Closes the file actions however the spawn ends.
class CFileActions {
public:
    CFileActions() { m_bReady = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~CFileActions() {
        if (m_bReady) posix_spawn_file_actions_destroy(&m_actions);
    }
    // A copy would destroy the same file actions a second time.
    CFileActions(const CFileActions&) = delete;
    CFileActions& operator=(const CFileActions&) = delete;

    // Only records the open, which is carried out for the child during the spawn. The mode 0644
    // matters only when nFlags creates the file.
    bool Open(int nFd, const std::string& strPath, int nFlags) {
        return m_bReady && posix_spawn_file_actions_addopen(&m_actions, nFd, strPath.c_str(), nFlags, 0644) == 0;
    }
    const posix_spawn_file_actions_t* Get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_bReady = false;
};

}  // namespace

int RunProgram(const std::string& strProgram, const std::vector<std::string>& args, const std::string& strOutPath,
               const std::string& strErrPath) {
    CFileActions actions;
    const int nWrite = O_WRONLY | O_CREAT | O_TRUNC;
    if (!actions.Open(0, "/dev/null", O_RDONLY) || !actions.Open(1, strOutPath, nWrite) ||
        !actions.Open(2, strErrPath, nWrite))
        return -1;
    // The array borrows the strings' buffers, which outlive the spawn call. The casts only satisfy
    // the parameter type, as posix_spawn does not write to the arguments.
    std::vector<char*> argv{const_cast<char*>(strProgram.c_str())};
    for (const std::string& strArg : args) argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, strProgram.c_str(), actions.Get(), nullptr, argv.data(), environ) != 0) return -1;
    int nRaw = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
    while (waitpid(pid, &nRaw, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1;
}

std::size_t MaxCommandLineLength() {
    const long lMax = sysconf(_SC_ARG_MAX);  // shared with the environment, which stays small here
    return lMax > 0 ? static_cast<std::size_t>(lMax) / 2 : 4096;
}

std::string FindProgram(const std::string& strName) {
    const char* pszPath = std::getenv("PATH");
    std::string_view path = pszPath ? pszPath : "";
    while (!path.empty()) {
        // Without a further colon, ulEnd is npos and substr takes the whole rest. An empty entry
        // means the current directory: "/usr/bin::/bin" tries /usr/bin, then ".", then /bin.
        const std::size_t ulEnd = path.find(':');
        std::string strDir(path.substr(0, ulEnd));
        path = ulEnd == std::string_view::npos ? std::string_view() : path.substr(ulEnd + 1);
        const std::string strCandidate = (strDir.empty() ? std::string(".") : strDir) + "/" + strName;
        if (access(strCandidate.c_str(), X_OK) == 0) return strCandidate;
    }
    return "";
}

const char* TextLineEnd() { return "\n"; }

}  // namespace tooltest
