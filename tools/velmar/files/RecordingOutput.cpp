// RecordingOutput.cpp - closes, checks and commits a new recording.
#include "RecordingOutput.h"

#include "recovery/ErrorText.h"

namespace tool {

std::optional<std::string> FinishRecording(CVDSFile& file, CAtomicOutputFile& output,
                                           std::optional<std::string> failure) {
    file.CloseFile();
    // The write-back at close reports no failure of its own: reopening shows whether it worked.
    if (!failure) {
        CVDSFile written;
        if (const std::int32_t nCode = written.Open(output.TemporaryPath().c_str()); nCode != VDS_OK)
            failure = "the recording was not completed: " + FileCodeText(nCode);
    }
    if (!failure) failure = output.Commit();
    return failure;
}

}  // namespace tool
