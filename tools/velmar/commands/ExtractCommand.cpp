// ExtractCommand.cpp - velmar extract: stream 0's pictures as an H.264 stream or a container.
//
// Raw output writes the payloads back to back in walking order. They are Annex B byte streams
// already, so the result is an elementary stream that decoders read; for a recording made by
// velmar create it is the original input, byte for byte. A container (MP4, Matroska, MPEG-TS)
// gets one packet per picture, timed by the records' stamps (ContainerExport).
//
// Frames chosen by number are cut exactly there in a raw stream. A cut chosen by time, and
// every container cut, starts at the key picture at or before the first record chosen
// (TimeAddressing), so every picture written decodes. A cut by time ends, raw or not, with the
// last picture shown at or before its end and what that needs (AnnexBExport, ContainerExport);
// otherwise it ends with the last record chosen.
//
// The time on screen (SubtitleCues) goes into a container's text stream, or into an SRT file
// beside the output where the container has none (MPEG-TS) and beside a raw stream written to
// a file, where it follows the records' stamps as a container's time line would.
#include "ExtractCommand.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "evidence/Manifest.h"
#include "h264/AnnexB.h"
#include "platform/BinaryStream.h"
#include "walk/CFrameWalker.h"
#include "output/CProgressBar.h"
#include "output/Counted.h"
#include "walk/CRecordingHandle.h"
#include "media/AnnexBExport.h"
#include "media/ContainerExport.h"
#include "media/SubtitleCues.h"
#include "output/JsonOutput.h"
#include "recovery/ErrorText.h"
#include "walk/RecordSpan.h"
#include "platform/Terminal.h"
#include "output/TextEscape.h"
#include "time/CutPlanning.h"
#include "time/TimeAddressing.h"
#include "time/TimelineCheck.h"
#include "time/TimeText.h"
#include "walk/TextItems.h"
#include "platform/NativePath.h"

namespace tool {

namespace {

// Turns a parsed command line into one output file or a raw byte stream on standard output. The
// command object fills its options and checks them against each other, then RunExtract does the
// work in a fixed order: refuse bad outputs, open the recording, plan the cut, open the output,
// walk the records, finish the files, report. Records pass through one visitor into either the
// container exporter or the raw one, and those used are also collected for the manifest. Problems
// in the recording only turn the exit status into a failure while the export goes on; a failed
// write makes the run fail.
struct FileCloser {
    void operator()(std::FILE* pFile) const noexcept { std::fclose(pFile); }
};

// Reads errno, so it has to be called right after the call that failed, before anything else can
// overwrite the value.
Failure WriteFailure() { return Fail(FailureKind::kOutput, std::string("writing failed: ") + std::strerror(errno)); }

// True for a payload to keep under --keyframes-only: a key picture, or a payload without
// any slice (parameter sets, SEI, delimiters), which the key pictures after it may need.
bool KeepForKeyframes(const RecordView& record) {
    return record.nFrameType == KIVSDK_FRAME_KEY || !HasSliceNalUnit(record.payload);
}

}  // namespace

ExitStatus RunExtract(const ExtractOptions& options) {
    const std::string& strFile = options.strFile;
    // The name "-" is compared literally, and from here on the flag stands for it: no recording
    // comparison, no sidecar, no manifest and no summary.
    const bool bToStdout = options.strOutput == "-";
    if (RefuseToClobber(options.strOutput, options.bNoClobber)) return ExitStatus::kFailure;
    std::error_code ec;
    // Compares the files themselves, so another spelling of the path or a link to the recording is
    // caught too. An output that does not exist yet sets ec and yields false, which lets a new
    // file through. This has to come before the output is opened, because opening it for writing
    // empties it.
    if (!bToStdout && std::filesystem::equivalent(PathFromName(strFile), PathFromName(options.strOutput), ec)) {
        ReportError(options.strOutput, "is the recording: writing it would destroy the frames being read");
        return ExitStatus::kFailure;
    }
    // A format given by name wins over the extension, so "clip.mp4" with --format h264 becomes a
    // raw stream. The extension is looked at only when --format is absent.
    const std::optional<ContainerFormat> named = options.strFormat.empty() ? ContainerFormatForPath(options.strOutput)
                                                                           : ContainerFormatByName(options.strFormat);
    if (!named) {
        ReportError(options.strOutput, std::string("no format is written under this name: name the output ") +
                                           kContainerExtensions + ", or say what to write with --format");
        return ExitStatus::kUsage;
    }
    const ContainerFormat format = *named;
    const bool bContainer = format != ContainerFormat::kAnnexB;
    // An empty strSidecar means "no separate subtitle file" throughout the rest of the function.
    // It stays empty when the cues are switched off, when there is no output file to put it
    // beside, and when the container holds the text itself.
    const std::string strSidecar =
        options.bNoSubtitles || bToStdout || ContainerCarriesText(format) ? "" : SidecarPathFor(options.strOutput);
    // The sidecar's name is derived rather than typed by the user, so it gets the same two checks
    // as the output: it must not replace a file under -n, and it must not be the recording.
    if (!strSidecar.empty()) {
        if (RefuseToClobber(strSidecar, options.bNoClobber)) return ExitStatus::kFailure;
        if (std::filesystem::equivalent(PathFromName(strFile), PathFromName(strSidecar), ec)) {
            ReportError(strSidecar, "is the recording, and the subtitles would go there: name the output otherwise, or "
                                    "give --no-subtitles");
            return ExitStatus::kFailure;
        }
    }
    if (options.bJson && bToStdout) {
        ReportError("--json needs standard output for its document: name an output file with -o");
        return ExitStatus::kUsage;
    }
    if (bContainer && bToStdout) {
        ReportError("a container cannot go to standard output (its index is written last): name an output file");
        return ExitStatus::kUsage;
    }
    // Asked before the recording is opened, so that a missing library ends the run with a message
    // and no output has been touched. A raw stream does not need this check.
    if (bContainer)
        if (auto unavailable = MediaLibrariesUnavailable(std::string("writing ") + ContainerFormatName(format) + " files")) {
            ReportError(*unavailable);
            return ExitStatus::kFailure;
        }
    // Only a raw stream can still be headed for standard output at this point, since containers
    // were turned away above.
    if (bToStdout && IsTerminal(stdout)) {
        ReportError("standard output is a terminal: binary data is not written to it (redirect it, or name a file with -o)");
        return ExitStatus::kUsage;
    }
    CRecordingHandle recording(strFile);
    const std::optional<std::uint64_t> fileLength = OpenedFileLength(recording, strFile);
    if (!fileLength) return ExitStatus::kFailure;
    const std::int32_t lFrames = recording.FrameCount();
    // A negative count is an SDK error code, not a length, so it has to be handled before the
    // range arithmetic uses it.
    if (lFrames < 0) {
        ReportError(strFile, SdkCodeText(lFrames));
        return ExitStatus::kFailure;
    }
    const std::int64_t llFrom = options.llFrom.value_or(0);
    // An end past the recording is cut back rather than refused: with 100 frames, --to 500 becomes
    // 99. A start past it is an error, so --from 100 fails below. For an empty recording this
    // gives -1, which is never used because the next check returns.
    const std::int64_t llTo = std::min<std::int64_t>(options.llTo.value_or(lFrames - 1), lFrames - 1);
    if (lFrames == 0) {
        ReportError(strFile, "the recording has no frames");
        return ExitStatus::kFailure;
    }
    if (llFrom >= lFrames) {
        ReportError(strFile, "--from " + std::to_string(llFrom) + " is past the last frame (" +
                                 std::to_string(lFrames - 1) + ")");
        return ExitStatus::kFailure;
    }
    const std::uint64_t ullFileLength = *fileLength;

    // The cut: by the time line when it is chosen by time or must start at a key picture.
    CutPlan plan{{}, {{static_cast<std::int32_t>(llFrom), 0}, {static_cast<std::int32_t>(llTo), UINT32_MAX}}, {}, {}};
    // This value survives only for a raw stream cut by frame number without a sidecar. The clock
    // built from it is then never asked for a time, as there are no cues.
    std::int64_t llIntervalMs = 40;
    ExitStatus status = ExitStatus::kSuccess;
    std::optional<Timeline> timeline;
    std::int64_t llResolutionMs = 0;  // of stamps coarser than the rate
    // A container that starts at frame 0 needs no search for an earlier key picture, so it skips
    // this full scan and takes the branch below, which reads just the interval and the resolution.
    if (options.times.Any() || (bContainer && llFrom > 0)) {
        CProgressBar scan("extract: time line", static_cast<std::uint64_t>(lFrames));
        timeline = ReadTimeline(strFile, recording, ullFileLength, &scan);
        scan.Finish();
        for (const std::string& strProblem : timeline->problems) ReportError(strFile, strProblem);
        // Problems found here do not stop the extraction. They are printed, and the failure status
        // is kept until the end, so the user gets the output and still learns that something was
        // wrong.
        if (!timeline->problems.empty()) status = ExitStatus::kFailure;
        llIntervalMs = timeline->llFrameIntervalMs;
        llResolutionMs = timeline->llStampResolutionMs;
        Result<CutPlan> planned = PlanCutByTimeline(*timeline, {options.times, options.ulPass, options.llFrom, options.llTo},
                                                    DefaultMaxGapMs(llIntervalMs));
        if (!planned) return ReportFailure(strFile, planned.Error());
        // Replaces the whole plan, its note included. Anything added to strNote must therefore
        // come after this point.
        plan = std::move(*planned);
    } else if (bContainer || !strSidecar.empty()) {
        const Timeline stamps = ReadStampTimeline(strFile);
        llIntervalMs = stamps.llFrameIntervalMs;
        llResolutionMs = stamps.llStampResolutionMs;
    }
    // Notes are joined with "; " into one string, so an earlier note from the planner is kept in
    // front of this one.
    if (bContainer && llResolutionMs != 0)
        plan.strNote = (plan.strNote ? *plan.strNote + "; " : std::string()) + CoarseStampNote(llResolutionMs, llIntervalMs);

    // Where the bytes go.
    std::unique_ptr<std::FILE, FileCloser> pOwned;
    std::optional<CContainerExport> container;
    std::FILE* pOut = stdout;
    std::optional<CSrtSidecar> rawCues;  // a raw stream's, on the time line its stamps give
    CPresentationClock rawClock(llIntervalMs);
    if (bContainer) {
        // The exporter is set up completely before the first record reaches it: end of the cut,
        // spreading of coarse stamps (0 when they are not coarser than the rate), then the cues.
        // ShowTime receives an empty sidecar name when the container carries the text itself.
        container.emplace(options.strOutput, format, llIntervalMs);
        if (plan.showUntilMs) container->ShowUntil(*plan.showUntilMs);
        container->SpreadStamps(llResolutionMs);
        if (!options.bNoSubtitles) container->ShowTime(options.times.zone, strSidecar);
    } else if (bToStdout) {
        SetBinaryMode(stdout);
    } else {
        pOwned.reset(std::fopen(options.strOutput.c_str(), "wb"));
        if (!pOwned) {
            ReportError(options.strOutput, std::string("cannot create the output: ") + std::strerror(errno));
            return ExitStatus::kFailure;
        }
        pOut = pOwned.get();
        if (!strSidecar.empty()) rawCues.emplace(strSidecar, options.times.zone, llIntervalMs);
    }
    CManifestInput used(strFile);
    // The callback below holds used, rawCues and rawClock by reference. All three are declared
    // earlier, so they outlive the exporter that calls it.
    std::optional<CAnnexBExport> raw;
    if (!bContainer) {
        // The records written, in walking order: the manifest's, and the cues of their pictures.
        raw.emplace(pOut, [&](const RecordView& record) {
            used.Take(record);
            // A payload without a slice shows no picture, so it gets no cue and must not advance
            // the clock, or the cues after it would run late.
            if (rawCues && HasSliceNalUnit(record.payload))
                rawCues->Add(rawClock.Next(record.StampMs()), record.StampMs(), ListRecordTexts(record.header));
        });
        if (plan.showUntilMs) raw->ShowUntil(*plan.showUntilMs);
        if (!raw->ReadsShowingOrder())
            plan.strNote = (plan.strNote ? *plan.strNote + "; " : std::string()) +
                           "the cut ends with the last record stamped up to its end, in stored order (" +
                           MediaLibrariesUnavailable("reading the showing order").value_or("its parser cannot be made") +
                           ")";
    }

    CFrameWalker walker(recording, ullFileLength, options.bKeyframesOnly || bContainer || plan.showUntilMs);
    const RecordSpan& span = plan.span;
    // Both ends belong to the cut, hence the 1: frames 10 to 14 are 5 steps. Lead-in records are
    // not counted.
    CProgressBar progress("extract", static_cast<std::uint64_t>(span.last.nFrame - span.first.nFrame + 1));
    Status written;
    const auto visit = [&](const RecordView& record) {
        // After the first failed write every later record is ignored, which keeps that first error
        // for the report. The visitor returns nothing, so it cannot end the walk itself.
        if (!written || record.payload.empty()) return;
        // Comes before the manifest and the exporter see the record, so payloads dropped by
        // --keyframes-only appear in neither.
        if (options.bKeyframesOnly && !KeepForKeyframes(record)) return;
        if (container) used.Take(record);  // a raw export says which records it wrote
        // The stamp as the time line has it (spread, where the stamps are coarser than the rate).
        std::optional<std::int64_t> stampMs;
        // Without a full time line, or with stamps fine enough for the rate, stampMs stays empty
        // and the exporter is handed no replacement stamp. The binary search relies on the entries
        // being sorted by place.
        if (timeline && llResolutionMs != 0) {
            const RecordPlace place{record.nFrame, record.ulRecord};
            const auto it = std::lower_bound(timeline->entries.begin(), timeline->entries.end(), place,
                                             [](const TimelineEntry& entry, const RecordPlace& at) { return entry.place < at; });
            // lower_bound returns the next entry when the place itself is missing: with nothing
            // for frame 7 it may land on frame 8. The equality test keeps a record from taking its
            // neighbour's time.
            if (it != timeline->entries.end() && it->place == place) stampMs = it->llStampMs;
        }
        written = container ? container->Take(record, stampMs) : raw->Take(record, stampMs);
    };
    std::vector<std::string> problems;
    // From the lead-in records only their parameter sets: their pictures lie before the cut.
    std::vector<std::uint8_t> parameterSets;
    const auto visitLeadIn = [&](const RecordView& record) {
        parameterSets = ParameterSetsOf(record.payload);
        RecordView sets = record;
        sets.payload = parameterSets;
        // The record may have been a key picture, but its slices are gone, so the type is cleared
        // to keep it from counting as one. It still passes --keyframes-only, because a payload
        // without slices is kept, and a record that had no parameter sets is dropped by the
        // visitor as empty.
        sets.nFrameType = KIVSDK_FRAME_NONE;
        visit(sets);
    };
    // Each lead-in place is walked as a span of one record, and all of them before the cut itself,
    // so the parameter sets stand in the output ahead of the pictures that need them.
    for (const RecordPlace& place : plan.leadIn)
        for (std::string& strProblem : WalkSpan(walker, {place, place}, visitLeadIn))
            problems.push_back(std::move(strProblem));
    for (std::string& strProblem :
         WalkSpan(walker, span, visit, [&](std::int32_t nFrame) {
             progress.Update(static_cast<std::uint64_t>(nFrame - span.first.nFrame));
         }))
        problems.push_back(std::move(strProblem));
    progress.Finish();
    // Printed only after the progress bar is finished, so the messages do not mix with it. What
    // could be read has been exported by then.
    for (const std::string& strProblem : problems) ReportError(strFile, strProblem);
    if (!problems.empty()) status = ExitStatus::kFailure;

    // Reads showUntilMs without a test, so a count other than 0 may be passed only for a cut that
    // has such an end.
    const auto noteKeptAfterEnd = [&](std::uint64_t ullKept) {
        if (ullKept == 0) return;
        plan.strNote = (plan.strNote ? *plan.strNote + "; " : std::string()) + "kept " + Counted(ullKept, "picture") +
                       " shown after the end, " + FormatMoment(*plan.showUntilMs, options.times.zone) +
                       ": the pictures before it need them";
    };
    std::string strSummary;
    std::uint64_t ullCues = 0;
    // The JSON summary: pictures and their times for a container, payloads for a raw stream.
    Json summary{{"file", options.strOutput}, {"input", strFile}, {"format", ContainerFormatName(format)},
                 {"pictures", nullptr}, {"payloads", nullptr}, {"bytes", nullptr},
                 {"first_time", nullptr}, {"last_time", nullptr}};
    if (container) {
        // Skipped after a failed write, so the error reported is the first one and not a later
        // consequence of it.
        if (written) written = container->Finish();
        summary["pictures"] = container->Pictures();
        summary["bytes"] = container->Bytes();
        std::string strTimes;
        if (auto first = container->FirstStampMs()) {
            summary["first_time"] = FormatIsoTime(*first, options.times.zone);
            summary["last_time"] = FormatIsoTime(container->LastStampMs(), options.times.zone);
            strTimes = ", " + FormatMoment(*first, options.times.zone) + " .. " +
                       FormatMoment(container->LastStampMs(), options.times.zone);
        }
        strSummary = Counted(container->Pictures(), "picture") + " (" + Counted(container->Bytes(), "byte") +
                     strTimes + ") of frames ";
        if (container->DroppedBeforeKey() != 0)
            plan.strNote = Counted(container->DroppedBeforeKey(), "picture") +
                           " before the first key picture were left out: they cannot be decoded";
        noteKeptAfterEnd(container->KeptAfterEnd());
        if (container->MovedStamps() != 0)
            ReportError(options.strOutput, "note: " + std::to_string(container->MovedStamps()) +
                                               " records stamped at or before the record before them were placed after it");
        ullCues = container->Cues();
        // Destroys the exporter before a failed output is removed or the manifest is written.
        // Every figure needed from it has to be read above this line.
        container.reset();
    } else {
        if (written) written = raw->Finish();
        noteKeptAfterEnd(raw->KeptAfterEnd());
        // Buffered bytes may reach the disk only now, so a full disk can show up here although
        // each earlier write succeeded. The flush runs even after a failure, but its own error is
        // then not reported.
        if (std::fflush(pOut) != 0 && written) written = WriteFailure();
        // release() hands the pointer over so that the deleter does not close it a second time.
        // The raw exporter still exists after this, but only its counters may be read, since its
        // file is gone.
        if (pOwned && std::fclose(pOwned.release()) != 0 && written) written = WriteFailure();
        if (rawCues && written) written = rawCues->Finish();
        if (rawCues) ullCues = rawCues->Cues();
    }
    if (!written) {
        ReportError(bToStdout ? std::string("standard output") : options.strOutput, written.Error().strText);
        // A container cut short is removed, as its index is written last. A raw stream is left
        // with what was written. The result of the removal in ec is not looked at, since the run
        // has already failed.
        if (bContainer) std::filesystem::remove(PathFromName(options.strOutput), ec);
        return ExitStatus::kFailure;
    }
    // The frames read; a raw cut by time ends with the last record it wrote.
    const std::int64_t llLastFrame = raw && plan.showUntilMs && used.Any()
                                         ? used.Last().nFrame
                                         : std::min<std::int64_t>(span.last.nFrame, lFrames - 1);
    // Standard output now holds the stream itself, so no summary may follow it, and there is no
    // file name for a manifest to go with. Problems met on the way still show in the status.
    if (bToStdout) return status;
    if (!options.bNoSubtitles) {
        summary["cues"] = ullCues;
        // Null tells a reader of the JSON that the cues went into the container; with
        // --no-subtitles both keys are absent.
        summary["sidecar"] = strSidecar.empty() ? Json(nullptr) : Json(strSidecar);
    }
    std::vector<std::string> sidecars;
    if (!strSidecar.empty()) sidecars.push_back(strSidecar);
    // Runs once the output and the sidecar are finished. If manifests are unavailable, that is
    // only a note and the status stays as it was; another error makes the command fail but leaves
    // the extracted file in place.
    if (Status manifest = WriteManifest(options.strOutput, {used}, sidecars); !manifest) {
        const bool bUnavailable = manifest.Error().kind == FailureKind::kUnavailable;
        ReportError(options.strOutput, (bUnavailable ? "note: no manifest written: " : "") + manifest.Error().strText);
        if (!bUnavailable) status = ExitStatus::kFailure;
    }
    if (options.bJson) {
        if (!bContainer) {
            summary["payloads"] = raw->Payloads();
            summary["bytes"] = raw->Bytes();
        }
        summary["first_frame"] = span.first.nFrame;
        summary["last_frame"] = llLastFrame;
        summary["notes"] = plan.strNote ? Json::array({*plan.strNote}) : Json::array();
        WriteJson(std::cout, summary);
        return status;
    }
    if (plan.strNote) std::cout << "note: " << *plan.strNote << '\n';
    // A container has filled strSummary above, so raw, which is empty in that case, is read only
    // for a raw stream.
    if (strSummary.empty())
        strSummary = Counted(raw->Payloads(), "payload") + " (" + Counted(raw->Bytes(), "byte") + ") of frames ";
    std::cout << "extracted " << strSummary << span.first.nFrame << " to " << llLastFrame << " to "
              << EscapeFileNameForTerminal(options.strOutput) << '\n';
    if (!strSidecar.empty())
        std::cout << "subtitles: " << Counted(ullCues, "cue") << " to " << EscapeFileNameForTerminal(strSidecar) << '\n';
    return status;
}

namespace {

// Connects the command line to RunExtract. The parser writes straight into the two members, so the
// object has to live until parsing is over and Run has been called.
class CExtractCommand final : public ICommand {
public:
    void AddOptions(CLI::App& command) override {
        command.add_option("FILE", m_options.strFile, "The recording")->required();
        command.add_option("-o,--output", m_options.strOutput,
                           "Output file: .mp4, .mov, .mkv and .ts are containers, .h264 or a name without "
                           "extension (and - for standard output) the raw H.264 stream")
            ->required();
        AddNoClobberOption(command, m_options.bNoClobber);
        command.add_option("--format", m_options.strFormat,
                           "Output format whatever the extension: h264, mp4, mov, mkv or ts")
            ->check(CLI::IsMember({"h264", "mp4", "mov", "mkv", "ts"}, CLI::ignore_case));
        CLI::Option* pFrom = command.add_option("--from", m_options.llFrom, "First frame to extract (default 0)")
                                 ->check(CLI::NonNegativeNumber);
        CLI::Option* pTo =
            command.add_option("--to", m_options.llTo, "Last frame to extract, inclusive (default: the last frame)")
                ->check(CLI::NonNegativeNumber);
        command.add_flag("--keyframes-only", m_options.bKeyframesOnly,
                         "Only key pictures (and the payloads that carry no picture, such as parameter sets)");
        command.add_flag("--json", m_options.bJson, "Write the summary as one JSON document");
        command.add_flag("--no-subtitles", m_options.bNoSubtitles,
                         "No subtitles of the records' time and texts (a container's text stream, or an .srt file "
                         "beside a .ts or raw output)");
        AddTimeOptions(command, m_times, "picture");
        command.add_option("--pass", m_options.ulPass,
                           "Which pass, where a clock set back passes the times chosen more than once (1 is the first)");
        // The time options must already be registered by AddTimeOptions, because get_option throws
        // for an unknown name. Excluding works in both directions, so a cut is chosen either by
        // frame or by time, whichever option comes first.
        for (const char* pszTimeOption : {"--from-time", "--to-time", "--at-time"})
            command.get_option(pszTimeOption)->excludes(pFrom)->excludes(pTo);
    }
    ExitStatus Run(const CLI::App&) override {
        // Has to come first: it turns the time arguments into m_options.times, which the --pass
        // check then reads.
        if (Status times = ResolveTimes(m_times, m_options.times); !times) return UsageError(times.Error().strText);
        if (m_options.ulPass && !m_options.times.Any()) return UsageError("--pass goes with --from-time, --to-time or --at-time");
        // Compared only when both are given; equal numbers are fine and select one frame.
        // RunExtract relies on this order, as it checks the start only against the recording's
        // length.
        if (m_options.llFrom && m_options.llTo && *m_options.llFrom > *m_options.llTo)
            return UsageError("--from " + std::to_string(*m_options.llFrom) + " is after --to " +
                              std::to_string(*m_options.llTo));
        return RunExtract(m_options);
    }

private:
    ExtractOptions m_options;
    TimeArguments m_times;
};

}  // namespace

std::unique_ptr<ICommand> NewExtractCommand() { return std::make_unique<CExtractCommand>(); }

}  // namespace tool
