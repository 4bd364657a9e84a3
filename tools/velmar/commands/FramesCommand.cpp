// FramesCommand.cpp - velmar frames: one row per frame record, in walking order.
//
// The rows come from the SDK's reading calls (CFrameWalker), each payload classified by the
// handle's parser. Rows are written as they are walked, so a large recording needs no more
// memory than one frame. A frame whose walk ends early is reported on standard error (and in
// the JSON document's "problems"); the rows walked before it stay, and the exit status is 1.
// --from-time and --to-time keep the records stamped between them, --at-time the one record
// showing that moment (TimeAddressing), --keyframes-only the key pictures.
#include "FramesCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <optional>

#include "media/PictureDecoding.h"
#include "walk/CFrameWalker.h"
#include "output/CProgressBar.h"
#include "walk/CRecordingHandle.h"
#include "recovery/ErrorText.h"
#include "output/ReportWriter.h"
#include "walk/TextItems.h"
#include "time/TimeAddressing.h"
#include "time/TimelineCheck.h"
#include "time/TimeText.h"

namespace tool {

namespace {

FrameRow RowOf(const RecordView& record) {
    return FrameRow{record.nFrame,     record.ulRecord,   record.lTimeSec,   record.wTimeMs,
                    record.dwHeaderSize, record.wExtSize, record.dwDataSize, record.nFrameType,
                    record.lWidth,     record.lHeight,    record.Text(),     ListRecordTexts(record.header)};
}

}  // namespace

ExitStatus RunFrames(const FramesOptions& options) {
    const std::string& strFile = options.strFile;
    CRecordingHandle recording(strFile);
    const std::optional<std::uint64_t> fileLength = OpenedFileLength(recording, strFile);
    if (!fileLength) return ExitStatus::kFailure;
    const std::uint64_t ullFileLength = *fileLength;
    const std::int32_t lFrames = recording.FrameCount();
    if (lFrames < 0) {
        ReportError(strFile, SdkCodeText(lFrames));
        return ExitStatus::kFailure;
    }

    // --at-time names the record whose picture shows at the moment, found on the time line;
    // one for each time a clock set back passes it.
    const TimeSelection& times = options.times;
    std::vector<RecordPlace> atPlaces;
    if (times.llAtMs) {
        Timeline timeline = ReadStampTimeline(strFile);
        const MomentLookup lookup = FindMoment(timeline, *times.llAtMs, DefaultMaxGapMs(timeline.llFrameIntervalMs), times.zone);
        if (!lookup.entry) {
            ReportError(strFile, "no record at --at-time: " + lookup.strMiss);
            return ExitStatus::kFailure;
        }
        const std::string strMoment = FormatMoment(*times.llAtMs, times.zone);
        const bool bMedia = !MediaLibrariesUnavailable("");
        CFrameWalker classifier(recording, ullFileLength, /*bClassify=*/true);
        CFrameWalker reader(recording, ullFileLength, /*bClassify=*/false);
        for (const std::size_t ulStamped : lookup.occurrences) {
            // With B pictures the record stamped at the moment need not hold the picture shown
            // then (TimeAddressing).
            std::size_t ulShown = ulStamped;
            if (bMedia) {
                ClassifyAround(timeline, classifier, ulStamped, /*bToNextKey=*/true);
                ulShown = ShownEntry(reader, timeline, ulStamped);
            }
            const RecordPlace& shown = timeline.entries[ulShown].place;
            const RecordPlace& stamped = timeline.entries[ulStamped].place;
            atPlaces.push_back(shown);
            if (ulShown != ulStamped)
                std::cerr << "note: the picture shown at " << strMoment << " is stored in frame " << shown.nFrame
                          << " record " << shown.ulRecord << "; frame " << stamped.nFrame << " record "
                          << stamped.ulRecord << " carries the stamp (B pictures show in another order than stored)\n";
        }
        if (atPlaces.size() > 1)
            std::cerr << "note: " << strMoment << " occurs " << atPlaces.size()
                      << " times (the clock was set back): every record showing it is listed\n";
        std::sort(atPlaces.begin(), atPlaces.end());
    }
    // Stamps coarser than the rate are chosen by their spread stamps (TimelineCheck).
    std::optional<Timeline> spread;
    if (times.Any() && !times.llAtMs) {
        spread = ReadStampTimeline(strFile);
        if (spread->llStampResolutionMs == 0) spread.reset();
        else std::cerr << "note: " << CoarseStampNote(spread->llStampResolutionMs, spread->llFrameIntervalMs) << '\n';
    }
    const auto stampOf = [&](const RecordView& record) {
        if (spread) return SpreadStampOf(*spread, {record.nFrame, record.ulRecord}).value_or(record.StampMs());
        return record.StampMs();
    };
    const auto chosen = [&](const RecordView& record) {
        if (options.bKeyframesOnly && record.nFrameType != KIVSDK_FRAME_KEY) return false;
        if (times.llAtMs)
            return std::binary_search(atPlaces.begin(), atPlaces.end(), RecordPlace{record.nFrame, record.ulRecord});
        const std::int64_t llStamp = stampOf(record);
        return llStamp >= times.llFromMs.value_or(INT64_MIN) && llStamp <= times.llToMs.value_or(INT64_MAX);
    };

    const std::unique_ptr<IReportWriter> pWriter = options.bJson  ? NewJsonReportWriter(std::cout)
                                                   : options.bCsv ? NewCsvReportWriter(std::cout)
                                                                  : NewTextReportWriter(std::cout);
    pWriter->BeginFrames({strFile, lFrames, times.zone});

    CFrameWalker walker(recording, ullFileLength, /*bClassify=*/true);
    CProgressBar progress("frames", static_cast<std::uint64_t>(lFrames));
    FramesTail tail;
    const auto visit = [&](const RecordView& record) {
        if (!chosen(record)) return;
        ++tail.ullRecords;
        pWriter->AddFrameRow(RowOf(record));
    };
    for (std::int32_t nFrame = 0; nFrame < lFrames; ++nFrame) {
        progress.Update(static_cast<std::uint64_t>(nFrame));
        const FrameResult result = walker.WalkFrame(nFrame, visit);
        std::string strProblem;
        std::uint32_t ulRecord = result.ulRecords;
        if (result.problem) {
            strProblem = result.problem->strText;
            ulRecord = result.problem->ulRecord;
        } else if (result.nCode != KIVSDK_OK) {
            strProblem = SdkCodeText(result.nCode);
        } else {
            continue;
        }
        progress.Finish();
        ReportError(strFile, "frame " + std::to_string(nFrame) + " record " + std::to_string(ulRecord) + ": " +
                                 strProblem);
        tail.problems.push_back({nFrame, ulRecord, strProblem});
    }
    progress.Finish();
    pWriter->EndFrames(tail);
    std::cout.flush();
    return tail.problems.empty() ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

namespace {

class CFramesCommand final : public ICommand {
public:
    void AddOptions(CLI::App& command) override {
        command.add_option("FILE", m_options.strFile, "The recording")->required();
        CLI::Option* pJson = command.add_flag("--json", m_options.bJson, "Write one JSON document");
        command.add_flag("--csv", m_options.bCsv, "Write comma-separated values with a header row")->excludes(pJson);
        command.add_flag("--keyframes-only", m_options.bKeyframesOnly, "Only the records that hold a key picture");
        AddTimeOptions(command, m_times, "record");
    }
    ExitStatus Run(const CLI::App&) override {
        if (Status times = ResolveTimes(m_times, m_options.times); !times) return UsageError(times.Error().strText);
        return RunFrames(m_options);
    }

private:
    FramesOptions m_options;
    TimeArguments m_times;
};

}  // namespace

std::unique_ptr<ICommand> NewFramesCommand() { return std::make_unique<CFramesCommand>(); }

}  // namespace tool
