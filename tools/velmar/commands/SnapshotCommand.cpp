// SnapshotCommand.cpp - velmar snapshot: the picture showing at a moment (or of a frame),
// decoded from the key picture at or before it and stored as PNG or JPEG; with --every, one
// picture per interval into a folder, each named by its moment.
#include "SnapshotCommand.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "files/SameFile.h"
#include "output/CProgressBar.h"
#include "output/Counted.h"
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
std::string MomentFileName(std::int64_t llMs, const TimeZone& zone) {
    // The zone shapes the name too, so one moment can get different file names under different
    // zones.
    std::string strName = FormatIsoTime(llMs, zone);
    for (char& ch : strName)
        if (ch == ':') ch = '-';
    return strName;
}

}  // namespace

// Stores either a series or a single picture, after a shared setup of format, output checks,
// timeline and walkers. With --every it walks the moments and returns from inside that branch;
// otherwise --at-time or --frame picks one entry, and both lead to the same store and message at
// the end. The caller must have set one of the three, since the frame branch reads llFrame without
// testing it.
ExitStatus RunSnapshot(const SnapshotOptions& options) {
    const std::string& strFile = options.strFile;
    // Without --size both are 0 and go to WriteFile like that.
    const int nWidth = options.size ? options.size->nWidth : 0, nHeight = options.size ? options.size->nHeight : 0;
    std::optional<PictureFormat> format;
    // --format wins over the file name: out.png with --format jpg receives JPEG data. A series
    // defaults to JPEG because its output is a folder, whose name gives no format.
    if (!options.strFormat.empty()) format = options.strFormat == "png" ? PictureFormat::kPng : PictureFormat::kJpeg;
    else if (options.dEverySeconds) format = PictureFormat::kJpeg;
    else format = PictureFormatForPath(options.strOutput);
    if (!format) {
        ReportError(options.strOutput, "not a picture file name: name a .png or .jpg file (or give --format)");
        return ExitStatus::kUsage;
    }
    // For a series the output is a folder that may well exist, so the check is made on each
    // picture's name in the loop instead.
    if (!options.dEverySeconds && RefuseToClobber(options.strOutput, options.bNoClobber)) return ExitStatus::kFailure;
    if (auto refused = RefusePictureOutput(options.strOutput, strFile, "velmar snapshot", "the picture"))
        return *refused;
    CRecordingHandle recording(strFile);
    const std::optional<std::uint64_t> fileLength = OpenedFileLength(recording, strFile);
    if (!fileLength) return ExitStatus::kFailure;
    const std::uint64_t ullFileLength = *fileLength;
    // Stamps from the record headers alone; payloads are classified only around the pictures wanted.
    Timeline timeline = ReadStampTimeline(strFile);
    const std::int64_t llMaxGapMs = DefaultMaxGapMs(timeline.llFrameIntervalMs);
    const TimeZone& zone = options.times.zone;
    CFrameWalker walker(recording, ullFileLength, /*bClassify=*/false);
    CFrameWalker classifier(recording, ullFileLength, /*bClassify=*/true);
    // Handed to DecodeShownPicture as a callback, so that it can have other entries classified
    // besides the one asked for.
    const auto classify = [&](std::size_t ulEntry) {
        ClassifyAround(timeline, classifier, ulEntry, /*bToNextKey=*/false);
    };
    // The picture that shows in the place of the entry (decoding order and showing order differ
    // with B pictures), its group classified, then decoded in the same walk.
    const auto decodeShown = [&](std::size_t ulEntry) {
        // Looks ahead to the next key picture as well, because with B pictures the one that shows
        // here may be stored after this entry.
        ClassifyAround(timeline, classifier, ulEntry, /*bToNextKey=*/true);
        return DecodeShownPicture(walker, timeline, ulEntry, classify);
    };
    // Folds a failed decode and a failed write into one result: a text on failure, nothing on
    // success. A failed decode returns before the output file is touched.
    const auto store = [&](const Result<ShownPicture>& shown, const std::string& strOut) -> std::optional<std::string> {
        if (!shown) return shown.Error().strText;
        return shown->pPicture->WriteFile(strOut, *format, nWidth, nHeight);
    };

    if (options.dEverySeconds) {
        // A series: one picture per interval from the first record's stamp to the last one's.
        if (timeline.entries.empty()) {
            ReportError(strFile, "the recording has no records");
            return ExitStatus::kFailure;
        }
        std::error_code ec;
        // The error code is not looked at; the test that follows decides. A folder that already
        // exists passes, a plain file of that name does not.
        std::filesystem::create_directories(PathFromName(options.strOutput), ec);
        if (!std::filesystem::is_directory(PathFromName(options.strOutput), ec)) {
            ReportError(options.strOutput, "is not a folder the pictures can go into");
            return ExitStatus::kFailure;
        }
        const auto llStep = std::max<std::int64_t>(1, std::llround(*options.dEverySeconds * 1000));
        const auto [itMin, itMax] = std::minmax_element(timeline.entries.begin(), timeline.entries.end(),
                                                        [](const auto& a, const auto& b) { return a.llStampMs < b.llStampMs; });
        // The first stamp counts as a moment too: a span of 10 s with --every 3 gives 10000 / 3000
        // + 1 = 4 moments, at 0, 3, 6 and 9 s.
        const std::uint64_t ullMoments = static_cast<std::uint64_t>((itMax->llStampMs - itMin->llStampMs) / llStep) + 1;
        CProgressBar progress("snapshot", ullMoments);
        std::uint64_t ullWritten = 0, ullMissed = 0;
        // Asked with rising moments only, since k never steps back in the loop.
        CMomentSweep sweep(timeline, llMaxGapMs);
        for (std::uint64_t k = 0; k < ullMoments; ++k) {
            progress.Update(k);
            const std::int64_t llAt = itMin->llStampMs + static_cast<std::int64_t>(k) * llStep;
            const CMomentSweep::Shown shown = sweep.At(llAt);
            if (!shown.entry) {
                // Inside a gap no picture shows: on to the first moment the next record shows.
                std::uint64_t ullNext = ullMoments;
                // Rounds up to the first moment not before the next record's start. With a step of
                // 1000 ms, k = 5 and a next start 7200 ms after the first stamp, (7200 + 999) /
                // 1000 = 8. With no next start, ullNext stays at ullMoments and the loop ends.
                if (shown.llNextStartMs)
                    ullNext = std::min<std::uint64_t>(
                        ullMoments, static_cast<std::uint64_t>((*shown.llNextStartMs - itMin->llStampMs + llStep - 1) / llStep));
                // Guarantees progress: the loop moves on by at least one moment whatever the next
                // start is.
                ullNext = std::max(ullNext, k + 1);
                ullMissed += ullNext - k;
                // One less than the target, because the loop's own ++k follows. In the example k
                // becomes 7, moments 5, 6 and 7 count as missed, and 8 is next.
                k = ullNext - 1;
                continue;
            }
            const std::string strOut = NameFromPath(
                PathFromName(options.strOutput) /
                (MomentFileName(llAt, zone) + (*format == PictureFormat::kPng ? ".png" : ".jpg")));
            // The names arise from the moments, so a clash with the input can be seen only here.
            // It is tested before the clobber check, as that one depends on -n.
            if (IsSameFile(strOut, strFile)) {
                progress.Finish();
                ReportError(strOut, "is the recording: writing the picture would destroy the frames being read");
                return ExitStatus::kFailure;
            }
            // A refused name ends the series; pictures stored before it stay in the folder.
            if (RefuseToClobber(strOut, options.bNoClobber)) {
                progress.Finish();
                return ExitStatus::kFailure;
            }
            // The first picture that fails to decode or to be written stops the run, unlike the
            // sheet, which skips it.
            if (auto failure = store(decodeShown(*shown.entry), strOut)) {
                progress.Finish();
                ReportError(strOut, *failure);
                return ExitStatus::kFailure;
            }
            ++ullWritten;
        }
        progress.Finish();
        std::cout << "wrote " << Counted(ullWritten, "picture") << " to " << EscapeFileNameForTerminal(options.strOutput);
        if (ullMissed != 0) std::cout << " (" << Counted(ullMissed, "moment") << " fell into gaps)";
        std::cout << '\n';
        return ExitStatus::kSuccess;
    }

    // Filled by both branches below. It may still be empty after a failed decode, but then picture
    // holds the error and the store step returns before entry is read.
    std::optional<std::size_t> entry;
    std::int64_t llShownMs = 0;  // the stamp of the place the picture shows in
    std::optional<Result<ShownPicture>> picture;
    if (options.times.llAtMs) {
        const MomentLookup lookup = FindMoment(timeline, *options.times.llAtMs, llMaxGapMs, zone);
        if (!lookup.entry) {
            ReportError(strFile, "no picture at --at-time: " + lookup.strMiss);
            return ExitStatus::kFailure;
        }
        // The time reported is that of the place found, while entry names the record whose picture
        // shows there; with B pictures the two can be different records.
        llShownMs = timeline.entries[*lookup.entry].llStampMs;
        picture = decodeShown(*lookup.entry);
        if (*picture) entry = (*picture)->ulEntry;
    } else {
        // The frame's first record that holds a picture.
        for (std::size_t i = 0; i < timeline.entries.size() && !entry; ++i) {
            if (timeline.entries[i].place.nFrame != *options.llFrame) continue;
            ClassifyAround(timeline, classifier, i, /*bToNextKey=*/false);
            if (timeline.entries[i].bPicture) entry = i;
        }
        if (!entry) {
            // The last entry's frame number tells a frame without a picture from one past the end:
            // if it is 299, asking for 300 reports the frames as 0 to 299. An empty timeline gives
            // -1, which no frame number reaches.
            const std::int32_t nLast = timeline.entries.empty() ? -1 : timeline.entries.back().place.nFrame;
            const bool bInside = *options.llFrame <= nLast;
            ReportError(strFile, "frame " + std::to_string(*options.llFrame) +
                                     (bInside ? " holds no picture"
                                              : nLast < 0 ? " does not exist: the recording has no frames"
                                                          : " does not exist: the frames are 0 to " + std::to_string(nLast)));
            return ExitStatus::kFailure;
        }
        // The time at which this picture shows can depend on records stored after it, so the group
        // is classified up to the next key picture before ShownStamp looks.
        ClassifyAround(timeline, classifier, *entry, /*bToNextKey=*/true);
        llShownMs = ShownStamp(walker, timeline, *entry);
        classify(*entry);
        // Here the record is fixed and its own picture is wanted, so DecodeShownPicture, which
        // looks for the picture showing in a place, is not used.
        Result<std::unique_ptr<IPicture>> decoded = DecodeEntryPicture(walker, timeline, *entry);
        // Wrapped in the type that the --at-time branch yields, error included, so one store call
        // serves both.
        picture = decoded ? Result<ShownPicture>(ShownPicture{*entry, std::move(*decoded)})
                        : Result<ShownPicture>(decoded.Error());
    }
    // Must stay ahead of the message below, which dereferences entry; a decode that failed in
    // either branch leaves here.
    if (auto failure = store(*picture, options.strOutput)) {
        ReportError(options.strOutput, *failure);
        return ExitStatus::kFailure;
    }
    const TimelineEntry& shown = timeline.entries[*entry];
    std::cout << "snapshot at " << FormatMoment(llShownMs, zone) << " (the picture of frame " << shown.place.nFrame
              << " record " << shown.place.ulRecord << ") to " << EscapeFileNameForTerminal(options.strOutput) << '\n';
    return ExitStatus::kSuccess;
}

namespace {

// Keeps the raw time and size arguments beside the options, because both need converting after
// parsing: AddOptions binds the members to the command line, Run turns them into SnapshotOptions
// and calls RunSnapshot. The parser writes through references to these members, so the object has
// to live until parsing is done.
class CSnapshotCommand final : public ICommand {
public:
    void AddOptions(CLI::App& command) override {
        command.add_option("FILE", m_options.strFile, "The recording")->required();
        command.add_option("-o,--output", m_options.strOutput, "A .png or .jpg file; with --every, a folder")->required();
        AddNoClobberOption(command, m_options.bNoClobber);
        // Registers --at-time, which is looked up by name below; CLI11 throws if the option does
        // not exist yet, so this call has to come first.
        AddTimeOptions(command, m_times, "picture", /*bRange=*/false);
        CLI::Option* pFrame = command.add_option("--frame", m_options.llFrame, "The frame whose first picture to store")
                                  ->check(CLI::NonNegativeNumber);
        CLI::Option* pEvery = command.add_option("--every", m_options.dEverySeconds,
                                                 "One picture per this many seconds, named by its moment")
                                  ->check(CLI::Range(0.001, 1e9));
        // Together with the next line this rules out any two of --at-time, --frame and --every at
        // once.
        command.get_option("--at-time")->excludes(pFrame)->excludes(pEvery);
        pFrame->excludes(pEvery);
        command.add_option("--size", m_strSize, "Scale to WIDTHxHEIGHT, such as 320x180, or to a WIDTH alone keeping the shape")->check(SizeValidator());
        command.add_option("--format", m_options.strFormat, "png or jpg (default: by the extension; jpg for --every)")
            ->check(CLI::IsMember({"png", "jpg"}));
    }
    ExitStatus Run(const CLI::App&) override {
        if (Status times = ResolveTimes(m_times, m_options.times); !times) return UsageError(times.Error().strText);
        // The parser has excluded pairs, and this excludes none at all, so RunSnapshot starts with
        // exactly one of the three set.
        if (!m_options.times.llAtMs && !m_options.llFrame && !m_options.dEverySeconds)
            return UsageError("snapshot: name the picture with --at-time or --frame, or a series with --every");
        m_options.size = ParseWxH(m_strSize);  // checked by the validator when given
        return RunSnapshot(m_options);
    }

private:
    SnapshotOptions m_options;
    TimeArguments m_times;
    std::string m_strSize;
};

}  // namespace

std::unique_ptr<ICommand> NewSnapshotCommand() { return std::make_unique<CSnapshotCommand>(); }

}  // namespace tool
