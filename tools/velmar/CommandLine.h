// CommandLine.h - the tool's subcommands and options, parsed with CLI11.
#ifndef VELMAR_TOOL_COMMANDLINE_H
#define VELMAR_TOOL_COMMANDLINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

// Wall-clock addressing: moments in milliseconds since 1970 (UTC), parsed from the command
// line's "YYYY-MM-DD HH:MM:SS[.mmm]" at the --tz offset.
struct TimeSelection {
    std::optional<std::int64_t> llFromMs;
    std::optional<std::int64_t> llToMs;  // inclusive
    std::optional<std::int64_t> llAtMs;
    int nUtcOffset = 0;  // minutes east of UTC, for the times printed
    bool Any() const noexcept { return llFromMs || llToMs || llAtMs; }
};

struct InfoOptions {
    std::vector<std::string> files;
    unsigned nJobs = 0;  // 0: one per core
    bool bJson = false;
    std::optional<std::int64_t> maxGapMs;  // the largest step that is no gap; default from the rate
};

struct FramesOptions {
    std::string strFile;
    bool bJson = false;
    bool bCsv = false;
    bool bKeyframesOnly = false;
    TimeSelection times;
};

struct ExtractOptions {
    std::string strFile;
    std::string strOutput;  // "-" for standard output
    std::optional<std::int64_t> llFrom;
    std::optional<std::int64_t> llTo;  // inclusive
    bool bKeyframesOnly = false;
    bool bJson = false;     // the summary as one JSON document (not with standard output as the output)
    std::string strFormat;  // empty: by the output's extension
    TimeSelection times;
};

struct CreateOptions {
    std::string strInput;
    std::string strOutput;
    std::string strFps = "25";
    bool bFpsGiven = false;  // --fps on the command line (for a container, over its packet times)
    unsigned nRecordsPerFrame = 1;
    std::string strStartTime = "0";
    bool bStartTimeGiven = false;
    bool bTimeText = false;
    std::vector<std::string> texts;
    std::uint32_t dwStreamParam = 0;
    bool bJson = false;
};

struct RecoverOptions {
    std::string strInput;
    std::string strOutput;
    std::optional<std::string> strFps;         // the header's frame rate; default: the input's
    std::optional<std::string> strStreamType;  // default: the input's
    std::optional<std::uint32_t> dwStreamParam;
    unsigned nRecordsPerFrame = 1;  // records to a rebuilt frame
    bool bJson = false;
};

struct SnapshotOptions {
    std::string strFile;
    std::string strOutput;  // a .png or .jpg file, or a folder with --every
    TimeSelection times;    // --at-time
    std::optional<std::int64_t> llFrame;
    std::optional<double> dEverySeconds;
    std::string strSize;    // "WxH", empty: the picture's own size
    std::string strFormat;  // png or jpg for a series; empty: by the extension
};

struct SheetOptions {
    std::string strFile;
    std::string strOutput;
    unsigned nColumns = 4;
    std::optional<double> dEverySeconds;  // default: 16 thumbnails over the recording
    unsigned nThumbWidth = 320;
};

struct VerifyOptions {
    std::string strFile;
    bool bJson = false;
    std::optional<std::int64_t> maxGapMs;
    bool bAllowGaps = false;  // gaps are listed but are no problem
};

// Parses the arguments and runs the subcommand; returns the process's exit status (2 for a
// usage error, 0 for --help and --version).
int RunCommandLine(int argc, char** argv);

}  // namespace tool

#endif  // VELMAR_TOOL_COMMANDLINE_H
