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
#include <cstdio>
#include <iostream>
#include <optional>

#include "media/PictureDecoding.h"
#include "walk/CFrameWalker.h"
#include "output/CProgressBar.h"
#include "walk/CRecordingHandle.h"
#include "output/CsvOutput.h"
#include "recovery/ErrorText.h"
#include "output/JsonOutput.h"
#include "walk/TextItems.h"
#include "output/TextEscape.h"
#include "time/TimeAddressing.h"
#include "time/TimelineCheck.h"
#include "time/TimeText.h"

namespace tool {

namespace {

enum class RowFormat { kText, kCsv, kJson };

void WriteTextRow(std::ostream& out, const RecordView& record, const TimeZone& zone) {
    char szRow[200];
    std::snprintf(szRow, sizeof szRow, "%7d %6u %16s  %-29s %6u %5u %8u  %-7s %5d %6d  ", record.nFrame,
                  record.ulRecord, FormatStamp(record.lTimeSec, record.wTimeMs).c_str(),
                  FormatIsoTime(record.StampMs(), zone).c_str(), record.dwHeaderSize, record.wExtSize,
                  record.dwDataSize, FrameTypeName(record.nFrameType), record.lWidth, record.lHeight);
    out << szRow << EscapeForTerminal(JoinTexts(ListRecordTexts(record.header))) << '\n';
}

// "text" is the SDK's join of the texts, as it always was; the new columns come last: the
// items apart ("texts") and the ISO time.
std::vector<std::string> CsvRow(const RecordView& record, const TimeZone& zone) {
    return {std::to_string(record.nFrame),       std::to_string(record.ulRecord),
            FormatStamp(record.lTimeSec, record.wTimeMs), std::to_string(record.dwHeaderSize),
            std::to_string(record.wExtSize),     std::to_string(record.dwDataSize),
            FrameTypeName(record.nFrameType),    std::to_string(record.lWidth),
            std::to_string(record.lHeight),      record.Text(),
            JoinTexts(ListRecordTexts(record.header)), FormatIsoTime(record.StampMs(), zone)};
}

Json JsonRow(const RecordView& record, const TimeZone& zone) {
    const std::vector<std::string> texts = ListRecordTexts(record.header);
    return Json{{"frame", record.nFrame},
                {"record", record.ulRecord},
                {"time", FormatStamp(record.lTimeSec, record.wTimeMs)},
                {"iso_time", FormatIsoTime(record.StampMs(), zone)},
                {"header_size", record.dwHeaderSize},
                {"extension_size", record.wExtSize},
                {"payload_size", record.dwDataSize},
                {"type", FrameTypeName(record.nFrameType)},
                {"width", record.lWidth},
                {"height", record.lHeight},
                {"text", record.Text()},
                {"texts", texts}};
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
        if (spread) {
            const RecordPlace place{record.nFrame, record.ulRecord};
            const auto it = std::lower_bound(spread->entries.begin(), spread->entries.end(), place,
                                             [](const TimelineEntry& entry, const RecordPlace& at) { return entry.place < at; });
            if (it != spread->entries.end() && it->place == place) return it->llStampMs;
        }
        return record.StampMs();
    };
    const auto chosen = [&](const RecordView& record) {
        if (options.bKeyframesOnly && record.nFrameType != KIVSDK_FRAME_KEY) return false;
        if (times.llAtMs)
            return std::binary_search(atPlaces.begin(), atPlaces.end(), RecordPlace{record.nFrame, record.ulRecord});
        const std::int64_t llStamp = stampOf(record);
        return llStamp >= times.llFromMs.value_or(INT64_MIN) && llStamp <= times.llToMs.value_or(INT64_MAX);
    };

    const RowFormat format = options.bJson ? RowFormat::kJson : options.bCsv ? RowFormat::kCsv : RowFormat::kText;
    std::optional<CJsonArrayWriter> json;
    switch (format) {
    case RowFormat::kJson: json.emplace(std::cout, Json{{"file", strFile}, {"frames", lFrames}}, "records"); break;
    case RowFormat::kCsv:
        // Rows end the system's way for text (LF; CR LF on Windows), like every other output.
        WriteCsvRow(std::cout, {"frame", "record", "time", "header_size", "extension_size", "payload_size", "type",
                                "width", "height", "text", "texts", "iso_time"});
        break;
    case RowFormat::kText:
        std::cout << "  frame record             time  wall clock (ISO 8601)         header   ext  payload  type    "
                     "width height  texts\n";
        break;
    }

    CFrameWalker walker(recording, ullFileLength, /*bClassify=*/true);
    CProgressBar progress("frames", static_cast<std::uint64_t>(lFrames));
    Json problems = Json::array();
    std::uint64_t ullRecords = 0;
    const auto visit = [&](const RecordView& record) {
        if (!chosen(record)) return;
        ++ullRecords;
        switch (format) {
        case RowFormat::kJson: json->Add(JsonRow(record, times.zone)); break;
        case RowFormat::kCsv: WriteCsvRow(std::cout, CsvRow(record, times.zone)); break;
        case RowFormat::kText: WriteTextRow(std::cout, record, times.zone); break;
        }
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
        problems.push_back({{"frame", nFrame}, {"record", ulRecord}, {"text", strProblem}});
    }
    progress.Finish();
    if (json) json->Close({{"record_count", ullRecords}, {"problems", problems}});
    std::cout.flush();
    return problems.empty() ? ExitStatus::kSuccess : ExitStatus::kFailure;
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
