// CreateCommand.cpp - velmar create: wraps an H.264 stream into a new recording.
//
// One frame record per access unit, --records-per-frame of them to a frame. An Annex B file is
// counted first, so that the recording's frame index is sized right when it is created and
// the 4 GiB limit is checked before anything is written; a pipe is read once, with the index
// grown in large steps as frames come; a container (CreateInput) gives its packet count, rate
// and times. Record i is stamped start + i pictures at --fps; a container's records take their
// packet times instead (counted from --start-time, else from the container's creation_time,
// else as they are) unless --fps is given. The header's rate is the frame rate, the picture
// rate divided by the records per frame; its time range is the whole seconds of the first
// and last record. The recording is written beside the output under a temporary name
// and takes the output's name only once it is complete (CAtomicOutputFile).
#include "CreateCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <numeric>
#include <optional>
#include <utility>

#include "files/CAtomicOutputFile.h"
#include "output/CProgressBar.h"
#include "output/Counted.h"
#include "CVDSFile.h"
#include "VdsFrameRecord.h"
#include "create/CreateInput.h"
#include "recovery/ErrorText.h"
#include "time/PictureRate.h"
#include "output/JsonOutput.h"
#include "files/RecordingOutput.h"
#include "output/TextEscape.h"
#include "time/TimeText.h"
#include "platform/NativePath.h"

namespace tool {

namespace {


// The file layer's cause ("File not found"); without a text of its own, the writer's cause for
// the code.
std::string CreateFailureText(CVDSFile& file, std::int32_t nCode) {
    std::string strText = file.GetLastErrorCause();
    return strText.empty() ? CreateCodeText(nCode) : strText;
}

// Collects the records of one frame and hands the frame to the recording once it is full.
class CRecordingWriter {
public:
    CRecordingWriter(CVDSFile& file, unsigned nRecordsPerFrame) : m_file(file), m_nRecordsPerFrame(nRecordsPerFrame) {}

    // Adds one record; why the record or its frame cannot be stored, if it cannot.
    Status Add(std::int64_t llStampMs, const std::vector<std::string>& texts, std::span<const std::uint8_t> accessUnit) {
        if (!EncodeFrameRecord(VDS_STAMP::FromMs(llStampMs), texts, accessUnit, m_frame))
            return Fail(FailureKind::kLimit, "the texts do not fit one record");
        if (m_ullRecords++ == 0) m_llFirstMs = llStampMs;
        m_llLastMs = llStampMs;
        return ++m_nPending == m_nRecordsPerFrame ? Flush() : Status{};
    }

    // Stores the frame begun, if any.
    Status Flush() {
        if (m_nPending == 0) return {};
        m_ullBytes += m_frame.size();
        if (m_frame.size() > static_cast<std::size_t>(INT32_MAX) || m_ullBytes > kMaxFrameBytes)
            return Fail(FailureKind::kLimit, kTooLarge);
        // An index sized from a guess grows in large steps, not 10 slots per frame.
        const auto ulCapacity = static_cast<std::uint32_t>(std::max(m_file.GetRecordFrameCount(), 0));
        if (m_ulFrames >= ulCapacity) {
            const std::uint64_t ullWanted = std::max<std::uint64_t>(std::uint64_t{ulCapacity} * 2, m_ulFrames + 1);
            if (m_file.ReserveIndex(static_cast<std::uint32_t>(std::min<std::uint64_t>(ullWanted, INT32_MAX))) != VDS_OK)
                return Fail(FailureKind::kLimit,
                            "the frame index cannot grow past " + std::to_string(ulCapacity) + " frames");
        }
        const std::int32_t nCode =
            m_file.WriteFrame(0, m_ulFrames, m_frame.data(), static_cast<std::int32_t>(m_frame.size()));
        if (nCode != VDS_OK)
            return Fail(FailureKind::kOutput,
                        "writing frame " + std::to_string(m_ulFrames) + " failed: " + CreateCodeText(nCode));
        ++m_ulFrames;
        m_frame.clear();
        m_nPending = 0;
        return {};
    }

    std::uint32_t Frames() const noexcept { return m_ulFrames; }
    std::uint64_t Records() const noexcept { return m_ullRecords; }
    std::int64_t FirstMs() const noexcept { return m_llFirstMs; }
    std::int64_t LastMs() const noexcept { return m_llLastMs; }

private:
    CVDSFile& m_file;
    unsigned m_nRecordsPerFrame;
    std::vector<std::uint8_t> m_frame;
    unsigned m_nPending = 0;
    std::uint32_t m_ulFrames = 0;
    std::uint64_t m_ullRecords = 0;
    std::uint64_t m_ullBytes = 0;
    std::int64_t m_llFirstMs = 0;
    std::int64_t m_llLastMs = 0;
};

}  // namespace

ExitStatus RunCreate(const CreateOptions& options) {
    const std::string& strInput = options.strInput;
    const std::string& strOutput = options.strOutput;
    if (RefuseToClobber(strOutput, options.bNoClobber)) return ExitStatus::kFailure;
    // The command line has checked both values.
    const PictureRate givenRate = ParsePictureRate(options.strFps).value_or(PictureRate{});
    const std::int64_t llStartMs = ParseStartTime(options.strStartTime).value_or(0);

    std::size_t ulTextBytes = 0;
    for (const auto& strText : options.texts) ulTextBytes += strText.size() + 1;
    const std::size_t ulItems = options.texts.size() + (options.bTimeText ? 1 : 0);
    if (ulItems > 255 || ulTextBytes + (options.bTimeText ? 20 : 0) > MaxRecordTextBytes(ulItems)) {
        ReportError("the texts do not fit one record (at most 255 items and " +
                    std::to_string(MaxRecordTextBytes(ulItems)) + " bytes)");
        return ExitStatus::kUsage;
    }
    CCreateInput input;
    if (Status opened = input.Open(strInput); !opened) {
        ReportError(strInput, opened.Error().strText);
        return ExitStatus::kFailure;
    }
    std::error_code ec;
    if (strInput != "-" && std::filesystem::equivalent(PathFromName(strInput), PathFromName(strOutput), ec)) {
        ReportError(strOutput, "is the input: writing it would destroy the stream being read");
        return ExitStatus::kFailure;
    }
    // Refused before any work: an output that exists and is not a regular file. The recording
    // is written to a temporary file beside the output, the only file a failure removes.
    CAtomicOutputFile output(strOutput);
    if (auto strCause = output.Begin()) {
        ReportError(strOutput, *strCause);
        return ExitStatus::kFailure;
    }

    // What each record costs beside its access unit: the header and the texts.
    std::vector<std::string> texts;
    if (options.bTimeText) texts.push_back(FormatCivilTime(0));
    texts.insert(texts.end(), options.texts.begin(), options.texts.end());
    std::vector<std::uint8_t> emptyRecord;
    if (!EncodeFrameRecord(VDS_STAMP{}, texts, {}, emptyRecord)) {
        ReportError("the texts do not fit one record");
        return ExitStatus::kUsage;
    }
    // An Annex B file is counted first: the index gets its exact size, and a recording past
    // 4 GiB is refused before anything is written.
    if (input.Kind() == InputKind::kAnnexBFile) {
        if (input.ByteSize().value_or(0) > kMaxFrameBytes) {
            ReportError(strInput, std::string(kTooLarge) + " (the input alone has " +
                                      std::to_string(*input.ByteSize()) + " bytes)");
            return ExitStatus::kFailure;
        }
        if (Status counted = input.Count(); !counted) {
            ReportError(strInput, counted.Error().strText);
            return ExitStatus::kFailure;
        }
        if (*input.ByteSize() + *input.UnitCount() * emptyRecord.size() > kMaxFrameBytes) {
            ReportError(strInput, std::string(kTooLarge) + " (" + std::to_string(*input.UnitCount()) +
                                      " records holding " + std::to_string(*input.ByteSize()) + " bytes)");
            return ExitStatus::kFailure;
        }
    }
    const std::optional<std::uint64_t> unitCount = input.UnitCount();
    const std::uint64_t ullFrames = (unitCount.value_or(0) + options.nRecordsPerFrame - 1) / options.nRecordsPerFrame;
    if (ullFrames > INT32_MAX) {
        ReportError(strInput, "too many access units for one recording");
        return ExitStatus::kFailure;
    }
    // A container's own rate, unless --fps says otherwise.
    const PictureRate rate = options.bFpsGiven ? givenRate : input.SourceRate().value_or(givenRate);
    const std::string strRateNote = options.bFpsGiven ? "" : input.SourceRateNote();
    const bool bPacketTimes = input.Kind() == InputKind::kContainer && !options.bFpsGiven;

    // The header's rate is frames per second: pictures per second over records per frame.
    const std::uint64_t ullRateNum = rate.dwNumerator;
    const std::uint64_t ullRateDen = std::uint64_t{rate.dwDenominator} * options.nRecordsPerFrame;
    const std::uint64_t ullGcd = std::gcd(ullRateNum, ullRateDen);
    const auto dwRateNumerator = static_cast<std::uint32_t>(ullRateNum / ullGcd);
    const auto dwRateDenominator = static_cast<std::uint32_t>(ullRateDen / ullGcd);
    // The index gets duration x rate slots: the shortest whole-second duration that holds
    // every frame (a minute's worth when the count is not known; it grows from there).
    const std::uint64_t ullIndexFrames =
        unitCount ? ullFrames : std::max<std::uint64_t>(1, 60 * std::uint64_t{dwRateNumerator} / dwRateDenominator);
    const std::uint32_t dwDuration = IndexDurationFor(ullIndexFrames, dwRateNumerator, dwRateDenominator);

    CVDSFile file;
    if (const std::int32_t nCode = file.Create(output.TemporaryPath().c_str(), kFourccH264, options.dwStreamParam,
                                               dwDuration, 1, dwRateDenominator, dwRateNumerator);
        nCode != VDS_OK) {
        ReportError(strOutput, "cannot create the recording: " + CreateFailureText(file, nCode));
        return ExitStatus::kFailure;
    }

    // One record per access unit.
    CRecordingWriter writer(file, options.nRecordsPerFrame);
    std::optional<std::int64_t> firstPacketMs;
    std::int64_t llBaseMs = llStartMs;
    const auto stampOf = [&](std::optional<std::int64_t> packetMs) {
        if (!bPacketTimes || !packetMs) return llStartMs + static_cast<std::int64_t>(PictureOffsetMs(rate, writer.Records()));
        if (!firstPacketMs) {
            firstPacketMs = *packetMs;
            // Counted from --start-time, else from the creation time, else the times as they are.
            llBaseMs = options.bStartTimeGiven ? llStartMs : input.CreationMs().value_or(std::max<std::int64_t>(0, *packetMs));
        }
        return llBaseMs + (*packetMs - *firstPacketMs);
    };
    CProgressBar progress("create", input.Kind() == InputKind::kContainer ? unitCount.value_or(0)
                                                                           : input.ByteSize().value_or(0));
    Status written =
        input.Read([&](std::span<const std::uint8_t> accessUnit, std::optional<std::int64_t> packetMs) -> Status {
            const std::int64_t llStampMs = stampOf(packetMs);
            if (llStampMs < 0 || llStampMs / 1000 > INT32_MAX)
                return Fail(FailureKind::kLimit, "record " + std::to_string(writer.Records()) + "'s time " +
                                                     FormatSeconds(llStampMs) +
                                                     " lies outside the 32-bit seconds of a record");
            texts.clear();
            if (options.bTimeText) texts.push_back(FormatCivilTime(llStampMs));
            texts.insert(texts.end(), options.texts.begin(), options.texts.end());
            return writer.Add(llStampMs, texts, accessUnit);
        }, &progress);
    // An Annex B input that is no H.264 stream is the input's fault: no recording is finished.
    if (!written && input.Kind() != InputKind::kContainer && written.Error().kind == FailureKind::kNotH264) {
        progress.Finish();
        file.CloseFile();
        output.Discard();
        ReportError(strInput, written.Error().strText);
        return ExitStatus::kFailure;
    }
    if (written) written = writer.Flush();
    progress.Finish();
    file.SetTimeRange(static_cast<std::uint32_t>(writer.FirstMs() / 1000), static_cast<std::uint32_t>(writer.LastMs() / 1000));
    std::optional<std::string> failure =
        FinishRecording(file, output, written ? std::nullopt : std::optional<std::string>(written.Error().strText));
    if (failure) {
        output.Discard();
        ReportError(strOutput, *failure);
        return ExitStatus::kFailure;
    }

    if (options.bJson) {
        Json document{{"file", strOutput},
                                  {"input", strInput},
                                  {"frames", writer.Frames()},
                                  {"records", writer.Records()},
                                  {"rate", {{"numerator", dwRateNumerator}, {"denominator", dwRateDenominator}}},
                                  {"first_time", FormatStamp(static_cast<std::int32_t>(writer.FirstMs() / 1000),
                                                             static_cast<std::uint16_t>(writer.FirstMs() % 1000))},
                                  {"last_time", FormatStamp(static_cast<std::int32_t>(writer.LastMs() / 1000),
                                                            static_cast<std::uint16_t>(writer.LastMs() % 1000))},
                                  {"file_size", std::filesystem::file_size(PathFromName(strOutput), ec)}};
        if (!strRateNote.empty()) document["rate_note"] = strRateNote;
        WriteJson(std::cout, document);
    } else {
        std::cout << "created " << EscapeFileNameForTerminal(strOutput) << ": " << Counted(writer.Frames(), "frame") << ", "
                  << Counted(writer.Records(), "record") << " (access units), " << dwRateNumerator << "/" << dwRateDenominator
                  << " frames per second\n";
        if (!strRateNote.empty()) std::cout << "note: the picture rate is " << strRateNote << '\n';
    }
    return ExitStatus::kSuccess;
}

namespace {

class CCreateCommand final : public ICommand {
public:
    void AddOptions(CLI::App& command) override {
        command.add_option("INPUT", m_options.strInput,
                           "H.264 Annex B stream (- for standard input), or an MP4/QuickTime, Matroska/WebM or MPEG-TS "
                           "file")
            ->required();
        AddRecordingOutputOption(command, m_options.strOutput);
        AddNoClobberOption(command, m_options.bNoClobber);
        command.add_option("--fps", m_options.strFps,
                           "Pictures per second: 25, 29.97 or 30000/1001 (a container's own packet times unless given)")
            ->capture_default_str()
            ->check(RateValidator());
        AddRecordsPerFrameOption(command, m_options.nRecordsPerFrame, "Access units stored in each frame");
        command.add_option("--start-time", m_options.strStartTime,
                           "Time stamp of the first record: seconds since 1970, or \"YYYY-MM-DD HH:MM:SS[.mmm]\" (UTC)")
            ->capture_default_str()
            ->check(TimeValidator());
        command.add_flag("--time-text", m_options.bTimeText,
                         "Give every record a text item holding its time as \"YYYY-MM-DD HH:MM:SS\"");
        command.add_option("--text", m_options.texts, "A text item for every record (repeatable)");
        command.add_option("--stream-param", m_options.dwStreamParam, "The stream parameter stored in the stream table")
            ->capture_default_str();
        command.add_flag("--json", m_options.bJson, "Write the summary as one JSON document");
    }
    ExitStatus Run(const CLI::App& command) override {
        m_options.bFpsGiven = command.get_option("--fps")->count() > 0;
        m_options.bStartTimeGiven = command.get_option("--start-time")->count() > 0;
        return RunCreate(m_options);
    }

private:
    CreateOptions m_options;
};

}  // namespace

std::unique_ptr<ICommand> NewCreateCommand() { return std::make_unique<CCreateCommand>(); }

}  // namespace tool
