// Manifest.h - the evidence manifest written beside every export, and its check.
//
// OUT.json beside OUT records each input's path, size and SHA-256 with the frames, records
// and times of it that were used, the output's size and SHA-256, the tool's version, the
// command line and the time of the export (README, "Export manifests"), and the files written
// beside the output with their sizes and SHA-256. The check hashes
// every file again and names each one that changed or is gone.
#ifndef VELMAR_TOOL_MANIFEST_H
#define VELMAR_TOOL_MANIFEST_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"
#include "walk/CFrameWalker.h"
#include "walk/RecordSpan.h"

namespace tool {

// What an export used of one input: the first and last record passed on, and the lowest and
// highest stamps among them.
class CManifestInput {
public:
    explicit CManifestInput(std::string strPath) : m_strPath(std::move(strPath)) {}
    void Take(const RecordView& record);
    const std::string& Path() const noexcept { return m_strPath; }
    bool Any() const noexcept { return m_first.has_value(); }
    const RecordPlace& First() const { return *m_first; }
    const RecordPlace& Last() const noexcept { return m_last; }
    std::int64_t FromMs() const noexcept { return m_llFromMs; }
    std::int64_t ToMs() const noexcept { return m_llToMs; }

private:
    std::string m_strPath;
    std::optional<RecordPlace> m_first;
    RecordPlace m_last;
    std::int64_t m_llFromMs = 0, m_llToMs = 0;
};

// The manifest's name for an output.
std::string ManifestPathFor(const std::string& strOutput);

// Hashes the inputs, the output and the files written beside it (an SRT file of subtitles)
// and writes the manifest beside the output.
Status WriteManifest(const std::string& strOutput, const std::vector<CManifestInput>& inputs,
                     const std::vector<std::string>& sidecars = {});

// One file the manifest names, checked again.
struct ManifestCheck {
    std::string strRole;  // "input", "output"
    std::string strPath;  // as resolved
    std::string strState; // "unchanged", "changed", "missing"
    std::string strText;  // what differs
};
Result<std::vector<ManifestCheck>> CheckManifest(const std::string& strManifest);

}  // namespace tool

#endif  // VELMAR_TOOL_MANIFEST_H
