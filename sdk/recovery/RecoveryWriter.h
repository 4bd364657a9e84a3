// RecoveryWriter.h - writes the recording a survey laid out.
//
// Kept index frames are copied as stored, rebuilt frames are their records back to back,
// payloads and extension areas byte for byte; the blocks the tables name and the file holds
// are copied too. The header takes the input's rate and stream type and parameter where its
// header is intact (25 frames per second and H.264 otherwise), unless set otherwise, and the
// time range of the records' stamps. The index is reserved once for every frame, so that a
// rate the header makes up cannot make the writing quadratic. The input is only read; the
// output is created at the path given, which the caller makes safe to replace (the tool
// writes a temporary file and commits it) and closes.
#ifndef VELMAR_RECOVERYWRITER_H
#define VELMAR_RECOVERYWRITER_H

#include <cstdint>
#include <optional>

#include "CRecordingInput.h"
#include "CVDSFile.h"
#include "IVideoStreamParser.h"  // kFourccH264, the stream type of H.264
#include "RecordingSurvey.h"

namespace recovery {

// Frames and their positions are 32-bit in the index: the frames stay below 4 GiB, less room
// for the header, the stream table and the index.
inline constexpr std::uint64_t kMaxFrameBytes = UINT32_MAX - (64u << 20);

// The duration in whole seconds to hand CVDSFile::Create so that its index gets a slot for
// each of ullFrames frames at numerator/denominator frames per second: the shortest that
// holds them all. 1 when duration x numerator would not fit 32 bits (the index is then
// reserved, or grows as frames come).
std::uint32_t IndexDurationFor(std::uint64_t ullFrames, std::uint32_t dwNumerator, std::uint32_t dwDenominator) noexcept;

struct RecoverySettings {
    std::optional<std::uint32_t> dwRateNumerator;  // with dwRateDenominator
    std::uint32_t dwRateDenominator = 1;
    std::optional<std::uint32_t> dwStreamType;
    std::optional<std::uint32_t> dwStreamParam;
};

enum class RecoveryFailure {
    kNone,
    kIndexTooLarge,  // the rate would give the index far more slots than the input has bytes (ullSlots)
    kCreate,         // CVDSFile::Create failed (nCode)
    kIndexReserve,   // the index could not be reserved for every frame (nCode)
    kReadFrame,      // a frame's bytes could not be read from the input
    kReadBlock,      // a block's bytes could not be read from the input
    kTooLarge,       // the frames would pass kMaxFrameBytes
    kWriteFrame,     // writing frame ulFrame failed (nCode)
    kWriteBlock,     // writing a block failed (nCode)
};

struct RecoveryOutcome {
    RecoveryFailure failure = RecoveryFailure::kNone;
    std::int32_t nCode = VDS_OK;   // the file layer's code, where failure names one
    std::uint32_t ulFailedFrame = 0;
    std::uint64_t ullSlots = 0;    // the slots per stream the rate gives the index for the frames
    std::uint32_t dwDuration = 0;  // the duration handed to CVDSFile::Create for them
    std::uint32_t ulFramesLaidOut = 0;  // the frames the survey laid out (the highest number + 1)
    std::uint32_t ulFrames = 0;    // frames written
    std::uint64_t ullRecords = 0;
    std::uint32_t nStreams = 0;
    std::uint32_t dwRateNumerator = 0;
    std::uint32_t dwRateDenominator = 0;
    std::uint32_t dwStreamType = 0;
    std::uint32_t dwStreamParam = 0;
    std::uint32_t dwStartTime = 0;
    std::uint32_t dwEndTime = 0;
    std::uint32_t ulBlocksCopied = 0;
    std::uint32_t ulBlocksShared = 0;   // named again: a range an earlier block's bytes hold
    std::uint32_t ulBlocksSkipped = 0;  // not copied: the blocks would outgrow the input
};

// The header of the rebuilt recording and the size of its index, without writing anything:
// failure is kIndexTooLarge or kNone.
RecoveryOutcome PlanRecovery(const RecordingSurvey& survey, const RecoverySettings& settings, std::uint64_t ullInputLength);

// Creates the rebuilt recording at pszOutput through file and writes every frame and block of
// the survey from input (the file the survey read), as PlanRecovery planned it. On
// kIndexTooLarge nothing was created;
// on other failures file may hold a partial recording. The caller closes file.
RecoveryOutcome WriteRecovery(CRecordingInput& input, const RecordingSurvey& survey, const RecoverySettings& settings,
                              CVDSFile& file, const char* pszOutput);

}  // namespace recovery

#endif  // VELMAR_RECOVERYWRITER_H
