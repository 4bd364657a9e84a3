// Fuzz target: the record scanner and velmar recover on any bytes.
//
// The input is written to a scratch file and scanned from its start and from the end of a
// one-stream table; what the scanner reports must lie inside the file, in order, and runs
// must cover exactly their records. Then the survey lays out a rebuilt recording (one or two
// records to a frame, by the input's size) and the recovery writes it beside the scratch
// file; a recording it writes must open, hold the frames and records the survey laid out,
// and leave no temporary file behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CRecordScanner.h"
#include "recovery/CRecordingSurvey.h"
#include "CVDSFile.h"
#include "recovery/RecoveryWriter.h"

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

    const unsigned nRecordsPerFrame = 1 + size % 2;
    const tool::RecordingSurvey survey = tool::SurveyRecording(strInput, nRecordsPerFrame);
    if (survey.error) std::abort();
    if (survey.RecordsKept() == 0) return 0;
    std::error_code ec;
    std::filesystem::remove(strOutput, ec);
    const tool::RecoveryOutcome outcome = tool::WriteRecovery(strInput, survey, {}, strOutput);
    if (outcome.error) {
        // Refusing is fine (a recording past 4 GiB, say); leaving a file behind is not.
        if (std::filesystem::exists(strOutput)) std::abort();
    } else {
        CVDSFile file;
        if (file.Open(strOutput.c_str()) != VDS_OK) std::abort();
        if (static_cast<std::uint32_t>(file.GetFrameCount()) != outcome.ulFrames) std::abort();
        if (file.GetStreamCount() != static_cast<std::int32_t>(outcome.nStreams)) std::abort();
        file.CloseFile();
        const tool::RecordingSurvey again = tool::SurveyRecording(strOutput, 1);
        if (again.state != tool::RecordingState::kIntact || again.RecordsKept() != outcome.ullRecords) std::abort();
    }
    std::size_t ulEntries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder())) {
        (void)entry;
        ++ulEntries;
    }
    if (ulEntries > 2) std::abort();  // a temporary file was left
    return 0;
}
