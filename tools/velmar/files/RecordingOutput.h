// RecordingOutput.h - the last step of writing a new recording through a CAtomicOutputFile.
#ifndef VELMAR_TOOL_RECORDINGOUTPUT_H
#define VELMAR_TOOL_RECORDINGOUTPUT_H

#include <cstdint>
#include <optional>
#include <string>

#include "CAtomicOutputFile.h"
#include "CVDSFile.h"
#include "RecoveryWriter.h"

namespace tool {

using recovery::kMaxFrameBytes;
inline constexpr const char* kTooLarge = "the recording would grow past 4 GiB, the most its 32-bit index can address";

// Closes the recording written to output's temporary file and, unless failure already holds
// a cause, checks that it opens again and puts it in the target's place. Returns failure, or
// the cause of this step's own failure; on failure the target is left as it was.
std::optional<std::string> FinishRecording(CVDSFile& file, CAtomicOutputFile& output,
                                           std::optional<std::string> failure);

}  // namespace tool

#endif  // VELMAR_TOOL_RECORDINGOUTPUT_H
