// Fuzz target: the record scanner, the probe and the rebuild of velmar_recovery on any bytes.
//
// The input is written to a scratch file and scanned from its start and from the end of a
// one-stream table; what the scanner reports must lie inside the file, in order, and runs
// must cover exactly their records. The probe's verdict must be the file layer's. Then the
// survey lays out a rebuilt recording (one or two records to a frame, by the input's size)
// and the rebuild writes it beside the scratch file; a recording it writes must open, hold
// the frames and records the survey laid out, and survey as intact.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CRecordScanner.h"
#include "CVDSFile.h"
#include "Recovery.h"

namespace {

const std::string& ScratchFolder() {
    static const std::string strFolder = [] {
        const char* pszDir = std::getenv("TMPDIR");
        std::string strTemplate =
            std::string(pszDir != nullptr && *pszDir != 0 ? pszDir : "/tmp") + "/velmar-fuzz-recover-XXXXXX";
        if (mkdtemp(strTemplate.data()) == nullptr) std::abort();
        return strTemplate;
    }();
    return strFolder;
}

bool WriteScratch(const std::string& strPath, const std::uint8_t* data, std::size_t size) {
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) return false;
    const bool bOk = std::fwrite(data, 1, size, pFile) == size;
    return std::fclose(pFile) == 0 && bOk;
}

void CheckScan(const VDS_SCAN_RESULT& scan, std::uint64_t ullFrom, std::size_t size) {
    if (scan.ullBegin != std::min<std::uint64_t>(ullFrom, size) || scan.ullEnd != size) std::abort();
    std::uint64_t ullAt = scan.ullBegin;
    for (const VDS_SCANNED_RECORD& record : scan.records) {
        if (record.ullOffset < ullAt || record.End() > scan.ullEnd || record.ulHeadSize < 64 || record.ulDataSize < 4)
            std::abort();
        ullAt = record.End();
    }
    std::size_t ulCovered = 0;
    for (const VDS_SCAN_RUN& run : scan.runs) {
        if (run.ulCount == 0 || run.ulFirst != ulCovered || run.ulFirst + run.ulCount > scan.records.size()) std::abort();
        if (scan.records[run.ulFirst].ullOffset != run.ullBegin ||
            scan.records[run.ulFirst + run.ulCount - 1].End() != run.ullEnd)
            std::abort();
        ulCovered += run.ulCount;
    }
    if (ulCovered != scan.records.size()) std::abort();
    if (scan.partial && (scan.partial->ullOffset < ullAt || scan.partial->ullOffset >= scan.ullEnd)) std::abort();
    if (scan.ullUnrecognisedBytes > scan.ullEnd - scan.ullBegin) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string strInput = ScratchFolder() + "/in.vds", strOutput = ScratchFolder() + "/out.vds";
    if (!WriteScratch(strInput, data, size)) return 0;
    for (const std::uint64_t ullFrom : {std::uint64_t{0}, std::uint64_t{280}}) {
        VDS_SCAN_RESULT scan;
        if (CRecordScanner().ScanFile(strInput.c_str(), ullFrom, scan) != VDS_OK) std::abort();
        CheckScan(scan, ullFrom, size);
    }

    recovery::CRecordingInput input;
    if (!input.Open(strInput)) std::abort();
    const recovery::RecordingProbe probe = recovery::ProbeRecording(input);
    {
        CVDSFile file;
        const std::int32_t nOpen = file.Open(strInput.c_str());
        if ((nOpen == VDS_OK) != (probe.nCode == VDS_OK)) std::abort();
    }
    const unsigned nRecordsPerFrame = 1 + size % 2;
    const recovery::RecordingSurvey survey = recovery::SurveyRecording(input, probe.layout, nRecordsPerFrame);
    if (survey.error) std::abort();
    if (survey.RecordsKept() == 0) return 0;
    std::error_code ec;
    std::filesystem::remove(strOutput, ec);
    CVDSFile file;
    const recovery::RecoveryOutcome outcome = recovery::WriteRecovery(input, survey, {}, file, strOutput.c_str());
    file.CloseFile();
    if (outcome.failure == recovery::RecoveryFailure::kNone) {
        CVDSFile written;
        if (written.Open(strOutput.c_str()) != VDS_OK) std::abort();
        if (static_cast<std::uint32_t>(written.GetFrameCount()) != outcome.ulFrames) std::abort();
        if (written.GetStreamCount() != static_cast<std::int32_t>(outcome.nStreams)) std::abort();
        written.CloseFile();
        const recovery::RecordingSurvey again = recovery::SurveyRecording(strOutput, 1);
        if (again.state != recovery::RecordingState::kIntact || again.RecordsKept() != outcome.ullRecords) std::abort();
    } else if (outcome.failure == recovery::RecoveryFailure::kIndexTooLarge && std::filesystem::exists(strOutput)) {
        std::abort();  // a refused rate creates nothing
    }
    std::filesystem::remove(strOutput, ec);
    return 0;
}
