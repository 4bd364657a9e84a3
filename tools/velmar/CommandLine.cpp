// CommandLine.cpp - the tool's subcommands and options, parsed with CLI11.
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "commands/CreateCommand.h"
#include "commands/ExtractCommand.h"
#include "time/PictureRate.h"
#include "commands/FramesCommand.h"
#include "commands/InfoCommand.h"
#include "commands/SheetCommand.h"
#include "commands/SnapshotCommand.h"
#include "commands/RecoverCommand.h"
#include "output/TextEscape.h"
#include "media/MediaLibraries.h"
#include "time/TimeText.h"
#include "commands/VerifyCommand.h"

namespace tool {

namespace {

const CLI::Validator kRateValidator(
    [](std::string& strValue) {
        return ParsePictureRate(strValue) ? std::string() : "not a picture rate such as 25, 29.97 or 30000/1001: " + strValue;
    },
    "RATE");

const CLI::Validator kTimeValidator(
    [](std::string& strValue) {
        return ParseStartTime(strValue) ? std::string()
                                        : "not a time such as 1709280000 or \"2024-03-01 08:00:00\": " + strValue;
    },
    "TIME");

const CLI::Validator kOffsetValidator(
    [](std::string& strValue) {
        return ParseUtcOffset(strValue) ? std::string() : "not an offset from UTC such as +02:00, -0530 or Z: " + strValue;
    },
    "OFFSET");

// --from-time, --to-time, --at-time and --tz as given; read once the offset is known.
struct TimeArguments {
    std::string strFrom, strTo, strAt, strTz = "Z";
};

// bRange: --from-time and --to-time as well as --at-time.
void AddTimeOptions(CLI::App* pCommand, TimeArguments& args, const char* pszWhat, bool bRange = true) {
    const std::string strWhat = pszWhat;
    CLI::Option* pAt = pCommand->add_option("--at-time", args.strAt,
                                            "The one moment: the " + strWhat +
                                                " showing then, \"YYYY-MM-DD HH:MM:SS[.mmm]\" (UTC, or at --tz)");
    if (bRange) {
        CLI::Option* pFrom = pCommand->add_option("--from-time", args.strFrom, "First moment, as for --at-time");
        CLI::Option* pTo = pCommand->add_option("--to-time", args.strTo, "Last moment, included");
        pAt->excludes(pFrom)->excludes(pTo);
    }
    pCommand->add_option("--tz", args.strTz, "Offset from UTC of the times given and printed (+02:00, -05:00, Z)")
        ->capture_default_str()
        ->check(kOffsetValidator);
}

// The moments in milliseconds, or the usage error.
std::optional<std::string> ResolveTimes(const TimeArguments& args, TimeSelection& times) {
    times.nUtcOffset = ParseUtcOffset(args.strTz).value_or(0);
    const std::pair<const std::string*, std::optional<std::int64_t>*> kFields[] = {
        {&args.strFrom, &times.llFromMs}, {&args.strTo, &times.llToMs}, {&args.strAt, &times.llAtMs}};
    const char* const kNames[] = {"--from-time", "--to-time", "--at-time"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& strText = *kFields[i].first;
        if (strText.empty()) continue;
        *kFields[i].second = ParseWallClock(strText, times.nUtcOffset);
        if (!*kFields[i].second)
            return std::string(kNames[i]) + ": not a time such as \"2024-03-01 08:00:00.500\": " + strText;
    }
    if (times.llFromMs && times.llToMs && *times.llFromMs > *times.llToMs) return std::string("--from-time is after --to-time");
    return std::nullopt;
}

// --max-gap SECONDS, kept in milliseconds.
void AddMaxGapOption(CLI::App* pCommand, std::optional<std::int64_t>& maxGapMs) {
    pCommand
        ->add_option_function<double>(
            "--max-gap", [&maxGapMs](double dSeconds) { maxGapMs = static_cast<std::int64_t>(std::llround(dSeconds * 1000)); },
            "Largest step between records' stamps that is no gap, in seconds (default: five frame intervals)")
        ->check(CLI::Range(0.001, 1e9));
}

// The new recording create and recover write.
void AddRecordingOutputOption(CLI::App* pCommand, std::string& strOutput) {
    pCommand->add_option("-o,--output", strOutput, "The recording to write (replaced if it exists)")->required();
}

// --records-per-frame, 1 to 65535, for the records to a frame create and recover write.
void AddRecordsPerFrameOption(CLI::App* pCommand, unsigned& nRecordsPerFrame, const std::string& strDescription) {
    pCommand->add_option("--records-per-frame", nRecordsPerFrame, strDescription)
        ->capture_default_str()
        ->check(CLI::Range(1u, 65535u));
}

int UsageError(const std::string& strText) {
    std::cerr << "velmar: " << strText << "\nRun 'velmar --help' for usage.\n";
    return 2;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    CLI::App app{"velmar - inspect, extract, create, verify and recover video recordings", "velmar"};
    app.set_version_flag("--version", std::string("velmar ") + VELMAR_TOOL_VERSION +
                                          (HaveMediaLibraries() ? " (with FFmpeg's libraries)"
                                                                : " (without FFmpeg's libraries)"));
    app.require_subcommand(1);
    // Arguments are paths, and on Windows too a path may begin with '/'; options are spelled
    // only with '-' and "--" everywhere. Set before the subcommands, which inherit it.
    app.allow_windows_style_options(false);

    InfoOptions info;
    CLI::App* pInfo = app.add_subcommand("info", "Show a recording at a glance: streams, frames, time range, "
                                                 "blocks, picture sizes, records and pictures, texts");
    pInfo->add_option("FILE", info.files, "Recordings to analyse (several run in parallel)")->required();
    pInfo->add_option("-j,--jobs", info.nJobs, "Files analysed at the same time (default: one per core)")
        ->check(CLI::Range(1u, 1024u));
    pInfo->add_flag("--json", info.bJson, "Write one JSON document");
    AddMaxGapOption(pInfo, info.maxGapMs);

    FramesOptions frames;
    CLI::App* pFrames = app.add_subcommand("frames", "List every frame record in walking order");
    pFrames->add_option("FILE", frames.strFile, "The recording")->required();
    CLI::Option* pJson = pFrames->add_flag("--json", frames.bJson, "Write one JSON document");
    pFrames->add_flag("--csv", frames.bCsv, "Write comma-separated values with a header row")->excludes(pJson);
    pFrames->add_flag("--keyframes-only", frames.bKeyframesOnly, "Only the records that hold a key picture");
    TimeArguments framesTimes;
    AddTimeOptions(pFrames, framesTimes, "record");

    ExtractOptions extract;
    CLI::App* pExtract = app.add_subcommand(
        "extract", "Write stream 0's pictures as an H.264 Annex B elementary stream, or into an MP4, Matroska or "
                   "MPEG-TS file timed by the records' stamps");
    pExtract->add_option("FILE", extract.strFile, "The recording")->required();
    pExtract->add_option("-o,--output", extract.strOutput,
                         "Output file: .mp4, .mkv and .ts are containers, anything else (and - for standard output) "
                         "the raw H.264 stream")
        ->required();
    pExtract->add_option("--format", extract.strFormat, "Output format whatever the extension: h264, mp4, mkv or ts")
        ->check(CLI::IsMember({"h264", "mp4", "mkv", "ts"}, CLI::ignore_case));
    CLI::Option* pFrom =
        pExtract->add_option("--from", extract.llFrom, "First frame to extract (default 0)")->check(CLI::NonNegativeNumber);
    CLI::Option* pTo = pExtract->add_option("--to", extract.llTo, "Last frame to extract, inclusive (default: the last frame)")
                           ->check(CLI::NonNegativeNumber);
    pExtract->add_flag("--keyframes-only", extract.bKeyframesOnly,
                       "Only key pictures (and the payloads that carry no picture, such as parameter sets)");
    pExtract->add_flag("--json", extract.bJson, "Write the summary as one JSON document");
    TimeArguments extractTimes;
    AddTimeOptions(pExtract, extractTimes, "picture");
    for (const char* pszTimeOption : {"--from-time", "--to-time", "--at-time"})
        pExtract->get_option(pszTimeOption)->excludes(pFrom)->excludes(pTo);

    CreateOptions create;
    CLI::App* pCreate = app.add_subcommand("create", "Wrap an H.264 stream into a new recording, one frame record per "
                                                     "access unit: an Annex B stream (a file, a pipe or - for "
                                                     "standard input), or an MP4, Matroska or MPEG-TS file");
    pCreate->add_option("INPUT", create.strInput,
                        "H.264 Annex B stream (- for standard input), or an MP4/QuickTime, Matroska/WebM or MPEG-TS file")
        ->required();
    AddRecordingOutputOption(pCreate, create.strOutput);
    pCreate->add_option("--fps", create.strFps,
                        "Pictures per second: 25, 29.97 or 30000/1001 (a container's own packet times unless given)")
        ->capture_default_str()
        ->check(kRateValidator);
    AddRecordsPerFrameOption(pCreate, create.nRecordsPerFrame, "Access units stored in each frame");
    pCreate->add_option("--start-time", create.strStartTime,
                        "Time stamp of the first record: seconds since 1970, or \"YYYY-MM-DD HH:MM:SS[.mmm]\" (UTC)")
        ->capture_default_str()
        ->check(kTimeValidator);
    pCreate->add_flag("--time-text", create.bTimeText,
                      "Give every record a text item holding its time as \"YYYY-MM-DD HH:MM:SS\"");
    pCreate->add_option("--text", create.texts, "A text item for every record (repeatable)");
    pCreate->add_option("--stream-param", create.dwStreamParam, "The stream parameter stored in the stream table")
        ->capture_default_str();
    pCreate->add_flag("--json", create.bJson, "Write the summary as one JSON document");

    VerifyOptions verify;
    CLI::App* pVerify = app.add_subcommand(
        "verify", "Check a recording and report every problem with its frame and record "
                  "(exit status 0: clean, 1: problems found, 2: cannot be opened)");
    pVerify->add_option("FILE", verify.strFile, "The recording")->required();
    pVerify->add_flag("--json", verify.bJson, "Write one JSON document");
    AddMaxGapOption(pVerify, verify.maxGapMs);
    pVerify->add_flag("--allow-gaps", verify.bAllowGaps,
                      "List gaps in the time line without counting them as problems (the exit status stays 0)");

    RecoverOptions recover;
    CLI::App* pRecover = app.add_subcommand(
        "recover", "Rebuild a recording that was never closed, was cut short or has a damaged index into a new "
                   "file: the index's frames up to the first damaged one, then every whole record found by scanning");
    pRecover->add_option("INPUT", recover.strInput, "The damaged recording (only read)")->required();
    AddRecordingOutputOption(pRecover, recover.strOutput);
    pRecover->add_option("--fps", recover.strFps, "Frames per second for the header (default: the input's, else 25)")
        ->check(kRateValidator);
    pRecover->add_option("--stream-type", recover.strStreamType,
                         "Stream type for the stream table: a 4-character code such as H264, or a number "
                         "(default: the input's, else H264)");
    pRecover->add_option("--stream-param", recover.dwStreamParam, "Stream parameter (default: the input's, else 0)");
    AddRecordsPerFrameOption(pRecover, recover.nRecordsPerFrame, "Records found by scanning put in each rebuilt frame");
    pRecover->add_flag("--json", recover.bJson, "Write the report as one JSON document");

    SnapshotOptions snapshot;
    CLI::App* pSnapshot = app.add_subcommand(
        "snapshot", "Store the picture showing at a moment (or of a frame) as PNG or JPEG, decoded from the key "
                    "picture at or before it; with --every, one picture per interval into a folder");
    pSnapshot->add_option("FILE", snapshot.strFile, "The recording")->required();
    pSnapshot->add_option("-o,--output", snapshot.strOutput, "A .png or .jpg file; with --every, a folder")->required();
    TimeArguments snapshotTimes;
    AddTimeOptions(pSnapshot, snapshotTimes, "picture", /*bRange=*/false);
    CLI::Option* pSnapFrame = pSnapshot->add_option("--frame", snapshot.llFrame, "The frame whose first picture to store")
                                  ->check(CLI::NonNegativeNumber);
    CLI::Option* pEvery = pSnapshot->add_option("--every", snapshot.dEverySeconds,
                                                "One picture per this many seconds, named by its moment")
                              ->check(CLI::Range(0.001, 1e9));
    pSnapshot->get_option("--at-time")->excludes(pSnapFrame)->excludes(pEvery);
    pSnapFrame->excludes(pEvery);
    pSnapshot->add_option("--size", snapshot.strSize, "Scale to WIDTHxHEIGHT, such as 320x180")
        ->check(CLI::Validator(
            [](std::string& strValue) {
                int nWidth = 0, nHeight = 0;
                char chRest = 0;
                return std::sscanf(strValue.c_str(), "%dx%d%c", &nWidth, &nHeight, &chRest) == 2 && nWidth >= 2 &&
                               nHeight >= 2 && nWidth <= 16384 && nHeight <= 16384
                           ? std::string()
                           : "not a size such as 320x180: " + strValue;
            },
            "WxH"));
    pSnapshot->add_option("--format", snapshot.strFormat, "png or jpg (default: by the extension; jpg for --every)")
        ->check(CLI::IsMember({"png", "jpg"}));

    SheetOptions sheet;
    CLI::App* pSheet = app.add_subcommand("sheet", "Store thumbnails of the whole recording in a grid, one per interval");
    pSheet->add_option("FILE", sheet.strFile, "The recording")->required();
    pSheet->add_option("-o,--output", sheet.strOutput, "A .png or .jpg file")->required();
    pSheet->add_option("--cols", sheet.nColumns, "Thumbnails to a row")->capture_default_str()->check(CLI::Range(1u, 64u));
    pSheet->add_option("--every", sheet.dEverySeconds, "One thumbnail per this many seconds (default: 16 in all)")
        ->check(CLI::Range(0.001, 1e9));
    pSheet->add_option("--width", sheet.nThumbWidth, "Width of a thumbnail in pixels")
        ->capture_default_str()
        ->check(CLI::Range(16u, 4096u));

    // Set after the subcommands were added, which would otherwise inherit it.
    app.footer("Run 'velmar SUBCOMMAND --help' for the options of a subcommand.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "velmar: " << EscapeFileNameForTerminal(e.what()) << "\nRun 'velmar --help' for usage.\n";
        return 2;
    }

    if (pInfo->parsed()) return RunInfo(info);
    if (pFrames->parsed()) {
        if (auto strError = ResolveTimes(framesTimes, frames.times)) return UsageError(*strError);
        return RunFrames(frames);
    }
    if (pExtract->parsed()) {
        if (auto strError = ResolveTimes(extractTimes, extract.times)) return UsageError(*strError);
        if (extract.llFrom && extract.llTo && *extract.llFrom > *extract.llTo)
            return UsageError("--from " + std::to_string(*extract.llFrom) + " is after --to " +
                              std::to_string(*extract.llTo));
        return RunExtract(extract);
    }
    if (pSnapshot->parsed()) {
        if (auto strError = ResolveTimes(snapshotTimes, snapshot.times)) return UsageError(*strError);
        if (!snapshot.times.llAtMs && !snapshot.llFrame && !snapshot.dEverySeconds)
            return UsageError("snapshot: name the picture with --at-time or --frame, or a series with --every");
        return RunSnapshot(snapshot);
    }
    if (pSheet->parsed()) return RunSheet(sheet);
    if (pCreate->parsed()) {
        create.bFpsGiven = pCreate->get_option("--fps")->count() > 0;
        create.bStartTimeGiven = pCreate->get_option("--start-time")->count() > 0;
        return RunCreate(create);
    }
    if (pRecover->parsed()) return RunRecover(recover);
    return RunVerify(verify);
}

}  // namespace tool
