// CatalogueExport.h - one container from the recordings of one source, across files.
//
// The catalogue names the files of the source whose footage overlaps the range, in time
// order. Each is cut by its own time line (TimeAddressing): the first from the key picture at
// or before the range's start, every later one from its first key picture in the range, each
// with the parameter sets its cut needs in front. All go into one container timed by the
// records' own stamps, so a gap between files stays a gap. A container holds one picture
// size: where it changes at a file boundary the export is refused, naming the file. Files the
// catalogue read by scanning (never closed, cut short) have no index to cut by and are left
// out with a note. The time on screen (SubtitleCues) goes into the container's text stream, or
// into an SRT file beside a container without one.
#ifndef VELMAR_TOOL_CATALOGUEEXPORT_H
#define VELMAR_TOOL_CATALOGUEEXPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "Result.h"
#include "time/TimeZone.h"

namespace tool {

struct CatalogueExportRequest {
    std::string strCatalogue;
    std::string strSource;
    std::int64_t llFromMs = 0;
    std::int64_t llToMs = 0;
    std::string strOutput;
    TimeZone zone;  // of the times in the subtitles
    bool bNoSubtitles = false;
};

struct CatalogueExportSummary {
    std::vector<std::string> files;  // joined, in order
    std::vector<std::string> notes;
    std::uint64_t ullPictures = 0;
    std::int64_t llFirstMs = 0, llLastMs = 0;
    std::uint64_t ullCues = 0;
    std::string strSidecar;  // the SRT file written beside the output, "" for none
};

Result<CatalogueExportSummary> ExportFromCatalogue(const CatalogueExportRequest& request);

}  // namespace tool

#endif  // VELMAR_TOOL_CATALOGUEEXPORT_H
