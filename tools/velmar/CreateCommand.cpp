// CreateCommand.cpp - velmar create: wraps an H.264 Annex B elementary stream into a new recording.
//
// Two passes over the input: the first counts the access units, so that the recording's
// frame index is sized right when it is created (growing it later copies it each time); the
// second writes one frame record per access unit, --records-per-frame of them to a frame.
// Record i is stamped start + i pictures at --fps. The header's rate is the frame rate, the
// picture rate divided by the records per frame; its time range is the whole seconds of the
// first and last record. The recording is written beside the output under a temporary name
// and takes the output's name only once it is complete (CAtomicOutputFile).
#include "CreateCommand.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <numeric>
#include <optional>

#include "CAccessUnitSplitter.h"
#include "CAtomicOutputFile.h"
#include "CProgressBar.h"
#include "CVDSFile.h"
#include "ErrorText.h"
#include "FrameRate.h"
#include "FrameRecordEncoder.h"
#include "JsonOutput.h"
#include "TextEscape.h"
#include "TimeText.h"

namespace tool {

namespace {

constexpr std::uint32_t kStreamTypeH264 = 0x34363248u;  // "H264"
constexpr std::size_t kChunkSize = 1u << 20;

// Feeds the whole input through a splitter; false when reading fails.
bool SplitFile(const std::string& strPath, CAccessUnitSplitter& splitter, CProgressBar* pProgress) {
    std::ifstream in(strPath, std::ios::binary);
    if (!in) return false;
    std::vector<std::uint8_t> chunk(kChunkSize);
    std::uint64_t ullRead = 0;
    while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        const auto ulGot = static_cast<std::size_t>(in.gcount());
        if (ulGot == 0) break;
        splitter.Push(std::span<const std::uint8_t>(chunk.data(), ulGot));
        ullRead += ulGot;
        if (pProgress) pProgress->Update(ullRead);
    }
    if (in.bad()) return false;
    splitter.Finish();
    return true;
}

// "File not found" from the file layer's "ERROR: File not found\n"; without a text of its own,
// the writer's cause for the code.
std::string CreateFailureText(CVDSFile& file, std::int32_t nCode) {
    std::string strText = file.GetLastErrorText();
    if (strText.rfind("ERROR: ", 0) == 0) strText.erase(0, 7);
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == ' ')) strText.pop_back();
    return strText.empty() ? CreateCodeText(nCode) : strText;
}

// Collects the records of one frame and hands the frame to the recording once it is full.
class CRecordingWriter {
public:
    CRecordingWriter(CVDSFile& file, unsigned nRecordsPerFrame) : m_file(file), m_nRecordsPerFrame(nRecordsPerFrame) {}

    // Adds one record; an error text when the record or its frame cannot be stored.
    std::optional<std::string> Add(std::int64_t llStampMs, const std::vector<std::string>& texts,
                                   std::span<const std::uint8_t> accessUnit) {
        if (!EncodeFrameRecord(static_cast<std::int32_t>(llStampMs / 1000), static_cast<std::uint16_t>(llStampMs % 1000),
                               texts, accessUnit, m_frame))
            return "the texts do not fit one record";
        if (m_ullRecords++ == 0) m_llFirstMs = llStampMs;
        m_llLastMs = llStampMs;
        return ++m_nPending == m_nRecordsPerFrame ? Flush() : std::nullopt;
    }

    // Stores the frame begun, if any.
    std::optional<std::string> Flush() {
        if (m_nPending == 0) return std::nullopt;
        // Frame sizes and positions are 32-bit in the index: the frames stay below 4 GiB, less
        // room for the header, the stream table and the index.
        m_ullBytes += m_frame.size();
        if (m_frame.size() > static_cast<std::size_t>(INT32_MAX) || m_ullBytes > UINT32_MAX - (64u << 20))
            return "the recording would grow past 4 GiB, the most its 32-bit index can address";
        const std::int32_t nCode =
            m_file.WriteFrame(0, m_ulFrames, m_frame.data(), static_cast<std::int32_t>(m_frame.size()));
        if (nCode != VDS_OK) return "writing frame " + std::to_string(m_ulFrames) + " failed: " + CreateCodeText(nCode);
        ++m_ulFrames;
        m_frame.clear();
        m_nPending = 0;
        return std::nullopt;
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

int RunCreate(const CreateOptions& options) {
    const std::string& strInput = options.strInput;
    const std::string& strOutput = options.strOutput;
    // The command line has checked both values.
    const FrameRate rate = ParseFrameRate(options.strFps).value_or(FrameRate{});
    const std::int64_t llStartMs = ParseStartTime(options.strStartTime).value_or(0);

    std::size_t ulTextBytes = 0;
    for (const auto& strText : options.texts) ulTextBytes += strText.size() + 1;
    const std::size_t ulItems = options.texts.size() + (options.bTimeText ? 1 : 0);
    if (ulItems > 255 || ulTextBytes + (options.bTimeText ? 20 : 0) > MaxRecordTextBytes(ulItems)) {
        ReportError("the texts do not fit one record (at most 255 items and " +
                    std::to_string(MaxRecordTextBytes(ulItems)) + " bytes)");
        return 2;
    }
    if (auto strCause = DescribeUnreadableFile(strInput)) {
        ReportError(strInput, *strCause);
        return 1;
    }
    std::error_code ec;
    if (std::filesystem::equivalent(strInput, strOutput, ec)) {
        ReportError(strOutput, "is the input: writing it would destroy the stream being read");
        return 1;
    }
    // Refused before any work: an output that exists and is not a regular file. The recording
    // is written to a temporary file beside the output, the only file a failure removes.
    CAtomicOutputFile output(strOutput);
    if (auto strCause = output.Begin()) {
        ReportError(strOutput, *strCause);
        return 1;
    }

    // Pass 1: how many access units, hence frames.
    CAccessUnitSplitter counter([](std::span<const std::uint8_t>) {});
    if (!SplitFile(strInput, counter, nullptr)) {
        ReportError(strInput, "reading the input failed");
        return 1;
    }
    if (counter.NalUnitCount() == 0) {
        ReportError(strInput, "not an H.264 Annex B stream (no start code found)");
        return 1;
    }
    const std::uint64_t ullFrames =
        (counter.AccessUnitCount() + options.nRecordsPerFrame - 1) / options.nRecordsPerFrame;
    if (ullFrames > INT32_MAX) {
        ReportError(strInput, "too many access units for one recording");
        return 1;
    }

    // The header's rate is frames per second: pictures per second over records per frame.
    const std::uint64_t ullRateNum = rate.dwNumerator;
    const std::uint64_t ullRateDen = std::uint64_t{rate.dwDenominator} * options.nRecordsPerFrame;
    const std::uint64_t ullGcd = std::gcd(ullRateNum, ullRateDen);
    const auto dwRateNumerator = static_cast<std::uint32_t>(ullRateNum / ullGcd);
    const auto dwRateDenominator = static_cast<std::uint32_t>(ullRateDen / ullGcd);
    // The index gets duration x rate slots: the shortest whole-second duration that holds
    // every frame. Should that product not fit 32 bits, the index grows as frames come.
    const std::uint32_t dwDuration = IndexDurationFor(ullFrames, dwRateNumerator, dwRateDenominator);

    CVDSFile file;
    const std::int64_t llLastMs = llStartMs + static_cast<std::int64_t>(PictureOffsetMs(rate, counter.AccessUnitCount() - 1));
    if (llLastMs / 1000 > INT32_MAX) {
        ReportError(strInput, "the last record's time lies past the 32-bit seconds of a record");
        return 1;
    }
    file.SetTimeRange(static_cast<std::uint32_t>(llStartMs / 1000), static_cast<std::uint32_t>(llLastMs / 1000));
    if (const std::int32_t nCode = file.Create(output.TemporaryPath().c_str(), kStreamTypeH264, options.dwStreamParam,
                                               dwDuration, 1, dwRateDenominator, dwRateNumerator);
        nCode != VDS_OK) {
        ReportError(strOutput, "cannot create the recording: " + CreateFailureText(file, nCode));
        return 1;
    }

    // Pass 2: one record per access unit.
    CRecordingWriter writer(file, options.nRecordsPerFrame);
    std::optional<std::string> failure;
    std::vector<std::string> texts;
    CProgressBar progress("create", std::filesystem::file_size(strInput, ec));
    CAccessUnitSplitter splitter([&](std::span<const std::uint8_t> accessUnit) {
        if (failure) return;
        const std::int64_t llStampMs = llStartMs + static_cast<std::int64_t>(PictureOffsetMs(rate, writer.Records()));
        texts.clear();
        if (options.bTimeText) texts.push_back(FormatCivilTime(llStampMs));
        texts.insert(texts.end(), options.texts.begin(), options.texts.end());
        failure = writer.Add(llStampMs, texts, accessUnit);
    });
    if (!SplitFile(strInput, splitter, &progress)) failure = "reading " + strInput + " failed";
    if (!failure) failure = writer.Flush();
    progress.Finish();
    file.CloseFile();
    // The write-back at close reports no failure of its own: reopening shows whether it worked.
    if (!failure) {
        CVDSFile written;
        if (const std::int32_t nCode = written.Open(output.TemporaryPath().c_str()); nCode != VDS_OK)
            failure = "the recording was not completed: " + FileCodeText(nCode);
    }
    if (!failure) failure = output.Commit();
    if (failure) {
        output.Discard();
        ReportError(strOutput, *failure);
        return 1;
    }

    if (options.bJson) {
        WriteJson(std::cout, Json{{"file", strOutput},
                                  {"input", strInput},
                                  {"frames", writer.Frames()},
                                  {"records", writer.Records()},
                                  {"rate", {{"numerator", dwRateNumerator}, {"denominator", dwRateDenominator}}},
                                  {"first_time", FormatStamp(static_cast<std::int32_t>(writer.FirstMs() / 1000),
                                                             static_cast<std::uint16_t>(writer.FirstMs() % 1000))},
                                  {"last_time", FormatStamp(static_cast<std::int32_t>(writer.LastMs() / 1000),
                                                            static_cast<std::uint16_t>(writer.LastMs() % 1000))},
                                  {"file_size", std::filesystem::file_size(strOutput, ec)}});
    } else {
        std::cout << "created " << EscapeFileNameForTerminal(strOutput) << ": " << writer.Frames() << " frames, " << writer.Records()
                  << " records (access units), " << dwRateNumerator << "/" << dwRateDenominator
                  << " frames per second\n";
    }
    return 0;
}

}  // namespace tool
