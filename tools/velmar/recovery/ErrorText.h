// ErrorText.h - result codes in words, and the tool's error line.
//
// Every failure the tool reports is one line on standard error, "velmar: <file>: <cause>",
// where the cause says in words what the SDK or file-layer code means. File name and cause
// are escaped for the terminal, as every name and text the tool prints.
#ifndef VELMAR_TOOL_ERRORTEXT_H
#define VELMAR_TOOL_ERRORTEXT_H

#include <cstdint>
#include <optional>
#include <string>

namespace recovery {
struct RecordingProbe;
}

namespace tool {

// A KIVSDK_ result code in words ("the frame index is out of order").
std::string SdkCodeText(std::int32_t nCode);
// A VDS_ file-layer code in words, as CVDSFile::Open returns them.
std::string FileCodeText(std::int32_t nCode);
// A VDS_ code of CVDSFile::Create or a write in words (a writer's causes, not a reader's).
std::string CreateCodeText(std::int32_t nCode);
// Why KivSDK_GetVidInfoDetail failed, from its result and whether an open handle of the
// recording got an H.264 parser.
std::string AnalysisFailureText(std::int32_t nCode, bool bParserAvailable);
// Why strPath is no regular file (a missing path, a directory, a FIFO and the like), or
// nothing for a regular file. Opens nothing.
std::optional<std::string> DescribeNonRegularFile(const std::string& strPath);
// Why strPath cannot be read at all (DescribeNonRegularFile's causes, no permission), or
// nothing when it can be opened for reading. Never blocks: only a regular file is opened.
std::optional<std::string> DescribeUnreadableFile(const std::string& strPath);
// The probe's cause in words: its own words, else the file-layer code's; for a file the
// probe finds sound, that the SDK refuses it.
std::string DescribeProbe(const recovery::RecordingProbe& probe);
// Why strPath cannot be opened as a recording: a missing path, a directory or an unreadable
// file in the operating system's words, otherwise the probe's cause. Opens the file once (and
// once more only to learn why it cannot be opened).
std::string DescribeOpenFailure(const std::string& strPath);
// For a recording that opens but holds no frame: the damage that explains it (a writer that
// never closed it), as verify tells it; nothing for a recording that is simply empty.
std::optional<std::string> DescribeEmptyRecording(const std::string& strPath);
// Writes "velmar: <strFile>: <strCause>" and a line end to standard error.
void ReportError(const std::string& strFile, const std::string& strCause);
// Writes "velmar: <strCause>" to standard error, for failures that concern no file.
void ReportError(const std::string& strCause);

}  // namespace tool

#endif  // VELMAR_TOOL_ERRORTEXT_H
