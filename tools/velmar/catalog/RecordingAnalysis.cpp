// RecordingAnalysis.cpp - one recording walked for the catalogue.
#include "catalog/RecordingAnalysis.h"

#include <algorithm>
#include <fstream>

#include "platform/NativePath.h"
#include "Recovery.h"
#include "recovery/DamageReport.h"
#include "recovery/ErrorText.h"
#include "time/TimeAddressing.h"
#include "time/TimelineCheck.h"
#include "walk/CFrameWalker.h"
#include "walk/CRecordingHandle.h"
#include "walk/RecordSpan.h"
#include "walk/TextItems.h"

namespace tool {

namespace {

using recovery::DamagedEntry;
using recovery::RecordingState;
using recovery::RecordingSurvey;
using recovery::SurveyRecording;

// Only three states have a word of their own. Any other state, kNoHeader among them, becomes
// "damaged". AnalyseRecording sets "unreadable" itself, and may still replace the word from here
// with "damaged" after the walk.
const char* DiagnosisName(RecordingState state) {
    switch (state) {
    case RecordingState::kIntact: return "intact";
    case RecordingState::kNotClosed: return "not-closed";
    case RecordingState::kTruncated: return "truncated";
    default: return "damaged";
    }
}

// Lives only inside AnalyseRecording, until the key pictures are picked out. A scanned record
// keeps KIVSDK_FRAME_NONE, so it can never be listed as a key.
struct Collected {
    CataloguedPlace place;
    std::int32_t nFrameType = KIVSDK_FRAME_NONE;
};

// strLast belongs to the caller and carries the run from record to record. A record without text
// ends the run but adds no entry, so the texts "A", "A", "", "A" give two entries: one at the
// first record and one at the fourth.
void AddText(RecordingAnalysis& analysis, const CataloguedPlace& place, std::string strText, std::string& strLast) {
    if (strText == strLast) return;
    strLast = strText;
    if (!strText.empty()) analysis.texts.push_back({place, std::move(strText)});
}

// The records of the scan, read from their header bytes, for a file whose index is of no use.
void ReadScannedRecords(const std::string& strPath, const RecordingSurvey& survey, RecordingAnalysis& analysis,
                        std::vector<Collected>& records) {
    std::ifstream file(PathFromName(strPath), std::ios::binary);
    std::vector<std::uint8_t> header;
    std::string strLast;
    for (std::size_t i = 0; i < survey.scan.records.size(); ++i) {
        const VDS_SCANNED_RECORD& scanned = survey.scan.records[i];
        const CataloguedPlace place{std::nullopt, static_cast<std::uint32_t>(i), scanned.stamp.Ms()};
        // Collected before its header is read, so a record whose header cannot be read still
        // counts and still covers its moment; it only adds no text.
        records.push_back({place, KIVSDK_FRAME_NONE});
        header.resize(scanned.ulHeadSize);
        // A short read leaves the stream in a failed state in which seekg does nothing. Without
        // the clear, one unreadable header would cost the texts of the records after it.
        file.clear();
        file.seekg(static_cast<std::streamoff>(scanned.ullOffset));
        if (file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size())))
            AddText(analysis, place, JoinTexts(ListRecordTexts(header)), strLast);
    }
}

}  // namespace

// Surveys the file first, then gathers its records by one of two ways, the index walk or the
// survey's scan, into one list. Everything after that (counts, keys, first and last time,
// segments) is worked out from the list, whichever way filled it.
RecordingAnalysis AnalyseRecording(const std::string& strPath) {
    RecordingAnalysis analysis;
    const RecordingSurvey survey = SurveyRecording(strPath, 1, /*bScanIntact=*/false);
    if (survey.error) {
        analysis.strDiagnosis = "unreadable";
        analysis.strProblem = *survey.error;
        return analysis;
    }
    analysis.strDiagnosis = DiagnosisName(survey.state);
    if (survey.state != RecordingState::kIntact) {
        const std::vector<DamageLine> damage = DescribeDamage(survey);
        if (!damage.empty()) analysis.strProblem = damage.front().strText;
    }
    analysis.ulStreams = survey.bHeaderIntact ? static_cast<std::uint32_t>(survey.streams.size()) : survey.StreamCount();
    // Without an intact header the interval keeps its default of 40 ms. It feeds both the gap
    // limit and the end of each segment.
    if (survey.bHeaderIntact)
        analysis.llIntervalMs = FrameIntervalMs(survey.header.dwRateNumerator, survey.header.dwRateDenominator);

    std::vector<Collected> records;
    const bool bWalk = survey.state != RecordingState::kNotClosed && survey.state != RecordingState::kTruncated &&
                       survey.state != RecordingState::kNoHeader;
    CRecordingHandle recording(strPath);
    if (bWalk && recording.IsOpen()) {
        const std::int32_t lFrames = std::max(recording.FrameCount(), 0);
        analysis.lFrames = lFrames;
        CFrameWalker walker(recording, survey.ullFileLength, /*bClassify=*/true);
        std::string strLast;
        const auto isDamaged = [&](std::int32_t nFrame) {
            return std::any_of(survey.damaged.begin(), survey.damaged.end(),
                               [&](const DamagedEntry& entry) { return entry.ulFrame == static_cast<std::uint32_t>(nFrame); });
        };
        for (std::int32_t f = 0; f < lFrames; ++f) {
            // The records of a frame the survey lists as damaged are left out of the list, so a
            // long enough run of such frames can show up as a gap.
            if (isDamaged(f)) continue;
            const FrameResult result = walker.WalkFrame(f, [&](const RecordView& record) {
                const CataloguedPlace place{record.nFrame, record.ulRecord, record.StampMs()};
                records.push_back({place, record.nFrameType});
                // A zero width means no size has been seen yet. The first record with a width
                // fixes both values, and later sizes are ignored. Scanned records leave them at 0.
                if (analysis.lWidth == 0 && record.lWidth > 0) {
                    analysis.lWidth = record.lWidth;
                    analysis.lHeight = record.lHeight;
                }
                AddText(analysis, place, JoinTexts(ListRecordTexts(record.header)), strLast);
            });
            const std::string strProblem = FrameProblemText(f, result);
            if (!strProblem.empty()) {
                // The walk can find trouble the survey did not, so even "intact" is overruled
                // here. The first problem found keeps its place in strProblem.
                analysis.strDiagnosis = "damaged";
                if (analysis.strProblem.empty()) analysis.strProblem = strProblem;
            }
        }
    } else if (bWalk) {
        // The SDK refuses the index: the records the scan found stand in for the walk.
        analysis.strDiagnosis = "damaged";
        if (analysis.strProblem.empty()) analysis.strProblem = DescribeOpenFailure(strPath);
        ReadScannedRecords(strPath, survey, analysis, records);
    } else {
        ReadScannedRecords(strPath, survey, analysis, records);
    }

    analysis.ullRecords = records.size();
    std::vector<StampedRecord> stamps;
    stamps.reserve(records.size());
    for (const Collected& record : records) {
        if (record.nFrameType == KIVSDK_FRAME_KEY) analysis.keys.push_back(record.place);
        // Scanned records have no frame and all take 0 here. Their place stays unique because
        // ulRecord is then the position in the whole scan.
        stamps.push_back({{record.place.frame.value_or(0), record.place.ulRecord}, record.place.llStampMs});
        // Smallest and largest stamps rather than those of the first and last record, since the
        // list is in walking order and stamps may step back.
        if (!analysis.firstMs || record.place.llStampMs < *analysis.firstMs) analysis.firstMs = record.place.llStampMs;
        if (!analysis.lastMs || record.place.llStampMs > *analysis.lastMs) analysis.lastMs = record.place.llStampMs;
    }
    // The splitting below needs at least one record: with none, starts would be {0, 0} and
    // records[0] would be read.
    if (records.empty()) return analysis;

    // Segments: split in walking order at every gap; a segment ends a frame interval after its
    // latest stamp.
    const TimelineSummary timeline =
        CheckTimeline(stamps, DefaultMaxGapMs(analysis.llIntervalMs), analysis.llIntervalMs);
    std::vector<std::size_t> starts{0};
    std::size_t ulNext = 0;
    for (const TimelineFinding& finding : timeline.findings) {
        if (finding.kind != TimelineKind::kGap) continue;
        // Findings come in walking order: find the record they name from where the last one was.
        while (ulNext < stamps.size() && stamps[ulNext].place != finding.place) ++ulNext;
        // Each entry must be larger than the one before, or a segment would hold no records. A
        // finding that matches no record, or names the start already noted, therefore splits
        // nothing.
        if (ulNext < stamps.size() && ulNext > starts.back()) starts.push_back(ulNext);
    }
    // The closing bound. With 10 records and a gap finding that names record 6, starts is {0, 6,
    // 10}, giving the segments 0 to 5 and 6 to 9.
    starts.push_back(records.size());
    for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
        CoveredSegment segment;
        segment.first = records[starts[s]].place;
        segment.last = records[starts[s + 1] - 1].place;
        segment.llStartMs = segment.llEndMs = segment.first.llStampMs;
        for (std::size_t i = starts[s]; i < starts[s + 1]; ++i) {
            segment.llStartMs = std::min(segment.llStartMs, records[i].place.llStampMs);
            segment.llEndMs = std::max(segment.llEndMs, records[i].place.llStampMs);
        }
        // Stamps of 1000, 1040 and 1080 at 40 ms cover 1000 to 1120. The end comes from the latest
        // stamp, while segment.last is the last record in walking order, so the two can differ.
        segment.llEndMs += analysis.llIntervalMs;
        analysis.segments.push_back(segment);
    }
    return analysis;
}

}  // namespace tool
