// CAtomicOutputFile.h - a new file that appears under its name whole or not at all.
//
// The content is written to a temporary file created beside the target (same folder, so the
// final rename stays on one file system). Commit flushes the temporary file and the folder to
// disk and renames it over the target in one step; until then the target is untouched, and a
// writer that dies leaves at most the temporary file. The temporary name is the target's name
// with a suffix, the name cut where the two would exceed the folder's limit on a name. The object removes only the temporary
// file it created, never the target. A target that exists and is not a regular file (a
// device, a FIFO, a folder) is refused; a symbolic link is followed, so the link stays.
#ifndef VELMAR_TOOL_CATOMICOUTPUTFILE_H
#define VELMAR_TOOL_CATOMICOUTPUTFILE_H

#include <cstddef>
#include <optional>
#include <string>

namespace tool {

class CAtomicOutputFile {
public:
    explicit CAtomicOutputFile(std::string strTarget);
    ~CAtomicOutputFile();  // removes the temporary file unless committed
    CAtomicOutputFile(const CAtomicOutputFile&) = delete;
    CAtomicOutputFile& operator=(const CAtomicOutputFile&) = delete;

    // Checks the target and creates an empty temporary file; the cause when that fails.
    [[nodiscard]] std::optional<std::string> Begin();
    // Where to write the content (after Begin).
    const std::string& TemporaryPath() const noexcept { return m_strTemporary; }
    // Puts the written temporary file in the target's place; the cause when that fails (the
    // temporary file is then removed and the target left as it was).
    [[nodiscard]] std::optional<std::string> Commit();
    // Removes the temporary file, if it is still there.
    void Discard() noexcept;

private:
    std::string m_strTarget;     // as given
    std::string m_strReplaced;   // the path renamed over: the target, its link followed
    std::string m_strTemporary;  // empty until Begin created it
    bool m_bCommitted = false;
};

// The operating system's half, one implementation per system (AtomicOutputPosix.cpp,
// AtomicOutputWin32.cpp). Each returns the cause in words on failure.
namespace atomic_output {
// Creates strPath as a new empty file; fails when anything exists under that name.
std::optional<std::string> CreateNewFile(const std::string& strPath);
// Forces the file's bytes to the disk.
std::optional<std::string> FlushFile(const std::string& strPath);
// Forces the folder's entries to the disk (nothing to do where the rename writes through).
std::optional<std::string> FlushFolder(const std::string& strFolder);
// The cause when an existing file cannot be replaced by a rename (asked before anything is
// written): Windows keeps a read-only file from being replaced.
std::optional<std::string> CannotReplace(const std::string& strPath);
// The most bytes one name in the folder may have.
std::size_t NameLimit(const std::string& strFolder);
// Renames strFrom over strTo, replacing it in one step.
std::optional<std::string> ReplaceWith(const std::string& strFrom, const std::string& strTo);
// A short name that differs between processes and calls.
std::string UniqueSuffix();
}  // namespace atomic_output

}  // namespace tool

#endif  // VELMAR_TOOL_CATOMICOUTPUTFILE_H
