// Catalogue.cpp - the catalogue in SQLite: schema, building and finding.
#include "catalog/Catalogue.h"

#if VELMAR_TOOL_WITH_SQLITE

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "catalog/RecordingAnalysis.h"
#include "platform/Hash.h"
#include "platform/NativePath.h"
#include "time/TimeText.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

// Keeps an SQLite catalogue of the recordings under a folder and answers searches from it.
// BuildCatalogue walks the tree, compares sizes and times with the stored rows, analyses new and
// changed files on worker threads, and writes the outcome from the calling thread in one
// transaction. FindInCatalogue and ReadCatalogue open the database through the same OpenCatalogue,
// whose schema check has to pass before their own queries run. SQL errors in a CStatement travel
// as exceptions, which the functions that open, build, search and read turn into a Failure.
// Without SQLite, the second half supplies the same functions, which report that the catalogue is
// unavailable.
const char* const kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE files(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  source TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  sha256 TEXT,
  diagnosis TEXT NOT NULL,
  problem TEXT,
  streams INTEGER NOT NULL,
  frames INTEGER NOT NULL,
  width INTEGER,
  height INTEGER,
  records INTEGER NOT NULL,
  first_ms INTEGER,
  last_ms INTEGER,
  interval_ms INTEGER NOT NULL);
CREATE INDEX files_source ON files(source);
CREATE TABLE segments(
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  source TEXT NOT NULL,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  first_frame INTEGER, first_record INTEGER NOT NULL,
  last_frame INTEGER, last_record INTEGER NOT NULL);
CREATE INDEX segments_file ON segments(file_id);
CREATE INDEX segments_start ON segments(source, start_ms);
CREATE INDEX segments_end ON segments(source, end_ms);
CREATE TABLE keys(
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  stamp_ms INTEGER NOT NULL,
  frame INTEGER NOT NULL,
  record INTEGER NOT NULL);
CREATE INDEX keys_file ON keys(file_id, stamp_ms);
CREATE VIRTUAL TABLE texts USING fts5(text, file_id UNINDEXED, stamp_ms UNINDEXED, frame UNINDEXED, record UNINDEXED);
)sql";

class CStatement;

// Owns one SQLite connection. It cannot be copied, because two owners would close the same handle.
// Statements keep a reference to it, so it has to outlive them. Closing it with a transaction
// still open rolls that transaction back, which is what undoes a build that stops halfway.
class CDatabase {
public:
    CDatabase() = default;
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;
    ~CDatabase() {
        // SQLite usually hands out a handle even when opening fails, and that handle has to be
        // closed too, so the test is on the pointer and not on the success of Open.
        if (m_pDb) sqlite3_close_v2(m_pDb);
    }
    Status Open(const std::string& strPath, bool bCreate) {
        const int nFlags = SQLITE_OPEN_READWRITE | (bCreate ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(strPath.c_str(), &m_pDb, nFlags, nullptr) != SQLITE_OK)
            return Fail(FailureKind::kInput, strPath + ": cannot be opened as a catalogue: " + Error());
        // When another connection holds the lock, SQLite retries for up to 5000 ms before it
        // reports the database as busy.
        sqlite3_busy_timeout(m_pDb, 5000);
        // SQLite leaves foreign keys unenforced unless a connection asks for them. Without this
        // line the ON DELETE CASCADE clauses do nothing, and DropFile would leave segments and
        // keys behind. The setting has no effect inside a transaction, so it is made right after
        // opening.
        return Exec("PRAGMA foreign_keys = ON");
    }
    // Runs one or more statements separated by semicolons and discards their rows. Unlike
    // CStatement it reports an error as a Status and does not throw.
    Status Exec(const char* pszSql) {
        char* pszError = nullptr;
        if (sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, &pszError) == SQLITE_OK) return {};
        // The message is copied before the next line frees it, since SQLite allocated it. Freeing
        // a null pointer is harmless.
        std::string strError = pszError ? pszError : Error();
        sqlite3_free(pszError);
        return Fail(FailureKind::kInput, "catalogue: " + strError);
    }
    // A null handle after an attempt to open means that SQLite could not allocate one, hence the
    // fixed text.
    std::string Error() const { return m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory"; }
    sqlite3* Get() const noexcept { return m_pDb; }
    std::int64_t LastId() const { return sqlite3_last_insert_rowid(m_pDb); }

private:
    sqlite3* m_pDb = nullptr;
};

// One prepared statement, finalized on destruction. Parameters count from 1 and result columns
// from 0. To use a statement again, end the last pass with Run or Reset, because SQLite refuses to
// bind to one that is still in the middle of its rows.
class CStatement {
public:
    CStatement(const CDatabase& db, const char* pszSql) : m_db(db) {
        // A failed prepare leaves the statement pointer null, so nothing leaks although the
        // destructor does not run after this throw.
        if (sqlite3_prepare_v2(db.Get(), pszSql, -1, &m_pStmt, nullptr) != SQLITE_OK)
            throw std::runtime_error("catalogue: " + db.Error());
    }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    CStatement& Bind(int n, std::int64_t llValue) {
        sqlite3_bind_int64(m_pStmt, n, llValue);
        return *this;
    }
    CStatement& Bind(int n, const std::string& strValue) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so callers may bind
        // temporaries such as the result of std::to_string.
        sqlite3_bind_text(m_pStmt, n, strValue.data(), static_cast<int>(strValue.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Serves optional numbers, with an empty one stored as NULL. Optional text does not fit the
    // cast, so StoreFile tests and unwraps the hash itself.
    template <class T>
    CStatement& Bind(int n, const std::optional<T>& value) {
        if (value) return Bind(n, static_cast<std::int64_t>(*value));
        sqlite3_bind_null(m_pStmt, n);
        return *this;
    }
    // True while a row is there; throws on an error.
    bool Step() {
        const int nCode = sqlite3_step(m_pStmt);
        if (nCode == SQLITE_ROW) return true;
        if (nCode == SQLITE_DONE) return false;
        throw std::runtime_error("catalogue: " + m_db.Error());
    }
    // For statements whose rows do not matter. Clearing the bindings afterwards sets the
    // parameters back to NULL, so a value left out for the next row is not inherited from this
    // one.
    void Run() {
        Step();
        sqlite3_reset(m_pStmt);
        sqlite3_clear_bindings(m_pStmt);
    }
    // Ends a pass over rows before they run out, or readies the statement for new values. The
    // current row is gone afterwards, so its columns have to be read first.
    void Reset() {
        sqlite3_reset(m_pStmt);
        sqlite3_clear_bindings(m_pStmt);
    }
    std::int64_t Int(int n) const { return sqlite3_column_int64(m_pStmt, n); }
    std::optional<std::int64_t> OptInt(int n) const {
        // SQLite reads a NULL as the integer 0, so the type is tested first to keep a missing
        // value apart from a real 0.
        if (sqlite3_column_type(m_pStmt, n) == SQLITE_NULL) return std::nullopt;
        return Int(n);
    }
    std::string Text(int n) const {
        // The text is fetched before its length is asked for, so that the byte count belongs to
        // the UTF-8 form. A NULL column comes back as an empty string.
        const unsigned char* psz = sqlite3_column_text(m_pStmt, n);
        return psz ? std::string(reinterpret_cast<const char*>(psz), static_cast<std::size_t>(sqlite3_column_bytes(m_pStmt, n)))
                   : std::string();
    }

private:
    const CDatabase& m_db;
    sqlite3_stmt* m_pStmt = nullptr;
};

// Whether the database is a catalogue this build reads, creating the schema in an empty one.
Status CheckSchema(CDatabase& db, const std::string& strPath, bool bCreate) {
    CStatement tables(db, "SELECT count(*) FROM sqlite_master");
    if (!tables.Step()) return Fail(FailureKind::kInput, strPath + ": not a catalogue");
    // A file that SQLite has just created has no tables yet, so it counts as empty here.
    const bool bEmpty = tables.Int(0) == 0;
    // Ends this read before the schema is written.
    tables.Reset();
    if (bEmpty) {
        if (!bCreate) return Fail(FailureKind::kInput, strPath + ": an empty database, not a catalogue (run 'velmar catalog build')");
        // One transaction: one sync of the file instead of one per table.
        if (Status status = db.Exec("BEGIN IMMEDIATE"); !status) return status;
        // The source is held in segments as well as in files, so that its indexes can find a
        // source and a time together without a join. Whoever changes one has to change the other,
        // as BuildCatalogue does.
        if (Status status = db.Exec(kSchema); !status) return status;
        {
            CStatement meta(db, "INSERT INTO meta(key, value) VALUES (?, ?)");
            meta.Bind(1, std::string("format")).Bind(2, std::string("velmar-catalogue")).Run();
            meta.Bind(1, std::string("schema")).Bind(2, std::to_string(kCatalogueSchemaVersion)).Run();
        }
        if (Status status = db.Exec(("PRAGMA user_version = " + std::to_string(kCatalogueSchemaVersion)).c_str()); !status)
            return status;
        return db.Exec("COMMIT");
    }
    // The table is looked up before it is queried, because preparing a SELECT on a missing table
    // throws, and the user would see SQLite's error in place of the plain message below.
    CStatement hasMeta(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    bool bCatalogue = hasMeta.Step() && hasMeta.Int(0) == 1;
    if (bCatalogue) {
        CStatement format(db, "SELECT value FROM meta WHERE key = 'format'");
        bCatalogue = format.Step() && format.Text(0) == "velmar-catalogue";
    }
    if (!bCatalogue) return Fail(FailureKind::kInput, strPath + ": a database that is not a velmar catalogue");
    CStatement version(db, "PRAGMA user_version");
    version.Step();
    const std::int64_t llVersion = version.Int(0);
    if (llVersion != kCatalogueSchemaVersion)
        return Fail(FailureKind::kInput, strPath + ": a catalogue of schema version " + std::to_string(llVersion) +
                                             ", which this velmar does not know (it reads version " +
                                             std::to_string(kCatalogueSchemaVersion) + ")");
    return {};
}

Result<std::unique_ptr<CDatabase>> OpenCatalogue(const std::string& strPath, bool bCreate) {
    auto pDb = std::make_unique<CDatabase>();
    // Without this test a mistyped name would reach SQLite and give a less telling error.
    if (!bCreate && !fs::exists(PathFromName(strPath)))
        return Fail(FailureKind::kInput, strPath + ": no such catalogue");
    if (Status status = pDb->Open(strPath, bCreate); !status) return status.Error();
    try {
        // SQLite opens a file without reading it, so one that is not a database may show itself
        // only when a query runs, as a throw from CStatement.
        if (Status status = CheckSchema(*pDb, strPath, bCreate); !status) return status.Error();
    } catch (const std::runtime_error& e) {
        return Fail(FailureKind::kInput, strPath + ": " + e.what());
    }
    return pDb;
}

bool IsRecordingName(const fs::path& path) {
    std::string strExt = NameFromPath(path.extension());
    // The extension is compared in lower case, so .VDS is accepted too. The lambda takes an
    // unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(strExt.begin(), strExt.end(), strExt.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strExt == ".vds";
}

// The pattern with its one named group made plain, and that group's number.
Result<std::pair<std::regex, std::size_t>> CompileSourcePattern(const std::string& strPattern) {
    // std::regex has no named groups, so the name is cut out and the group is found by number. For
    // (a)(?:b)(?<source>c) the count starts at 1, (a) makes it 2 and (?:b) adds nothing, which
    // gives the pattern (a)(?:b)(c) and group 2.
    const std::string kName = "(?<source>";
    const std::size_t ulAt = strPattern.find(kName);
    if (ulAt == std::string::npos)
        return Fail(FailureKind::kUsage, "--source-pattern: the pattern needs a group (?<source>...)");
    std::size_t ulGroup = 1;  // groups that open before it
    for (std::size_t i = 0; i < ulAt; ++i) {
        // An escaped character is stepped over together with its backslash, so \( does not count
        // as a group.
        if (strPattern[i] == '\\') {
            ++i;
            continue;
        }
        if (strPattern[i] == '(' && (i + 1 >= strPattern.size() || strPattern[i + 1] != '?')) ++ulGroup;
    }
    std::string strPlain = strPattern.substr(0, ulAt) + "(" + strPattern.substr(ulAt + kName.size());
    // One named group has been replaced by now, so a (?< that is still there is a second one.
    if (strPlain.find("(?<") != std::string::npos)
        return Fail(FailureKind::kUsage, "--source-pattern: only the group source may be named");
    try {
        return std::make_pair(std::regex(strPlain, std::regex::ECMAScript), ulGroup);
    } catch (const std::regex_error& e) {
        return Fail(FailureKind::kUsage, std::string("--source-pattern: not a regular expression: ") + e.what());
    }
}

// A recording met on the walk. The relative name is its identity in the catalogue: it is matched
// against files.path from one build to the next, while strPath is what gets opened. Size and
// modification time together decide whether the file is read again.
struct FoundFile {
    std::string strRelative;  // '/'-separated
    std::string strPath;
    std::string strSource;
    std::uint64_t ullSize = 0;
    std::int64_t llMtimeNs = 0;
};

std::int64_t MtimeNs(const fs::file_time_type& time) {
    // The file clock's epoch depends on the platform, so the time is moved to the system clock
    // before it is stored. Later builds compare the number for equality.
    const auto sys = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
}

// What a worker hands back for one file. When hashing fails, sha256 stays empty and strHashError
// says why, but the analysis is still stored.
struct Analysed {
    RecordingAnalysis analysis;
    std::optional<std::string> sha256;
    std::string strHashError;
};

// Writes one file with its segments, key pictures and texts. It expects to run inside the caller's
// transaction and with no row left for the same path, since files.path is unique.
void StoreFile(CDatabase& db, const FoundFile& file, const Analysed& analysed) {
    const RecordingAnalysis& a = analysed.analysis;
    CStatement insert(db,
                      "INSERT INTO files(path, source, size, mtime_ns, sha256, diagnosis, problem, streams, frames, "
                      "width, height, records, first_ms, last_ms, interval_ms) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, file.strRelative).Bind(2, file.strSource).Bind(3, static_cast<std::int64_t>(file.ullSize)).Bind(4, file.llMtimeNs);
    // A parameter that is not bound is stored as NULL. The hash, the problem and the picture size
    // rely on this when they are missing.
    if (analysed.sha256) insert.Bind(5, *analysed.sha256);
    insert.Bind(6, a.strDiagnosis);
    if (!a.strProblem.empty()) insert.Bind(7, a.strProblem);
    insert.Bind(8, std::int64_t{a.ulStreams}).Bind(9, std::int64_t{a.lFrames});
    if (a.lWidth > 0) insert.Bind(10, std::int64_t{a.lWidth}).Bind(11, std::int64_t{a.lHeight});
    insert.Bind(12, static_cast<std::int64_t>(a.ullRecords)).Bind(13, a.firstMs).Bind(14, a.lastMs).Bind(15, a.llIntervalMs);
    insert.Run();
    // The id is read before further inserts, which would change it. The row in files also has to
    // come first, because segments and keys refer to it.
    const std::int64_t llId = db.LastId();
    CStatement segment(db, "INSERT INTO segments VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const CoveredSegment& s : a.segments)
        segment.Bind(1, llId).Bind(2, file.strSource).Bind(3, s.llStartMs).Bind(4, s.llEndMs).Bind(5, s.first.frame)
            .Bind(6, std::int64_t{s.first.ulRecord}).Bind(7, s.last.frame).Bind(8, std::int64_t{s.last.ulRecord}).Run();
    CStatement key(db, "INSERT INTO keys VALUES (?, ?, ?, ?)");
    // The frame column of keys does not allow NULL, so a missing frame is stored as 0. Texts and
    // segments keep it as NULL.
    for (const CataloguedPlace& k : a.keys)
        key.Bind(1, llId).Bind(2, k.llStampMs).Bind(3, std::int64_t{k.frame.value_or(0)}).Bind(4, std::int64_t{k.ulRecord}).Run();
    CStatement text(db, "INSERT INTO texts(text, file_id, stamp_ms, frame, record) VALUES (?, ?, ?, ?, ?)");
    for (const CataloguedText& t : a.texts)
        text.Bind(1, t.strText).Bind(2, llId).Bind(3, t.place.llStampMs).Bind(4, t.place.frame)
            .Bind(5, std::int64_t{t.place.ulRecord}).Run();
}

// A relative path with '/' between folders, in the narrow encoding of every name (no conversion
// through the standard library's own, which on Windows is not the process's code page).
std::string GenericName(const fs::path& path) {
    return NameFromPath(fs::path(path.generic_string<fs::path::value_type>()));
}

// A stored ('/'-separated) file name under the catalogue's root, in the system's own separators.
std::string FullPath(const std::string& strRoot, const std::string& strFile) {
    // A catalogue without a stored root gives back the relative name as it is.
    if (strRoot.empty()) return strFile;
    return NameFromPath((PathFromName(strRoot) / PathFromName(strFile)).make_preferred());
}

void DropFile(CDatabase& db, std::int64_t llId) {
    // An FTS5 table cannot take part in foreign keys, so its rows are deleted by hand before the
    // cascade removes the rest.
    CStatement texts(db, "DELETE FROM texts WHERE file_id = ?");
    texts.Bind(1, llId).Run();
    CStatement file(db, "DELETE FROM files WHERE id = ?");  // segments and keys follow
    file.Bind(1, llId).Run();
}

}  // namespace

bool HaveCatalogue() noexcept { return true; }

// Brings the catalogue into line with the folder in four steps: walk the tree, sort the files into
// kept and to be read, analyse the latter in parallel, then write. A usage or folder error returns
// before the database is opened, so it leaves no new catalogue behind.
Result<CatalogueBuildSummary> BuildCatalogue(const CatalogueBuild& build,
                                             const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    const fs::path root = PathFromName(build.strDir);
    std::error_code error;
    if (!fs::is_directory(root, error)) return Fail(FailureKind::kInput, build.strDir + ": not a folder");
    std::optional<std::pair<std::regex, std::size_t>> pattern;
    if (!build.strSourcePattern.empty()) {
        auto compiled = CompileSourcePattern(build.strSourcePattern);
        if (!compiled) return compiled.Error();
        pattern = std::move(*compiled);
    }

    // The tree, in name order, leaving out the catalogue itself.
    const fs::path output = fs::weakly_canonical(PathFromName(build.strOutput), error);
    std::vector<FoundFile> found;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || !IsRecordingName(it->path())) continue;
        if (fs::weakly_canonical(it->path(), error) == output) continue;
        FoundFile file;
        file.strPath = NameFromPath(it->path());
        const fs::path relative = it->path().lexically_relative(root);
        file.strRelative = GenericName(relative);
        const std::string strFolder = GenericName(relative.parent_path());
        // The folder is the default source: cam1/a.vds belongs to cam1, and a file directly under
        // the root belongs to the source named by a dot.
        file.strSource = strFolder.empty() ? "." : strFolder;
        if (pattern) {
            std::smatch match;
            // The match results point into this string, so it needs a name and has to live until
            // the group is copied out. A file name that does not match keeps its folder as the
            // source.
            const std::string strName = NameFromPath(it->path().filename());
            if (std::regex_search(strName, match, pattern->first) && match[pattern->second].matched)
                file.strSource = match[pattern->second].str();
        }
        file.ullSize = it->file_size(error);
        file.llMtimeNs = MtimeNs(it->last_write_time(error));
        found.push_back(std::move(file));
    }
    if (error) return Fail(FailureKind::kInput, build.strDir + ": " + error.message());
    // Directory order depends on the file system. Sorting makes the order of storing and of the
    // reported errors repeatable.
    std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.strRelative < b.strRelative; });

    Result<std::unique_ptr<CDatabase>> opened = OpenCatalogue(build.strOutput, /*bCreate=*/true);
    if (!opened) return opened.Error();
    CDatabase& db = **opened;
    // A write-ahead log synced at checkpoints, not at every commit: a crash may lose the last
    // build (rebuilt by running it again), never the catalogue's consistency.
    if (Status status = db.Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL"); !status) return status.Error();
    CatalogueBuildSummary summary;
    summary.ullFiles = found.size();
    try {
        // What the last build stored.
        struct Stored {
            std::int64_t llId, llSize, llMtimeNs;
            std::string strSource;
        };
        // Keyed by the relative name, so moving a file counts as dropping one recording and adding
        // another.
        std::map<std::string, Stored> stored;
        CStatement rows(db, "SELECT id, path, size, mtime_ns, source FROM files");
        while (rows.Step()) stored[rows.Text(1)] = {rows.Int(0), rows.Int(2), rows.Int(3), rows.Text(4)};

        std::vector<std::size_t> toRead;
        std::vector<std::string> sourceChanged;
        for (std::size_t i = 0; i < found.size(); ++i) {
            auto it = stored.find(found[i].strRelative);
            // Equal size and time are taken as unchanged, and the file is not opened. A kept file
            // may still have a new source, for example after a different --source-pattern, and
            // that needs an update of its rows but no new analysis.
            if (it != stored.end() && it->second.llSize == static_cast<std::int64_t>(found[i].ullSize) &&
                it->second.llMtimeNs == found[i].llMtimeNs) {
                ++summary.ullKept;
                if (it->second.strSource != found[i].strSource) sourceChanged.push_back(found[i].strRelative);
            } else {
                toRead.push_back(i);
            }
        }

        // The analyses in parallel; the database is written by this thread alone.
        std::vector<Analysed> results(toRead.size());
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable doneChanged;
        std::size_t ulDone = 0;
        // The number of threads is at least 1 and no more than there are files: 8 jobs for 3 files
        // start 3 threads, and 0 jobs start 1. With nothing to read, one thread starts and ends at
        // once.
        const unsigned nJobs = std::max(1u, std::min<unsigned>(build.nJobs, static_cast<unsigned>(std::max<std::size_t>(toRead.size(), 1))));
        std::vector<std::thread> workers;
        for (unsigned j = 0; j < nJobs; ++j)
            workers.emplace_back([&] {
                // fetch_add hands out an index once, whichever thread asks, so no two workers take
                // the same file. A worker ends when its index reaches the size of the list.
                for (std::size_t k; (k = next.fetch_add(1)) < toRead.size();) {
                    const FoundFile& file = found[toRead[k]];
                    Analysed analysed;
                    // The hash on a thread of its own, beside the analysis: both read the file.
                    std::optional<Result<FileHash>> hash;
                    std::thread hasher([&] { hash.emplace(HashFile(file.strPath)); });
                    analysed.analysis = AnalyseRecording(file.strPath);
                    // The hash is written by the other thread, so it must not be looked at before
                    // this join.
                    hasher.join();
                    if (*hash) analysed.sha256 = (**hash).strHex;
                    else analysed.strHashError = hash->Error().strText;
                    results[k] = std::move(analysed);
                    // The result is in its slot before the count goes up. Counting under the mutex
                    // keeps the waiting thread from missing a change between its test and its
                    // sleep.
                    std::lock_guard lock(mutex);
                    ++ulDone;
                    doneChanged.notify_one();
                }
            });
        {
            std::unique_lock lock(mutex);
            for (std::size_t ulShown = 0; ulShown < toRead.size();) {
                // Several files may finish between two wake-ups, so the count can jump, say from 2
                // to 5, and progress is then called once with 5. The callback runs on the calling
                // thread with the mutex held, so a slow one delays workers that want to report.
                doneChanged.wait(lock, [&] { return ulDone != ulShown; });
                ulShown = ulDone;
                if (progress) progress(ulShown, toRead.size());
            }
        }
        // Joined before the results are read, and because destroying a thread that is still
        // joinable ends the program.
        for (std::thread& worker : workers) worker.join();

        // The transaction begins after the slow analyses, so the write lock is held just for the
        // storing. IMMEDIATE takes that lock here and not at the first write. A failure from here
        // to COMMIT leaves the function, and closing the connection rolls the changes back.
        if (Status status = db.Exec("BEGIN IMMEDIATE"); !status) return status.Error();
        std::set<std::string> present;
        for (const FoundFile& file : found) present.insert(file.strRelative);
        // Files stored earlier but no longer in the tree are removed.
        for (const auto& [strPath, row] : stored)
            if (!present.count(strPath)) {
                DropFile(db, row.llId);
                ++summary.ullDropped;
            }
        for (std::size_t k = 0; k < toRead.size(); ++k) {
            const FoundFile& file = found[toRead[k]];
            // The old rows of a changed file go first, since its path is unique. This does not
            // count as dropped in the summary.
            if (auto it = stored.find(file.strRelative); it != stored.end()) DropFile(db, it->second.llId);
            StoreFile(db, file, results[k]);
            ++summary.ullRead;
            // These messages do not stop the build; the file stays in the catalogue with what is
            // known of it.
            if (!results[k].strHashError.empty()) summary.errors.push_back(file.strRelative + ": " + results[k].strHashError);
            if (results[k].analysis.strDiagnosis == "unreadable")
                summary.errors.push_back(file.strRelative + ": " + results[k].analysis.strProblem);
        }
        // A source lives in files and in segments, so both are updated. Texts reach it through a
        // join with files and need no change.
        CStatement source(db, "UPDATE files SET source = ? WHERE path = ?");
        CStatement segmentSource(db, "UPDATE segments SET source = ? WHERE file_id = (SELECT id FROM files WHERE path = ?)");
        for (const std::string& strPath : sourceChanged) {
            const auto it = std::find_if(found.begin(), found.end(), [&](const FoundFile& f) { return f.strRelative == strPath; });
            source.Bind(1, it->strSource).Bind(2, strPath).Run();
            segmentSource.Bind(1, it->strSource).Bind(2, strPath).Run();
        }
        // The longest segment bounds the search for the segments that cover a moment.
        if (Status status = db.Exec("INSERT OR REPLACE INTO meta(key, value) SELECT 'max_segment_ms', "
                                    "CAST(coalesce(max(end_ms - start_ms), 0) AS TEXT) FROM segments");
            !status)
            return status.Error();
        CStatement meta(db, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)");
        // The root is stored as an absolute path, so that a later search can build full paths from
        // any working directory.
        meta.Bind(1, std::string("root")).Bind(2, NameFromPath(fs::absolute(root))).Run();
        meta.Bind(1, std::string("tool")).Bind(2, std::string("velmar ") + VELMAR_TOOL_VERSION).Run();
        meta.Bind(1, std::string("built")).Bind(2, FormatIsoTime(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     std::chrono::system_clock::now().time_since_epoch())
                                                                     .count()))
            .Run();
        if (Status status = db.Exec("COMMIT"); !status) return status.Error();
        // Counted over the whole catalogue after the commit, so kept files are included and not
        // just those read in this build.
        CStatement damaged(db, "SELECT count(*) FROM files WHERE diagnosis <> 'intact'");
        damaged.Step();
        summary.ullDamaged = static_cast<std::uint64_t>(damaged.Int(0));
    } catch (const std::runtime_error& e) {
        return Fail(FailureKind::kOutput, build.strOutput + ": " + e.what());
    }
    return summary;
}

// Answers in one of two ways. With a text it returns matching texts; otherwise it returns footage
// per source, or, for a single moment without footage, the gap around it.
Result<std::vector<CatalogueHit>> FindInCatalogue(const std::string& strCatalogue, const CatalogueQuery& query) {
    Result<std::unique_ptr<CDatabase>> opened = OpenCatalogue(strCatalogue, /*bCreate=*/false);
    if (!opened) return opened.Error();
    CDatabase& db = **opened;
    std::vector<CatalogueHit> hits;
    try {
        std::string strRoot;
        {
            CStatement root(db, "SELECT value FROM meta WHERE key = 'root'");
            if (root.Step()) strRoot = root.Text(0);
        }
        const auto fullPath = [&](const std::string& strFile) { return FullPath(strRoot, strFile); };
        // Prepared once and shared by the hits, hence the Reset after each use in the lambda
        // below.
        CStatement keyBefore(db, "SELECT frame, record, stamp_ms FROM keys WHERE file_id = ? AND stamp_ms <= ? "
                                 "ORDER BY stamp_ms DESC LIMIT 1");
        CStatement firstKey(db, "SELECT frame, record, stamp_ms FROM keys WHERE file_id = ? AND stamp_ms >= ? "
                                "ORDER BY stamp_ms LIMIT 1");
        // The seek point of a moment inside a file: the key picture at or before it, else the
        // first after it, else the segment's first record.
        const auto seekPoint = [&](CatalogueHit& hit, std::int64_t llFileId, std::int64_t llMs,
                                   std::optional<std::int64_t> firstFrame, std::int64_t llFirstRecord, std::int64_t llStart) {
            // With key pictures at 1200 and 3200 in a segment that starts at 1000, the moment 2000
            // gives 1200. The moment 1100 has none before it, so the second query looks from 1000
            // on and also gives 1200.
            for (CStatement* pQuery : {&keyBefore, &firstKey}) {
                pQuery->Bind(1, llFileId).Bind(2, pQuery == &keyBefore ? llMs : llStart);
                const bool bFound = pQuery->Step();
                if (bFound) {
                    hit.frame = static_cast<std::int32_t>(pQuery->Int(0));
                    hit.record = static_cast<std::uint32_t>(pQuery->Int(1));
                    hit.stampMs = pQuery->Int(2);
                }
                // The reset comes after the columns are read and before the return, so the next
                // hit can bind new values.
                pQuery->Reset();
                if (bFound) return;
            }
            if (firstFrame) hit.frame = static_cast<std::int32_t>(*firstFrame);
            hit.record = static_cast<std::uint32_t>(llFirstRecord);
            hit.stampMs = llStart;
        };

        if (!query.strText.empty()) {
            // Numbered parameters let one value be used twice. One that stays unbound is NULL,
            // which makes its condition true and switches that filter off.
            CStatement text(db, "SELECT f.source, f.path, t.frame, t.record, t.stamp_ms, t.text, f.diagnosis "
                                "FROM texts t JOIN files f ON f.id = t.file_id WHERE texts MATCH ?1 "
                                "AND (?2 IS NULL OR f.source = ?2) AND (?3 IS NULL OR t.stamp_ms >= ?3) "
                                "AND (?4 IS NULL OR t.stamp_ms <= ?4) ORDER BY t.stamp_ms, f.source, f.path");
            // The text is an FTS5 query, with that syntax's operators and quotes. A malformed one
            // throws from Step and comes back as a Failure.
            text.Bind(1, query.strText);
            if (!query.strSource.empty()) text.Bind(2, query.strSource);
            // A single moment becomes a range with equal ends, so it finds texts stamped with
            // exactly that millisecond.
            const std::optional<std::int64_t> from = query.atMs ? query.atMs : query.fromMs;
            const std::optional<std::int64_t> to = query.atMs ? query.atMs : query.toMs;
            text.Bind(3, from).Bind(4, to);
            while (text.Step()) {
                CatalogueHit hit;
                hit.strKind = "text";
                hit.strSource = text.Text(0);
                hit.strFile = text.Text(1);
                hit.strPath = fullPath(hit.strFile);
                if (auto frame = text.OptInt(2)) hit.frame = static_cast<std::int32_t>(*frame);
                hit.record = static_cast<std::uint32_t>(text.Int(3));
                hit.stampMs = text.Int(4);
                hit.strText = text.Text(5);
                hit.strDiagnosis = text.Text(6);
                hits.push_back(std::move(hit));
            }
            return hits;
        }

        std::vector<std::string> sources;
        {
            CStatement list(db, "SELECT DISTINCT source FROM files WHERE ?1 IS NULL OR source = ?1 ORDER BY source");
            if (!query.strSource.empty()) list.Bind(1, query.strSource);
            while (list.Step()) sources.push_back(list.Text(0));
        }
        // An unknown source is reported as a usage error, while an empty catalogue searched
        // without a source gives an empty list.
        if (sources.empty() && !query.strSource.empty())
            return Fail(FailureKind::kUsage, "--source: the catalogue has no source " + query.strSource);
        const std::int64_t llFrom = query.atMs ? *query.atMs : query.fromMs.value_or(INT64_MIN);
        const std::int64_t llTo = query.atMs ? *query.atMs : query.toMs.value_or(INT64_MAX);
        // Applies when the catalogue holds no longest segment. A quarter of the range leaves room
        // for the subtraction below without overflow.
        std::int64_t llMaxSegmentMs = INT64_MAX / 4;
        {
            CStatement longest(db, "SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'max_segment_ms'");
            if (longest.Step()) llMaxSegmentMs = longest.Int(0);
        }
        // A segment that reaches past llFrom cannot start earlier than llFrom less the longest
        // length. With a longest segment of 3600000 and a search from 10000000, starts before
        // 6400000 need no look. An open beginning skips the subtraction, which would overflow.
        const std::int64_t llEarliestStart = llFrom < INT64_MIN / 2 ? INT64_MIN : llFrom - llMaxSegmentMs;
        // A segment includes its start but not its end: one from 1000 to 5000 covers 1000 and 4999
        // but not 5000. The two queries after it use the opposite conditions, so at 5000 this
        // segment is the one before the gap.
        CStatement covering(db, "SELECT f.id, f.path, f.diagnosis, s.start_ms, s.end_ms, s.first_frame, s.first_record "
                                "FROM segments s JOIN files f ON f.id = s.file_id WHERE s.source = ?1 "
                                "AND s.start_ms BETWEEN ?4 AND ?3 AND s.end_ms > ?2 ORDER BY s.start_ms, f.path");
        CStatement before(db, "SELECT f.path, s.end_ms FROM segments s JOIN files f ON f.id = s.file_id "
                              "WHERE s.source = ? AND s.end_ms <= ? ORDER BY s.end_ms DESC LIMIT 1");
        CStatement after(db, "SELECT f.path, s.start_ms FROM segments s JOIN files f ON f.id = s.file_id "
                             "WHERE s.source = ? AND s.start_ms > ? ORDER BY s.start_ms LIMIT 1");
        for (const std::string& strSource : sources) {
            covering.Bind(1, strSource).Bind(2, llFrom).Bind(3, llTo).Bind(4, llEarliestStart);
            bool bAny = false;
            while (covering.Step()) {
                bAny = true;
                CatalogueHit hit;
                hit.strKind = "footage";
                hit.strSource = strSource;
                hit.strFile = covering.Text(1);
                hit.strPath = fullPath(hit.strFile);
                hit.strDiagnosis = covering.Text(2);
                // The hit is cut to the question. For a segment from 1000 to 5000, the range 2000
                // to 4000 gives 2000 to 4000, while the moment 3000 gives 3000 to the segment's
                // end at 5000.
                hit.fromMs = std::max(covering.Int(3), llFrom);
                hit.toMs = std::min(covering.Int(4), query.atMs ? covering.Int(4) : llTo);
                seekPoint(hit, covering.Int(0), *hit.fromMs, covering.OptInt(5), covering.Int(6), covering.Int(3));
                hits.push_back(std::move(hit));
            }
            covering.Reset();
            // A gap is reported for a moment alone; a range without footage adds nothing for that
            // source.
            if (bAny || !query.atMs) continue;
            // Runs from the end of the last segment before the moment to the start of the next
            // one. If footage ends at 5000 and resumes at 9000, the moment 7000 gives 5000 to
            // 9000. A side without footage keeps its file name and time unset.
            CatalogueHit gap;
            gap.strKind = "gap";
            gap.strSource = strSource;
            gap.stampMs = *query.atMs;
            before.Bind(1, strSource).Bind(2, *query.atMs);
            if (before.Step()) {
                gap.strFileBefore = before.Text(0);
                gap.fromMs = before.Int(1);
            }
            before.Reset();
            after.Bind(1, strSource).Bind(2, *query.atMs);
            if (after.Step()) {
                gap.strFileAfter = after.Text(0);
                gap.toMs = after.Int(1);
            }
            after.Reset();
            hits.push_back(std::move(gap));
        }
    } catch (const std::runtime_error& e) {
        return Fail(FailureKind::kInput, strCatalogue + ": " + e.what());
    }
    return hits;
}

// Loads the whole catalogue into memory, ordered by source and then by time. SQLite sorts NULL
// first, so files without a first stamp lead their source.
Result<CatalogueContents> ReadCatalogue(const std::string& strCatalogue) {
    Result<std::unique_ptr<CDatabase>> opened = OpenCatalogue(strCatalogue, /*bCreate=*/false);
    if (!opened) return opened.Error();
    CDatabase& db = **opened;
    CatalogueContents contents;
    try {
        CStatement root(db, "SELECT value FROM meta WHERE key = 'root'");
        if (root.Step()) contents.strRoot = root.Text(0);
        CStatement files(db, "SELECT id, path, source, size, sha256, diagnosis, problem, records, width, height, first_ms, "
                             "last_ms FROM files ORDER BY source, first_ms, path");
        // Prepared once and run again for each file, inside the pass over the outer query;
        // separate statements on one connection do not disturb each other.
        CStatement segments(db, "SELECT start_ms, end_ms FROM segments WHERE file_id = ? ORDER BY start_ms");
        while (files.Step()) {
            CataloguedFile file;
            file.strFile = files.Text(1);
            file.strPath = FullPath(contents.strRoot, file.strFile);
            file.strSource = files.Text(2);
            file.ullSize = static_cast<std::uint64_t>(files.Int(3));
            // A missing hash, or further down a missing problem, arrives as an empty string, and a
            // missing width or height as 0. The two stamps stay optional, since 0 is a valid time.
            file.strSha256 = files.Text(4);
            file.strDiagnosis = files.Text(5);
            file.strProblem = files.Text(6);
            file.ullRecords = static_cast<std::uint64_t>(files.Int(7));
            file.lWidth = static_cast<std::int32_t>(files.Int(8));
            file.lHeight = static_cast<std::int32_t>(files.Int(9));
            file.firstMs = files.OptInt(10);
            file.lastMs = files.OptInt(11);
            segments.Bind(1, files.Int(0));
            while (segments.Step()) file.segments.emplace_back(segments.Int(0), segments.Int(1));
            segments.Reset();
            contents.files.push_back(std::move(file));
        }
    } catch (const std::runtime_error& e) {
        return Fail(FailureKind::kInput, strCatalogue + ": " + e.what());
    }
    return contents;
}

}  // namespace tool

#else

namespace tool {

namespace {
// The single source of the message for a build without SQLite. Its kind maps to the general
// failure status and not to the one for usage errors.
Failure NotBuiltIn() {
    return Fail(FailureKind::kUnavailable, "the catalogue is not built in (this velmar was built without SQLite)");
}
}  // namespace

// Lets callers find out that the catalogue is missing without provoking the failure that the
// functions below return.
bool HaveCatalogue() noexcept { return false; }

Result<CatalogueBuildSummary> BuildCatalogue(const CatalogueBuild&, const std::function<void(std::uint64_t, std::uint64_t)>&) {
    return NotBuiltIn();
}

Result<std::vector<CatalogueHit>> FindInCatalogue(const std::string&, const CatalogueQuery&) { return NotBuiltIn(); }

Result<CatalogueContents> ReadCatalogue(const std::string&) { return NotBuiltIn(); }

}  // namespace tool

#endif
