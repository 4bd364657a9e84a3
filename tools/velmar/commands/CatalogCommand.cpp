// CatalogCommand.cpp - velmar catalog build and catalog find.
#include "CatalogCommand.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <thread>

#include "catalog/Catalogue.h"
#include "catalog/CatalogueExport.h"
#include "catalog/CatalogueReport.h"
#include "output/CProgressBar.h"
#include "output/Counted.h"
#include "output/CsvOutput.h"
#include "output/JsonOutput.h"
#include "output/TextEscape.h"
#include "platform/BinaryStream.h"
#include "platform/NativePath.h"
#include "recovery/ErrorText.h"
#include "time/TimeText.h"

namespace tool {

namespace {

// The default catalogue: beside the folder, never inside it; nothing for a folder with no
// folder above it.
std::optional<std::string> DefaultCatalogue(const std::string& strDir) {
    // Made absolute and normal first, so that "." or a relative name also yields the folder's real
    // name. From /data, both "export" and "export/" end as /data/export.catalog.sqlite.
    std::filesystem::path dir = std::filesystem::absolute(PathFromName(strDir)).lexically_normal();
    if (!dir.has_filename()) dir = dir.parent_path();  // a trailing separator
    // Still no name after the step up means a root such as "/", which has nothing beside it.
    if (!dir.has_filename()) return std::nullopt;
    // Appends to the name itself; the path operator /= would put the catalogue inside the folder.
    dir += ".catalog.sqlite";
    return NameFromPath(dir);
}

// Works on its own copy of the request, because the default output name is filled in here. Errors
// about single recordings are printed but do not change the exit status: a build that finishes is
// a success even if some files could not be read.
ExitStatus RunBuild(CatalogueBuild build) {
    if (build.strOutput.empty()) {
        const std::optional<std::string> strDefault = DefaultCatalogue(build.strDir);
        if (!strDefault) return UsageError("catalog build: " + build.strDir + " has no folder above it: name the catalogue with -o");
        build.strOutput = *strDefault;
    }
    // The bar is made at the first callback, because the total is not known before then. If no
    // callback comes, no bar is created.
    std::optional<CProgressBar> progress;
    Result<CatalogueBuildSummary> summary = BuildCatalogue(build, [&](std::uint64_t ullDone, std::uint64_t ullTotal) {
        if (!progress) progress.emplace("catalog", ullTotal);
        progress->Update(ullDone);
    });
    // The bar is ended before any error or summary is printed, so that they do not mix with it.
    progress.reset();
    if (!summary) return ReportFailure(summary.Error());
    for (const std::string& strError : summary->errors) ReportError(strError);
    std::cout << EscapeFileNameForTerminal(build.strOutput) << ": " << Counted(summary->ullFiles, "recording") << " (" << summary->ullRead
              << " read, " << summary->ullKept << " unchanged, " << summary->ullDropped << " gone), "
              << summary->ullDamaged << " not intact\n";
    return ExitStatus::kSuccess;
}

// The times stay as typed until RunFind resolves them in the given zone and stores them in the
// query. The source and the text go straight from the command line into the query.
struct FindArguments {
    std::string strCatalogue;
    std::string strAt, strFrom, strTo, strTz = "Z";
    CatalogueQuery query;
    bool bJson = false, bCsv = false;
};

// A gap hit has a shape of its own and returns early, without file, frame or diagnosis. In it
// stampMs is the moment that lies in the gap, fromMs is where the footage before it stops and toMs
// is where the footage after it starts. Absent values are written as null, so the keys of a kind
// stay the same from hit to hit.
Json HitJson(const CatalogueHit& hit, const TimeZone& zone) {
    const auto time = [&](const std::optional<std::int64_t>& ms) { return ms ? Json(FormatIsoTime(*ms, zone)) : Json(nullptr); };
    Json json{{"kind", hit.strKind}, {"source", hit.strSource}};
    if (hit.strKind == "gap") {
        json["time"] = time(hit.stampMs);
        // An empty file name means there is no footage on that side, as for a moment before the
        // first recording.
        json["before"] = hit.strFileBefore.empty() ? Json(nullptr) : Json{{"file", hit.strFileBefore}, {"until", time(hit.fromMs)}};
        json["after"] = hit.strFileAfter.empty() ? Json(nullptr) : Json{{"file", hit.strFileAfter}, {"from", time(hit.toMs)}};
        return json;
    }
    json["file"] = hit.strFile;
    json["path"] = hit.strPath;
    json["frame"] = hit.frame ? Json(*hit.frame) : Json(nullptr);
    json["record"] = hit.record ? Json(*hit.record) : Json(nullptr);
    json["time"] = time(hit.stampMs);
    if (hit.strKind == "footage") {
        json["from"] = time(hit.fromMs);
        json["to"] = time(hit.toMs);
    } else {
        json["text"] = hit.strText;
    }
    json["diagnosis"] = hit.strDiagnosis;
    return json;
}

// The plain counterpart of HitJson, with "-" for absent values. A footage hit reads like "cam1:
// a.vds frame 12 record 0 at T (covers T1 to T2)"; a text hit ends with its text instead. The
// diagnosis follows in brackets unless it is "intact". The line is not escaped here: RunFind does
// that for the whole line.
std::string HitLine(const CatalogueHit& hit, const TimeZone& zone) {
    const auto time = [&](const std::optional<std::int64_t>& ms) { return ms ? FormatMoment(*ms, zone) : std::string("-"); };
    if (hit.strKind == "gap") {
        std::string strLine = hit.strSource + ": " + time(hit.stampMs) + " lies in a gap; before: ";
        strLine += hit.strFileBefore.empty() ? "nothing" : hit.strFileBefore + " until " + time(hit.fromMs);
        strLine += "; after: ";
        strLine += hit.strFileAfter.empty() ? "nothing" : hit.strFileAfter + " from " + time(hit.toMs);
        return strLine;
    }
    std::string strLine = hit.strSource + ": " + hit.strFile + " frame " + (hit.frame ? std::to_string(*hit.frame) : "-") +
                          " record " + (hit.record ? std::to_string(*hit.record) : "-") + " at " + time(hit.stampMs);
    if (hit.strKind == "footage") strLine += " (covers " + time(hit.fromMs) + " to " + time(hit.toMs) + ")";
    else strLine += ": " + hit.strText;
    if (hit.strDiagnosis != "intact") strLine += " [" + hit.strDiagnosis + "]";
    return strLine;
}

// Turns the typed times into a query, runs it and prints the hits in one of three forms. The form
// does not affect the exit status, which depends only on what was found.
ExitStatus RunFind(FindArguments args) {
    if (args.bJson && args.bCsv) return UsageError("catalog find: --json and --csv exclude each other");
    TimeArguments times;
    times.strAt = args.strAt;
    times.strFrom = args.strFrom;
    times.strTo = args.strTo;
    times.strTz = args.strTz;
    TimeSelection selection;
    if (Status status = ResolveTimes(times, selection); !status) return ReportFailure(status.Error());
    args.query.atMs = selection.llAtMs;
    args.query.fromMs = selection.llFromMs;
    args.query.toMs = selection.llToMs;
    // A source alone is not enough to search by; it only narrows a search by time or text.
    if (!selection.Any() && args.query.strText.empty())
        return UsageError("catalog find: give --at, --from-time/--to-time or --text");
    Result<std::vector<CatalogueHit>> hits = FindInCatalogue(args.strCatalogue, args.query);
    if (!hits) return ReportFailure(hits.Error());
    // Refers into selection, which must live as long as the printing below. The zone that read the
    // typed times also prints the results.
    const TimeZone& zone = selection.zone;
    if (args.bJson) {
        Json list = Json::array();
        for (const CatalogueHit& hit : *hits) list.push_back(HitJson(hit, zone));
        WriteJson(std::cout, Json{{"catalogue", args.strCatalogue}, {"hits", list}});
    } else if (args.bCsv) {
        // Text mode on Windows would rewrite the line ends of the rows, so the stream is switched
        // before the header row goes out.
        SetBinaryMode(stdout);
        WriteCsvRow(std::cout, {"kind", "source", "file", "frame", "record", "time", "from", "to", "text", "before", "after"});
        const auto time = [&](const std::optional<std::int64_t>& ms) { return ms ? FormatIsoTime(*ms, zone) : std::string(); };
        for (const CatalogueHit& hit : *hits) {
            const bool bGap = hit.strKind == "gap";
            // One set of columns serves all kinds. For a gap, "from" holds the end of the footage
            // before it and "to" the start of the footage after it; the last two columns stay
            // blank for other kinds. The cells must keep the order of the header row above.
            WriteCsvRow(std::cout, {hit.strKind, hit.strSource, hit.strFile, hit.frame ? std::to_string(*hit.frame) : "",
                                    hit.record ? std::to_string(*hit.record) : "", time(hit.stampMs), time(hit.fromMs),
                                    time(hit.toMs), hit.strText, bGap ? hit.strFileBefore : "", bGap ? hit.strFileAfter : ""});
        }
    } else {
        // The line carries file names and texts taken from recordings, so it is escaped as a whole
        // before it reaches the terminal.
        for (const CatalogueHit& hit : *hits) std::cout << EscapeForTerminal(HitLine(hit, zone)) << '\n';
        // Only the plain form says so in words. With no hits, JSON has an empty list and CSV just
        // its header row.
        if (hits->empty()) std::cout << "nothing found\n";
    }
    // A gap is an answer but not footage, so a search that yields only gaps ends with kFailure,
    // like one that yields nothing. A script can thus tell from the exit status whether there is
    // something to see.
    const bool bFound = std::any_of(hits->begin(), hits->end(), [](const CatalogueHit& hit) { return hit.strKind != "gap"; });
    return bFound ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

// The typed times are kept apart from the request, which takes milliseconds; RunExport converts
// them once the zone is known.
struct ExportArguments {
    CatalogueExportRequest request;
    std::string strFrom, strTo, strTz = "Z";
};

ExitStatus RunExport(ExportArguments args) {
    TimeArguments times;
    times.strFrom = args.strFrom;
    times.strTo = args.strTo;
    times.strTz = args.strTz;
    TimeSelection selection;
    if (Status status = ResolveTimes(times, selection); !status) return ReportFailure(status.Error());
    // Reading both values without a test rests on --from-time and --to-time being required in
    // AddOptions. If either became optional, a check would be needed here.
    args.request.llFromMs = *selection.llFromMs;
    args.request.llToMs = *selection.llToMs;
    args.request.zone = selection.zone;
    Result<CatalogueExportSummary> summary = ExportFromCatalogue(args.request);
    if (!summary) return ReportFailure(summary.Error());
    // Notes go out through ReportError, apart from the result on standard output, and leave the
    // exit status at success.
    for (const std::string& strNote : summary->notes) ReportError("note: " + strNote);
    std::cout << "exported " << summary->ullPictures << " pictures (" << FormatMoment(summary->llFirstMs, selection.zone)
              << " .. " << FormatMoment(summary->llLastMs, selection.zone) << ") of " << summary->files.size()
              << (summary->files.size() == 1 ? " recording" : " recordings") << " to "
              << EscapeFileNameForTerminal(args.request.strOutput) << '\n';
    for (const std::string& strFile : summary->files) std::cout << "  " << EscapeFileNameForTerminal(strFile) << '\n';
    // The name is empty when no separate subtitle file was written, and then the cue count is not
    // printed either.
    if (!summary->strSidecar.empty())
        std::cout << "subtitles: " << summary->ullCues << (summary->ullCues == 1 ? " cue" : " cues") << " to "
                  << EscapeFileNameForTerminal(summary->strSidecar) << '\n';
    return ExitStatus::kSuccess;
}

struct ReportArguments {
    std::string strCatalogue, strOutput;
    unsigned nThumbnails = 8;
};

// A report without some or all of its thumbnails still counts as success; the reason is given as a
// note.
ExitStatus RunReport(const ReportArguments& args) {
    Result<CatalogueReportSummary> summary = WriteCatalogueReport(args.strCatalogue, args.strOutput, args.nThumbnails);
    if (!summary) return ReportFailure(summary.Error());
    if (!summary->strThumbnailNote.empty()) ReportError("note: " + summary->strThumbnailNote);
    std::cout << "report with " << summary->ulThumbnails << " thumbnails to " << EscapeFileNameForTerminal(args.strOutput) << '\n';
    return ExitStatus::kSuccess;
}

// CLI11 writes the parsed values straight into the members bound in AddOptions, so the object must
// outlive the parsing. Run then asks the stored subcommand pointers which one was given.
class CCatalogCommand final : public ICommand {
public:
    void AddOptions(CLI::App& command) override {
        // Exactly one subcommand must be given. Run relies on this when it takes find for granted
        // after ruling out the others.
        command.require_subcommand(1);
        m_pBuild = command.add_subcommand("build", "Analyse every recording (*.vds) under a folder into the catalogue");
        m_pBuild->add_option("DIR", m_build.strDir, "The export's folder")->required();
        // Left empty when not given, which is how RunBuild knows to work out the default.
        m_pBuild->add_option("-o,--output", m_build.strOutput, "The catalogue (default: DIR.catalog.sqlite beside the folder)");
        // hardware_concurrency may return 0 when the number of cores is unknown, so at least one
        // job is set. The value is stored before parsing and stands unless --jobs replaces it.
        m_build.nJobs = std::max(1u, std::thread::hardware_concurrency());
        m_pBuild->add_option("--jobs", m_build.nJobs, "Recordings analysed at once (default: one per core)")
            ->check(CLI::Range(1u, 256u));
        m_pBuild->add_option("--source-pattern", m_build.strSourcePattern,
                             "A regular expression on the file name whose group (?<source>...) names the source "
                             "(default: the folder relative to DIR)");

        m_pFind = command.add_subcommand("find", "Find footage by time, source or text in a catalogue");
        m_pFind->add_option("FILE", m_find.strCatalogue, "The catalogue")->required();
        CLI::Option* pAt = m_pFind->add_option("--at,--at-time", m_find.strAt, "The moment: \"YYYY-MM-DD HH:MM:SS[.mmm]\"");
        // The exclusion works in both directions: the parser refuses --at together with either end
        // of a range, so RunFind never sees both.
        m_pFind->add_option("--from-time", m_find.strFrom, "First moment")->excludes(pAt);
        m_pFind->add_option("--to-time", m_find.strTo, "Last moment, included")->excludes(pAt);
        // The help shows the member's value at this point as the default, so strTz must already
        // hold "Z" when the option is added.
        m_pFind->add_option("--tz", m_find.strTz, "Zone of the times given and printed (+02:00, Europe/Berlin, Z)")
            ->capture_default_str();
        m_pFind->add_option("--source", m_find.query.strSource, "Only this source");
        m_pFind->add_option("--text", m_find.query.strText, "Text items matching this FTS5 query (words, \"a phrase\", a*, AND, OR, NOT)");
        m_pFind->add_flag("--json", m_find.bJson, "Write one JSON document");
        m_pFind->add_flag("--csv", m_find.bCsv, "Write CSV rows with a header row");

        m_pExport = command.add_subcommand("export", "Join the recordings of one source over a time range into one container");
        m_pExport->add_option("FILE", m_export.request.strCatalogue, "The catalogue")->required();
        m_pExport->add_option("--source", m_export.request.strSource, "The source")->required();
        m_pExport->add_option("--from-time", m_export.strFrom, "First moment (the cut starts at the key picture at or before it)")
            ->required();
        m_pExport->add_option("--to-time", m_export.strTo, "Last moment, included")->required();
        m_pExport->add_option("--tz", m_export.strTz, "Zone of the times given and printed")->capture_default_str();
        m_pExport->add_option("-o,--output", m_export.request.strOutput, "The container: .mp4, .mov, .mkv or .ts")->required();
        m_pExport->add_flag("--no-subtitles", m_export.request.bNoSubtitles,
                            "No subtitles of the records' time and texts (the text stream, or the .srt file beside a .ts)");

        m_pReport = command.add_subcommand("report", "Write one self-contained HTML page: summary, time lines, files, thumbnails");
        m_pReport->add_option("FILE", m_report.strCatalogue, "The catalogue")->required();
        m_pReport->add_option("-o,--output", m_report.strOutput, "The page, report.html")->required();
        m_pReport->add_option("--thumbnails", m_report.nThumbnails, "Thumbnails per source, at even moments")
            ->capture_default_str()
            ->check(CLI::Range(1u, 100u));
    }
    ExitStatus Run(const CLI::App&) override {
        // Tested only when a command runs, so the options and help stay the same in a build
        // without SQLite.
        if (!HaveCatalogue()) {
            ReportError("the catalogue is not built in (this velmar was built without SQLite)");
            return ExitStatus::kFailure;
        }
        if (m_pBuild->parsed()) return RunBuild(m_build);
        if (m_pExport->parsed()) return RunExport(m_export);
        if (m_pReport->parsed()) return RunReport(m_report);
        // The only subcommand left, as one of the four must have been parsed.
        return RunFind(m_find);
    }

private:
    CLI::App* m_pBuild = nullptr;
    CLI::App* m_pFind = nullptr;
    CLI::App* m_pExport = nullptr;
    CLI::App* m_pReport = nullptr;
    ReportArguments m_report;
    ExportArguments m_export;
    CatalogueBuild m_build;
    FindArguments m_find;
};

}  // namespace

std::unique_ptr<ICommand> NewCatalogCommand() { return std::make_unique<CCatalogCommand>(); }

}  // namespace tool
