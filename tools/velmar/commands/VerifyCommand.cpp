// VerifyCommand.cpp - velmar verify: checks a recording and reports every problem.
//
// A thin command over velmar_recovery. The file is opened once for the probe (the header and
// frame index, read from the raw bytes, because the SDK refuses a recording whose index is out
// of order without saying where), the survey and the index check, which all read that one
// layout; then once more through the SDK, whose reading calls walk every frame inside the
// index and give each payload to the handle's parser. Problems are listed with their frame,
// record and byte offset. The survey (DamageReport) tells a recording that was never closed,
// one cut short, one whose header is lost and index entries that point beside the records
// apart: those are reported as such, instead of what the damaged tables would make of payload
// bytes. With --decode every picture the walk meets also goes through libavcodec's decoder
// (PictureDecodeCheck), and the pictures that do not decode, or decode damaged, are problems.
#include "VerifyCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include "evidence/Manifest.h"
#include "h264/AnnexB.h"
#include "media/PictureDecodeCheck.h"
#include "walk/CFrameWalker.h"
#include "output/CProgressBar.h"
#include "walk/CRecordingHandle.h"
#include "Recovery.h"
#include "recovery/DamageReport.h"
#include "recovery/ErrorText.h"
#include "output/JsonOutput.h"
#include "output/ReportWriter.h"
#include "output/TextEscape.h"
#include "time/TimeAddressing.h"
#include "time/TimelineCheck.h"

namespace tool {

using recovery::RecordingState;

namespace {

using Problem = VerifyProblem;

const char* FaultKind(RecordFault fault) {
    switch (fault) {
    case RecordFault::kFrameTooLarge: return "frame-too-large";
    case RecordFault::kHeaderCut: return "header-cut";
    case RecordFault::kHeaderSize: return "header-size";
    case RecordFault::kOverrun: return "record-overrun";
    case RecordFault::kReadFailed: return "payload-unreadable";
    }
    return "record";
}

// What is wrong with a payload the parser gave no picture for, if anything: one that holds
// slices the parser refused, or one that holds no NAL unit at all. Parameter sets, SEI and
// the like carry no picture and are fine.
std::optional<std::string> RefusedPayload(const RecordView& record) {
    if (record.nFrameType != KIVSDK_FRAME_NONE || record.payload.empty()) return std::nullopt;
    const std::vector<std::uint8_t> types = ListNalUnitTypes(record.payload);
    if (types.empty()) return "the payload holds no H.264 NAL unit";
    if (std::any_of(types.begin(), types.end(), IsSliceNalUnit))
        return "the parser refuses the picture (damaged, or before the first key picture)";
    return std::nullopt;
}

// An index problem in words, with its kind.
Problem IndexProblemOf(const recovery::IndexProblem& found, const recovery::TableLayout& layout) {
    const std::string strFrame = "frame " + std::to_string(found.ullFrame) + " of stream " + std::to_string(found.nStream);
    switch (found.kind) {
    case recovery::IndexProblemKind::kOrder:
        return {"index-order", found.nStream, found.ullFrame, std::nullopt, std::nullopt,
                strFrame + " starts at offset " + std::to_string(found.dwOffset) +
                    ", before the end of the frame before it (" + std::to_string(found.ullPreviousEnd) + ")"};
    case recovery::IndexProblemKind::kPastEnd:
        return {"frame-past-end", found.nStream, found.ullFrame, std::nullopt, std::nullopt,
                strFrame + " (" + std::to_string(found.dwSize) + " bytes at offset " + std::to_string(found.dwOffset) +
                    ") runs past the end of the file (" + std::to_string(layout.ullFileLength) + " bytes)"};
    case recovery::IndexProblemKind::kBeyondIndex: break;
    }
    const std::uint32_t ulCapacity = layout.header.lRecordFrameCount;
    return {"frames-beyond-index", 0, found.ullFrame, std::nullopt, std::nullopt,
            "the header counts " + std::to_string(layout.header.lFrameCount) + " frames but the index holds " +
                std::to_string(ulCapacity) + " per stream: frames " + std::to_string(ulCapacity) + " to " +
                std::to_string(layout.header.lFrameCount - 1u) + " are beyond the index"};
}

}  // namespace

ExitStatus RunVerify(const VerifyOptions& options) {
    const std::string& strFile = options.strFile;
    // A recording that cannot be opened: the error line, and with --json a document naming it.
    const auto cannotOpen = [&](const std::string& strCause) {
        ReportError(strFile, strCause);
        if (options.bJson) NewJsonReportWriter(std::cout)->WriteVerifyFailure(strFile, strCause);
        return ExitStatus::kCannotOpen;
    };
    // Decoding needs the media module: without it nothing is checked.
    std::unique_ptr<CPictureDecodeCheck> pDecodeCheck;
    if (options.bDecode) {
        std::string strCause;
        if (auto unavailable = MediaLibrariesUnavailable("velmar verify --decode")) strCause = *unavailable;
        else if (!(pDecodeCheck = CPictureDecodeCheck::Open(strCause))) strCause = "velmar verify --decode: " + strCause;
        if (!pDecodeCheck) {
            ReportError(strCause);
            if (options.bJson) NewJsonReportWriter(std::cout)->WriteVerifyFailure(strFile, strCause);
            return ExitStatus::kUsage;
        }
    }
    if (auto strCause = DescribeNonRegularFile(strFile)) {
        return cannotOpen(*strCause);
    }
    recovery::CRecordingInput input;
    if (!input.Open(strFile)) {
        return cannotOpen(DescribeUnreadableFile(strFile).value_or("cannot be opened for reading"));
    }
    const recovery::RecordingProbe probe = recovery::ProbeRecording(input);
    const recovery::TableLayout& layout = probe.layout;
    const recovery::RecordingSurvey survey = recovery::SurveyRecording(input, layout, 1, /*bScanIntact=*/false);
    const std::vector<DamageLine> damage = survey.error ? std::vector<DamageLine>{} : DescribeDamage(survey);
    VerifyReport report;
    report.strFile = strFile;
    report.zone = CheckedZone(options.strTz);
    std::vector<VerifyProblem>& problems = report.problems;
    if (!layout.bIndexRead && damage.empty()) {
        // A header beyond use over records the scan still finds: the recording is damaged,
        // not something else, and recover can rebuild it.
        if (survey.error || survey.state != RecordingState::kNoHeader || survey.scan.records.empty()) {
            return cannotOpen(DescribeProbe(probe));
        }
        const std::size_t ulFound = survey.scan.records.size();
        problems.push_back({"header-damaged", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            LostHeaderText(DescribeProbe(probe), ulFound),
                            true});
    }
    for (const DamageLine& line : damage)
        problems.push_back(
            {line.strKind, line.nStream, line.ullFrame, std::nullopt, std::nullopt, line.strText, true, line.ullUnlisted});
    if (damage.empty()) {
        // Each problem of the index in words, up to a bound; the rest are counted.
        std::uint64_t ullUnlisted = 0;
        std::size_t ulListed = 0;
        recovery::VisitIndexProblems(layout, [&](const recovery::IndexProblem& found) {
            if (ulListed == kListedEntries) {
                ++ullUnlisted;
            } else {
                ++ulListed;
                problems.push_back(IndexProblemOf(found, layout));
            }
            return true;
        });
        if (ullUnlisted > 0)
            problems.push_back({"more-index-problems", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                "and " + std::to_string(ullUnlisted) + " more " +
                                    (ullUnlisted == 1 ? "problem" : "problems") + " of the index",
                                true, ullUnlisted});
    }
    // Frames whose index entry is damaged are not walked: their bytes are not their records.
    const auto isDamagedFrame = [&](std::uint64_t ullFrame) {
        return std::any_of(damage.begin(), damage.end(), [&](const DamageLine& line) { return line.ullFrame == ullFrame; });
    };
    const bool bWalk = layout.bIndexRead && survey.state != RecordingState::kNotClosed &&
                       survey.state != RecordingState::kTruncated;

    std::uint64_t& ullFrames = report.ullFrames;
    std::uint64_t& ullRecords = report.ullRecords;
    std::vector<StampedRecord> stamps;  // for the time-line check
    // Opened through the SDK only when there is something to walk.
    const std::optional<CRecordingHandle> opened = bWalk ? std::optional<CRecordingHandle>(std::in_place, strFile) : std::nullopt;
    if (!bWalk) {
        // Nothing the index says is worth walking.
    } else if (!opened->IsOpen()) {
        // Without damage found in the tables, the cause lies elsewhere: report it as such.
        if (problems.empty()) {
            return cannotOpen(DescribeProbe(probe));
        }
        problems.push_back({"recording-refused", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            "the SDK refuses the recording (" + DescribeProbe(probe) +
                                "), so its frame records were not checked"});
    } else {
        // Frames beyond the index were reported by the index check; the walk stays inside it.
        const CRecordingHandle& recording = *opened;
        const std::int32_t lCount = std::max(recording.FrameCount(), 0);
        ullFrames = std::min<std::uint64_t>(static_cast<std::uint64_t>(lCount), layout.header.lRecordFrameCount);
        CFrameWalker walker(recording, layout.ullFileLength, /*bClassify=*/true);
        CProgressBar progress("verify", ullFrames);
        const auto visit = [&](const RecordView& record) {
            ++ullRecords;
            if (pDecodeCheck) pDecodeCheck->Add(record, stamps.size());
            stamps.push_back({{record.nFrame, record.ulRecord}, record.StampMs()});
            if (auto strRefused = RefusedPayload(record))
                problems.push_back({"payload-refused", std::nullopt, static_cast<std::uint64_t>(record.nFrame),
                                    record.ulRecord, record.ulOffset, *strRefused});
        };
        for (std::uint64_t f = 0; f < ullFrames; ++f) {
            progress.Update(f);
            if (survey.state == RecordingState::kIndexDamaged && isDamagedFrame(f)) continue;
            const auto nFrame = static_cast<std::int32_t>(f);
            const FrameResult result = walker.WalkFrame(nFrame, visit);
            if (result.problem)
                problems.push_back({FaultKind(result.problem->fault), std::nullopt, f, result.problem->ulRecord,
                                    result.problem->ulOffset, result.problem->strText});
            else if (result.nCode != KIVSDK_OK)
                problems.push_back({"frame-unreadable", std::nullopt, f, result.ulRecords, std::nullopt,
                                    SdkCodeText(result.nCode)});
        }
    }

    const std::int64_t llIntervalMs = FrameIntervalMs(layout.header.dwRateNumerator, layout.header.dwRateDenominator);
    // The pictures that did not decode, each at the time it shows at; the rest counted.
    if (pDecodeCheck && opened && opened->IsOpen()) {
        const PictureDecodeResult decoded = pDecodeCheck->Finish(stamps, llIntervalMs);
        report.decoding = VerifyDecoding{decoded.ullPictures, decoded.ullDecoded};
        for (const PictureFault& fault : decoded.faults) {
            Problem problem{PictureFaultKindName(fault.kind), std::nullopt, static_cast<std::uint64_t>(fault.place.nFrame),
                            fault.place.ulRecord, fault.ulOffset, PictureFaultText(fault, report.zone)};
            problem.timeMs = fault.llShownMs;
            problems.push_back(std::move(problem));
        }
        if (decoded.ullUnlisted > 0)
            problems.push_back({"more-picture-problems", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                "and " + std::to_string(decoded.ullUnlisted) + " more " +
                                    (decoded.ullUnlisted == 1 ? "picture that does" : "pictures that do") +
                                    " not decode whole",
                                true, decoded.ullUnlisted});
    }

    // The time line: gaps, backward jumps and repeated stamps are problems of their own kinds;
    // --allow-gaps makes gaps notes.
    std::vector<VerifyProblem>& notes = report.notes;
    const std::int64_t llMaxGapMs = options.maxGapMs.value_or(DefaultMaxGapMs(llIntervalMs));
    for (const TimelineFinding& finding : CheckTimeline(stamps, llMaxGapMs, llIntervalMs).findings) {
        const bool bNote = options.bAllowGaps && finding.kind == TimelineKind::kGap;
        (bNote ? notes : problems)
            .push_back({TimelineKindName(finding.kind), std::nullopt, static_cast<std::uint64_t>(finding.place.nFrame),
                        finding.place.ulRecord, std::nullopt, TimelineFindingText(finding, report.zone), false, 0, finding});
    }

    (options.bJson ? NewJsonReportWriter(std::cout) : NewTextReportWriter(std::cout))->WriteVerify(report);
    return problems.empty() ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

ExitStatus RunVerifyManifest(const std::string& strManifest, bool bJson) {
    Result<std::vector<ManifestCheck>> checks = CheckManifest(strManifest);
    if (!checks) {
        ReportError(checks.Error().strText);
        return ExitStatus::kCannotOpen;
    }
    const bool bClean = std::all_of(checks->begin(), checks->end(), [](const ManifestCheck& c) { return c.strState == "unchanged"; });
    if (bJson) {
        Json list = Json::array();
        for (const ManifestCheck& c : *checks)
            list.push_back(Json{{"role", c.strRole}, {"path", c.strPath}, {"state", c.strState}, {"text", c.strText}});
        WriteJson(std::cout, Json{{"manifest", strManifest}, {"clean", bClean}, {"files", list}});
    } else {
        for (const ManifestCheck& c : *checks)
            std::cout << c.strRole << ' ' << EscapeFileNameForTerminal(c.strPath) << ": " << c.strState
                      << (c.strText.empty() ? "" : ": " + EscapeForTerminal(c.strText)) << '\n';
    }
    return bClean ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

namespace {

void AddVerifyOptions(CLI::App& command, VerifyOptions& options) {
    CLI::Option* pFile = command.add_option("FILE", options.strFile, "The recording");
    command.add_option("--manifest", options.strManifest,
                       "Instead of a recording, an export's manifest (OUT.json): hash every file it names again")
        ->excludes(pFile);
    command.add_flag("--json", options.bJson, "Write one JSON document");
    AddMaxGapOption(command, options.maxGapMs);
    command.add_flag("--allow-gaps", options.bAllowGaps,
                     "List gaps in the time line without counting them as problems (the exit status stays 0)");
    AddZoneOption(command, options.strTz);
    command.add_flag("--decode", options.bDecode,
                     "Decode every picture with FFmpeg's H.264 decoder and list those that do not decode, or decode "
                     "damaged, with their frame, record and time")
        ->excludes("--manifest");
}

// A recording, or a manifest with --manifest.
ExitStatus RunVerifyCommand(const VerifyOptions& options) {
    if (!options.strManifest.empty()) return RunVerifyManifest(options.strManifest, options.bJson);
    if (options.strFile.empty()) return UsageError("verify: name a recording, or a manifest with --manifest");
    return RunVerify(options);
}

}  // namespace

std::unique_ptr<ICommand> NewVerifyCommand() {
    return std::make_unique<COptionsCommand<VerifyOptions, AddVerifyOptions, RunVerifyCommand>>();
}

}  // namespace tool
