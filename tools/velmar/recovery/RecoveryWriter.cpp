// RecoveryWriter.cpp - writes the recording a survey laid out, as velmar recover does.
#include "RecoveryWriter.h"

#include <utility>
#include <vector>

#include "files/CAtomicOutputFile.h"
#include "CRecordingInput.h"
#include "CVDSFile.h"
#include "ErrorText.h"
#include "time/PictureRate.h"
#include "files/RecordingOutput.h"

namespace tool {

namespace {


// The bytes of one rebuilt or kept frame, read from the input.
bool ReadFrame(CRecordingInput& input, const RecordingSurvey& survey, const SurveyFrame& frame,
               std::vector<std::uint8_t>& bytes) {
    // The caller hands in the same buffer for each frame; clearing drops the old bytes but keeps
    // the memory for the next.
    bytes.clear();
    // A frame kept from the index is one continuous span of the input, so a single read takes it
    // whole, including whatever lies between its records.
    if (frame.bFromIndex) {
        bytes.resize(frame.ulSize);
        return input.ReadAt(frame.ullOffset, bytes.data(), bytes.size());
    }
    // The frame holds positions in survey.scan.records, so it must be read with the survey it came
    // from. A frame without records succeeds with an empty buffer, which WriteFrames skips.
    for (const std::size_t r : frame.records) {
        const VDS_SCANNED_RECORD& record = survey.scan.records[r];
        const std::size_t ulAt = bytes.size();
        // The buffer grows before data() is taken, because resize may move it. Records of 300 and
        // 200 bytes land at 0 and 300 and make a frame of 500.
        bytes.resize(ulAt + static_cast<std::size_t>(record.Size()));
        if (!input.ReadAt(record.ullOffset, bytes.data() + ulAt, static_cast<std::size_t>(record.Size()))) return false;
    }
    return true;
}

// Nothing returned means success. WriteRecovery passes just the blocks marked as lying in the
// file; the kind then picks the write call, and extra data, which belongs to no stream, goes
// without a stream number.
std::optional<std::string> CopyBlock(CRecordingInput& input, CVDSFile& file, const SurveyBlock& block) {
    std::vector<std::uint8_t> bytes(block.dwSize);
    if (!input.ReadAt(block.dwOffset, bytes.data(), bytes.size())) return "reading a block of the input failed";
    std::int32_t nCode = VDS_OK;
    switch (block.kind) {
    case SurveyBlock::Kind::kExtra: nCode = file.WriteExtraData(bytes.data(), block.dwSize); break;
    case SurveyBlock::Kind::kFormat:
        nCode = file.WriteStreamFormat(block.nStream, bytes.data(), static_cast<std::int32_t>(block.dwSize));
        break;
    case SurveyBlock::Kind::kInfo: nCode = file.WriteStreamInfo(block.nStream, bytes.data(), block.dwSize); break;
    }
    if (nCode != VDS_OK) return "writing a block failed: " + FileCodeText(nCode);
    return std::nullopt;
}

std::optional<std::string> WriteFrames(CRecordingInput& input, const RecordingSurvey& survey, CVDSFile& file,
                                       RecoveryOutcome& outcome) {
    std::vector<std::uint8_t> bytes;
    std::uint64_t ullBody = 0;
    for (const SurveyFrame& frame : survey.frames) {
        if (!ReadFrame(input, survey, frame, bytes)) return "reading the input failed";
        // ullBody adds up over the frames of all streams, so kMaxFrameBytes limits their total,
        // while the INT32_MAX test guards the cast to a signed 32-bit size in the write below.
        ullBody += bytes.size();
        if (bytes.size() > static_cast<std::size_t>(INT32_MAX) || ullBody > kMaxFrameBytes)
            return std::string(kTooLarge);
        // An empty frame is not written and does not raise outcome.ulFrames.
        if (bytes.empty()) continue;
        const std::int32_t nCode =
            file.WriteFrame(frame.nStream, frame.ulFrame, bytes.data(), static_cast<std::int32_t>(bytes.size()));
        if (nCode != VDS_OK) return "writing frame " + std::to_string(frame.ulFrame) + " failed: " + FileCodeText(nCode);
        // The count is one past the highest frame written in any stream: last frames 9 and 7 in
        // two streams give 10.
        outcome.ulFrames = std::max(outcome.ulFrames, frame.ulFrame + 1);
    }
    return std::nullopt;
}

}  // namespace

RecoveryOutcome WriteRecovery(const std::string& strInput, const RecordingSurvey& survey,
                              const RecoverySettings& settings, const std::string& strOutput) {
    RecoveryOutcome outcome;
    const VDS_FILE_HEADER& header = survey.header;
    const bool bIntact = survey.bHeaderIntact;
    outcome.nStreams = survey.StreamCount();
    // A value set by the caller wins, then the input's header if it is intact, then a default.
    outcome.dwRateNumerator = settings.dwRateNumerator.value_or(bIntact ? header.dwRateNumerator : 25);
    // The denominator follows the numerator's source so that the two are not mixed: a setting of
    // 15 with its default denominator over a header of 30000/1001 gives 15/1, not 15/1001.
    outcome.dwRateDenominator = settings.dwRateNumerator ? settings.dwRateDenominator : bIntact ? header.dwRateDenominator : 1;
    // An intact header must come with at least one stream, since value_or evaluates its argument
    // even when the setting is present. The output's type and parameter are taken from stream 0
    // alone.
    outcome.dwStreamType = settings.dwStreamType.value_or(bIntact ? survey.streams[0].dwStreamType : kStreamTypeH264);
    outcome.dwStreamParam = settings.dwStreamParam.value_or(bIntact ? survey.streams[0].dwStreamParam : 0);
    // Stamps seen in the records take precedence even over an intact header; without either source
    // the time is 0.
    outcome.dwStartTime = survey.bStampsSeen ? static_cast<std::uint32_t>(survey.lFirstSec) : bIntact ? header.dwStartTime : 0;
    outcome.dwEndTime = survey.bStampsSeen ? static_cast<std::uint32_t>(survey.lLastSec) : bIntact ? header.dwEndTime : 0;
    // Taken from the survey before anything is written, so a filled count does not show that the
    // output exists; error does.
    outcome.ullRecords = survey.RecordsKept();

    CRecordingInput input;
    if (!input.Open(strInput)) {
        outcome.error = "cannot be opened for reading";
        outcome.strErrorFile = strInput;
        return outcome;
    }
    std::uint32_t ulFrames = 0;
    for (const SurveyFrame& frame : survey.frames) ulFrames = std::max(ulFrames, frame.ulFrame + 1);
    // Create sizes the index by whole seconds at the rate: a rate from a damaged header may
    // ask for far more slots than there are frames. The index may not outgrow the input.
    const std::uint32_t dwDuration =
        IndexDurationFor(std::max(ulFrames, 1u), outcome.dwRateNumerator, outcome.dwRateDenominator);
    // Multiplied in 64 bits before dividing, which rounds down: 4 seconds at 25/1 give 100 slots,
    // at 30000/1001 they give 119.
    const std::uint64_t ullSlots = std::uint64_t{dwDuration} * outcome.dwRateNumerator / outcome.dwRateDenominator;
    // The limit is twice the input's length but at least 1 MiB, so that a short recording is not
    // refused for a modest index. Testing this before the output is begun means a refusal leaves
    // no output behind.
    if (ullSlots * outcome.nStreams * sizeof(VDS_INDEX_ENTRY) > std::max<std::uint64_t>(2 * input.Length(), 1u << 20)) {
        outcome.error = "the rate " + std::to_string(outcome.dwRateNumerator) + "/" +
                        std::to_string(outcome.dwRateDenominator) + " would give the index " + std::to_string(ullSlots) +
                        " slots per stream for " + std::to_string(ulFrames) + " frames: give the rate with --fps";
        outcome.strErrorFile = strInput;
        return outcome;
    }
    CAtomicOutputFile output(strOutput);
    // Begin comes before Create, which writes to the temporary path and not to strOutput.
    if (auto strCause = output.Begin()) {
        outcome.error = *strCause;
        outcome.strErrorFile = strOutput;
        return outcome;
    }
    CVDSFile file;
    file.SetTimeRange(outcome.dwStartTime, outcome.dwEndTime);
    // Create takes the denominator before the numerator. Both are plain 32-bit values, so the
    // compiler would not notice a swap.
    if (const std::int32_t nCode =
            file.Create(output.TemporaryPath().c_str(), outcome.dwStreamType, outcome.dwStreamParam, dwDuration,
                        outcome.nStreams, outcome.dwRateDenominator, outcome.dwRateNumerator);
        nCode != VDS_OK) {
        outcome.error = "cannot create the recording: " + FileCodeText(nCode);
        outcome.strErrorFile = strOutput;
        return outcome;
    }
    std::optional<std::string> failure = WriteFrames(input, survey, file, outcome);
    for (const SurveyBlock& block : survey.blocks) {
        // A failure from WriteFrames or from an earlier block ends the copying, and the first
        // cause is the one kept.
        if (failure) break;
        // Blocks that do not lie in the file, or that name a stream the output lacks, are passed
        // over without an error and are not counted.
        if (!block.bInFile || block.nStream >= outcome.nStreams) continue;
        failure = CopyBlock(input, file, block);
        if (!failure) ++outcome.ulBlocksCopied;
    }
    // Called after a failure too: it receives the cause so far, and what it returns decides
    // whether the recovery counts as failed.
    failure = FinishRecording(file, output, std::move(failure));
    if (failure) {
        outcome.error = *failure;
        outcome.strErrorFile = strOutput;
    }
    return outcome;
}

}  // namespace tool
