// CatalogueReport.cpp - the HTML page of a catalogue.
#include "catalog/CatalogueReport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "catalog/Catalogue.h"
#include "media/MediaLibraries.h"
#include "media/PictureDecoding.h"
#include "platform/NativePath.h"
#include "time/TimeAddressing.h"
#include "time/TimeText.h"
#include "time/TimelineCheck.h"
#include "output/TextEscape.h"
#include "walk/CFrameWalker.h"
#include "walk/CRecordingHandle.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

// Turns a catalogue into one self-contained HTML page with a summary, a time line for each source,
// a file table, thumbnails and ready export commands. WriteCatalogueReport reads the contents
// once, groups the files by source and appends each section to a page held in memory, which is
// written out at the end. Thumbnails are decoded from the recordings, passed through a scratch
// JPEG and embedded as Base64. Text from the catalogue goes through Html, which repairs the UTF-8
// and escapes the five characters that matter in markup and quoted attributes; command arguments
// go through ShellWord first.
std::string Html(std::string_view text) {
    std::string strOut;
    for (char ch : ToValidUtf8(text)) {
        switch (ch) {
        case '&': strOut += "&amp;"; break;
        case '<': strOut += "&lt;"; break;
        case '>': strOut += "&gt;"; break;
        case '"': strOut += "&quot;"; break;
        case '\'': strOut += "&#39;"; break;
        default: strOut += ch;
        }
    }
    return strOut;
}

// Packs three bytes into 24 bits and writes them as four digits of six bits, so "Man" becomes
// "TWFu". The casts to uint8_t matter because char may be signed, and a byte above 127 would
// otherwise set the high bits and index outside the table.
std::string Base64(const std::string& strBytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strOut;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for an input shorter than two
    // bytes.
    for (; i + 2 < strBytes.size(); i += 3) {
        const unsigned n = (std::uint8_t(strBytes[i]) << 16) | (std::uint8_t(strBytes[i + 1]) << 8) | std::uint8_t(strBytes[i + 2]);
        strOut += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], kDigits[n & 63]};
    }
    // One byte left over gives two digits and two equals signs, "M" to "TQ=="; two bytes give
    // three digits and one, "Ma" to "TWE=". An input whose length divides by three takes neither
    // branch.
    if (i + 1 == strBytes.size()) {
        const unsigned n = std::uint8_t(strBytes[i]) << 16;
        strOut += {kDigits[n >> 18], kDigits[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == strBytes.size()) {
        const unsigned n = (std::uint8_t(strBytes[i]) << 16) | (std::uint8_t(strBytes[i + 1]) << 8);
        strOut += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
    }
    return strOut;
}

// A shell word: single-quoted where it needs to be.
std::string ShellWord(const std::string& strWord) {
    // An empty word has to be quoted as well, or the argument would vanish from the command line.
    if (!strWord.empty() && strWord.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./:+") == std::string::npos)
        return strWord;
    std::string strOut = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char ch : strWord) strOut += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return strOut + "'";
}

// The key picture showing at llMs in the recording, as JPEG bytes llWidth wide; or why not.
Result<std::string> Thumbnail(const std::string& strPath, std::int64_t llMs, const fs::path& scratch) {
    CRecordingHandle recording(strPath);
    if (!recording.IsOpen()) return Fail(FailureKind::kInput, strPath + ": " + "cannot be opened");
    std::error_code error;
    const std::uint64_t ullLength = fs::file_size(PathFromName(strPath), error);
    Timeline timeline = ReadStampTimeline(strPath);
    // A moment without an entry fails here with the lookup's own explanation, which the caller
    // puts into its thumbnail note.
    const MomentLookup lookup = FindMoment(timeline, llMs, DefaultMaxGapMs(timeline.llFrameIntervalMs), TimeZone{});
    if (!lookup.entry) return Fail(FailureKind::kInput, lookup.strMiss);
    CFrameWalker classifier(recording, ullLength, /*bClassify=*/true);
    CFrameWalker walker(recording, ullLength, /*bClassify=*/false);
    // Goes before the decoding, which works on the same time line; only the surroundings of the
    // wanted entry are classified, not the whole recording.
    ClassifyAround(timeline, classifier, *lookup.entry, /*bToNextKey=*/false);
    Result<std::unique_ptr<IPicture>> picture = DecodeEntryPicture(walker, timeline, *lookup.entry, /*bKeyOnly=*/true);
    if (!picture) return picture.Error();
    const int nWidth = 160;
    // Keeps the proportions at 160 wide and rounds down to an even height of at least 2: 1920x1080
    // gives 90, 352x240 gives 109 and then 108. The inner max keeps a width of zero from dividing.
    const int nHeight = std::max(2, static_cast<int>(160.0 * (*picture)->Height() / std::max(1, (*picture)->Width())) & ~1);
    if (auto failure = (*picture)->WriteFile(NameFromPath(scratch), PictureFormat::kJpeg, nWidth, nHeight))
        return Fail(FailureKind::kOutput, *failure);
    std::ifstream file(scratch, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    // Closed before the removal, since Windows normally refuses to delete an open file. The next
    // thumbnail uses the same scratch name, so calls must not overlap.
    file.close();
    fs::remove(scratch, error);
    return bytes.str();
}

}  // namespace

// Takes its figures from a single read of the catalogue and opens the recordings only for
// thumbnails. A thumbnail that fails is left out with a note in the summary, while a catalogue
// that cannot be read or a page that cannot be written fails the call.
Result<CatalogueReportSummary> WriteCatalogueReport(const std::string& strCatalogue, const std::string& strOutput,
                                                    unsigned nThumbnailsPerSource) {
    Result<CatalogueContents> contents = ReadCatalogue(strCatalogue);
    if (!contents) return contents.Error();
    const std::vector<CataloguedFile>& files = contents->files;
    // The map puts the sources in name order for every section. Its pointers lead into contents,
    // which must stay alive and unchanged until the page is done.
    std::map<std::string, std::vector<const CataloguedFile*>> sources;
    std::optional<std::int64_t> periodFrom, periodTo;
    for (const CataloguedFile& file : files) {
        sources[file.strSource].push_back(&file);
        for (const auto& [llStart, llEnd] : file.segments) {
            // The first segment is compared with itself, which sets the start value. With no
            // segments at all both ends stay empty and the summary says none.
            periodFrom = std::min(periodFrom.value_or(llStart), llStart);
            periodTo = std::max(periodTo.value_or(llEnd), llEnd);
        }
    }
    const std::int64_t llFrom = periodFrom.value_or(0);
    // At least 1, because x divides by it.
    const std::int64_t llSpan = std::max<std::int64_t>(1, periodTo.value_or(1) - llFrom);
    constexpr double kWidth = 1000.0;
    // Maps a time onto the drawing, 0 to 1000 over the period of the whole catalogue, so the
    // sources' time lines share one scale. In a period of 600000 ms, a moment 150000 ms after its
    // start lands at 250.
    const auto x = [&](std::int64_t llMs) { return kWidth * static_cast<double>(llMs - llFrom) / static_cast<double>(llSpan); };

    CatalogueReportSummary summary;
    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Catalogue " << Html(strCatalogue)
         << "</title>\n<style>body{font:14px sans-serif;margin:1em 2em}table{border-collapse:collapse}"
            "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left}.seg{fill:#3a7}.gap{fill:#f4b6b6}.damaged{fill:#d73}"
            "svg text{font:11px sans-serif}code{font-size:12px}"
            ".thumbs img{margin:2px}.thumbs figure{display:inline-block;margin:2px;font-size:11px}</style></head><body>\n";
    page << "<h1>Catalogue</h1>\n<p>" << Html(contents->strRoot) << "</p>\n";

    // The summary.
    std::int64_t llCovered = 0, llMissing = 0;
    std::size_t ulDamaged = 0;
    for (const auto& [strSource, list] : sources) {
        std::vector<std::pair<std::int64_t, std::int64_t>> all;
        for (const CataloguedFile* pFile : list) all.insert(all.end(), pFile->segments.begin(), pFile->segments.end());
        std::sort(all.begin(), all.end());
        // Sweeps the sorted segments with llEnd as the furthest end so far, so overlaps count
        // once. Segments of 0-10, 5-20 and 30-40 s give 10 + 10 + 10 = 30 s covered and 10 s
        // missing. The totals add up over the sources, so two sources recording the same hour
        // count as two hours.
        std::int64_t llEnd = all.empty() ? 0 : all.front().first;
        for (const auto& [llStart, llStop] : all) {
            if (llStart > llEnd) llMissing += llStart - llEnd;
            llCovered += std::max<std::int64_t>(0, llStop - std::max(llStart, llEnd));
            llEnd = std::max(llEnd, llStop);
        }
    }
    for (const CataloguedFile& file : files) ulDamaged += file.strDiagnosis != "intact";
    page << "<h2>Summary</h2>\n<table id=\"summary\"><tr><th>sources</th><td>" << sources.size() << "</td></tr><tr><th>files</th><td>"
         << files.size() << "</td></tr><tr><th>period</th><td>"
         << (periodFrom ? Html(FormatMoment(*periodFrom)) + " to " + Html(FormatMoment(*periodTo)) : "none")
         << "</td></tr><tr><th>covered</th><td>" << FormatSeconds(llCovered) << " s</td></tr><tr><th>missing</th><td>"
         << FormatSeconds(llMissing) << " s</td></tr><tr><th>not intact</th><td>" << ulDamaged << "</td></tr></table>\n";

    // The time lines: footage at least kMinSegment wide so that a short piece shows, and the gaps
    // as a thinner band drawn over it, so that a gap shorter than that still shows.
    constexpr double kMinSegment = 2.0;
    page << "<h2>Time line</h2>\n";
    for (const auto& [strSource, list] : sources) {
        page << "<h3>" << Html(strSource) << "</h3>\n<svg class=\"timeline\" data-source=\"" << Html(strSource)
             << "\" width=\"" << kWidth << "\" height=\"40\" viewBox=\"0 0 " << kWidth << " 40\" xmlns=\"http://www.w3.org/2000/svg\">\n";
        std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, const CataloguedFile*>> all;
        for (const CataloguedFile* pFile : list)
            for (const auto& segment : pFile->segments) all.push_back({segment, pFile});
        // Orders by the stretches alone, so the file pointers' addresses play no part.
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [segment, pFile] : all)
            page << "<rect class=\"seg" << (pFile->strDiagnosis != "intact" ? " damaged" : "") << "\" data-file=\""
                 << Html(pFile->strFile) << "\" x=\"" << x(segment.first) << "\" y=\"4\" width=\""
                 << std::max(kMinSegment, x(segment.second) - x(segment.first)) << "\" height=\"20\"><title>" << Html(pFile->strFile)
                 << " (" << Html(pFile->strDiagnosis) << "): " << Html(FormatMoment(segment.first)) << " to "
                 << Html(FormatMoment(segment.second)) << "</title></rect>\n";
        // The end of the footage drawn so far; a gap is drawn only where the next segment starts
        // after it.
        std::int64_t llCoveredTo = all.empty() ? 0 : all.front().first.second;
        for (std::size_t i = 1; i < all.size(); ++i) {
            const auto& [segment, pFile] = all[i];
            if (segment.first > llCoveredTo)
                page << "<rect class=\"gap\" x=\"" << x(llCoveredTo) << "\" y=\"10\" width=\""
                     << std::max(0.5, x(segment.first) - x(llCoveredTo)) << "\" height=\"8\"><title>gap: "
                     << Html(FormatMoment(llCoveredTo)) << " to " << Html(FormatMoment(segment.first)) << "</title></rect>\n";
            // The maximum matters when a short segment lies inside a longer one. After 0-60 and
            // 10-20, taking the last end would set the mark back to 20 and draw a false gap up to
            // a segment starting at 60.
            llCoveredTo = std::max(llCoveredTo, segment.second);
        }
        if (periodFrom)
            page << "<text x=\"0\" y=\"37\">" << Html(FormatMoment(*periodFrom)) << "</text><text x=\"" << kWidth
                 << "\" y=\"37\" text-anchor=\"end\">" << Html(FormatMoment(*periodTo)) << "</text>\n";
        page << "</svg>\n";
    }

    // The files.
    page << "<h2>Files</h2>\n<table id=\"files\"><tr><th>source</th><th>file</th><th>size</th><th>SHA-256</th><th>diagnosis</th>"
            "<th>from</th><th>to</th><th>records</th></tr>\n";
    for (const CataloguedFile& file : files)
        page << "<tr><td>" << Html(file.strSource) << "</td><td>" << Html(file.strFile) << "</td><td>" << file.ullSize
             << "</td><td><code>" << Html(file.strSha256) << "</code></td><td title=\"" << Html(file.strProblem) << "\">"
             << Html(file.strDiagnosis) << "</td><td>" << (file.firstMs ? Html(FormatMoment(*file.firstMs)) : "")
             << "</td><td>" << (file.lastMs ? Html(FormatMoment(*file.lastMs)) : "") << "</td><td>" << file.ullRecords
             << "</td></tr>\n";
    page << "</table>\n";

    // Thumbnails at even moments over each source's own period.
    page << "<h2>Thumbnails</h2>\n";
    const std::string strUnavailable = MediaLibrariesUnavailable("thumbnails").value_or("");
    if (!strUnavailable.empty()) {
        summary.strThumbnailNote = strUnavailable;
        page << "<p>" << Html(strUnavailable) << "</p>\n";
    }
    const fs::path scratch = PathFromName(strOutput + ".thumb.jpg");
    for (const auto& [strSource, list] : sources) {
        if (!strUnavailable.empty()) break;
        std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, const CataloguedFile*>> all;
        // These two diagnoses mark files without an index to look a moment up by, so they give no
        // thumbnails though their footage is on the time line.
        for (const CataloguedFile* pFile : list)
            if (pFile->strDiagnosis != "not-closed" && pFile->strDiagnosis != "truncated")
                for (const auto& segment : pFile->segments) all.push_back({segment, pFile});
        if (all.empty()) continue;
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::int64_t llSourceFrom = all.front().first.first;
        std::int64_t llSourceTo = llSourceFrom;
        // Segment ends are exclusive, so the last moment that shows something is one millisecond
        // earlier. The maximum is needed because the segment that starts last need not end last.
        for (const auto& item : all) llSourceTo = std::max(llSourceTo, item.first.second - 1);
        page << "<div class=\"thumbs\" data-source=\"" << Html(strSource) << "\"><h3>" << Html(strSource) << "</h3>\n";
        const unsigned nCount = std::max(1u, nThumbnailsPerSource);
        for (unsigned k = 0; k < nCount; ++k) {
            // Spreads the moments from the first to the last inclusive: five over 8000 ms fall at
            // 0, 2000, 4000, 6000 and 8000. Multiplying before dividing makes the last one exact,
            // and a single thumbnail is handled apart because nCount - 1 would be zero.
            const std::int64_t llAt = nCount == 1 ? llSourceFrom : llSourceFrom + (llSourceTo - llSourceFrom) * k / (nCount - 1);
            // The segment showing then, else the next one after it.
            auto it = std::find_if(all.begin(), all.end(), [&](const auto& item) { return item.first.second > llAt; });
            if (it == all.end()) continue;
            // A moment inside a gap moves to the start of the next segment: with a gap from 4000
            // to 7000, 5000 becomes 7000. The caption gives this moved time.
            const std::int64_t llShown = std::max(llAt, it->first.first);
            Result<std::string> jpeg = Thumbnail(it->second->strPath, llShown, scratch);
            if (!jpeg) {
                // The note holds one message, so a later failure replaces an earlier one.
                summary.strThumbnailNote = it->second->strFile + ": " + jpeg.Error().strText;
                continue;
            }
            ++summary.ulThumbnails;
            page << "<figure><img alt=\"" << Html(it->second->strFile) << "\" src=\"data:image/jpeg;base64," << Base64(*jpeg)
                 << "\"><figcaption>" << Html(FormatMoment(llShown)) << "</figcaption></figure>\n";
        }
        page << "</div>\n";
    }

    // The commands.
    page << "<h2>Exports</h2>\n<ul id=\"commands\">\n";
    for (const auto& [strSource, list] : sources)
        for (const CataloguedFile* pFile : list)
            for (const auto& [llStart, llEnd] : pFile->segments)
                page << "<li><code>" << Html("velmar catalog export " + ShellWord(strCatalogue) + " --source " + ShellWord(strSource) +
                                              " --from-time " + ShellWord(FormatIsoTime(llStart)) + " --to-time " +
                                              ShellWord(FormatIsoTime(llEnd - 1)) + " -o clip.mp4")
                     << "</code></li>\n";
    page << "</ul>\n</body></html>\n";

    // Opened only now, so a failure to read the catalogue leaves an earlier report as it was.
    // Binary mode keeps the line ends as written.
    std::ofstream out(PathFromName(strOutput), std::ios::binary | std::ios::trunc);
    out << page.str();
    // Closed before the test, so that an error while flushing the last bytes is seen as well.
    out.close();
    if (!out) return Fail(FailureKind::kOutput, strOutput + ": cannot be written");
    return summary;
}

}  // namespace tool
