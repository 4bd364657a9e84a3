// RecordingAnalysis.h - what the catalogue keeps of one recording.
//
// The diagnosis is the survey's, in verify's words; records come from the walk of the index
// where the index can be walked, and from the survey's scan of the body where the file was
// never closed or was cut short (those records have no frame, and their pictures are not
// classified). The time line is split into covered segments at the gaps TimelineCheck finds.
#ifndef VELMAR_TOOL_RECORDINGANALYSIS_H
#define VELMAR_TOOL_RECORDINGANALYSIS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

struct CataloguedPlace {
    std::optional<std::int32_t> frame;  // none for a record found only by the scan
    std::uint32_t ulRecord = 0;         // in its frame, or in file order for a scanned record
    std::int64_t llStampMs = 0;
};

struct CoveredSegment {
    std::int64_t llStartMs = 0;
    std::int64_t llEndMs = 0;  // the last record's stamp plus a frame interval
    CataloguedPlace first;
    CataloguedPlace last;
};

struct CataloguedText {
    CataloguedPlace place;  // the first record of a run that carries the text
    std::string strText;    // the items joined with " | "
};

struct RecordingAnalysis {
    std::string strDiagnosis;  // "intact", "not-closed", "truncated", "damaged", "unreadable"
    std::string strProblem;    // the first problem in words, for all but intact
    std::uint32_t ulStreams = 0;
    std::int32_t lFrames = 0;
    std::int32_t lWidth = 0, lHeight = 0;  // the first picture size seen
    std::uint64_t ullRecords = 0;
    std::optional<std::int64_t> firstMs, lastMs;
    std::int64_t llIntervalMs = 40;
    std::vector<CoveredSegment> segments;
    std::vector<CataloguedPlace> keys;  // key pictures
    std::vector<CataloguedText> texts;  // a new entry wherever a record's text differs from the one before
};

RecordingAnalysis AnalyseRecording(const std::string& strPath);

}  // namespace tool

#endif  // VELMAR_TOOL_RECORDINGANALYSIS_H
