// CommandLine.cpp - the shared option helpers, and parsing and dispatch over the subcommand table.
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "media/MediaLibraries.h"
#include "output/TextEscape.h"
#include "platform/NativePath.h"
#include "recovery/ErrorText.h"
#include "time/PictureRate.h"
#include "time/TimeText.h"

namespace tool {

namespace {

const CLI::Validator kZoneValidator(
    [](std::string& strValue) {
        std::string strError;
        return TimeZone::Parse(strValue, strError) ? std::string() : strError;
    },
    "ZONE");

}  // namespace

const CLI::Validator& RateValidator() {
    static const CLI::Validator kValidator(
        [](std::string& strValue) {
            return ParsePictureRate(strValue) ? std::string()
                                              : "not a picture rate such as 25, 29.97 or 30000/1001: " + strValue;
        },
        "RATE");
    return kValidator;
}

const CLI::Validator& TimeValidator() {
    static const CLI::Validator kValidator(
        [](std::string& strValue) {
            return ParseStartTime(strValue) ? std::string()
                                            : "not a time such as 1709280000 or \"2024-03-01 08:00:00\": " + strValue;
        },
        "TIME");
    return kValidator;
}

std::optional<PictureSize> ParseWxH(const std::string& strText) {
    PictureSize size;
    char chRest = 0;
    if (std::sscanf(strText.c_str(), "%dx%d%c", &size.nWidth, &size.nHeight, &chRest) == 2) return size;
    size.nHeight = 0;
    if (std::sscanf(strText.c_str(), "%d%c", &size.nWidth, &chRest) == 1) return size;
    return std::nullopt;
}

const CLI::Validator& SizeValidator() {
    static const CLI::Validator kValidator(
        [](std::string& strValue) {
            const std::optional<PictureSize> size = ParseWxH(strValue);
            return size && size->nWidth >= 2 && (size->nHeight >= 2 || size->nHeight == 0) && size->nWidth <= 16384 &&
                           size->nHeight <= 16384
                       ? std::string()
                       : "not a size such as 320x180 or 320: " + strValue;
        },
        "WxH");
    return kValidator;
}

void AddTimeOptions(CLI::App& command, TimeArguments& args, const char* pszWhat, bool bRange) {
    const std::string strWhat = pszWhat;
    CLI::Option* pAt = command.add_option("--at-time", args.strAt,
                                          "The one moment: the " + strWhat +
                                              " showing then, \"YYYY-MM-DD HH:MM:SS[.mmm]\" (UTC, or at --tz)");
    if (bRange) {
        CLI::Option* pFrom = command.add_option("--from-time", args.strFrom, "First moment, as for --at-time");
        CLI::Option* pTo = command.add_option("--to-time", args.strTo, "Last moment, included");
        pAt->excludes(pFrom)->excludes(pTo);
    }
    AddZoneOption(command, args.strTz);
}

void AddZoneOption(CLI::App& command, std::string& strTz) {
    command.add_option("--tz", strTz,
                       "Zone of the times given and printed: an offset from UTC (+02:00, -05:00, Z) or a zone "
                       "name (Europe/Berlin, with its daylight saving)")
        ->capture_default_str()
        ->check(kZoneValidator);
}

TimeZone CheckedZone(const std::string& strTz) {
    std::string strError;
    return TimeZone::Parse(strTz, strError).value_or(TimeZone{});
}

Status ResolveTimes(const TimeArguments& args, TimeSelection& times) {
    std::string strZoneError;
    const std::optional<TimeZone> zone = TimeZone::Parse(args.strTz, strZoneError);
    if (!zone) return Fail(FailureKind::kUsage, "--tz: " + strZoneError);
    times.zone = *zone;
    const std::pair<const std::string*, std::optional<std::int64_t>*> kFields[] = {
        {&args.strFrom, &times.llFromMs}, {&args.strTo, &times.llToMs}, {&args.strAt, &times.llAtMs}};
    const char* const kNames[] = {"--from-time", "--to-time", "--at-time"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& strText = *kFields[i].first;
        if (strText.empty()) continue;
        *kFields[i].second = ParseWallClock(strText, times.zone);
        if (!*kFields[i].second)
            return Fail(FailureKind::kUsage,
                        std::string(kNames[i]) + ": not a time such as \"2024-03-01 08:00:00.500\": " + strText);
    }
    if (times.llFromMs && times.llToMs && *times.llFromMs > *times.llToMs)
        return Fail(FailureKind::kUsage, "--from-time is after --to-time");
    return {};
}

void AddMaxGapOption(CLI::App& command, std::optional<std::int64_t>& maxGapMs) {
    command
        .add_option_function<double>(
            "--max-gap", [&maxGapMs](double dSeconds) { maxGapMs = static_cast<std::int64_t>(std::llround(dSeconds * 1000)); },
            "Largest step between records' stamps that is no gap, in seconds (default: five frame intervals)")
        ->check(CLI::Range(0.001, 1e9));
}

void AddNoClobberOption(CLI::App& command, bool& bNoClobber) {
    command.add_flag("-n,--no-clobber", bNoClobber, "Keep an output that exists: fail instead of replacing it");
}

bool RefuseToClobber(const std::string& strOutput, bool bNoClobber) {
    std::error_code ec;
    if (!bNoClobber || strOutput == "-" || !std::filesystem::exists(PathFromName(strOutput), ec)) return false;
    ReportError(strOutput, "exists, and --no-clobber keeps it");
    return true;
}

void AddRecordingOutputOption(CLI::App& command, std::string& strOutput) {
    command.add_option("-o,--output", strOutput, "The recording to write (replaced if it exists)")->required();
}

void AddRecordsPerFrameOption(CLI::App& command, unsigned& nRecordsPerFrame, const std::string& strDescription) {
    command.add_option("--records-per-frame", nRecordsPerFrame, strDescription)
        ->capture_default_str()
        ->check(CLI::Range(1u, 65535u));
}

ExitStatus UsageError(const std::string& strText) {
    std::cerr << "velmar: " << strText << "\nRun 'velmar --help' for usage.\n";
    return ExitStatus::kUsage;
}

ExitStatus ReportFailure(const std::string& strFile, const Failure& failure) {
    ReportError(strFile, failure.strText);
    return ExitStatusFor(failure.kind);
}

ExitStatus ReportFailure(const Failure& failure) {
    ReportError(failure.strText);
    return ExitStatusFor(failure.kind);
}

namespace {
std::vector<std::string> g_commandLineWords;
}  // namespace

const std::vector<std::string>& CommandLineWords() { return g_commandLineWords; }

int RunCommandLine(const std::vector<CommandEntry>& table, int argc, char** argv) {
    g_commandLineWords.assign(argv, argv + argc);
    CLI::App app{"velmar - inspect, extract, create, verify and recover video recordings", "velmar"};
    app.set_version_flag("--version", std::string("velmar ") + VELMAR_TOOL_VERSION +
                                          (HaveMediaLibraries() ? " (with FFmpeg's libraries)"
                                                                : " (without FFmpeg's libraries)"));
    app.require_subcommand(1);
    // Arguments are paths, and on Windows too a path may begin with '/'; options are spelled
    // only with '-' and "--" everywhere. Set before the subcommands, which inherit it.
    app.allow_windows_style_options(false);

    std::vector<std::pair<CLI::App*, std::unique_ptr<ICommand>>> commands;
    for (const CommandEntry& entry : table) {
        CLI::App* pCommand = app.add_subcommand(entry.pszName, entry.pszSummary);
        std::unique_ptr<ICommand> pRun = entry.pfnCreate();
        pRun->AddOptions(*pCommand);
        commands.emplace_back(pCommand, std::move(pRun));
    }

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
    } catch (const CLI::ExtrasError& e) {
        // Paths beyond the one a subcommand reads are counted, not listed back.
        for (auto& [pCommand, pRun] : commands) {
            if (!pCommand->parsed()) continue;
            const std::vector<std::string> extras = pCommand->remaining();
            const bool bPaths = !extras.empty() && std::none_of(extras.begin(), extras.end(), [](const std::string& str) {
                return !str.empty() && str[0] == '-';
            });
            if (bPaths)
                return ToProcessStatus(UsageError(pCommand->get_name() + " reads one recording, and " +
                                                  std::to_string(extras.size() + 1) +
                                                  " were given: run it once per recording"));
        }
        return ToProcessStatus(UsageError(EscapeFileNameForTerminal(e.what())));
    } catch (const CLI::ParseError& e) {
        std::cerr << "velmar: " << EscapeFileNameForTerminal(e.what()) << "\nRun 'velmar --help' for usage.\n";
        return ToProcessStatus(ExitStatus::kUsage);
    }
    for (auto& [pCommand, pRun] : commands)
        if (pCommand->parsed()) return ToProcessStatus(pRun->Run(*pCommand));
    return ToProcessStatus(ExitStatus::kUsage);  // require_subcommand(1) leaves none unparsed
}

}  // namespace tool
