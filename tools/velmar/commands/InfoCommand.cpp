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
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "output/CProgressBar.h"
#include "walk/CRecordingHandle.h"
#include "CVDSFile.h"
#include "recovery/ErrorText.h"
#include "walk/TextItems.h"
#include "output/JsonOutput.h"
#include "output/TextEscape.h"
#include "time/TimeAddressing.h"
#include "time/TimeText.h"
#include "time/TimelineCheck.h"
#include "VdsFormat.h"
#include "platform/NativePath.h"

namespace tool {

namespace {

constexpr std::size_t kShownTexts = 5;  // the first distinct texts a report shows

// One of the first distinct texts: the SDK's joined text and the items it was joined from.
struct ShownText {
    std::uint32_t ulRecord = 0;
    std::string strJoined;
    std::vector<std::string> items;
};

// The text items of a record's header copy. A copy holds at least 64 bytes and its own
// dwHeaderSize + wExtSize, so with a full header the extension after it is there to read.
std::vector<std::string> TextItems(const std::uint8_t* pbyHeader, const VDS_FRAME_HEADER& header) {
    if (header.dwHeaderSize < sizeof header) return {};
    return ListRecordTexts({pbyHeader, sizeof header + header.wExtSize});
}

struct StreamFacts {
    std::uint32_t dwType = 0;
    std::uint32_t dwParam = 0;
    std::uint32_t dwFormatSize = 0;
    std::uint32_t dwInfoSize = 0;
};

struct RecordStamp {
    std::int32_t lTimeSec = 0;
    std::uint16_t wTimeMs = 0;
};

struct RecordingFacts {
    std::string strFile;
    std::uint64_t ullFileSize = 0;
    std::vector<StreamFacts> streams;
    std::int32_t lFrames = 0;
    std::int32_t lIndexCapacity = 0;
    std::uint32_t dwRateNumerator = 0;
    std::uint32_t dwRateDenominator = 0;
    std::uint32_t dwStartTime = 0;  // the file's time range, values as stored
    std::uint32_t dwEndTime = 0;
    std::int32_t lFormatSize = 0;
    std::uint32_t dwExtraSize = 0;
    std::uint32_t dwRecords = 0;
    std::uint64_t ullPayloadBytes = 0;
    std::uint64_t ullExtensionBytes = 0;
    std::optional<RecordStamp> firstStamp;
    std::optional<RecordStamp> lastStamp;
    std::vector<std::pair<VID_RESOLUTION, std::uint32_t>> pictureSizes;  // in order of appearance, with records
    std::uint32_t dwKeyPictures = 0;
    std::uint32_t dwNonKeyPictures = 0;
    std::uint32_t dwNoPicture = 0;
    std::int32_t lAvgPicturesPerFrame = 0;
    std::int32_t lPicturesPerSecond = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> pictureCounts;  // pictures per frame, frames with it
    std::vector<ShownText> texts;
    TimelineSummary timeline;
};

struct InfoOutcome {
    std::optional<RecordingFacts> facts;
    std::string strError;  // the cause, when facts is empty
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

// Adds the payload and extension bytes that were really read: a record's extension when it
// arrived whole within its frame, its payload only when the SDK delivered it (dwHeaderSize 64
// and the payload inside the frame). The records of a frame lie back to back from its start.
void CountReadBytes(const VID_INFO_DETAIL& info, RecordingFacts& facts) {
    std::uint64_t ullFirst = 0;  // number of the frame's first record
    for (std::int32_t f = 0; f < info.lFrameCount; ++f) {
        const std::uint64_t ullRecords = static_cast<std::uint32_t>(std::max(info.plFrameRecordCounts[f], 0));
        const std::uint64_t ullFrameSize = static_cast<std::uint32_t>(std::max(info.plFrameDataSizes[f], 0));
        std::uint64_t ullPos = 0;
        for (std::uint64_t r = 0; r < ullRecords && ullFirst + r < info.dwRecordCount; ++r) {
            VDS_FRAME_HEADER header;
            std::copy_n(info.ppRecordHeaders[ullFirst + r], sizeof header, reinterpret_cast<std::uint8_t*>(&header));
            const std::uint64_t ullHeadEnd = ullPos + VDS_FRAME_HEADER_SIZE + header.wExtSize;
            if (ullHeadEnd > ullFrameSize) break;  // cut short: the last record walked in the frame
            facts.ullExtensionBytes += header.wExtSize;
            if (header.dwHeaderSize != VDS_FRAME_HEADER_SIZE || ullHeadEnd + header.dwDataSize > ullFrameSize) break;
            facts.ullPayloadBytes += header.dwDataSize;
            ullPos = ullHeadEnd + header.dwDataSize;
        }
        ullFirst += ullRecords;
    }
}

constexpr std::size_t kShownFindings = 10;  // the time-line findings a report lists

// Every record's place and stamp, in walking order.
std::vector<StampedRecord> RecordStamps(const VID_INFO_DETAIL& info) {
    std::vector<StampedRecord> stamps;
    stamps.reserve(info.dwRecordCount);
    for (std::int32_t f = 0; f < info.lFrameCount && stamps.size() < info.dwRecordCount; ++f) {
        const std::int32_t lRecords = std::max(info.plFrameRecordCounts[f], 0);
        for (std::int32_t r = 0; r < lRecords && stamps.size() < info.dwRecordCount; ++r) {
            VDS_FRAME_HEADER header;
            std::copy_n(info.ppRecordHeaders[stamps.size()], sizeof header, reinterpret_cast<std::uint8_t*>(&header));
            stamps.push_back({{f, static_cast<std::uint32_t>(r)}, std::int64_t{header.dwTimeSec} * 1000 + header.wTimeMs});
        }
    }
    return stamps;
}

void GatherDetail(const VID_INFO_DETAIL& info, RecordingFacts& facts) {
    facts.dwRecords = info.dwRecordCount;
    facts.lAvgPicturesPerFrame = info.lAvgPicturesPerFrame;
    facts.lPicturesPerSecond = info.lPicturesPerSecond;
    for (std::uint32_t k = 0; k < info.dwPictureCountKinds; ++k)
        facts.pictureCounts.emplace_back(info.plPictureCounts[k], info.plPictureCountFrames[k]);
    CountReadBytes(info, facts);
    std::string strLastText;
    for (std::uint32_t k = 0; k < info.dwRecordCount; ++k) {
        // Every header copy holds at least the fixed header.
        const std::uint8_t* pbyHeader = info.ppRecordHeaders[k];
        VDS_FRAME_HEADER header;
        std::copy_n(pbyHeader, sizeof header, reinterpret_cast<std::uint8_t*>(&header));
        if (k == 0) facts.firstStamp = RecordStamp{header.dwTimeSec, header.wTimeMs};
        if (k + 1 == info.dwRecordCount) facts.lastStamp = RecordStamp{header.dwTimeSec, header.wTimeMs};

        switch (info.plRecordTypes[k]) {
        case KIVSDK_FRAME_KEY: ++facts.dwKeyPictures; break;
        case KIVSDK_FRAME_NONKEY: ++facts.dwNonKeyPictures; break;
        default: ++facts.dwNoPicture; break;
        }
        const VID_RESOLUTION& size = info.pRecordResolutions[k];
        if (size.lWidth != 0 || size.lHeight != 0) {
            auto it = std::find_if(facts.pictureSizes.begin(), facts.pictureSizes.end(), [&](const auto& seen) {
                return seen.first.lWidth == size.lWidth && seen.first.lHeight == size.lHeight;
            });
            if (it == facts.pictureSizes.end()) facts.pictureSizes.emplace_back(size, 1);
            else ++it->second;
        }
        // A recorder's clock text repeats for every picture of a second: show each text once.
        const char* pszText = info.ppszRecordTexts[k];
        if (facts.texts.size() < kShownTexts && pszText[0] != '\0' && pszText != strLastText) {
            strLastText = pszText;
            facts.texts.push_back({k, pszText, TextItems(pbyHeader, header)});
        }
    }
}

// maxGapMs: the largest step between records that is no gap; default from the rate.
InfoOutcome Analyse(const std::string& strPath, std::optional<std::int64_t> maxGapMs) {
    InfoOutcome outcome;
    CRecordingHandle recording(strPath);
    if (!recording.IsOpen()) {
        outcome.strError = DescribeOpenFailure(strPath);
        return outcome;
    }
    RecordingFacts facts;
    facts.strFile = strPath;
    std::error_code ec;
    facts.ullFileSize = std::filesystem::file_size(PathFromName(strPath), ec);
    facts.lFrames = recording.FrameCount();
    std::int32_t nCode = recording.FileTime(facts.dwStartTime, facts.dwEndTime);
    if (nCode == KIVSDK_OK) nCode = recording.FormatSize(facts.lFormatSize);
    if (nCode != KIVSDK_OK) {
        outcome.strError = SdkCodeText(nCode);
        return outcome;
    }

    CVDSFile file;
    if (const std::int32_t nFileCode = file.Open(strPath.c_str()); nFileCode != VDS_OK) {
        outcome.strError = FileCodeText(nFileCode);
        return outcome;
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
        std::int32_t nType = 0;
        const bool bParser = KivSDK_GetFrameType(recording.Handle(), nullptr, 0, &nType) != KIVSDK_E_NOHANDLE;
        outcome.strError = AnalysisFailureText(nScan, bParser);
        return outcome;
    }
    GatherDetail(*info.Get(), facts);
    const std::int64_t llIntervalMs = FrameIntervalMs(facts.dwRateNumerator, facts.dwRateDenominator);
    facts.timeline =
        CheckTimeline(RecordStamps(*info.Get()), maxGapMs.value_or(DefaultMaxGapMs(llIntervalMs)), llIntervalMs);
    outcome.facts = std::move(facts);
    return outcome;
}

// The stream type as its four characters when they are printable ("H264"), else empty.
std::string FourCcText(std::uint32_t dwType) {
    std::string strText;
    for (int i = 0; i < 4; ++i) {
        const char ch = static_cast<char>(dwType >> (8 * i));
        if (ch < 0x20 || ch > 0x7E) return {};
        strText += ch;
    }
    return strText;
}

std::string Hex32(std::uint32_t dwValue) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%08X", dwValue);
    return szText;
}

std::string StampText(const RecordStamp& stamp) {
    std::string strText = FormatStamp(stamp.lTimeSec, stamp.wTimeMs);
    if (stamp.lTimeSec >= 0)
        strText += " (" + FormatCivilTime(std::int64_t{stamp.lTimeSec} * 1000 + stamp.wTimeMs) + " UTC)";
    return strText;
}

Json StampJson(const std::optional<RecordStamp>& stamp) {
    if (!stamp) return nullptr;
    return Json{{"seconds", stamp->lTimeSec}, {"milliseconds", stamp->wTimeMs},
                {"text", FormatStamp(stamp->lTimeSec, stamp->wTimeMs)}};
}

Json TimelineJson(const RecordingFacts& facts) {
    const TimelineSummary& timeline = facts.timeline;
    Json findings = Json::array();
    for (const TimelineFinding& finding : timeline.findings)
        findings.push_back({{"kind", TimelineKindName(finding.kind)},
                            {"frame", finding.place.nFrame},
                            {"record", finding.place.ulRecord},
                            {"time", FormatIsoTime(finding.llStampMs)},
                            {"previous_time", FormatIsoTime(finding.llPreviousMs)},
                            {"text", TimelineFindingText(finding)},
                            // The names of the ISO 8601 times in frames' records.
                            {"iso_time", FormatIsoTime(finding.llStampMs)},
                            {"previous_iso_time", FormatIsoTime(finding.llPreviousMs)}});
    return Json{{"recorded_ms", timeline.llRecordedMs}, {"covered_ms", timeline.llCoveredMs},
                {"missing_ms", timeline.llMissingMs},   {"max_gap_ms", timeline.llMaxGapMs},
                {"gaps", timeline.ullGaps},             {"backward_jumps", timeline.ullBackward},
                {"repeated_stamps", timeline.ullRepeated}, {"findings", findings},
                {"stamp_resolution_ms", timeline.llStampResolutionMs == 0 ? Json(nullptr) : Json(timeline.llStampResolutionMs)}};
}

// Pictures per second of the covered time (none when no time is covered).
std::optional<std::int64_t> CoveredPicturesPerSecond(const RecordingFacts& facts) {
    const std::uint64_t ullPictures = std::uint64_t{facts.dwKeyPictures} + facts.dwNonKeyPictures;
    if (facts.timeline.llCoveredMs <= 0 || ullPictures == 0) return std::nullopt;
    const std::int64_t llCovered = facts.timeline.llCoveredMs;
    return (static_cast<std::int64_t>(ullPictures) * 1000 + llCovered / 2) / llCovered;
}

Json ToJson(const RecordingFacts& facts) {
    Json streams = Json::array();
    for (const StreamFacts& stream : facts.streams)
        streams.push_back({{"type", stream.dwType},
                           {"type_text", FourCcText(stream.dwType)},
                           {"parameter", stream.dwParam},
                           {"format_size", stream.dwFormatSize},
                           {"info_size", stream.dwInfoSize}});
    Json sizes = Json::array();
    for (const auto& [size, ulRecords] : facts.pictureSizes)
        sizes.push_back({{"width", size.lWidth}, {"height", size.lHeight}, {"records", ulRecords}});
    Json counts = Json::array();
    for (const auto& [lPictures, lFrames] : facts.pictureCounts)
        counts.push_back({{"pictures", lPictures}, {"frames", lFrames}});
    Json texts = Json::array();
    for (const ShownText& text : facts.texts)
        texts.push_back({{"record", text.ulRecord}, {"text", text.strJoined}, {"texts", text.items}});
    return Json{{"file", facts.strFile},
                {"file_size", facts.ullFileSize},
                {"streams", streams},
                {"frames", facts.lFrames},
                {"index_capacity", facts.lIndexCapacity},
                {"rate", {{"numerator", facts.dwRateNumerator}, {"denominator", facts.dwRateDenominator}}},
                {"file_time", {{"start", facts.dwStartTime}, {"end", facts.dwEndTime}}},
                {"record_time", {{"first", StampJson(facts.firstStamp)}, {"last", StampJson(facts.lastStamp)}}},
                {"format_size", facts.lFormatSize},
                {"extra_size", facts.dwExtraSize},
                {"picture_sizes", sizes},
                {"records", facts.dwRecords},
                {"payload_bytes", facts.ullPayloadBytes},
                {"extension_bytes", facts.ullExtensionBytes},
                {"key_pictures", facts.dwKeyPictures},
                {"non_key_pictures", facts.dwNonKeyPictures},
                {"records_without_picture", facts.dwNoPicture},
                {"pictures_per_frame", facts.lAvgPicturesPerFrame},
                {"pictures_per_second", facts.lPicturesPerSecond},
                {"pictures_per_frame_distribution", counts},
                {"first_texts", texts},
                {"time_line", TimelineJson(facts)}};
}

void PrintText(std::ostream& out, const RecordingFacts& facts) {
    const auto line = [&](const char* pszLabel, const std::string& strValue) {
        char szLabel[32];
        std::snprintf(szLabel, sizeof szLabel, "  %-18s", pszLabel);
        out << szLabel << strValue << '\n';
    };
    out << EscapeFileNameForTerminal(facts.strFile) << " (" << facts.ullFileSize << " bytes)\n";
    std::string strStreams = std::to_string(facts.streams.size());
    for (std::size_t s = 0; s < facts.streams.size(); ++s) {
        const StreamFacts& stream = facts.streams[s];
        const std::string strFourCc = FourCcText(stream.dwType);
        strStreams += (s == 0 ? ": #" : ", #") + std::to_string(s) + " type " +
                      (strFourCc.empty() ? Hex32(stream.dwType) : strFourCc + " (" + Hex32(stream.dwType) + ")") +
                      " parameter " + std::to_string(stream.dwParam);
    }
    line("streams", strStreams);
    line("frames", std::to_string(facts.lFrames) + " (index capacity " + std::to_string(facts.lIndexCapacity) + ")");
    line("frame rate", std::to_string(facts.dwRateNumerator) + "/" + std::to_string(facts.dwRateDenominator) +
                          " frames per second");
    line("file time", std::to_string(facts.dwStartTime) + " .. " + std::to_string(facts.dwEndTime));
    line("record time", facts.firstStamp ? StampText(*facts.firstStamp) + " .. " + StampText(*facts.lastStamp)
                                         : std::string("none"));
    const TimelineSummary& timeline = facts.timeline;
    line("time line", "recorded " + FormatSeconds(timeline.llRecordedMs) + " s, covered " +
                          FormatSeconds(timeline.llCoveredMs) + " s, missing " + FormatSeconds(timeline.llMissingMs) +
                          " s (gaps: steps over " + FormatSeconds(timeline.llMaxGapMs) + " s)");
    if (timeline.llStampResolutionMs != 0)
        line("", "note: " + CoarseStampNote(timeline.llStampResolutionMs,
                                            FrameIntervalMs(facts.dwRateNumerator, facts.dwRateDenominator)));
    const auto count = [](std::uint64_t ullCount, const char* pszOne, const char* pszMany) {
        return std::to_string(ullCount) + " " + (ullCount == 1 ? pszOne : pszMany);
    };
    line("time findings", timeline.findings.empty()
                              ? std::string("none")
                              : count(timeline.ullGaps, "gap", "gaps") + ", " +
                                    count(timeline.ullBackward, "backward jump", "backward jumps") + ", " +
                                    count(timeline.ullRepeated, "run of repeated stamps", "runs of repeated stamps"));
    for (std::size_t i = 0; i < timeline.findings.size() && i < kShownFindings; ++i) {
        const TimelineFinding& finding = timeline.findings[i];
        line("", "frame " + std::to_string(finding.place.nFrame) + " record " + std::to_string(finding.place.ulRecord) +
                     ": " + TimelineFindingText(finding));
    }
    if (timeline.findings.size() > kShownFindings)
        line("", "and " + std::to_string(timeline.findings.size() - kShownFindings) +
                     " more (velmar verify lists them all)");
    std::string strBlocks = "format " + std::to_string(facts.lFormatSize) + ", extra " +
                            std::to_string(facts.dwExtraSize) + ", info";
    for (const StreamFacts& stream : facts.streams) strBlocks += " " + std::to_string(stream.dwInfoSize);
    line("blocks (bytes)", strBlocks);
    std::string strSizes;
    for (const auto& [size, ulRecords] : facts.pictureSizes)
        strSizes += (strSizes.empty() ? "" : ", ") + std::to_string(size.lWidth) + "x" + std::to_string(size.lHeight) +
                    " (" + std::to_string(ulRecords) + " records)";
    line("picture size", strSizes.empty() ? std::string("none") : strSizes);
    line("records", std::to_string(facts.dwRecords) + " (payload " + std::to_string(facts.ullPayloadBytes) +
                        " bytes, extension " + std::to_string(facts.ullExtensionBytes) + " bytes)");
    line("pictures", std::to_string(facts.dwKeyPictures) + " key, " + std::to_string(facts.dwNonKeyPictures) +
                         " non-key, " + std::to_string(facts.dwNoPicture) + " records without a picture");
    line("pictures/frame", std::to_string(facts.lAvgPicturesPerFrame));
    std::string strPerSecond = std::to_string(facts.lPicturesPerSecond);
    if (auto covered = CoveredPicturesPerSecond(facts); covered && *covered != facts.lPicturesPerSecond)
        strPerSecond += " (" + std::to_string(*covered) + " over the covered time)";
    line("pictures/second", strPerSecond);
    std::string strCounts;
    for (const auto& [lPictures, lFrames] : facts.pictureCounts)
        strCounts += (strCounts.empty() ? "" : ", ") + std::to_string(lPictures) + " in " + std::to_string(lFrames) +
                     (lFrames == 1 ? " frame" : " frames");
    line("distribution", strCounts.empty() ? std::string("none") : strCounts);
    if (facts.texts.empty()) line("texts", "none");
    for (std::size_t i = 0; i < facts.texts.size(); ++i) {
        std::string strItems;
        for (const std::string& strItem : facts.texts[i].items)
            strItems += (strItems.empty() ? "\"" : " | \"") + EscapeForTerminal(strItem) + "\"";
        line(i == 0 ? "texts" : "", "#" + std::to_string(facts.texts[i].ulRecord) + " " + strItems);
    }
}

// Runs Analyse over the files on nJobs threads; Take(i) waits for file i's outcome.
class CParallelAnalysis {
public:
    CParallelAnalysis(const std::vector<std::string>& files, unsigned nJobs, std::optional<std::int64_t> maxGapMs)
        : m_files(files), m_maxGapMs(maxGapMs), m_outcomes(files.size()) {
        const std::size_t ulThreads = std::min<std::size_t>(nJobs, files.size());
        for (std::size_t t = 0; t < ulThreads; ++t) m_threads.emplace_back([this] { Work(); });
    }
    ~CParallelAnalysis() {
        for (auto& thread : m_threads) thread.join();
    }

    // Waits for the outcome of file ulIndex, letting the progress line move meanwhile.
    InfoOutcome Take(std::size_t ulIndex, CProgressBar& progress) {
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
    void Work() {
        for (;;) {
            std::size_t ulIndex = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_ulNext == m_files.size()) return;
                ulIndex = m_ulNext++;
            }
            InfoOutcome outcome;
            try {
                outcome = Analyse(m_files[ulIndex], m_maxGapMs);
            } catch (const std::exception& e) {
                outcome.strError = e.what();
            }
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

}  // namespace

ExitStatus RunInfo(const InfoOptions& options) {
    const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
    CProgressBar progress("info", options.files.size());
    CParallelAnalysis analysis(options.files, options.nJobs == 0 ? nCores : options.nJobs, options.maxGapMs);
    std::optional<CJsonArrayWriter> json;
    if (options.bJson) json.emplace(std::cout, Json::object(), "files", /*bIndentElements=*/true);

    ExitStatus status = ExitStatus::kSuccess;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& strFile = options.files[i];
        InfoOutcome outcome = analysis.Take(i, progress);
        progress.Finish();
        if (!outcome.facts) {
            ReportError(strFile, outcome.strError);
            if (json) json->Add({{"file", strFile}, {"error", outcome.strError}});
            status = ExitStatus::kFailure;
            continue;
        }
        if (json) {
            json->Add(ToJson(*outcome.facts));
        } else {
            if (i != 0) std::cout << '\n';
            PrintText(std::cout, *outcome.facts);
        }
        std::cout.flush();
    }
    if (json) json->Close();
    return status;
}

namespace {

class CInfoCommand final : public ICommand {
public:
    void AddOptions(CLI::App& command) override {
        command.add_option("FILE", m_options.files, "Recordings to analyse (several run in parallel)")->required();
        command.add_option("-j,--jobs", m_options.nJobs, "Files analysed at the same time (default: one per core)")
            ->check(CLI::Range(1u, 1024u));
        command.add_flag("--json", m_options.bJson, "Write one JSON document");
        AddMaxGapOption(command, m_options.maxGapMs);
    }
    ExitStatus Run(const CLI::App&) override { return RunInfo(m_options); }

private:
    InfoOptions m_options;
};

}  // namespace

std::unique_ptr<ICommand> NewInfoCommand() { return std::make_unique<CInfoCommand>(); }

}  // namespace tool
