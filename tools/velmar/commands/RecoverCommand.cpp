// RecoverCommand.cpp - velmar recover: rebuilds a damaged recording into a new file.
//
// A thin command over velmar_recovery (Recovery.h states the rule): the survey decides what
// is kept, every index entry that checks out, and what is rebuilt from the records the scan
// finds, --records-per-frame to a frame; the library writes it into a temporary file that is
// put in the output's place only when the recording opens again. The report says what was
// kept, what was dropped (a partial last record, records in none of the frames) and what could
// not be recovered (bytes that are no record, such as blocks whose offsets were only in the
// lost stream table, and blocks the tables name beyond the end of the file).
#include "RecoverCommand.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <filesystem>
#include <iostream>

#include "Recovery.h"
#include "files/CAtomicOutputFile.h"
#include "files/RecordingOutput.h"
#include "output/JsonOutput.h"
#include "output/TextEscape.h"
#include "platform/NativePath.h"
#include "recovery/DamageReport.h"
#include "recovery/ErrorText.h"
#include "time/PictureRate.h"
#include "output/ReportWriter.h"

namespace tool {

using recovery::RecordingSurvey;
using recovery::RecoveryFailure;
using recovery::RecoveryOutcome;
using recovery::RecoverySettings;
using recovery::SurveyBlock;

namespace {

// Caps the run lines of the report: with 13 runs, Describe lists the first ten and sums up the
// rest as "and 3 more runs".
constexpr std::size_t kRunsListed = 10;

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later; until it gets a name here, such a kind reads as plain "block".
const char* BlockName(SurveyBlock::Kind kind) {
    switch (kind) {
    case SurveyBlock::Kind::kExtra: return "extra block";
    case SurveyBlock::Kind::kFormat: return "format block";
    case SurveyBlock::Kind::kInfo: return "info block";
    }
    return "block";
}

// Only the extra block is named without a stream number. A format block reads, for example,
// "format block of stream 0 (40 bytes at offset 2048)".
std::string BlockText(const SurveyBlock& block) {
    std::string strText = BlockName(block.kind);
    if (block.kind != SurveyBlock::Kind::kExtra) strText += " of stream " + std::to_string(block.nStream);
    return strText + " (" + std::to_string(block.dwSize) + " bytes at offset " + std::to_string(block.dwOffset) + ")";
}

// "a 4-character code such as H264, or a number"
std::optional<std::uint32_t> ParseStreamType(const std::string& strText) {
    // The first character decides between the two readings: "H264" is a code, while "1234" and
    // "0x1F", also four characters long, are numbers. The cast matters because isdigit is
    // undefined for a negative char.
    if (strText.size() == 4 && !std::isdigit(static_cast<unsigned char>(strText[0]))) {
        std::uint32_t dwType = 0;
        // Runs from the last character to the first, so the first ends up in the low byte: H264
        // gives 0x34, 0x3436, 0x343632 and then 0x34363248. Without the cast, a character above
        // 0x7F could be sign-extended and overwrite the bytes already gathered.
        for (int i = 3; i >= 0; --i) dwType = (dwType << 8) | static_cast<unsigned char>(strText[i]);
        return dwType;
    }
    // stoull throws when the text has no digits or the value does not fit; both end in the empty
    // optional below, like every other refusal.
    try {
        std::size_t ulUsed = 0;
        // Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10.
        const unsigned long long ullValue = std::stoull(strText, &ulUsed, 0);
        // stoull stops at the first character it cannot use, so the length is compared as well:
        // "12ab" uses 2 of 4 characters and is refused. 4294967296 is refused too, rather than cut
        // to 0.
        if (ulUsed == strText.size() && ullValue <= UINT32_MAX) return static_cast<std::uint32_t>(ullValue);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// What was kept, dropped and lost, and the notes, into the report.
void Describe(const RecordingSurvey& survey, const RecoverOptions& options, const RecoveryOutcome& outcome,
              RecoverReport& report) {
    // Brings only the closing parenthesis; the lines that use it open it, giving "frames 0 to 41
    // (42 records) as the index stores them".
    const std::string strKept = std::to_string(survey.ullKeptRecords) + " records) as the index stores them";
    // A range can be named only when the kept frames run unbroken from frame 0; otherwise just
    // their number is told. The test for more than zero also keeps the subtraction from wrapping.
    if (survey.ulKeptFrames > 0 && survey.bKeptPrefix)
        report.kept.emplace_back("index", "frames 0 to " + std::to_string(survey.ulKeptFrames - 1) + " (" + strKept);
    else if (survey.ulKeptFrames > 0)
        report.kept.emplace_back("index", std::to_string(survey.ulKeptFrames) + " of the index's frames (" + strKept);
    // RecordsKept() covers both sources, so what remains after the index's own records came from
    // the scan: 100 kept in all with 90 from the index leaves 10 rebuilt.
    const std::uint64_t ullRebuilt = survey.RecordsKept() - survey.ullKeptRecords;
    std::uint32_t ulRebuiltFrames = 0;
    // Used only by the second form of the "rebuilt" line: when the kept frames are no prefix, the
    // first rebuilt frame alone does not tell how many frames were filled.
    for (const recovery::SurveyFrame& frame : survey.frames) ulRebuiltFrames += frame.bFromIndex ? 0 : 1;
    const std::string strPerFrame = options.nRecordsPerFrame == 1
                                        ? std::string("one record per frame")
                                        : std::to_string(options.nRecordsPerFrame) + " records per frame";
    if (ullRebuilt > 0 && survey.bKeptPrefix)
        report.kept.emplace_back("rebuilt", std::to_string(ullRebuilt) + " records found by scanning, in file order, " +
                                                strPerFrame + ", from frame " + std::to_string(survey.ulFirstRebuilt));
    else if (ullRebuilt > 0)
        report.kept.emplace_back("rebuilt", std::to_string(ullRebuilt) + (ullRebuilt == 1 ? " record" : " records") +
                                                " found by scanning, in file order, " + strPerFrame + ", into " +
                                                std::to_string(ulRebuiltFrames) +
                                                (ulRebuiltFrames == 1 ? " frame" : " frames") +
                                                " the index does not hold whole, from frame " +
                                                std::to_string(survey.ulFirstRebuilt));
    const auto& runs = survey.scan.runs;
    for (std::size_t i = 0; i < runs.size() && i < kRunsListed; ++i)
        report.kept.emplace_back("run", "bytes " + std::to_string(runs[i].ullBegin) + " to " + std::to_string(runs[i].ullEnd) +
                                            ": " + std::to_string(runs[i].ulCount) + " records back to back");
    if (runs.size() > kRunsListed)
        report.kept.emplace_back("run", "and " + std::to_string(runs.size() - kRunsListed) + " more runs");
    if (const auto& partial = survey.scan.partial) {
        // The partial record reaches to the end of the scanned range, so the distance from its
        // start is what the file still holds of it.
        const std::uint64_t ullPresent = survey.scan.ullEnd - partial->ullOffset;
        // The larger of the two sizes is shown, so the line never claims more bytes present than
        // the record has: a size of 500 with 120 present reads "120 of its 500", a size of 64 with
        // 120 present reads "120 of its 120".
        report.dropped.emplace_back("partial", "a partial last record at byte " + std::to_string(partial->ullOffset) + " (" +
                                                   std::to_string(ullPresent) + " of its " +
                                                   std::to_string(std::max(partial->Size(), ullPresent)) +
                                                   " bytes are in the file)");
    }
    if (survey.ullSkippedRecords > 0)
        report.dropped.emplace_back("outside-index", std::to_string(survey.ullSkippedRecords) +
                                                         " records among the index's frames but in none of them");
    // Each block gives at most one line. Lying beyond the file is tested first, so a block that is
    // out of reach and also belongs to a dropped stream is told as out of reach. Kept streams are
    // numbered from 0, so with one stream kept, a block of stream 1 is lost.
    for (const SurveyBlock& block : survey.blocks) {
        if (!block.bInFile)
            report.lost.emplace_back("block", BlockText(block) + ": lies beyond the end of the file");
        else if (block.nStream >= outcome.nStreams)
            report.lost.emplace_back("block", BlockText(block) + ": its stream is not kept");
    }
    if (survey.scan.ullUnrecognisedBytes > 0) {
        // Blocks the tables name hold no frame records, so their bytes are taken off the scan's
        // unrecognised ones: 5000 unrecognised with 1200 in known blocks leaves 3800 to report as
        // lost.
        std::uint64_t ullBlockBytes = 0;
        for (const SurveyBlock& block : survey.blocks)
            if (block.bInFile) ullBlockBytes += block.dwSize;
        // The sizes come from a damaged file's tables and may add up to more than the scan left
        // over. The comparison gives 0 then, where the unsigned subtraction would wrap to a huge
        // count.
        const std::uint64_t ullUnknown =
            survey.scan.ullUnrecognisedBytes > ullBlockBytes ? survey.scan.ullUnrecognisedBytes - ullBlockBytes : 0;
        if (ullUnknown > 0)
            report.lost.emplace_back("bytes", std::to_string(ullUnknown) +
                                                  " bytes between records are no record (damage, or blocks whose "
                                                  "offsets were only in the lost stream table)");
    }
    if (ullRebuilt > 0 && survey.bHeaderIntact && survey.header.nStreamCount > 1)
        report.notes.emplace_back("streams", "a frame record carries no stream number: every record found by scanning "
                                             "went to stream 0");
    // The header's stream count is compared only in the second branch, after the header is known
    // to be intact; an unusable header gets its own note instead.
    if (!survey.bHeaderIntact)
        report.notes.emplace_back("header", "the header or stream table is unusable: the rate, stream type and "
                                            "parameter are the defaults or the options given");
    else if (outcome.nStreams < survey.header.nStreamCount)
        report.notes.emplace_back("streams", "the header's " + std::to_string(survey.header.nStreamCount) +
                                                 " streams became one: without an index only stream 0 has frames");
}

// Why the rebuild failed, in words, and the file it concerns.
std::pair<std::string, std::string> FailureText(const RecoveryOutcome& outcome, const std::string& strInput,
                                                const std::string& strOutput) {
    // The first of the pair is the file the error line names. Only a refused rate names the input;
    // the other failures name the output, even the failed reads, whose text says that it was the
    // input. kNone yields an empty text, so callers ask only after a failure.
    switch (outcome.failure) {
    case RecoveryFailure::kNone: break;
    case RecoveryFailure::kIndexTooLarge:
        return {strInput, "the rate " + std::to_string(outcome.dwRateNumerator) + "/" +
                              std::to_string(outcome.dwRateDenominator) + " would give the index " +
                              std::to_string(outcome.ullSlots) + " slots per stream for " +
                              std::to_string(outcome.ulFramesLaidOut) + " frames: give the rate with --fps"};
    case RecoveryFailure::kCreate: return {strOutput, "cannot create the recording: " + FileCodeText(outcome.nCode)};
    case RecoveryFailure::kIndexReserve:
        return {strOutput, "the frame index cannot hold " + std::to_string(outcome.ulFramesLaidOut) +
                               " frames: " + CreateCodeText(outcome.nCode)};
    case RecoveryFailure::kReadFrame: return {strOutput, "reading the input failed"};
    case RecoveryFailure::kReadBlock: return {strOutput, "reading a block of the input failed"};
    case RecoveryFailure::kTooLarge: return {strOutput, kTooLarge};
    case RecoveryFailure::kWriteFrame:
        return {strOutput, "writing frame " + std::to_string(outcome.ulFailedFrame) + " failed: " + FileCodeText(outcome.nCode)};
    case RecoveryFailure::kWriteBlock: return {strOutput, "writing a block failed: " + FileCodeText(outcome.nCode)};
    }
    return {strOutput, {}};
}

// The rebuilt recording, written into a temporary file beside strOutput and put in its place
// once it opens again; an error line and its file otherwise.
std::optional<std::pair<std::string, std::string>> WriteRecovered(recovery::CRecordingInput& input,
                                                                  const RecordingSurvey& survey,
                                                                  const RecoverySettings& settings,
                                                                  const std::string& strInput,
                                                                  const std::string& strOutput, RecoveryOutcome& outcome) {
    // The rate is judged before the output is touched: a refused rate leaves nothing behind.
    outcome = recovery::PlanRecovery(survey, settings, input.Length());
    if (outcome.failure != RecoveryFailure::kNone) return FailureText(outcome, strInput, strOutput);
    // Declared before file, so on every return file is destroyed first, while the owner of the
    // temporary path still exists.
    CAtomicOutputFile output(strOutput);
    if (auto strCause = output.Begin()) return std::make_pair(strOutput, *strCause);
    CVDSFile file;
    // Replaces the plan's outcome with that of the real write; the caller builds its report from
    // this one.
    outcome = recovery::WriteRecovery(input, survey, settings, file, output.TemporaryPath().c_str());
    std::optional<std::string> failure;
    if (outcome.failure != RecoveryFailure::kNone) {
        auto failed = FailureText(outcome, strInput, strOutput);
        // Without a created recording there is nothing to finish, so this failure leaves at once.
        // Later ones hand their text to FinishRecording, which gets both the file and the output
        // in either case.
        if (outcome.failure == RecoveryFailure::kCreate) return failed;
        failure = failed.second;
    }
    failure = FinishRecording(file, output, std::move(failure));
    if (failure) return std::make_pair(strOutput, *failure);
    return std::nullopt;
}

}  // namespace

ExitStatus RunRecover(const RecoverOptions& options) {
    const std::string& strInput = options.strInput;
    const std::string& strOutput = options.strOutput;
    if (RefuseToClobber(strOutput, options.bNoClobber)) return ExitStatus::kFailure;
    if (auto strCause = DescribeUnreadableFile(strInput)) {
        ReportError(strInput, *strCause);
        return ExitStatus::kFailure;
    }
    std::error_code ec;
    // Compares the files themselves, not their names, so "a" and "./a" or a link to the input are
    // caught. An output that does not exist yet gives false, and the error code overload keeps a
    // failed comparison from throwing.
    if (std::filesystem::equivalent(PathFromName(strInput), PathFromName(strOutput), ec)) {
        ReportError(strOutput, "is the input: recover never writes to the recording it reads");
        return ExitStatus::kFailure;
    }
    RecoverySettings settings;
    if (options.strFps) {
        // The optional is dereferenced untested, so a caller that fills RecoverOptions without the
        // command line must pass a text ParsePictureRate accepts.
        const std::optional<PictureRate> rate = ParsePictureRate(*options.strFps);  // checked by the command line
        settings.dwRateNumerator = rate->dwNumerator;
        settings.dwRateDenominator = rate->dwDenominator;
    }
    if (options.strStreamType) {
        // Parsed here and not by a check on the option, so a bad text is answered with the usage
        // status, apart from the failures of the recovery itself.
        settings.dwStreamType = ParseStreamType(*options.strStreamType);
        if (!settings.dwStreamType) {
            ReportError("not a stream type such as H264 or 0x34363248: " + *options.strStreamType);
            return ExitStatus::kUsage;
        }
    }
    settings.dwStreamParam = options.dwStreamParam;

    // One open input serves the table layout, the survey and the copying of the frames, so it has
    // to live until WriteRecovered returns.
    recovery::CRecordingInput input;
    recovery::TableLayout layout;
    if (!input.Open(strInput)) {
        ReportError(strInput, "cannot be opened for reading");
        return ExitStatus::kFailure;
    }
    if (!recovery::ReadTableLayout(input, layout)) {
        ReportError(strInput, "reading the file failed");
        return ExitStatus::kFailure;
    }
    const RecordingSurvey survey = recovery::SurveyRecording(input, layout, options.nRecordsPerFrame);
    // Tested before the record count, so a survey that failed is not told as a file without
    // records.
    if (survey.error) {
        ReportError(strInput, *survey.error);
        return ExitStatus::kFailure;
    }
    if (survey.RecordsKept() == 0) {
        ReportError(strInput, "no frame record found: nothing to recover");
        return ExitStatus::kFailure;
    }
    RecoveryOutcome outcome;
    if (const auto error = WriteRecovered(input, survey, settings, strInput, strOutput, outcome)) {
        ReportError(error->first, error->second);
        return ExitStatus::kFailure;
    }
    RecoverReport report;
    report.strOutput = strOutput;
    report.strInput = strInput;
    report.written = outcome;
    report.ulIndexFramesKept = survey.ulKeptFrames;
    for (const DamageLine& line : DescribeDamage(survey)) report.damage.push_back({line.strKind, line.strText});
    // Runs after the write because it needs the outcome's stream count to tell which blocks and
    // streams were left out.
    Describe(survey, options, outcome, report);

    (options.bJson ? NewJsonReportWriter(std::cout) : NewTextReportWriter(std::cout))->WriteRecover(report);
    // Success means that the new recording is in place; dropped or lost parts are told in the
    // report and do not change the status.
    return ExitStatus::kSuccess;
}

namespace {

// CLI11 keeps references to these fields and fills them when it parses, so options must outlive
// the parsing.
void AddRecoverOptions(CLI::App& command, RecoverOptions& options) {
    command.add_option("INPUT", options.strInput, "The damaged recording (only read)")->required();
    AddRecordingOutputOption(command, options.strOutput);
    AddNoClobberOption(command, options.bNoClobber);
    // The validator turns a malformed rate into a command line error before RunRecover, which
    // relies on it, is reached.
    command.add_option("--fps", options.strFps, "Frames per second for the header (default: the input's, else 25)")
        ->check(RateValidator());
    command.add_option("--stream-type", options.strStreamType,
                       "Stream type for the stream table: a 4-character code such as H264, or a number "
                       "(default: the input's, else H264)");
    command.add_option("--stream-param", options.dwStreamParam, "Stream parameter (default: the input's, else 0)");
    AddRecordsPerFrameOption(command, options.nRecordsPerFrame,
                             "Records found by scanning put in each rebuilt frame");
    command.add_flag("--json", options.bJson, "Write the report as one JSON document");
}

}  // namespace

std::unique_ptr<ICommand> NewRecoverCommand() {
    return std::make_unique<COptionsCommand<RecoverOptions, AddRecoverOptions, RunRecover>>();
}

}  // namespace tool
