// Catalogue.h - the catalogue of an export: every recording under a folder in one SQLite file.
//
// The schema (README, "The catalogue") is versioned by SQLite's user_version and the meta
// table; a catalogue of another version is refused with its number. Building reads only the
// files whose size or modification time changed since the last build and drops the rows of
// files that are gone. Without SQLite every call gives the failure that says the catalogue is
// not built in.
#ifndef VELMAR_TOOL_CATALOGUE_H
#define VELMAR_TOOL_CATALOGUE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"

namespace tool {

inline constexpr int kCatalogueSchemaVersion = 1;

bool HaveCatalogue() noexcept;

struct CatalogueBuild {
    std::string strDir;
    std::string strOutput;         // the catalogue file
    unsigned nJobs = 1;
    std::string strSourcePattern;  // ECMAScript, with one group (?<source>...); empty: the folder
};

struct CatalogueBuildSummary {
    std::uint64_t ullFiles = 0;    // recordings in the tree
    std::uint64_t ullRead = 0;     // analysed in this build
    std::uint64_t ullKept = 0;     // unchanged since the last build
    std::uint64_t ullDropped = 0;  // gone since the last build
    std::uint64_t ullDamaged = 0;  // not intact
    std::vector<std::string> errors;  // files that could not be read at all
};

// The progress callback gets (done, total) from the building thread.
Result<CatalogueBuildSummary> BuildCatalogue(const CatalogueBuild& build,
                                             const std::function<void(std::uint64_t, std::uint64_t)>& progress);

// A place found: one footage segment, one key picture or one text item.
struct CatalogueHit {
    std::string strKind;  // "footage", "gap", "text"
    std::string strSource;
    std::string strFile;  // the path as stored, relative to the catalogue's root
    std::string strPath;  // the root joined with it
    std::optional<std::int32_t> frame;
    std::optional<std::uint32_t> record;
    std::optional<std::int64_t> stampMs;  // the key picture's (footage), the text's (text)
    std::optional<std::int64_t> fromMs, toMs;  // the covered stretch (footage), the gap (gap)
    std::string strText;
    std::string strDiagnosis;
    // A gap: the nearest footage before and after on its source.
    std::string strFileBefore, strFileAfter;
};

struct CatalogueQuery {
    std::optional<std::int64_t> atMs, fromMs, toMs;
    std::string strSource;
    std::string strText;  // FTS5 query
};

Result<std::vector<CatalogueHit>> FindInCatalogue(const std::string& strCatalogue, const CatalogueQuery& query);

// Everything the report shows: the files in source and time order, each with its segments.
struct CataloguedFile {
    std::string strFile, strPath, strSource, strSha256, strDiagnosis, strProblem;
    std::uint64_t ullSize = 0, ullRecords = 0;
    std::int32_t lWidth = 0, lHeight = 0;
    std::optional<std::int64_t> firstMs, lastMs;
    std::vector<std::pair<std::int64_t, std::int64_t>> segments;  // start, end
};
struct CatalogueContents {
    std::string strRoot;
    std::vector<CataloguedFile> files;
};
Result<CatalogueContents> ReadCatalogue(const std::string& strCatalogue);

}  // namespace tool

#endif  // VELMAR_TOOL_CATALOGUE_H
