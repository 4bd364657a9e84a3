// ErrorText.cpp - result codes in words, and the tool's error line.
#include "ErrorText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "RecordingProbe.h"
#include "recovery/DamageReport.h"
#include "output/TextEscape.h"
#include "VdsFormat.h"
#include "kivsdk.h"
#include "platform/NativePath.h"

namespace tool {

// Codes without a case keep their number in the text, so an unfamiliar result can still be looked
// up.
std::string SdkCodeText(std::int32_t nCode) {
    switch (nCode) {
    case KIVSDK_OK: return "success";
    case KIVSDK_E_FAIL: return "the recording cannot be opened";
    case KIVSDK_E_BADRECORD: return "a frame record cannot be read (header size other than 64, or it overruns its frame)";
    case KIVSDK_E_NOHANDLE: return "the recording is not open, or the SDK ran out of memory";
    case KIVSDK_E_NOTOPEN: return "the recording cannot be opened";
    case KIVSDK_E_INVALIDARG: return "an argument is out of range (such as a frame beyond the index)";
    case KIVSDK_E_BADREADARG: return "a negative frame number";
    case KIVSDK_E_IO: return "reading the file failed";
    case KIVSDK_E_BADFILE: return "not a readable recording";
    case KIVSDK_E_ENDOFFRAME: return "no frame record is left in the frame";
    case KIVSDK_E_ALREADYOPEN: return "the recording is already open";
    case KIVSDK_E_BADINDEX: return "the frame index is out of order";
    default: return "unexpected SDK result " + std::to_string(nCode);
    }
}

// These are a reader's causes: VDS_E_NOMEMORY is put down to the sizes the header names, where
// CreateCodeText speaks of memory and 32-bit sizes for the same code.
std::string FileCodeText(std::int32_t nCode) {
    switch (nCode) {
    case VDS_OK: return "success";
    case VDS_E_IO: return "reading or writing the file failed";
    case VDS_E_BADFILE: return "not a readable recording (wrong magic, unsupported version, or a header the file does not match)";
    case VDS_E_NOMEMORY: return "the header names an empty or oversized stream table or frame index";
    case VDS_E_ALREADYOPEN: return "the recording is already open";
    case VDS_E_NOTOPEN: return "no such file or directory";
    case VDS_E_INVALIDARG: return "an argument is out of range";
    case VDS_E_BADINDEX: return "the frame index is out of order";
    default: return "unexpected file-layer result " + std::to_string(nCode);
    }
}

// Five codes get a writer's wording; the others, VDS_OK and unknown numbers among them, fall
// through to FileCodeText. A code whose meaning differs between reading and writing needs a case
// here, or it is told in the reader's words.
std::string CreateCodeText(std::int32_t nCode) {
    switch (nCode) {
    case VDS_E_IO: return "writing the file failed";
    case VDS_E_BADFILE: return "the file cannot be created";
    case VDS_E_NOMEMORY: return "out of memory, or an index too large for 32-bit sizes";
    case VDS_E_ALREADYOPEN: return "a recording is already open";
    case VDS_E_INVALIDARG: return "an argument is out of range";
    default: return FileCodeText(nCode);
    }
}

// bParserAvailable matters for KIVSDK_E_IO alone, where it separates the two causes that share the
// code. Codes without a case here get SdkCodeText's words behind "the analysis failed: ".
std::string AnalysisFailureText(std::int32_t nCode, bool bParserAvailable) {
    switch (nCode) {
    case KIVSDK_E_NOTOPEN: return "the analysis cannot open the recording";
    case KIVSDK_E_IO:
        // The analysis answers KIVSDK_E_IO for want of a parser or of memory; the memory it may
        // use is bounded by a few times the file's size, whatever the headers claim.
        return bParserAvailable ? "the analysis ran out of memory (it may use a few times the file's size)"
                                : "the analysis found no usable H.264 parser";
    default: return "the analysis failed: " + SdkCodeText(nCode);
    }
}

std::optional<std::string> DescribeNonRegularFile(const std::string& strPath) {
    namespace fs = std::filesystem;
    // The error_code overload keeps a failing lookup from throwing. status follows symbolic links,
    // so a link to a regular file passes as regular, and a link to nothing is reported as missing.
    std::error_code ec;
    const auto status = fs::status(PathFromName(strPath), ec);
    if (ec || !fs::exists(status)) return "no such file or directory";
    switch (status.type()) {
    case fs::file_type::regular: return std::nullopt;
    case fs::file_type::directory: return "is a directory";
    case fs::file_type::fifo: return "is a FIFO, not a regular file";
    case fs::file_type::socket: return "is a socket, not a regular file";
    case fs::file_type::character:
    case fs::file_type::block: return "is a device, not a regular file";
    default: return "is not a regular file";
    }
}

std::optional<std::string> DescribeUnreadableFile(const std::string& strPath) {
    // This test has to come before fopen, and its cause is handed on unchanged.
    if (auto strCause = DescribeNonRegularFile(strPath)) return strCause;
    // Only a regular file is opened to learn more: opening a FIFO would wait for a writer.
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    // errno is read straight after fopen, before another library call can overwrite it.
    if (!pFile) return std::strerror(errno);
    // The file was opened just to see whether it can be; the handle is closed at once and nothing
    // is read.
    std::fclose(pFile);
    return std::nullopt;
}

std::string DescribeProbe(const recovery::RecordingProbe& probe) {
    if (!probe.strWords.empty()) return probe.strWords;
    if (probe.nCode == VDS_OK) return "the SDK refuses the recording";  // the file layer accepts what the SDK did not
    return FileCodeText(probe.nCode);
}

// Causes are tried from the outside in: the kind of file, then whether it opens, then damage the
// survey can name, and last the probe's own cause. The first that applies is returned, so a
// directory is never probed as a recording.
std::string DescribeOpenFailure(const std::string& strPath) {
    if (auto strCause = DescribeNonRegularFile(strPath)) return *strCause;
    recovery::CRecordingInput input;
    // The second open may succeed where the first did not, for instance when the file changed in
    // between; value_or then supplies a general cause so that the text is not empty.
    if (!input.Open(strPath)) return DescribeUnreadableFile(strPath).value_or("cannot be opened for reading");
    const recovery::RecordingProbe probe = recovery::ProbeRecording(input);
    // Damage the survey can name is told as verify tells it, with the way to recover.
    if (auto damage = DescribeRecordingDamage(input, probe)) return *damage;
    return DescribeProbe(probe);
}

// A file that cannot be opened gives nothing, the same answer as an empty recording without
// damage, so a caller cannot tell the two apart from this result.
std::optional<std::string> DescribeEmptyRecording(const std::string& strPath) {
    recovery::CRecordingInput input;
    if (!input.Open(strPath)) return std::nullopt;
    // The probe is a temporary that lives until the end of this full expression, so the reference
    // DescribeRecordingDamage takes to it stays valid for the whole call.
    return DescribeRecordingDamage(input, recovery::ProbeRecording(input));
}

// The cause is escaped as well as the name, since it can carry text that did not originate in the
// tool. std::cerr flushes after each output operation, so the line needs no explicit flush.
void ReportError(const std::string& strFile, const std::string& strCause) {
    std::cerr << "velmar: " << EscapeFileNameForTerminal(strFile) << ": " << EscapeFileNameForTerminal(strCause) << '\n';
}

// A single argument is taken as the cause, not as a file name; a failure that concerns a file
// needs the overload with two.
void ReportError(const std::string& strCause) { std::cerr << "velmar: " << EscapeFileNameForTerminal(strCause) << '\n'; }

}  // namespace tool
