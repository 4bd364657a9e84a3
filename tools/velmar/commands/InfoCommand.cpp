// InfoCommand.cpp - velmar info: a recording at a glance.
//
// The frame count, time range and format block come from an SDK handle, the records,
// pictures and texts from KivSDK_GetVidInfoDetail; CVDSFile adds what the exports do not
// offer (the stream table, the index capacity, the rate, the info and extra blocks). Every
// file is analysed on handles of its own, so several run in parallel; the reports are
// printed in the order of the arguments, each as soon as it and all before it are done.
#include "InfoCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <utility>
#include <vector>

#include "output/CProgressBar.h"
#include "walk/CRecordingHandle.h"
#include "CVDSFile.h"
#include "recovery/ErrorText.h"
#include "walk/TextItems.h"
#include "output/ReportWriter.h"
#include "time/TimeAddressing.h"
#include "time/TimeText.h"
#include "time/TimelineCheck.h"
#include "VdsFormat.h"
#include "platform/NativePath.h"
#include "walk/CFrameWalker.h"
#include "VdsFrameRecord.h"

namespace tool {

namespace {

constexpr std::size_t kShownTexts = 5;  // the first distinct texts a report shows

// The text items of a record's header copy. A copy holds at least 64 bytes and its own
// dwHeaderSize + wExtSize, so with a full header the extension after it is there to read.
std::vector<std::string> TextItems(const std::uint8_t* pbyHeader, const VDS_FRAME_HEADER& header) {
    if (header.dwHeaderSize < sizeof header) return {};
    return ListRecordTexts({pbyHeader, sizeof header + header.wExtSize});
}

struct InfoOutcome {
    std::optional<InfoReport> report;
    std::string strError;  // the cause, when there is no report
};

// Releases the analysis lists when the scope ends, whatever happens in between.
class CVidInfoDetail {
public:
    CVidInfoDetail() = default;
    CVidInfoDetail(const CVidInfoDetail&) = delete;
    CVidInfoDetail& operator=(const CVidInfoDetail&) = delete;
    ~CVidInfoDetail() { KivSDK_FreeVidInfoDetail(&m_info); }
    VID_INFO_DETAIL* operator->() { return &m_info; }
    VID_INFO_DETAIL* Get() { return &m_info; }

private:
    VID_INFO_DETAIL m_info{};
};

// The fixed header of record k's copy: every copy holds at least that much.
VDS_FRAME_HEADER HeaderCopy(const VID_INFO_DETAIL& info, std::uint32_t k) {
    VDS_FRAME_HEADER header;
    std::copy_n(info.ppRecordHeaders[k], sizeof header, reinterpret_cast<std::uint8_t*>(&header));
    return header;
}

// One more record of a picture size (0 x 0: no size known, not counted), in order of appearance.
void CountPictureSize(std::vector<PictureSizeCount>& sizes, std::int32_t lWidth, std::int32_t lHeight) {
    if (lWidth == 0 && lHeight == 0) return;
    auto it = std::find_if(sizes.begin(), sizes.end(), [&](const PictureSizeCount& seen) {
        return seen.lWidth == lWidth && seen.lHeight == lHeight;
    });
    if (it == sizes.end()) sizes.push_back({lWidth, lHeight, 1});
    else ++it->ulRecords;
}

// Everything the report takes from one record's header copy and analysis entries.
void AddRecordDetail(const VID_INFO_DETAIL& info, std::uint32_t k, const VDS_FRAME_HEADER& header,
                     std::string& strLastText, InfoReport& report) {
    if (k == 0) report.firstStamp = InfoStamp{header.dwTimeSec, header.wTimeMs};
    if (k + 1 == info.dwRecordCount) report.lastStamp = InfoStamp{header.dwTimeSec, header.wTimeMs};
    switch (info.plRecordTypes[k]) {
    case KIVSDK_FRAME_KEY: ++report.dwKeyPictures; break;
    case KIVSDK_FRAME_NONKEY: ++report.dwNonKeyPictures; break;
    default: ++report.dwNoPicture; break;
    }
    const VID_RESOLUTION& size = info.pRecordResolutions[k];
    CountPictureSize(report.pictureSizes, size.lWidth, size.lHeight);
    // A recorder's clock text repeats for every picture of a second: show each text once.
    const char* pszText = info.ppszRecordTexts[k];
    if (report.texts.size() < kShownTexts && pszText[0] != '\0' && pszText != strLastText) {
        strLastText = pszText;
        report.texts.push_back({k, pszText, TextItems(info.ppRecordHeaders[k], header)});
    }
}

// One walk over the analysis's header copies, frame by frame: each record's detail, its place
// and stamp for the time line, and the payload and extension bytes that were really read. A
// record's extension counts when it arrived whole within its frame, its payload only when the
// SDK delivered it (dwHeaderSize 64 and the payload inside the frame); the records of a frame
// lie back to back from its start.
std::vector<StampedRecord> GatherDetail(const VID_INFO_DETAIL& info, InfoReport& report) {
    report.dwRecords = info.dwRecordCount;
    report.lAvgPicturesPerFrame = info.lAvgPicturesPerFrame;
    report.lPicturesPerSecond = info.lPicturesPerSecond;
    for (std::uint32_t k = 0; k < info.dwPictureCountKinds; ++k)
        report.pictureCounts.emplace_back(info.plPictureCounts[k], info.plPictureCountFrames[k]);
    std::vector<StampedRecord> stamps;
    stamps.reserve(info.dwRecordCount);
    std::string strLastText;
    std::uint32_t k = 0;  // the next record
    for (std::int32_t f = 0; f < info.lFrameCount && k < info.dwRecordCount; ++f) {
        const std::int32_t lRecords = std::max(info.plFrameRecordCounts[f], 0);
        const std::uint64_t ullFrameSize = static_cast<std::uint32_t>(std::max(info.plFrameDataSizes[f], 0));
        std::uint64_t ullPos = 0;
        bool bCounting = true;  // false after the last record read whole in the frame
        for (std::int32_t r = 0; r < lRecords && k < info.dwRecordCount; ++r, ++k) {
            const VDS_FRAME_HEADER header = HeaderCopy(info, k);
            stamps.push_back({{f, static_cast<std::uint32_t>(r)}, VDS_STAMP{static_cast<std::int32_t>(header.dwTimeSec), header.wTimeMs}.Ms()});
            AddRecordDetail(info, k, header, strLastText, report);
            if (!bCounting) continue;
            const std::uint64_t ullHeadEnd = ullPos + VDS_FRAME_HEADER_SIZE + header.wExtSize;
            bCounting = ullHeadEnd <= ullFrameSize;  // else cut short: the last record walked in the frame
            if (!bCounting) continue;
            report.ullExtensionBytes += header.wExtSize;
            bCounting = header.dwHeaderSize == VDS_FRAME_HEADER_SIZE && ullHeadEnd + header.dwDataSize <= ullFrameSize;
            if (!bCounting) continue;
            report.ullPayloadBytes += header.dwDataSize;
            ullPos = ullHeadEnd + header.dwDataSize;
        }
    }
    // Records the frame counts do not reach are in the detail, but on no time line.
    for (; k < info.dwRecordCount; ++k) AddRecordDetail(info, k, HeaderCopy(info, k), strLastText, report);
    return stamps;
}

// Pictures per unit, rounded half up as the analysis rounds them.
std::int32_t RoundedRate(double dPictures, double dUnits) {
    return static_cast<std::int32_t>(std::min(dPictures / dUnits + 0.5, double{INT32_MAX}));
}

// Where the analysis saw no picture at all, the stream may be of a level the SDK refuses: the
// frame walker then tells its pictures by the tool's own reading (and says so once), and its
// counts, sizes and rates replace the analysis's, figured as the analysis figures them: per
// frame of the index, per second from the first record's stamp to the last.
void RecountRefusedPictures(const std::string& strPath, InfoReport& report) {
    const CRecordingHandle recording(strPath);
    if (!recording.IsOpen()) return;
    std::error_code ec;
    CFrameWalker walker(recording, std::filesystem::file_size(PathFromName(strPath), ec), /*bClassify=*/true);
    std::uint32_t dwKey = 0, dwNonKey = 0, dwNone = 0;
    std::vector<PictureSizeCount> sizes;
    std::map<std::int32_t, std::int32_t> framesWith;  // pictures in a frame: frames with that many
    const std::int32_t lFrames = recording.FrameCount();
    for (std::int32_t f = 0; f < lFrames; ++f) {
        std::int32_t lPictures = 0;
        walker.WalkFrame(f, [&](const RecordView& record) {
            ++(record.nFrameType == KIVSDK_FRAME_KEY      ? dwKey
               : record.nFrameType == KIVSDK_FRAME_NONKEY ? dwNonKey
                                                          : dwNone);
            lPictures += record.nFrameType != KIVSDK_FRAME_NONE;
            CountPictureSize(sizes, record.lWidth, record.lHeight);
        });
        ++framesWith[lPictures];
    }
    if (dwKey + dwNonKey == 0 || dwKey + dwNonKey + dwNone != report.dwNoPicture) return;
    report.dwKeyPictures = dwKey;
    report.dwNonKeyPictures = dwNonKey;
    report.dwNoPicture = dwNone;
    report.pictureSizes = std::move(sizes);
    const double dPictures = static_cast<double>(dwKey) + dwNonKey;
    report.lAvgPicturesPerFrame = lFrames > 0 ? RoundedRate(dPictures, lFrames) : 0;
    report.pictureCounts.assign(framesWith.begin(), framesWith.end());
    report.lPicturesPerSecond = 0;
    if (report.firstStamp && report.lastStamp) {
        const auto seconds = [](const InfoStamp& stamp) { return VDS_STAMP{stamp.lTimeSec, stamp.wTimeMs}.Seconds(); };
        if (const double dSpan = seconds(*report.lastStamp) - seconds(*report.firstStamp); dSpan > 1e-7)
            report.lPicturesPerSecond = RoundedRate(dPictures, dSpan);
    }
}

// maxGapMs: the largest step between records that is no gap; default from the rate.
InfoOutcome Analyse(const std::string& strPath, std::optional<std::int64_t> maxGapMs) {
    InfoOutcome outcome;
    // The file layer's open gives the tables and the counts the SDK's handle would: with the
    // analysis the recording is opened twice.
    CVDSFile file;
    if (file.Open(strPath.c_str()) != VDS_OK) {
        outcome.strError = DescribeOpenFailure(strPath);
        return outcome;
    }
    InfoReport facts;
    facts.strFile = strPath;
    std::error_code ec;
    facts.ullFileSize = std::filesystem::file_size(PathFromName(strPath), ec);
    facts.lFrames = file.GetFrameCount();
    // No frame in a file that holds records: a writer that never closed it, told as verify tells it.
    if (facts.lFrames == 0)
        if (auto damage = DescribeEmptyRecording(strPath)) {
            outcome.strError = *damage;
            return outcome;
        }
    static_cast<void>(file.GetTimeRange(&facts.dwStartTime, &facts.dwEndTime));
    // Stream 0's format block as KivSDK_GetFormat judges it: one the file cannot hold is refused.
    VDS_STREAM_ENTRY first{};
    if (file.GetStreamEntry(0, first) && first.dwFormatSize != 0) {
        if (first.dwFormatSize > static_cast<std::uint32_t>(INT32_MAX) ||
            std::uint64_t{first.dwFormatOffset} + first.dwFormatSize > file.GetFileLength()) {
            outcome.strError = SdkCodeText(KIVSDK_E_BADFILE);
            return outcome;
        }
        facts.lFormatSize = static_cast<std::int32_t>(first.dwFormatSize);
    }
    facts.lIndexCapacity = file.GetRecordFrameCount();
    facts.dwRateNumerator = file.GetRateNumerator();
    facts.dwRateDenominator = file.GetRateDenominator();
    facts.dwExtraSize = file.GetExtraDataSize();
    for (std::int32_t s = 0, nStreams = file.GetStreamCount(); s < nStreams; ++s) {
        VDS_STREAM_ENTRY entry{};
        if (!file.GetStreamEntry(static_cast<std::uint32_t>(s), entry)) break;
        facts.streams.push_back({entry.dwStreamType, entry.dwStreamParam, entry.dwFormatSize, entry.dwInfoSize});
    }
    file.CloseFile();

    CVidInfoDetail info;
    if (const std::int32_t nScan = KivSDK_GetVidInfoDetail(strPath.c_str(), info.Get()); nScan != KIVSDK_OK) {
        // Only a handle tells whether the SDK could make a parser; asked only on this failure.
        const CRecordingHandle recording(strPath);
        std::int32_t nType = 0;
        const bool bParser = KivSDK_GetFrameType(recording.Handle(), nullptr, 0, &nType) != KIVSDK_E_NOHANDLE;
        outcome.strError = AnalysisFailureText(nScan, bParser);
        return outcome;
    }
    const std::vector<StampedRecord> stamps = GatherDetail(*info.Get(), facts);
    if (facts.dwKeyPictures == 0 && facts.dwNonKeyPictures == 0 && facts.dwNoPicture > 0)
        RecountRefusedPictures(strPath, facts);
    const std::int64_t llIntervalMs = FrameIntervalMs(facts.dwRateNumerator, facts.dwRateDenominator);
    facts.timeline = CheckTimeline(stamps, maxGapMs.value_or(DefaultMaxGapMs(llIntervalMs)), llIntervalMs);
    outcome.report = std::move(facts);
    return outcome;
}

// Runs Analyse over the files on nJobs threads; Take(i) waits for file i's outcome. Where one
// worker would do, the files are analysed on the calling thread in Take: no thread is started.
class CParallelAnalysis {
public:
    CParallelAnalysis(const std::vector<std::string>& files, unsigned nJobs, std::optional<std::int64_t> maxGapMs)
        : m_files(files), m_maxGapMs(maxGapMs), m_outcomes(files.size()) {
        const std::size_t ulThreads = std::min<std::size_t>(nJobs, files.size());
        if (ulThreads > 1)
            for (std::size_t t = 0; t < ulThreads; ++t) m_threads.emplace_back([this] { Work(); });
    }
    ~CParallelAnalysis() {
        for (auto& thread : m_threads) thread.join();
    }

    // Waits for the outcome of file ulIndex, letting the progress line move meanwhile.
    InfoOutcome Take(std::size_t ulIndex, CProgressBar& progress) {
        if (m_threads.empty()) {
            progress.Update(ulIndex);
            return AnalyseOne(ulIndex);
        }
        std::unique_lock lock(m_mutex);
        while (!m_outcomes[ulIndex]) {
            progress.Update(m_ulDone);
            m_ready.wait_for(lock, std::chrono::milliseconds(100));
        }
        InfoOutcome outcome = std::move(*m_outcomes[ulIndex]);
        m_outcomes[ulIndex].reset();
        return outcome;
    }

private:
    InfoOutcome AnalyseOne(std::size_t ulIndex) {
        InfoOutcome outcome;
        try {
            outcome = Analyse(m_files[ulIndex], m_maxGapMs);
        } catch (const std::exception& e) {
            outcome.strError = e.what();
        }
        return outcome;
    }

    void Work() {
        for (;;) {
            std::size_t ulIndex = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_ulNext == m_files.size()) return;
                ulIndex = m_ulNext++;
            }
            InfoOutcome outcome = AnalyseOne(ulIndex);
            std::lock_guard lock(m_mutex);
            m_outcomes[ulIndex] = std::move(outcome);
            ++m_ulDone;
            m_ready.notify_all();
        }
    }

    const std::vector<std::string>& m_files;
    std::optional<std::int64_t> m_maxGapMs;
    std::vector<std::optional<InfoOutcome>> m_outcomes;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::size_t m_ulNext = 0;
    std::size_t m_ulDone = 0;
    std::vector<std::thread> m_threads;  // last: started once everything they use exists
};

// Worker threads that each allocate and release an analysis's blocks per file would wait on each
// other for the process's memory map at every block the C library maps, unmaps or grows its
// heap by: keep such blocks in the heap, grow it in large steps and keep what was released.
void KeepAllocationsInTheHeap() noexcept {
#if defined(__GLIBC__)
    (void)mallopt(M_MMAP_THRESHOLD, 16 << 20);
    (void)mallopt(M_TOP_PAD, 16 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace

ExitStatus RunInfo(const InfoOptions& options) {
    const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
    if (std::min<std::size_t>(options.nJobs == 0 ? nCores : options.nJobs, options.files.size()) > 1)
        KeepAllocationsInTheHeap();
    CProgressBar progress("info", options.files.size());
    CParallelAnalysis analysis(options.files, options.nJobs == 0 ? nCores : options.nJobs, options.maxGapMs);
    const std::unique_ptr<IReportWriter> pWriter =
        options.bJson ? NewJsonReportWriter(std::cout) : NewTextReportWriter(std::cout);
    pWriter->BeginInfo();

    ExitStatus status = ExitStatus::kSuccess;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& strFile = options.files[i];
        InfoOutcome outcome = analysis.Take(i, progress);
        progress.Finish();
        if (!outcome.report) {
            ReportError(strFile, outcome.strError);
            pWriter->AddInfoFailure(strFile, outcome.strError);
            status = ExitStatus::kFailure;
            continue;
        }
        outcome.report->zone = CheckedZone(options.strTz);
        pWriter->AddInfo(*outcome.report);
        std::cout.flush();
    }
    pWriter->EndInfo();
    return status;
}

namespace {

void AddInfoOptions(CLI::App& command, InfoOptions& options) {
    command.add_option("FILE", options.files, "Recordings to analyse (several run in parallel)")->required();
    command.add_option("-j,--jobs", options.nJobs, "Files analysed at the same time (default: one per core)")
        ->check(CLI::Range(1u, 1024u));
    command.add_flag("--json", options.bJson, "Write one JSON document");
    AddMaxGapOption(command, options.maxGapMs);
    AddZoneOption(command, options.strTz);
}

}  // namespace

std::unique_ptr<ICommand> NewInfoCommand() {
    return std::make_unique<COptionsCommand<InfoOptions, AddInfoOptions, RunInfo>>();
}

}  // namespace tool
