// TextReportWriter.cpp - the reports as lines for a terminal; every text from a recording and
// every file name escaped for it.
#include <cstdio>

#include "ReportWriter.h"
#include "TextEscape.h"
#include "time/TimeText.h"
#include "walk/CFrameWalker.h"
#include "walk/TextItems.h"

namespace tool {

namespace {

// Turns filled reports into aligned lines for a person at a terminal and writes them straight to
// the stream given to NewTextReportWriter. Frames and info arrive in pieces, so the writer keeps
// two things between calls: the zone from BeginFrames, which AddFrameRow needs for its wall-clock
// column, and whether an info report is still the first, which decides on the blank line before
// it. Verify and recover reports come whole, in one call each. The stream is held by reference and
// must outlive the writer.
constexpr std::size_t kShownFindings = 10;  // the time-line findings an info report lists

std::string Hex32(std::uint32_t dwValue) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%08X", dwValue);
    return szText;
}

// A stamp with negative seconds is shown in its raw form only; the moment in the zone is added
// from zero up.
std::string StampText(const InfoStamp& stamp, const TimeZone& zone) {
    std::string strText = FormatStamp(stamp.lTimeSec, stamp.wTimeMs);
    if (stamp.lTimeSec >= 0) strText += " (" + FormatMoment(VDS_STAMP{stamp.lTimeSec, stamp.wTimeMs}.Ms(), zone) + ")";
    return strText;
}

// Pictures per second of the covered time (none when no time is covered).
std::optional<std::int64_t> CoveredPicturesPerSecond(const InfoReport& report) {
    // One count is widened before the addition, so the sum is formed in 64 bits.
    const std::uint64_t ullPictures = std::uint64_t{report.dwKeyPictures} + report.dwNonKeyPictures;
    if (report.timeline.llCoveredMs <= 0 || ullPictures == 0) return std::nullopt;
    const std::int64_t llCovered = report.timeline.llCoveredMs;
    // Adding half the divisor rounds to the nearest whole number: 1500 pictures in 59900 ms give
    // (1500000 + 29950) / 59900 = 25.
    return (static_cast<std::int64_t>(ullPictures) * 1000 + llCovered / 2) / llCovered;
}

void WriteInfo(std::ostream& out, const InfoReport& report) {
    // Two spaces and a label padded to 18 characters put each value at the same column; an empty
    // label makes a continuation line under the value above.
    const auto line = [&](const char* pszLabel, const std::string& strValue) {
        char szLabel[32];
        std::snprintf(szLabel, sizeof szLabel, "  %-18s", pszLabel);
        out << szLabel << strValue << '\n';
    };
    out << EscapeFileNameForTerminal(report.strFile) << " (" << report.ullFileSize << " bytes)\n";
    // The count comes first, then one entry per stream, as in "2: #0 type ..., #1 type ...". A
    // type for which FourCcText gives nothing is shown as hex alone.
    std::string strStreams = std::to_string(report.streams.size());
    for (std::size_t s = 0; s < report.streams.size(); ++s) {
        const StreamFacts& stream = report.streams[s];
        const std::string strFourCc = FourCcText(stream.dwType);
        strStreams += (s == 0 ? ": #" : ", #") + std::to_string(s) + " type " +
                      (strFourCc.empty() ? Hex32(stream.dwType) : strFourCc + " (" + Hex32(stream.dwType) + ")") +
                      " parameter " + std::to_string(stream.dwParam);
    }
    line("streams", strStreams);
    line("frames", std::to_string(report.lFrames) + " (index capacity " + std::to_string(report.lIndexCapacity) + ")");
    line("frame rate", std::to_string(report.dwRateNumerator) + "/" + std::to_string(report.dwRateDenominator) +
                          " frames per second");
    line("file time", std::to_string(report.dwStartTime) + " .. " + std::to_string(report.dwEndTime));
    // Only firstStamp is tested, yet lastStamp is read too, so whoever fills the report must set
    // both or neither.
    line("record time", report.firstStamp ? StampText(*report.firstStamp, report.zone) + " .. " +
                                                                StampText(*report.lastStamp, report.zone)
                                          : std::string("none"));
    const TimelineSummary& timeline = report.timeline;
    line("time line", "recorded " + FormatSeconds(timeline.llRecordedMs) + " s, covered " +
                          FormatSeconds(timeline.llCoveredMs) + " s, missing " + FormatSeconds(timeline.llMissingMs) +
                          " s (gaps: steps over " + FormatSeconds(timeline.llMaxGapMs) + " s)");
    // A resolution of 0 means there is nothing to note about the stamps.
    if (timeline.llStampResolutionMs != 0)
        line("", "note: " + CoarseStampNote(timeline.llStampResolutionMs, timeline.llFrameIntervalMs));
    const auto count = [](std::uint64_t ullCount, const char* pszOne, const char* pszMany) {
        return std::to_string(ullCount) + " " + (ullCount == 1 ? pszOne : pszMany);
    };
    // Once there is a finding of one kind, all three counts are printed, zeros included.
    line("time findings", timeline.findings.empty()
                              ? std::string("none")
                              : count(timeline.ullGaps, "gap", "gaps") + ", " +
                                    count(timeline.ullBackward, "backward jump", "backward jumps") + ", " +
                                    count(timeline.ullRepeated, "run of repeated stamps", "runs of repeated stamps"));
    // With 14 findings, ten are listed here and the line after the loop says "and 4 more".
    for (std::size_t i = 0; i < timeline.findings.size() && i < kShownFindings; ++i) {
        const TimelineFinding& finding = timeline.findings[i];
        line("", "frame " + std::to_string(finding.place.nFrame) + " record " + std::to_string(finding.place.ulRecord) +
                     ": " + TimelineFindingText(finding, report.zone));
    }
    if (timeline.findings.size() > kShownFindings)
        line("", "and " + std::to_string(timeline.findings.size() - kShownFindings) +
                     " more (velmar verify lists them all)");
    // The info sizes follow in stream order, so the third number after "info" belongs to stream
    // #2.
    std::string strBlocks = "format " + std::to_string(report.lFormatSize) + ", extra " +
                            std::to_string(report.dwExtraSize) + ", info";
    for (const StreamFacts& stream : report.streams) strBlocks += " " + std::to_string(stream.dwInfoSize);
    line("blocks (bytes)", strBlocks);
    std::string strSizes;
    for (const PictureSizeCount& size : report.pictureSizes)
        strSizes += (strSizes.empty() ? "" : ", ") + std::to_string(size.lWidth) + "x" + std::to_string(size.lHeight) +
                    " (" + std::to_string(size.ulRecords) + " records)";
    line("picture size", strSizes.empty() ? std::string("none") : strSizes);
    line("records", std::to_string(report.dwRecords) + " (payload " + std::to_string(report.ullPayloadBytes) +
                        " bytes, extension " + std::to_string(report.ullExtensionBytes) + " bytes)");
    line("pictures", std::to_string(report.dwKeyPictures) + " key, " + std::to_string(report.dwNonKeyPictures) +
                         " non-key, " + std::to_string(report.dwNoPicture) + " records without a picture");
    line("pictures/frame", std::to_string(report.lAvgPicturesPerFrame));
    std::string strPerSecond = std::to_string(report.lPicturesPerSecond);
    // The second rate appears only when it differs from the report's own, so a recording without
    // notable gaps shows one number.
    if (auto covered = CoveredPicturesPerSecond(report); covered && *covered != report.lPicturesPerSecond)
        strPerSecond += " (" + std::to_string(*covered) + " over the covered time)";
    line("pictures/second", strPerSecond);
    // Each pair reads as pictures per frame and the number of frames that have that many, such as
    // "1 in 20 frames, 2 in 1 frame".
    std::string strCounts;
    for (const auto& [lPictures, lFrames] : report.pictureCounts)
        strCounts += (strCounts.empty() ? "" : ", ") + std::to_string(lPictures) + " in " + std::to_string(lFrames) +
                     (lFrames == 1 ? " frame" : " frames");
    line("distribution", strCounts.empty() ? std::string("none") : strCounts);
    if (report.texts.empty()) line("texts", "none");
    // Only the first row carries the label. The items of one record share a row, each in quotes
    // and parted by a bar.
    for (std::size_t i = 0; i < report.texts.size(); ++i) {
        std::string strItems;
        for (const std::string& strItem : report.texts[i].items)
            strItems += (strItems.empty() ? "\"" : " | \"") + EscapeForTerminal(strItem) + "\"";
        line(i == 0 ? "texts" : "", "#" + std::to_string(report.texts[i].ulRecord) + " " + strItems);
    }
}

// Builds the place from whichever parts are known, as in "frame 12 record 3 (frame offset 64):
// kind: text". A plain problem is its text alone. Nothing is escaped here; WriteVerify escapes the
// finished line.
std::string ProblemLine(const VerifyProblem& problem) {
    if (problem.bPlain) return problem.strText;
    // The test asks whether a frame number is present, not whether it is nonzero, so frame 0 is
    // still named.
    std::string strLine = problem.ullFrame ? "frame " + std::to_string(*problem.ullFrame) : "recording";
    if (problem.ulRecord) strLine += " record " + std::to_string(*problem.ulRecord);
    if (problem.ulOffset) strLine += " (frame offset " + std::to_string(*problem.ulOffset) + ")";
    return strLine + ": " + problem.strKind + ": " + problem.strText;
}

class CTextReportWriter final : public IReportWriter {
public:
    explicit CTextReportWriter(std::ostream& out) : m_out(out) {}

    // Must come before the first AddFrameRow, which formats times in the zone stored here. The
    // column titles are spaced to match the widths in that method's format string, so change the
    // two together.
    void BeginFrames(const FramesHead& head) override {
        m_zone = head.zone;
        m_out << "  frame record             time  wall clock (ISO 8601)         header   ext  payload  type    "
                 "width height  texts\n";
    }
    void AddFrameRow(const FrameRow& row) override {
        // Holds the fixed columns only. The texts can be of any length and go to the stream
        // separately, so they are never cut to this size.
        char szRow[200];
        std::snprintf(szRow, sizeof szRow, "%7d %6u %16s  %-29s %6u %5u %8u  %-7s %5d %6d  ", row.nFrame, row.ulRecord,
                      FormatStamp(row.lTimeSec, row.wTimeMs).c_str(), FormatIsoTime(row.StampMs(), m_zone).c_str(),
                      row.dwHeaderSize, row.wExtSize, row.dwDataSize, FrameTypeName(row.nFrameType), row.lWidth,
                      row.lHeight);
        m_out << szRow << EscapeForTerminal(JoinTexts(row.texts)) << '\n';
    }
    void EndFrames(const FramesTail&) override {}  // the problems went to standard error

    // Setting the flag again lets a further info run on the same writer start without a blank
    // line.
    void BeginInfo() override { m_bFirstInfo = true; }
    void AddInfo(const InfoReport& report) override {
        // The blank line goes before a report rather than after it, so the output does not end
        // with one.
        if (!m_bFirstInfo) m_out << '\n';
        m_bFirstInfo = false;
        WriteInfo(m_out, report);
    }
    // The cause went to standard error; the next report is set apart all the same.
    void AddInfoFailure(const std::string&, const std::string&) override { m_bFirstInfo = false; }
    void EndInfo() override {}

    void WriteVerifyFailure(const std::string&, const std::string&) override {}  // the error line says it all

    // The head line tells the outcome and the counts, then come the problems, one per line, then
    // the notes. Notes are printed in either case and do not count as problems.
    void WriteVerify(const VerifyReport& report) override {
        const std::string strFile = EscapeFileNameForTerminal(report.strFile);
        const auto& problems = report.problems;
        // With --decode: "60 pictures decoded", or "58 of 60 pictures decoded".
        std::string strDecoded;
        // Without decoding results strDecoded stays empty and the head line ends after the record
        // count.
        if (const std::optional<VerifyDecoding>& decoding = report.decoding) {
            strDecoded = ", " + (decoding->ullDecoded == decoding->ullPictures ? std::string()
                                                                               : std::to_string(decoding->ullDecoded) + " of ") +
                         std::to_string(decoding->ullPictures) + (decoding->ullPictures == 1 ? " picture" : " pictures") +
                         " decoded";
        }
        if (problems.empty()) {
            m_out << strFile << ": clean (" << report.ullFrames << " frames, " << report.ullRecords << " records"
                  << strDecoded << ")\n";
        } else {
            std::uint64_t ullCount = 0;
            // An entry with ullUnlisted set stands for that many problems, the others for one: two
            // ordinary entries and one with ullUnlisted 5 are reported as 7 problems on three
            // lines.
            for (const VerifyProblem& problem : problems) ullCount += problem.ullUnlisted > 0 ? problem.ullUnlisted : 1;
            m_out << strFile << ": " << ullCount << (ullCount == 1 ? " problem" : " problems") << " ("
                  << report.ullFrames << " frames, " << report.ullRecords << " records walked" << strDecoded << ")\n";
            for (const VerifyProblem& problem : problems) m_out << "  " << EscapeForTerminal(ProblemLine(problem)) << '\n';
        }
        for (const VerifyProblem& note : report.notes) m_out << "  note: " << EscapeForTerminal(ProblemLine(note)) << '\n';
    }

    // Sums up the written file in one line, then lists what was found, kept, dropped and lost. An
    // empty list prints nothing, not even its label.
    void WriteRecover(const RecoverReport& report) override {
        m_out << "recovered " << EscapeFileNameForTerminal(report.strInput) << " to "
              << EscapeFileNameForTerminal(report.strOutput) << ": " << report.written.ulFrames << " frames, "
              << report.written.ullRecords << " records, " << report.written.dwRateNumerator << "/" << report.written.dwRateDenominator
              << " frames per second, file time " << report.written.dwStartTime << " .. " << report.written.dwEndTime << "\n";
        const auto print = [&](const char* pszLabel, const std::vector<ReportLine>& lines) {
            for (const ReportLine& line : lines) m_out << "  " << pszLabel << line.strText << '\n';
        };
        // The labels are padded to nine characters, as are those of the block lines below, so that
        // the texts line up.
        print("found    ", report.damage);
        print("kept     ", report.kept);
        print("dropped  ", report.dropped);
        print("lost     ", report.lost);
        print("note     ", report.notes);
        if (report.written.ulBlocksCopied > 0) {
            m_out << "  blocks   " << report.written.ulBlocksCopied << " copied";
            // Shared blocks are mentioned only as an addition to copied ones; with no block copied
            // the whole line is left out.
            if (report.written.ulBlocksShared > 0)
                m_out << ", " << report.written.ulBlocksShared << " named again (their bytes were copied once, for another stream)";
            m_out << '\n';
        }
        // Kept apart from the copied blocks, so skipped ones are reported even when none was
        // copied.
        if (report.written.ulBlocksSkipped > 0)
            m_out << "  dropped  " << report.written.ulBlocksSkipped
                  << (report.written.ulBlocksSkipped == 1 ? " block" : " blocks")
                  << " the tables name: with them the blocks would hold more bytes than the input\n";
    }

private:
    std::ostream& m_out;
    // Holds a default zone until BeginFrames; info and verify do not use it, as WriteInfo takes
    // the zone of its report.
    TimeZone m_zone;
    bool m_bFirstInfo = true;
};

}  // namespace

std::unique_ptr<IReportWriter> NewTextReportWriter(std::ostream& out) { return std::make_unique<CTextReportWriter>(out); }

}  // namespace tool
