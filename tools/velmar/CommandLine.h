// CommandLine.h - what every subcommand shares on the command line: the interface a subcommand
// implements, and the option helpers (times, gaps, sizes, rates) that several of them use.
//
// A subcommand lives in commands/<Name>Command.{h,cpp}: it owns its options, adds them to its
// CLI11 subcommand and runs once the line is parsed. The table in Main.cpp names each one.
#ifndef VELMAR_TOOL_COMMANDLINE_H
#define VELMAR_TOOL_COMMANDLINE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "Result.h"
#include "time/TimeZone.h"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace tool {

// One subcommand. AddOptions is called once, before parsing; Run only for the subcommand given,
// after parsing succeeded: it makes the checks that span several options, then does the work.
class ICommand {
public:
    virtual ~ICommand() = default;
    virtual void AddOptions(CLI::App& command) = 0;
    virtual ExitStatus Run(const CLI::App& command) = 0;
};

// A subcommand that is its options, the function adding them to the command line and the
// function running it: a command with nothing to resolve between the two needs no class.
template <typename Options, void (*pfnAddOptions)(CLI::App&, Options&), ExitStatus (*pfnRun)(const Options&)>
class COptionsCommand final : public ICommand {
public:
    void AddOptions(CLI::App& command) override { pfnAddOptions(command, m_options); }
    ExitStatus Run(const CLI::App&) override { return pfnRun(m_options); }

private:
    Options m_options;
};

// A row of the subcommand table.
struct CommandEntry {
    const char* pszName;
    const char* pszSummary;
    std::unique_ptr<ICommand> (*pfnCreate)();
};

// Wall-clock addressing: moments in milliseconds since 1970 (UTC), parsed from the command
// line's "YYYY-MM-DD HH:MM:SS[.mmm]" in the --tz zone.
struct TimeSelection {
    std::optional<std::int64_t> llFromMs;
    std::optional<std::int64_t> llToMs;  // inclusive
    std::optional<std::int64_t> llAtMs;
    TimeZone zone;  // of the times given and printed
    bool Any() const noexcept { return llFromMs || llToMs || llAtMs; }
};

// --from-time, --to-time, --at-time and --tz as given; read once the offset is known.
struct TimeArguments {
    std::string strFrom, strTo, strAt, strTz = "Z";
};

// Adds --at-time (pszWhat names what shows then) and --tz; with bRange --from-time and
// --to-time as well.
void AddTimeOptions(CLI::App& command, TimeArguments& args, const char* pszWhat, bool bRange = true);
// --tz alone, for the commands that print times but take none.
void AddZoneOption(CLI::App& command, std::string& strTz);
// The zone of a --tz value the option's check accepted.
TimeZone CheckedZone(const std::string& strTz);
// The moments in milliseconds, or the usage error.
Status ResolveTimes(const TimeArguments& args, TimeSelection& times);

// --max-gap SECONDS, kept in milliseconds.
void AddMaxGapOption(CLI::App& command, std::optional<std::int64_t>& maxGapMs);
// -o/--output: the new recording create and recover write.
// -n/--no-clobber: an output that exists is kept, and the command fails instead of writing it.
void AddNoClobberOption(CLI::App& command, bool& bNoClobber);
// With bNoClobber, refuses (the error line, and true) an output path that exists.
bool RefuseToClobber(const std::string& strOutput, bool bNoClobber);
void AddRecordingOutputOption(CLI::App& command, std::string& strOutput);
// --records-per-frame, 1 to 65535, for the records to a frame create and recover write.
void AddRecordsPerFrameOption(CLI::App& command, unsigned& nRecordsPerFrame, const std::string& strDescription);

// Checks a picture rate such as 25, 29.97 or 30000/1001, and a record time (create --start-time).
const CLI::Validator& RateValidator();
const CLI::Validator& TimeValidator();

// "WxH" in pixels, as "320x180": the two numbers, or nothing for any other text.
struct PictureSize {
    int nWidth = 0;
    int nHeight = 0;
};
// "320x180", or "320" alone (nHeight 0: the height that keeps the picture's shape).
std::optional<PictureSize> ParseWxH(const std::string& strText);
// Checks a "WxH" or "W" whose sides lie from 2 to 16384 pixels.
const CLI::Validator& SizeValidator();

// Writes "velmar: <strText>" and the pointer to --help to standard error.
ExitStatus UsageError(const std::string& strText);
// Write the failure as the error line of strFile, or of no file, and give the exit status for
// its kind.
ExitStatus ReportFailure(const std::string& strFile, const Failure& failure);
ExitStatus ReportFailure(const Failure& failure);

// The words of the command line the process was started with, for the records an export keeps.
const std::vector<std::string>& CommandLineWords();

// Parses the arguments against the table and runs the subcommand given; returns the process's
// exit status (2 for a usage error, 0 for --help and --version).
int RunCommandLine(const std::vector<CommandEntry>& table, int argc, char** argv);

}  // namespace tool

#endif  // VELMAR_TOOL_COMMANDLINE_H
