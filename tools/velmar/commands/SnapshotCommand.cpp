// SnapshotCommand.cpp - velmar snapshot: the picture showing at a moment (or of a frame),
// decoded from the key picture at or before it and stored as PNG or JPEG; with --every, one
// picture per interval into a folder, each named by its moment.
#include "SnapshotCommand.h"

#include <cmath>
#include <filesystem>
#include <iostream>

#include "files/SameFile.h"
#include "output/CProgressBar.h"
#include "walk/CRecordingHandle.h"
#include "recovery/ErrorText.h"
#include "output/TextEscape.h"
#include "time/TimeText.h"
#include "time/TimelineCheck.h"
#include "media/PictureDecoding.h"
#include "platform/NativePath.h"

namespace tool {

namespace {

// "2024-03-01T08-00-02.000Z": the moment as a file name on every system (no colons).
std::string MomentFileName(std::int64_t llMs, int nUtcOffset) {
    std::string strName = FormatIsoTime(llMs, nUtcOffset);
    for (char& ch : strName)
        if (ch == ':') ch = '-';
    return strName;
}

std::optional<std::pair<int, int>> ParseSize(const std::string& strSize) {
    int nWidth = 0, nHeight = 0;
    char chRest = 0;
    if (strSize.empty() || std::sscanf(strSize.c_str(), "%dx%d%c", &nWidth, &nHeight, &chRest) != 2) return std::nullopt;
    return std::pair{nWidth, nHeight};
}

}  // namespace

int RunSnapshot(const SnapshotOptions& options) {
    const std::string& strFile = options.strFile;
    const std::optional<std::pair<int, int>> size = ParseSize(options.strSize);
    const int nWidth = size ? size->first : 0, nHeight = size ? size->second : 0;
    std::optional<PictureFormat> format;
    if (!options.strFormat.empty()) format = options.strFormat == "png" ? PictureFormat::kPng : PictureFormat::kJpeg;
    else if (options.dEverySeconds) format = PictureFormat::kJpeg;
    else format = PictureFormatForPath(options.strOutput);
    if (!format) {
        ReportError(options.strOutput, "not a picture file name: name a .png or .jpg file (or give --format)");
        return 2;
    }
    if (IsSameFile(options.strOutput, strFile)) {
        ReportError(options.strOutput, "is the recording: writing the picture would destroy the frames being read");
        return 1;
    }

    if (auto unavailable = MediaLibrariesUnavailable("velmar snapshot")) {
        ReportError(*unavailable);
        return 1;
    }
    CRecordingHandle recording(strFile);
    const std::optional<std::uint64_t> fileLength = OpenedFileLength(recording, strFile);
    if (!fileLength) return 1;
    const std::uint64_t ullFileLength = *fileLength;
    // Stamps from the record headers alone; payloads are classified only around the pictures wanted.
    Timeline timeline = ReadStampTimeline(strFile);
    const std::int64_t llMaxGapMs = DefaultMaxGapMs(timeline.llFrameIntervalMs);
    const int nOffset = options.times.nUtcOffset;
    CFrameWalker walker(recording, ullFileLength, /*bClassify=*/false);
    CFrameWalker classifier(recording, ullFileLength, /*bClassify=*/true);
    // The picture that shows in the place of the entry (decoding order and showing order differ
    // with B pictures), its group classified.
    const auto shownEntry = [&](std::size_t ulEntry) {
        ClassifyAround(timeline, classifier, ulEntry, /*bToNextKey=*/true);
        return ShownEntry(walker, timeline, ulEntry);
    };
    const auto snap = [&](std::size_t ulEntry, const std::string& strOut) -> std::optional<std::string> {
        ClassifyAround(timeline, classifier, ulEntry, /*bToNextKey=*/false);
        auto decoded = DecodeEntryPicture(walker, timeline, ulEntry);
        if (auto* pstrError = std::get_if<std::string>(&decoded)) return *pstrError;
        return std::get<std::unique_ptr<IPicture>>(decoded)->WriteFile(strOut, *format, nWidth, nHeight);
    };

    if (options.dEverySeconds) {
        // A series: one picture per interval from the first record's stamp to the last one's.
        if (timeline.entries.empty()) {
            ReportError(strFile, "the recording has no records");
            return 1;
        }
        std::error_code ec;
        std::filesystem::create_directories(PathFromName(options.strOutput), ec);
        if (!std::filesystem::is_directory(PathFromName(options.strOutput), ec)) {
            ReportError(options.strOutput, "is not a folder the pictures can go into");
            return 1;
        }
        const auto llStep = std::max<std::int64_t>(1, std::llround(*options.dEverySeconds * 1000));
        const auto [itMin, itMax] = std::minmax_element(timeline.entries.begin(), timeline.entries.end(),
                                                        [](const auto& a, const auto& b) { return a.llStampMs < b.llStampMs; });
        const std::uint64_t ullMoments = static_cast<std::uint64_t>((itMax->llStampMs - itMin->llStampMs) / llStep) + 1;
        CProgressBar progress("snapshot", ullMoments);
        std::uint64_t ullWritten = 0, ullMissed = 0;
        CMomentSweep sweep(timeline, llMaxGapMs);
        for (std::uint64_t k = 0; k < ullMoments; ++k) {
            progress.Update(k);
            const std::int64_t llAt = itMin->llStampMs + static_cast<std::int64_t>(k) * llStep;
            const CMomentSweep::Shown shown = sweep.At(llAt);
            if (!shown.entry) {
                // Inside a gap no picture shows: on to the first moment the next record shows.
                std::uint64_t ullNext = ullMoments;
                if (shown.llNextStartMs)
                    ullNext = std::min<std::uint64_t>(
                        ullMoments, static_cast<std::uint64_t>((*shown.llNextStartMs - itMin->llStampMs + llStep - 1) / llStep));
                ullNext = std::max(ullNext, k + 1);
                ullMissed += ullNext - k;
                k = ullNext - 1;
                continue;
            }
            const std::size_t ulShown = shownEntry(*shown.entry);
            const std::string strOut = NameFromPath(
                PathFromName(options.strOutput) /
                (MomentFileName(llAt, nOffset) + (*format == PictureFormat::kPng ? ".png" : ".jpg")));
            if (IsSameFile(strOut, strFile)) {
                progress.Finish();
                ReportError(strOut, "is the recording: writing the picture would destroy the frames being read");
                return 1;
            }
            if (auto failure = snap(ulShown, strOut)) {
                progress.Finish();
                ReportError(strOut, *failure);
                return 1;
            }
            ++ullWritten;
        }
        progress.Finish();
        std::cout << "wrote " << ullWritten << " pictures to " << EscapeFileNameForTerminal(options.strOutput);
        if (ullMissed != 0) std::cout << " (" << ullMissed << " moments fell into gaps)";
        std::cout << '\n';
        return 0;
    }

    std::optional<std::size_t> entry;
    std::int64_t llShownMs = 0;  // the stamp of the place the picture shows in
    if (options.times.llAtMs) {
        const MomentLookup lookup = FindMoment(timeline, *options.times.llAtMs, llMaxGapMs, nOffset);
        if (!lookup.entry) {
            ReportError(strFile, "no picture at --at-time: " + lookup.strMiss);
            return 1;
        }
        llShownMs = timeline.entries[*lookup.entry].llStampMs;
        entry = shownEntry(*lookup.entry);
    } else {
        // The frame's first record that holds a picture.
        for (std::size_t i = 0; i < timeline.entries.size() && !entry; ++i) {
            if (timeline.entries[i].place.nFrame != *options.llFrame) continue;
            ClassifyAround(timeline, classifier, i, /*bToNextKey=*/false);
            if (timeline.entries[i].bPicture) entry = i;
        }
        if (!entry) {
            ReportError(strFile, "frame " + std::to_string(*options.llFrame) + " holds no picture");
            return 1;
        }
        llShownMs = timeline.entries[*entry].llStampMs;
    }
    if (auto failure = snap(*entry, options.strOutput)) {
        ReportError(options.strOutput, *failure);
        return 1;
    }
    const TimelineEntry& shown = timeline.entries[*entry];
    std::cout << "snapshot at " << FormatMoment(llShownMs, nOffset) << " (the picture of frame " << shown.place.nFrame
              << " record " << shown.place.ulRecord << ") to " << EscapeFileNameForTerminal(options.strOutput) << '\n';
    return 0;
}

}  // namespace tool
