// CatalogueReport.h - the catalogue as one self-contained HTML page.
//
// A summary (sources, files, covered and missing time, files not intact), a time line per
// source over the whole period drawn as SVG (covered segments, the gaps between them, files
// not intact marked; each shape's title gives its times and file), the table of files, a
// strip of thumbnails per source at even moments of its covered time (the key pictures a cut
// to each starts at, decoded through the media module, inline as JPEG, captioned with their
// own stamps), and the command that exports each segment. Nothing is fetched:
// no scripts, styles or pictures from elsewhere.
#ifndef VELMAR_TOOL_CATALOGUEREPORT_H
#define VELMAR_TOOL_CATALOGUEREPORT_H

#include <string>

#include "Result.h"

namespace tool {

struct CatalogueReportSummary {
    std::size_t ulThumbnails = 0;
    std::string strThumbnailNote;  // why some or all are missing
};

Result<CatalogueReportSummary> WriteCatalogueReport(const std::string& strCatalogue, const std::string& strOutput,
                                                    unsigned nThumbnailsPerSource);

}  // namespace tool

#endif  // VELMAR_TOOL_CATALOGUEREPORT_H
