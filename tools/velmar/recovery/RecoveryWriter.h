// RecoveryWriter.h - writes the recording a survey laid out, as velmar recover does.
//
// Kept index frames are copied as stored, rebuilt frames are their records back to back,
// payloads and extension areas byte for byte; the blocks the tables name and the file holds
// are copied too. The header takes the input's rate and stream type and parameter where its
// header is intact (25 frames per second and H.264 otherwise), unless set otherwise, and the
// time range of the records' stamps. The output appears whole or not at all
// (CAtomicOutputFile); the input is only read.
#ifndef VELMAR_TOOL_RECOVERYWRITER_H
#define VELMAR_TOOL_RECOVERYWRITER_H

#include <cstdint>
#include <optional>
#include <string>

#include "CRecordingSurvey.h"
#include "files/RecordingOutput.h"

namespace tool {

struct RecoverySettings {
    std::optional<std::uint32_t> dwRateNumerator;  // with dwRateDenominator
    std::uint32_t dwRateDenominator = 1;
    std::optional<std::uint32_t> dwStreamType;
    std::optional<std::uint32_t> dwStreamParam;
};

struct RecoveryOutcome {
    std::optional<std::string> error;  // nothing was written under the output's name
    std::string strErrorFile;          // the file the error concerns: the input or the output
    std::uint32_t ulFrames = 0;
    std::uint64_t ullRecords = 0;
    std::uint32_t nStreams = 0;
    std::uint32_t dwRateNumerator = 0;
    std::uint32_t dwRateDenominator = 0;
    std::uint32_t dwStreamType = 0;
    std::uint32_t dwStreamParam = 0;
    std::uint32_t dwStartTime = 0;
    std::uint32_t dwEndTime = 0;
    std::uint32_t ulBlocksCopied = 0;
};

RecoveryOutcome WriteRecovery(const std::string& strInput, const RecordingSurvey& survey,
                              const RecoverySettings& settings, const std::string& strOutput);

}  // namespace tool

#endif  // VELMAR_TOOL_RECOVERYWRITER_H
