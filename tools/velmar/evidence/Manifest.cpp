// Manifest.cpp - writing an export's manifest and checking one again.
#include "evidence/Manifest.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "CommandLine.h"
#include "output/JsonOutput.h"
#include "platform/Hash.h"
#include "platform/NativePath.h"
#include "time/TimeText.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

// Records an export as a JSON document of paths, sizes and SHA-256 hashes, and later hashes the
// same files again to tell which differ. While records pass, Take gathers in each CManifestInput
// which part of that input was used; WriteManifest turns these into entries, and CheckManifest
// reads the document back and resolves its paths. Both directions share the kind text below, which
// is how a manifest is told from other JSON. The output and its sidecars must be complete on disk
// before WriteManifest runs, because it hashes them by name.
constexpr const char* kManifestKind = "velmar-export-manifest";

Json PlaceJson(const RecordPlace& place) { return Json{{"frame", place.nFrame}, {"record", place.ulRecord}}; }

}  // namespace

// First and last follow the order of the calls, while the times are the extremes, so the two can
// disagree when stamps run backwards. Stamps 5000, 3000, 8000 leave the 5000 record as first, but
// a range of 3000 to 8000.
void CManifestInput::Take(const RecordView& record) {
    const RecordPlace place{record.nFrame, record.ulRecord};
    const std::int64_t llMs = record.StampMs();
    if (!m_first) {
        m_first = place;
        m_llFromMs = m_llToMs = llMs;
    }
    m_last = place;
    m_llFromMs = std::min(m_llFromMs, llMs);
    m_llToMs = std::max(m_llToMs, llMs);
}

std::string ManifestPathFor(const std::string& strOutput) { return strOutput + ".json"; }

// Every hash is taken before the manifest is opened for writing, so a file that cannot be hashed
// ends the call with an existing manifest still untouched.
Status WriteManifest(const std::string& strOutput, const std::vector<CManifestInput>& inputs,
                     const std::vector<std::string>& sidecars) {
    Json inputList = Json::array();
    for (const CManifestInput& input : inputs) {
        Result<FileHash> hash = HashFile(input.Path());
        if (!hash) return hash.Error();
        // Inputs are stored with absolute paths, since they may lie anywhere; the output is stored
        // by file name alone, so it and its manifest can be moved together.
        Json entry{{"path", NameFromPath(fs::absolute(PathFromName(input.Path())))}, {"size", hash->ullBytes}, {"sha256", hash->strHex}};
        // An input that passed on no record still gets its path, size and hash, but no places or
        // times: First would dereference an empty optional.
        if (input.Any()) {
            entry["first"] = PlaceJson(input.First());
            entry["last"] = PlaceJson(input.Last());
            entry["from_time"] = FormatIsoTime(input.FromMs());
            entry["to_time"] = FormatIsoTime(input.ToMs());
        }
        inputList.push_back(std::move(entry));
    }
    Result<FileHash> output = HashFile(strOutput);
    if (!output) return output.Error();
    const std::int64_t llNowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    Json document{{"kind", kManifestKind},
                  {"tool", std::string("velmar ") + VELMAR_TOOL_VERSION},
                  {"command_line", CommandLineWords()},
                  {"exported", FormatIsoTime(llNowMs)},
                  {"inputs", inputList},
                  {"output", Json{{"path", NameFromPath(PathFromName(strOutput).filename())},
                                  {"size", output->ullBytes},
                                  {"sha256", output->strHex}}}};
    if (!sidecars.empty()) {
        // Beside the output: named relative to the manifest's folder, as the output is.
        Json sidecarList = Json::array();
        for (const std::string& strSidecar : sidecars) {
            Result<FileHash> hash = HashFile(strSidecar);
            if (!hash) return hash.Error();
            sidecarList.push_back(Json{{"path", NameFromPath(PathFromName(strSidecar).filename())},
                                       {"size", hash->ullBytes},
                                       {"sha256", hash->strHex}});
        }
        document["sidecars"] = std::move(sidecarList);
    }
    const std::string strManifest = ManifestPathFor(strOutput);
    std::ofstream file(PathFromName(strManifest), std::ios::binary | std::ios::trunc);
    if (file) WriteJson(file, document);
    // Closing flushes the buffered text, so a full disk may show only here; the stream is
    // therefore tested after the close. A file that never opened fails the same test.
    file.close();
    if (!file) return Fail(FailureKind::kOutput, strManifest + ": the manifest cannot be written");
    return {};
}

Result<std::vector<ManifestCheck>> CheckManifest(const std::string& strManifest) {
    std::ifstream file(PathFromName(strManifest), std::ios::binary);
    if (!file) return Fail(FailureKind::kInput, strManifest + ": cannot be opened");
    // With exceptions off, malformed JSON yields a discarded value, which the next condition turns
    // into an ordinary failure.
    Json document = Json::parse(file, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object() || document.value("kind", "") != kManifestKind ||
        !document.contains("inputs") || !document["inputs"].is_array() || !document.contains("output") ||
        !document["output"].is_object())
        return Fail(FailureKind::kInput, strManifest + ": not an export manifest");
    // Relative paths are relative to the manifest's folder (the output's always is).
    const fs::path folder = PathFromName(strManifest).parent_path();
    std::vector<ManifestCheck> checks;
    // A missing or changed file is a result and the check goes on to the next entry. Only a
    // malformed entry or a file that cannot be hashed returns a failure, which ends CheckManifest
    // without a list.
    const auto check = [&](const std::string& strRole, const Json& entry) -> Status {
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string() || !entry.contains("sha256") ||
            !entry["sha256"].is_string() || !entry.contains("size") || !entry["size"].is_number_unsigned())
            return Fail(FailureKind::kInput, strManifest + ": an entry without path, size and sha256");
        const fs::path stored = PathFromName(entry["path"].get<std::string>());
        ManifestCheck result{strRole, NameFromPath(stored.is_absolute() ? stored : folder / stored), "unchanged", ""};
        std::error_code error;
        // With the error code overload, a path that cannot be examined does not throw but counts
        // as missing, as does a folder under that name.
        if (!fs::is_regular_file(PathFromName(result.strPath), error)) {
            result.strState = "missing";
            result.strText = "the file is gone";
        } else {
            Result<FileHash> hash = HashFile(result.strPath);
            if (!hash) return hash.Error();
            const std::string strWant = entry["sha256"].get<std::string>();
            const std::uint64_t ullWant = entry["size"].get<std::uint64_t>();
            if (hash->strHex != strWant || hash->ullBytes != ullWant) {
                result.strState = "changed";
                result.strText = "SHA-256 " + hash->strHex + " (" + std::to_string(hash->ullBytes) + " bytes), the manifest says " +
                                 strWant + " (" + std::to_string(ullWant) + " bytes)";
            }
        }
        checks.push_back(std::move(result));
        return {};
    };
    for (const Json& input : document["inputs"])
        if (Status status = check("input", input); !status) return status.Error();
    if (Status status = check("output", document["output"]); !status) return status.Error();
    // WriteManifest leaves this key out when there are no sidecars, so its absence is valid.
    // Sidecars are reported under the role "output".
    if (document.contains("sidecars")) {
        if (!document["sidecars"].is_array()) return Fail(FailureKind::kInput, strManifest + ": sidecars is not a list");
        for (const Json& sidecar : document["sidecars"])
            if (Status status = check("output", sidecar); !status) return status.Error();
    }
    return checks;
}

}  // namespace tool
