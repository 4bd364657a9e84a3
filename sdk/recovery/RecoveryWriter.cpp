// RecoveryWriter.cpp - writes the recording a survey laid out.
#include "RecoveryWriter.h"

#include <map>

#include <algorithm>
#include <vector>

namespace recovery {

namespace {

// The bytes of one rebuilt or kept frame, read from the input.
bool ReadFrame(CRecordingInput& input, const RecordingSurvey& survey, const SurveyFrame& frame,
               std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (frame.bFromIndex) {
        bytes.resize(frame.ulSize);
        return input.ReadAt(frame.ullOffset, bytes.data(), bytes.size());
    }
    for (const std::size_t r : frame.records) {
        const VDS_SCANNED_RECORD& record = survey.scan.records[r];
        const std::size_t ulAt = bytes.size();
        bytes.resize(ulAt + static_cast<std::size_t>(record.Size()));
        if (!input.ReadAt(record.ullOffset, bytes.data() + ulAt, static_cast<std::size_t>(record.Size()))) return false;
    }
    return true;
}

bool CopyBlock(CRecordingInput& input, CVDSFile& file, const SurveyBlock& block, RecoveryOutcome& outcome) {
    std::vector<std::uint8_t> bytes(block.dwSize);
    if (!input.ReadAt(block.dwOffset, bytes.data(), bytes.size())) {
        outcome.failure = RecoveryFailure::kReadBlock;
        return false;
    }
    std::int32_t nCode = VDS_OK;
    switch (block.kind) {
    case SurveyBlock::Kind::kExtra: nCode = file.WriteExtraData(bytes.data(), block.dwSize); break;
    case SurveyBlock::Kind::kFormat:
        nCode = file.WriteStreamFormat(block.nStream, bytes.data(), static_cast<std::int32_t>(block.dwSize));
        break;
    case SurveyBlock::Kind::kInfo: nCode = file.WriteStreamInfo(block.nStream, bytes.data(), block.dwSize); break;
    }
    if (nCode != VDS_OK) {
        outcome.failure = RecoveryFailure::kWriteBlock;
        outcome.nCode = nCode;
        return false;
    }
    return true;
}

bool WriteFrames(CRecordingInput& input, const RecordingSurvey& survey, CVDSFile& file, RecoveryOutcome& outcome) {
    std::vector<std::uint8_t> bytes;
    std::uint64_t ullBody = 0;
    for (const SurveyFrame& frame : survey.frames) {
        if (!ReadFrame(input, survey, frame, bytes)) {
            outcome.failure = RecoveryFailure::kReadFrame;
            return false;
        }
        ullBody += bytes.size();
        if (bytes.size() > static_cast<std::size_t>(INT32_MAX) || ullBody > kMaxFrameBytes) {
            outcome.failure = RecoveryFailure::kTooLarge;
            return false;
        }
        if (bytes.empty()) continue;
        const std::int32_t nCode =
            file.WriteFrame(frame.nStream, frame.ulFrame, bytes.data(), static_cast<std::int32_t>(bytes.size()));
        if (nCode != VDS_OK) {
            outcome.failure = RecoveryFailure::kWriteFrame;
            outcome.nCode = nCode;
            outcome.ulFailedFrame = frame.ulFrame;
            return false;
        }
        outcome.ulFrames = std::max(outcome.ulFrames, frame.ulFrame + 1);
    }
    return true;
}

}  // namespace

std::uint32_t IndexDurationFor(std::uint64_t ullFrames, std::uint32_t dwNumerator, std::uint32_t dwDenominator) noexcept {
    if (dwNumerator == 0 || dwDenominator == 0 || ullFrames > UINT32_MAX) return 1;
    // ullFrames and the denominator are below 2^32, so their product and the rounding fit 64 bits.
    const std::uint64_t ullDuration = (ullFrames * dwDenominator + dwNumerator - 1) / dwNumerator;
    if (ullDuration == 0 || ullDuration * dwNumerator > UINT32_MAX) return 1;
    return static_cast<std::uint32_t>(ullDuration);
}

RecoveryOutcome PlanRecovery(const RecordingSurvey& survey, const RecoverySettings& settings, std::uint64_t ullInputLength) {
    RecoveryOutcome outcome;
    const VDS_FILE_HEADER& header = survey.header;
    const bool bIntact = survey.bHeaderIntact;
    outcome.nStreams = survey.StreamCount();
    outcome.dwRateNumerator = settings.dwRateNumerator.value_or(bIntact ? header.dwRateNumerator : 25);
    outcome.dwRateDenominator = settings.dwRateNumerator ? settings.dwRateDenominator : bIntact ? header.dwRateDenominator : 1;
    outcome.dwStreamType = settings.dwStreamType.value_or(bIntact ? survey.streams[0].dwStreamType : kFourccH264);
    outcome.dwStreamParam = settings.dwStreamParam.value_or(bIntact ? survey.streams[0].dwStreamParam : 0);
    outcome.dwStartTime = survey.bStampsSeen ? static_cast<std::uint32_t>(survey.lFirstSec) : bIntact ? header.dwStartTime : 0;
    outcome.dwEndTime = survey.bStampsSeen ? static_cast<std::uint32_t>(survey.lLastSec) : bIntact ? header.dwEndTime : 0;
    outcome.ullRecords = survey.RecordsKept();

    std::uint32_t ulFrames = 0;
    for (const SurveyFrame& frame : survey.frames) ulFrames = std::max(ulFrames, frame.ulFrame + 1);
    outcome.ulFramesLaidOut = ulFrames;
    // Create sizes the index by whole seconds at the rate: a rate from a damaged header may
    // ask for far more slots than there are frames. The index may not outgrow the input. All
    // in 64 bits: duration and numerator are 32-bit each.
    const std::uint32_t dwDuration =
        IndexDurationFor(std::max(ulFrames, 1u), outcome.dwRateNumerator, outcome.dwRateDenominator);
    const std::uint64_t ullSlots = std::uint64_t{dwDuration} * outcome.dwRateNumerator / outcome.dwRateDenominator;
    outcome.ullSlots = ullSlots;
    outcome.dwDuration = dwDuration;
    // Compared by division: slots and streams are 32-bit each, and their product in bytes may not fit 64 bits.
    const std::uint64_t ullLimit = std::max<std::uint64_t>(2 * ullInputLength, 1u << 20);
    if (ullSlots > ullLimit / (std::uint64_t{std::max(outcome.nStreams, 1u)} * sizeof(VDS_INDEX_ENTRY)))
        outcome.failure = RecoveryFailure::kIndexTooLarge;
    return outcome;
}

RecoveryOutcome WriteRecovery(CRecordingInput& input, const RecordingSurvey& survey, const RecoverySettings& settings,
                              CVDSFile& file, const char* pszOutput) {
    RecoveryOutcome outcome = PlanRecovery(survey, settings, input.Length());
    if (outcome.failure != RecoveryFailure::kNone) return outcome;
    const std::uint32_t dwDuration = outcome.dwDuration, ulFrames = outcome.ulFramesLaidOut;
    file.SetTimeRange(outcome.dwStartTime, outcome.dwEndTime);
    if (const std::int32_t nCode = file.Create(pszOutput, outcome.dwStreamType, outcome.dwStreamParam, dwDuration,
                                               outcome.nStreams, outcome.dwRateDenominator, outcome.dwRateNumerator);
        nCode != VDS_OK) {
        outcome.failure = RecoveryFailure::kCreate;
        outcome.nCode = nCode;
        return outcome;
    }
    // The frame count is known: one reservation, as create makes, instead of growing ten
    // slots at a time where the rate gave the index fewer slots than frames.
    if (const std::int32_t nCode = file.ReserveIndex(ulFrames); nCode != VDS_OK) {
        outcome.failure = RecoveryFailure::kIndexReserve;
        outcome.nCode = nCode;
        return outcome;
    }
    if (!WriteFrames(input, survey, file, outcome)) return outcome;
    // Each range of the input is copied once: a block naming bytes an earlier block copied
    // names that copy, so that streams sharing a block cannot multiply it. What is copied stays
    // within the input's length; the blocks beyond that are left out and counted.
    using Range = std::pair<std::uint32_t, std::uint32_t>;  // offset, size
    std::map<Range, const SurveyBlock*> copied;
    std::uint64_t ullCopiedBytes = 0;
    const auto streamBlock = [](const SurveyBlock& block) {
        return block.kind == SurveyBlock::Kind::kInfo ? CVDSFile::StreamBlock::kInfo : CVDSFile::StreamBlock::kFormat;
    };
    for (const SurveyBlock& block : survey.blocks) {
        if (!block.bInFile || block.nStream >= outcome.nStreams) continue;
        const Range range{block.dwOffset, block.dwSize};
        if (const auto it = copied.find(range); it != copied.end() && block.kind != SurveyBlock::Kind::kExtra &&
                                                it->second->kind != SurveyBlock::Kind::kExtra) {
            if (file.ShareStreamBlock(block.nStream, streamBlock(block), it->second->nStream, streamBlock(*it->second)) ==
                VDS_OK) {
                ++outcome.ulBlocksShared;
                continue;
            }
        }
        if (ullCopiedBytes + block.dwSize > input.Length()) {
            ++outcome.ulBlocksSkipped;
            continue;
        }
        if (!CopyBlock(input, file, block, outcome)) return outcome;
        ullCopiedBytes += block.dwSize;
        copied.emplace(range, &block);
        ++outcome.ulBlocksCopied;
    }
    return outcome;
}

}  // namespace recovery
