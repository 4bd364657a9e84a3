// CAtomicOutputFile.cpp - a new file that appears under its name whole or not at all.
#include "CAtomicOutputFile.h"

#include <filesystem>
#include <system_error>

#include "platform/NativePath.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

// The target's name cut so that the temporary name, with its suffix, stays within the folder's
// limit on a name's bytes; cut before a character, never inside one (UTF-8).
std::string ShortenedName(const std::string& strName, std::size_t ulLimit, std::size_t ulSuffix) {
    if (strName.size() + ulSuffix <= ulLimit) return strName;
    std::size_t ulKeep = ulLimit > ulSuffix ? ulLimit - ulSuffix : 0;
    while (ulKeep > 0 && (static_cast<unsigned char>(strName[ulKeep]) & 0xC0) == 0x80) --ulKeep;
    return strName.substr(0, ulKeep);
}

}  // namespace

CAtomicOutputFile::CAtomicOutputFile(std::string strTarget) : m_strTarget(std::move(strTarget)) {}

CAtomicOutputFile::~CAtomicOutputFile() {
    if (!m_bCommitted) Discard();
}

std::optional<std::string> CAtomicOutputFile::Begin() {
    std::error_code ec;
    fs::path replaced = PathFromName(m_strTarget);
    if (fs::is_symlink(fs::symlink_status(replaced, ec))) {
        replaced = fs::canonical(replaced, ec);
        if (ec) return "is a symbolic link that leads nowhere: " + ec.message();
    }
    const fs::file_status status = fs::status(replaced, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return fs::is_directory(status) ? std::string("is a directory")
                                        : std::string("exists and is not a regular file");
    m_strReplaced = NameFromPath(replaced);
    const fs::path folder = replaced.parent_path();
    // In the words the file layer uses when it cannot create a recording.
    if (!folder.empty() && !fs::is_directory(folder, ec)) return "cannot create the recording: File not found";
    if (auto strCause = atomic_output::CannotReplace(m_strReplaced)) return *strCause;
    // Beside the target, and named after it, so that a left-over is easy to recognise.
    const std::string strName = NameFromPath(replaced.filename());
    const std::size_t ulNameLimit = atomic_output::NameLimit(folder.empty() ? std::string(".") : NameFromPath(folder));
    for (int nTry = 0; nTry < 16; ++nTry) {
        const std::string strSuffix = ".velmar-tmp-" + atomic_output::UniqueSuffix();
        const fs::path named = replaced.parent_path() / PathFromName(ShortenedName(strName, ulNameLimit, strSuffix.size()) + strSuffix);
        const std::string strTemporary = NameFromPath(named);
        const fs::path temporary = PathFromName(strTemporary);
        const auto strCause = atomic_output::CreateNewFile(strTemporary);
        if (!strCause) {
            m_strTemporary = strTemporary;
            return std::nullopt;
        }
        if (fs::exists(fs::symlink_status(temporary, ec))) continue;  // taken: another name
        return "cannot create the recording: " + *strCause;
    }
    return "cannot create the recording: every temporary name tried beside it is taken";
}

std::optional<std::string> CAtomicOutputFile::Commit() {
    if (m_strTemporary.empty()) return "nothing was written";
    std::error_code ec;
    const fs::path folder = PathFromName(m_strReplaced).parent_path();
    const std::string strFolder = folder.empty() ? std::string(".") : NameFromPath(folder);
    std::optional<std::string> strCause = atomic_output::FlushFile(m_strTemporary);
    // The new file takes the place and the permissions of the one it replaces, given once it
    // is written and flushed: a read-only mode must not lock the writer out of its own file.
    if (const fs::file_status old = fs::status(PathFromName(m_strReplaced), ec); !strCause && fs::is_regular_file(old))
        fs::permissions(PathFromName(m_strTemporary), old.permissions(), ec);
    if (!strCause) strCause = atomic_output::FlushFolder(strFolder);
    if (!strCause) strCause = atomic_output::ReplaceWith(m_strTemporary, m_strReplaced);
    if (strCause) {
        Discard();
        return "cannot put the new recording in place: " + *strCause;
    }
    m_bCommitted = true;
    m_strTemporary.clear();
    // The rename itself reaches the disk with the folder.
    if (auto strFolderCause = atomic_output::FlushFolder(strFolder))
        return "the new recording is in place, but flushing its folder failed: " + *strFolderCause;
    return std::nullopt;
}

void CAtomicOutputFile::Discard() noexcept {
    if (m_strTemporary.empty()) return;
    std::error_code ec;
    fs::remove(PathFromName(m_strTemporary), ec);
    m_strTemporary.clear();
}

}  // namespace tool
