// ExtractCommand.cpp - velmar extract: stream 0's payloads as one H.264 elementary stream.
//
// The payloads of the chosen frames are written back to back in walking order. They are
// Annex B byte streams already, so the result is an elementary stream that decoders read;
// for a recording made by velmar create it is the original input, byte for byte.
#include "ExtractCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "AnnexB.h"
#include "BinaryStream.h"
#include "CFrameWalker.h"
#include "CProgressBar.h"
#include "CRecordingHandle.h"
#include "ErrorText.h"
#include "TextEscape.h"

namespace tool {

namespace {

struct FileCloser {
    void operator()(std::FILE* pFile) const noexcept { std::fclose(pFile); }
};

// True for a payload to keep under --keyframes-only: a key picture, or a payload without
// any slice (parameter sets, SEI, delimiters), which the key pictures after it may need.
bool KeepForKeyframes(const RecordView& record) {
    if (record.nFrameType == KIVSDK_FRAME_KEY) return true;
    for (std::uint8_t byType : ListNalUnitTypes(record.payload))
        if (IsSliceNalUnit(byType)) return false;
    return true;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
    const std::string& strFile = options.strFile;
    CRecordingHandle recording(strFile);
    if (!recording.IsOpen()) {
        ReportError(strFile, DescribeOpenFailure(strFile));
        return 1;
    }
    const std::int32_t lFrames = recording.FrameCount();
    if (lFrames < 0) {
        ReportError(strFile, SdkCodeText(lFrames));
        return 1;
    }
    const std::int64_t llFrom = options.llFrom.value_or(0);
    const std::int64_t llTo = std::min<std::int64_t>(options.llTo.value_or(lFrames - 1), lFrames - 1);
    if (lFrames == 0) {
        ReportError(strFile, "the recording has no frames");
        return 1;
    }
    if (llFrom >= lFrames) {
        ReportError(strFile, "--from " + std::to_string(llFrom) + " is past the last frame (" +
                                 std::to_string(lFrames - 1) + ")");
        return 1;
    }
    if (llFrom > llTo) {
        ReportError(strFile, "--from " + std::to_string(llFrom) + " is after --to " + std::to_string(llTo));
        return 1;
    }

    const bool bToStdout = options.strOutput == "-";
    std::unique_ptr<std::FILE, FileCloser> pOwned;
    std::FILE* pOut = stdout;
    if (bToStdout) SetBinaryMode(stdout);
    std::error_code ec;
    if (!bToStdout && std::filesystem::equivalent(strFile, options.strOutput, ec)) {
        ReportError(options.strOutput, "is the recording: writing it would destroy the frames being read");
        return 1;
    }
    if (!bToStdout) {
        pOwned.reset(std::fopen(options.strOutput.c_str(), "wb"));
        if (!pOwned) {
            ReportError(options.strOutput, std::string("cannot create the output: ") + std::strerror(errno));
            return 1;
        }
        pOut = pOwned.get();
    }

    CFrameWalker walker(recording, std::filesystem::file_size(strFile, ec), options.bKeyframesOnly);
    CProgressBar progress("extract", static_cast<std::uint64_t>(llTo - llFrom + 1));
    bool bWriteFailed = false;
    std::uint64_t ullPayloads = 0, ullBytes = 0;
    const auto visit = [&](const RecordView& record) {
        if (bWriteFailed || record.payload.empty()) return;
        if (options.bKeyframesOnly && !KeepForKeyframes(record)) return;
        if (std::fwrite(record.payload.data(), 1, record.payload.size(), pOut) != record.payload.size()) {
            bWriteFailed = true;
            return;
        }
        ++ullPayloads;
        ullBytes += record.payload.size();
    };
    int nStatus = 0;
    for (std::int64_t llFrame = llFrom; llFrame <= llTo && !bWriteFailed; ++llFrame) {
        progress.Update(static_cast<std::uint64_t>(llFrame - llFrom));
        const FrameResult result = walker.WalkFrame(static_cast<std::int32_t>(llFrame), visit);
        if (!result.problem && result.nCode == KIVSDK_OK) continue;
        progress.Finish();
        const std::uint32_t ulRecord = result.problem ? result.problem->ulRecord : result.ulRecords;
        ReportError(strFile, "frame " + std::to_string(llFrame) + " record " + std::to_string(ulRecord) + ": " +
                                 (result.problem ? result.problem->strText : SdkCodeText(result.nCode)));
        nStatus = 1;
    }
    progress.Finish();
    if (std::fflush(pOut) != 0) bWriteFailed = true;
    if (pOwned && std::fclose(pOwned.release()) != 0) bWriteFailed = true;
    if (bWriteFailed) {
        ReportError(bToStdout ? std::string("standard output") : options.strOutput,
                    std::string("writing failed: ") + std::strerror(errno));
        return 1;
    }
    if (!bToStdout)
        std::cout << "extracted " << ullPayloads << " payloads (" << ullBytes << " bytes) of frames " << llFrom
                  << " to " << llTo << " to " << EscapeFileNameForTerminal(options.strOutput) << '\n';
    return nStatus;
}

}  // namespace tool
