// SheetCommand.cpp - velmar sheet: thumbnails of a whole recording in one picture.
//
// One thumbnail per interval (--every, by default a sixteenth of the recorded span) from the
// first stamp to the last, in a grid of --cols columns. Each shows the key picture at or
// before its moment, so a sheet decodes one picture per thumbnail; moments inside a gap get
// none. The moments and the pictures' frames are listed on standard output.
#include "SheetCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "files/SameFile.h"
#include "output/CProgressBar.h"
#include "output/Counted.h"
#include "walk/CRecordingHandle.h"
#include "recovery/ErrorText.h"
#include "output/TextEscape.h"
#include "time/TimeText.h"
#include "time/TimelineCheck.h"
#include "media/PictureCaption.h"
#include "media/PictureDecoding.h"

namespace tool {

namespace {

// Lays thumbnails taken at even steps of time into one RGB picture and writes it as PNG or JPEG.
// RunSheet settles the output name first, then reads the stamps into a timeline, derives the step
// and the moments from it, and decodes a key picture for the moments that have a record. The
// pictures that decode fix the size of the grid, are scaled into it row by row with a caption
// below, and are listed on standard output once the sheet is stored. AddSheetOptions supplies the
// limits on columns and width that the grid arithmetic relies on, and COptionsCommand joins the
// two into a subcommand.
constexpr int kSpacing = 4;                   // pixels between thumbnails
// Checked before a picture is decoded, so a very short --every on a long recording ends with a
// message instead of a long run and a huge picture.
constexpr std::uint64_t kMaxThumbnails = 1024;
constexpr std::uint8_t kBackground = 24;      // dark grey
constexpr std::uint8_t kCaptionLevel = 230;   // near white

}  // namespace

ExitStatus RunSheet(const SheetOptions& options) {
    const std::string& strFile = options.strFile;
    // The checks on the output come before the recording is opened, so a bad name costs no
    // reading.
    if (RefuseToClobber(options.strOutput, options.bNoClobber)) return ExitStatus::kFailure;
    const std::optional<PictureFormat> format = PictureFormatForPath(options.strOutput);
    if (!format) {
        ReportError(options.strOutput, "not a picture file name: name a .png or .jpg file");
        return ExitStatus::kUsage;
    }
    if (auto refused = RefusePictureOutput(options.strOutput, strFile, "velmar sheet", "the sheet")) return *refused;
    CRecordingHandle recording(strFile);
    const std::optional<std::uint64_t> fileLength = OpenedFileLength(recording, strFile);
    if (!fileLength) return ExitStatus::kFailure;
    const std::uint64_t ullFileLength = *fileLength;
    // Stamps from the record headers alone; payloads are classified only around the pictures shown.
    Timeline timeline = ReadStampTimeline(strFile);
    if (timeline.entries.empty()) {
        ReportError(strFile, "the recording has no records");
        return ExitStatus::kFailure;
    }
    // The smallest and largest stamps are searched for, not taken from the two ends, so the span
    // is right even where stamps do not rise in file order. The list must not be empty here, as
    // both iterators are dereferenced next.
    const auto [itMin, itMax] = std::minmax_element(timeline.entries.begin(), timeline.entries.end(),
                                                    [](const auto& a, const auto& b) { return a.llStampMs < b.llStampMs; });
    const std::int64_t llSpan = itMax->llStampMs - itMin->llStampMs;
    // A step is at least 1 ms, which keeps the division below from dividing by zero when every
    // record has the same stamp. The default rounds a sixteenth of the span up: 59999 ms gives
    // (59999 + 15) / 16 = 3750.
    const std::int64_t llStep = options.dEverySeconds ? std::max<std::int64_t>(1, std::llround(*options.dEverySeconds * 1000))
                                                      : std::max<std::int64_t>(1, (llSpan + 15) / 16);
    // Both ends count, hence the + 1: a span of 60000 ms with a step of 3750 gives 16 + 1 = 17
    // moments, the last exactly on the last stamp.
    const std::uint64_t ullMoments = static_cast<std::uint64_t>(llSpan / llStep) + 1;
    if (ullMoments > kMaxThumbnails) {
        ReportError("--every " + FormatSeconds(llStep) + " gives " + std::to_string(ullMoments) +
                    " thumbnails, more than " + std::to_string(kMaxThumbnails) + ": choose a longer interval");
        return ExitStatus::kUsage;
    }

    // The key picture for each moment, each decoded once.
    CFrameWalker walker(recording, ullFileLength, /*bClassify=*/false);
    // A second walker over the same recording, so that classifying around an entry goes through
    // its own walker and not the one that feeds the decoder.
    CFrameWalker classifier(recording, ullFileLength, /*bClassify=*/true);
    CProgressBar progress("sheet", ullMoments);
    std::vector<std::pair<std::int64_t, std::unique_ptr<IPicture>>> thumbs;  // moment, picture
    std::vector<std::size_t> shownEntries;
    for (std::uint64_t k = 0; k < ullMoments; ++k) {
        progress.Update(k);
        const std::int64_t llAt = itMin->llStampMs + static_cast<std::int64_t>(k) * llStep;
        const MomentLookup lookup = FindMoment(timeline, llAt, DefaultMaxGapMs(timeline.llFrameIntervalMs), TimeZone{});
        if (!lookup.entry) continue;
        // Must come before decoding: the timeline was built from stamps alone and does not yet
        // tell what the payloads around this entry hold.
        ClassifyAround(timeline, classifier, *lookup.entry, /*bToNextKey=*/false);
        Result<std::unique_ptr<IPicture>> decoded = DecodeEntryPicture(walker, timeline, *lookup.entry, /*bKeyOnly=*/true);
        // A moment that fails to decode is reported and left out, and the rest go on; the run
        // fails for this reason only if no picture is left at the end.
        if (!decoded) {
            progress.Finish();
            ReportError(strFile, decoded.Error().strText);
            continue;
        }
        thumbs.emplace_back(llAt, std::move(*decoded));
        // Grows in step with thumbs, so index i means the same thumbnail in both; the listing at
        // the end depends on it. It holds the entry found for the moment, which need not be the
        // key picture itself.
        shownEntries.push_back(*lookup.entry);
    }
    progress.Finish();
    // The grid below takes its shape from the first picture and divides by the column count, so it
    // needs at least one thumbnail.
    if (thumbs.empty()) {
        ReportError(strFile, "no picture of the recording decodes");
        return ExitStatus::kFailure;
    }

    // The grid: thumbnails of the first picture's shape, --cols to a row.
    const IPicture& first = *thumbs.front().second;
    // Clearing the lowest bit makes the size even: 321 becomes 320. The height follows the first
    // picture's shape, so 720 x 480 at width 320 gives 213, then 212, and never less than 2.
    const int nThumbWidth = static_cast<int>(options.nThumbWidth) & ~1;
    const int nThumbHeight =
        std::max(2, static_cast<int>(std::lround(double(nThumbWidth) * first.Height() / first.Width())) & ~1);
    // Fewer thumbnails than columns shrink the grid, so no column stays empty. Rows round up: 17
    // thumbnails in 4 columns take (17 + 3) / 4 = 5.
    const int nColumns = static_cast<int>(std::min<std::size_t>(options.nColumns, thumbs.size()));
    const int nRows = static_cast<int>((thumbs.size() + nColumns - 1) / nColumns);
    // Under each thumbnail its time of day (UTC, to the millisecond), as large as fits.
    const auto caption = [&](std::size_t i) { return FormatMoment(thumbs[i].first).substr(11, 12); };
    // The scale is chosen once, from the first caption, and used for the whole sheet, so the
    // caption bands are equally high.
    const int nCaptionScale = CaptionScaleFor(caption(0), nThumbWidth);
    const int nCaptionBand = CaptionHeight(nCaptionScale) + 2 * nCaptionScale;
    RgbPicture sheet;
    // One strip of spacing leads and one follows each cell: 4 columns of 320 pixels give 4 + 4 *
    // 324 = 1300.
    sheet.nWidth = kSpacing + nColumns * (nThumbWidth + kSpacing);
    sheet.nHeight = kSpacing + nRows * (nThumbHeight + nCaptionBand + kSpacing);
    sheet.pixels.assign(static_cast<std::size_t>(sheet.nWidth) * sheet.nHeight * 3, kBackground);
    const std::size_t ulStride = static_cast<std::size_t>(sheet.nWidth) * 3;
    const std::size_t ulThumbStride = static_cast<std::size_t>(nThumbWidth) * 3;
    for (std::size_t i = 0; i < thumbs.size(); ++i) {
        // A picture that cannot be scaled leaves its cell in the background colour, without a
        // caption.
        const std::optional<RgbPicture> thumb = thumbs[i].second->ToRgb(nThumbWidth, nThumbHeight);
        if (!thumb) continue;
        // Cells fill row by row: with 4 columns, i = 5 is column 1 of row 1, so its left edge is 4
        // + 1 * 324 = 328.
        const std::size_t ulLeft = kSpacing + (i % nColumns) * (nThumbWidth + kSpacing);
        const std::size_t ulTop = kSpacing + (i / nColumns) * (nThumbHeight + nCaptionBand + kSpacing);
        // Copied line by line because a line of the sheet is longer than a line of the thumbnail.
        // ulLeft counts pixels, hence the 3 bytes each.
        for (int y = 0; y < nThumbHeight; ++y)
            std::memcpy(sheet.pixels.data() + (ulTop + y) * ulStride + ulLeft * 3,
                        thumb->pixels.data() + y * ulThumbStride, ulThumbStride);
        const std::string strCaption = caption(i);
        const int nCaptionLeft = static_cast<int>(ulLeft) + (nThumbWidth - CaptionWidth(strCaption, nCaptionScale)) / 2;
        // A caption wider than its thumbnail would start left of the cell; it is held at the
        // cell's left edge instead.
        DrawCaption(sheet, std::max(static_cast<int>(ulLeft), nCaptionLeft),
                    static_cast<int>(ulTop) + nThumbHeight + nCaptionScale, strCaption, nCaptionScale, kCaptionLevel);
    }
    const std::unique_ptr<IPicture> pSheet = PictureFromRgb(sheet);
    if (!pSheet) {
        ReportError("out of memory");
        return ExitStatus::kFailure;
    }
    if (auto failure = pSheet->WriteFile(options.strOutput, *format)) {
        ReportError(options.strOutput, *failure);
        return ExitStatus::kFailure;
    }
    std::cout << "sheet of " << Counted(thumbs.size(), "picture") << " (" << nColumns << " x " << nRows << ", " << nThumbWidth
              << "x" << nThumbHeight << " each, one per " << FormatSeconds(llStep) << " s) to "
              << EscapeFileNameForTerminal(options.strOutput) << '\n';
    for (std::size_t i = 0; i < thumbs.size(); ++i) {
        const TimelineEntry& entry = timeline.entries[shownEntries[i]];
        std::cout << "  #" << i << " " << FormatMoment(thumbs[i].first) << ": key picture at or before frame "
                  << entry.place.nFrame << " record " << entry.place.ulRecord << '\n';
    }
    return ExitStatus::kSuccess;
}

namespace {

// The ranges carry weight in RunSheet: at least one column keeps its divisions defined, and a
// width of 16 or more stays above zero when made even. Without --every the optional stays empty,
// which selects the default step.
void AddSheetOptions(CLI::App& command, SheetOptions& options) {
    command.add_option("FILE", options.strFile, "The recording")->required();
    command.add_option("-o,--output", options.strOutput, "A .png or .jpg file")->required();
    AddNoClobberOption(command, options.bNoClobber);
    command.add_option("--cols", options.nColumns, "Thumbnails to a row")
        ->capture_default_str()
        ->check(CLI::Range(1u, 64u));
    command.add_option("--every", options.dEverySeconds, "One thumbnail per this many seconds (default: 16 in all)")
        ->check(CLI::Range(0.001, 1e9));
    command.add_option("--width", options.nThumbWidth, "Width of a thumbnail in pixels")
        ->capture_default_str()
        ->check(CLI::Range(16u, 4096u));
}

}  // namespace

std::unique_ptr<ICommand> NewSheetCommand() {
    return std::make_unique<COptionsCommand<SheetOptions, AddSheetOptions, RunSheet>>();
}

}  // namespace tool
