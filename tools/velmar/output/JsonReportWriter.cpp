// JsonReportWriter.cpp - the reports as JSON documents, members in the order of the text.
#include <optional>

#include "JsonOutput.h"
#include "ReportWriter.h"
#include "time/TimeText.h"
#include "walk/CFrameWalker.h"

namespace tool {

namespace {

// The stamps of a time-line finding: the record's and the one before it, and the step between.
void AddFindingTimes(Json& json, const TimelineFinding& finding, const TimeZone& zone) {
    json["time"] = FormatIsoTime(finding.llStampMs, zone);
    json["previous_time"] = FormatIsoTime(finding.llPreviousMs, zone);
    // Negative when the stamp went back: 5000 ms after 7000 ms gives -2000.
    json["step_ms"] = finding.llStampMs - finding.llPreviousMs;
    // The names of the ISO 8601 times in frames' records.
    json["iso_time"] = json["time"];
    json["previous_iso_time"] = json["previous_time"];
}

// An empty optional becomes null, so the member stays in the document and readers find the same
// names whether or not the value is known. Both branches are made Json because the conditional
// needs one type.
template <class T>
Json Optional(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Gives null for an absent stamp. Otherwise the stored numbers stand beside their text, so a
// reader need not parse the text to get them back.
Json StampJson(const std::optional<InfoStamp>& stamp) {
    if (!stamp) return nullptr;
    return Json{{"seconds", stamp->lTimeSec}, {"milliseconds", stamp->wTimeMs},
                {"text", FormatStamp(stamp->lTimeSec, stamp->wTimeMs)}};
}

// The same zone goes into the finding's text and its ISO times, so the two agree within an entry.
Json TimelineJson(const TimelineSummary& timeline, const TimeZone& zone) {
    // Started as an array, not as a default Json, which would be written as null instead of []
    // when there are no findings.
    Json findings = Json::array();
    for (const TimelineFinding& finding : timeline.findings) {
        Json entry{{"kind", TimelineKindName(finding.kind)},
                   {"frame", finding.place.nFrame},
                   {"record", finding.place.ulRecord},
                   {"text", TimelineFindingText(finding, zone)}};
        AddFindingTimes(entry, finding, zone);
        findings.push_back(entry);
    }
    // A stamp resolution of 0 is written as null, so that it is not read as a measured 0 ms; any
    // other value goes out as a number.
    return Json{{"recorded_ms", timeline.llRecordedMs}, {"covered_ms", timeline.llCoveredMs},
                {"missing_ms", timeline.llMissingMs},   {"max_gap_ms", timeline.llMaxGapMs},
                {"gaps", timeline.ullGaps},             {"backward_jumps", timeline.ullBackward},
                {"repeated_stamps", timeline.ullRepeated}, {"findings", findings},
                {"stamp_resolution_ms",
                 timeline.llStampResolutionMs == 0 ? Json(nullptr) : Json(timeline.llStampResolutionMs)}};
}

// Builds the lists first, then the document in one expression. Json keeps members in the order
// given here, so moving a line moves the member in the output.
Json InfoJson(const InfoReport& report) {
    Json streams = Json::array();
    // The number is written beside its text because FourCcText() returns an empty string as soon
    // as one byte is unprintable. It reads the lowest byte first: 0x34363248 gives "H264".
    for (const StreamFacts& stream : report.streams)
        streams.push_back({{"type", stream.dwType},
                           {"type_text", FourCcText(stream.dwType)},
                           {"parameter", stream.dwParam},
                           {"format_size", stream.dwFormatSize},
                           {"info_size", stream.dwInfoSize}});
    Json sizes = Json::array();
    for (const PictureSizeCount& size : report.pictureSizes)
        sizes.push_back({{"width", size.lWidth}, {"height", size.lHeight}, {"records", size.ulRecords}});
    Json counts = Json::array();
    // A braced list of pairs that each begin with a string becomes an object, so each entry is
    // {"pictures": ..., "frames": ...} and not a nested array.
    for (const auto& [lPictures, lFrames] : report.pictureCounts)
        counts.push_back({{"pictures", lPictures}, {"frames", lFrames}});
    Json texts = Json::array();
    for (const ShownText& text : report.texts)
        texts.push_back({{"record", text.ulRecord}, {"text", text.strJoined}, {"texts", text.items}});
    return Json{{"file", report.strFile},
                {"file_size", report.ullFileSize},
                {"streams", streams},
                {"frames", report.lFrames},
                {"index_capacity", report.lIndexCapacity},
                {"rate", {{"numerator", report.dwRateNumerator}, {"denominator", report.dwRateDenominator}}},
                {"file_time", {{"start", report.dwStartTime}, {"end", report.dwEndTime}}},
                {"record_time", {{"first", StampJson(report.firstStamp)}, {"last", StampJson(report.lastStamp)}}},
                {"format_size", report.lFormatSize},
                {"extra_size", report.dwExtraSize},
                {"picture_sizes", sizes},
                {"records", report.dwRecords},
                {"payload_bytes", report.ullPayloadBytes},
                {"extension_bytes", report.ullExtensionBytes},
                {"key_pictures", report.dwKeyPictures},
                {"non_key_pictures", report.dwNonKeyPictures},
                {"records_without_picture", report.dwNoPicture},
                {"pictures_per_frame", report.lAvgPicturesPerFrame},
                {"pictures_per_second", report.lPicturesPerSecond},
                {"pictures_per_frame_distribution", counts},
                {"first_texts", texts},
                {"time_line", TimelineJson(report.timeline, report.zone)}};
}

// The place members are present for every problem, null where they don't apply; the time members
// are added only when the problem carries a finding or a picture time. bPlain and ullUnlisted are
// not written.
Json ProblemJson(const VerifyProblem& problem, const TimeZone& zone) {
    Json json{{"kind", problem.strKind},           {"stream", Optional(problem.nStream)},
              {"frame", Optional(problem.ullFrame)}, {"record", Optional(problem.ulRecord)},
              {"offset", Optional(problem.ulOffset)}, {"text", problem.strText}};
    if (problem.finding) AddFindingTimes(json, *problem.finding, zone);
    // Comes after the finding's times, so if a problem had both, the picture's time would replace
    // "time" and "iso_time" and leave the previous stamp as it was.
    if (problem.timeMs) json["time"] = json["iso_time"] = FormatIsoTime(*problem.timeMs, zone);
    return json;
}

Json LinesJson(const std::vector<ReportLine>& lines) {
    Json list = Json::array();
    for (const ReportLine& line : lines) list.push_back(Json{{"kind", line.strKind}, {"text", line.strText}});
    return list;
}

// Writes two kinds of document. Frames and info are streamed through m_array, so each needs its
// Begin call first, then the Add calls, then its End call; verify and recover arrive complete and
// go out through WriteJson() in one call.
class CJsonReportWriter final : public IReportWriter {
public:
    explicit CJsonReportWriter(std::ostream& out) : m_out(out) {}

    void BeginFrames(const FramesHead& head) override {
        // Kept for AddFrameRow(), since the rows carry no zone of their own.
        m_zone = head.zone;
        // Constructing the array writer already writes the head of the document, up to the opening
        // bracket of "records".
        m_array.emplace(m_out, Json{{"file", head.strFile}, {"frames", head.lFrames}}, "records");
    }
    void AddFrameRow(const FrameRow& row) override {
        // Both times come from the same stamp; only "iso_time" depends on the zone.
        m_array->Add(Json{{"frame", row.nFrame},
                          {"record", row.ulRecord},
                          {"time", FormatStamp(row.lTimeSec, row.wTimeMs)},
                          {"iso_time", FormatIsoTime(row.StampMs(), m_zone)},
                          {"header_size", row.dwHeaderSize},
                          {"extension_size", row.wExtSize},
                          {"payload_size", row.dwDataSize},
                          {"type", FrameTypeName(row.nFrameType)},
                          {"width", row.lWidth},
                          {"height", row.lHeight},
                          {"text", row.strText},
                          {"texts", row.texts}});
    }
    void EndFrames(const FramesTail& tail) override {
        Json problems = Json::array();
        for (const FrameProblem& problem : tail.problems)
            problems.push_back({{"frame", problem.nFrame}, {"record", problem.ulRecord}, {"text", problem.strText}});
        // The row count and the problems are known only after the last row, so they follow the
        // array as trailing members.
        m_array->Close({{"record_count", tail.ullRecords}, {"problems", problems}});
        // Only Close() writes the end of the document; the reset writes nothing and just leaves
        // m_array empty for the next Begin call.
        m_array.reset();
    }

    // The head is empty, so "files" directly follows schema_version.
    void BeginInfo() override { m_array.emplace(m_out, Json::object(), "files", /*bIndentElements=*/true); }
    void AddInfo(const InfoReport& report) override { m_array->Add(InfoJson(report)); }
    // A file that could not be reported takes its place among the others in "files"; the "error"
    // member tells it from a report.
    void AddInfoFailure(const std::string& strFile, const std::string& strError) override {
        m_array->Add({{"file", strFile}, {"error", strError}});
    }
    void EndInfo() override {
        m_array->Close();
        m_array.reset();
    }

    // Stands in place of the whole report, with "error" and without "clean", so a failure can't be
    // taken for a result.
    void WriteVerifyFailure(const std::string& strFile, const std::string& strError) override {
        WriteJson(m_out, Json{{"file", strFile}, {"error", strError}});
    }

    void WriteVerify(const VerifyReport& report) override {
        Json problems = Json::array(), notes = Json::array();
        for (const VerifyProblem& problem : report.problems) problems.push_back(ProblemJson(problem, report.zone));
        for (const VerifyProblem& note : report.notes) notes.push_back(ProblemJson(note, report.zone));
        Json document{{"file", report.strFile},
                      {"clean", report.problems.empty()},
                      {"frames", report.ullFrames},
                      {"records", report.ullRecords},
                      {"problems", problems},
                      {"notes", notes}};
        // Without decoding both members are left out, not written as 0, so a reader can tell "not
        // decoded" from "nothing decoded".
        if (report.decoding) {
            document["pictures"] = report.decoding->ullPictures;
            document["pictures_decoded"] = report.decoding->ullDecoded;
        }
        WriteJson(m_out, document);
    }

    // "file" names the rebuilt recording and "input" the one it was made from. The five line lists
    // are present even when empty, as [].
    void WriteRecover(const RecoverReport& report) override {
        WriteJson(m_out,
                  Json{{"file", report.strOutput},
                       {"input", report.strInput},
                       {"frames", report.written.ulFrames},
                       {"records", report.written.ullRecords},
                       {"streams", report.written.nStreams},
                       {"rate", {{"numerator", report.written.dwRateNumerator}, {"denominator", report.written.dwRateDenominator}}},
                       {"stream_type", report.written.dwStreamType},
                       {"stream_param", report.written.dwStreamParam},
                       {"file_time", {{"start", report.written.dwStartTime}, {"end", report.written.dwEndTime}}},
                       {"index_frames_kept", report.ulIndexFramesKept},
                       {"blocks_copied", report.written.ulBlocksCopied},
                       {"blocks_shared", report.written.ulBlocksShared},
                       {"blocks_skipped", report.written.ulBlocksSkipped},
                       {"damage", LinesJson(report.damage)},
                       {"kept", LinesJson(report.kept)},
                       {"dropped", LinesJson(report.dropped)},
                       {"lost", LinesJson(report.lost)},
                       {"notes", LinesJson(report.notes)}});
    }

private:
    // Held by reference: the stream must outlive this writer.
    std::ostream& m_out;
    // Set by BeginFrames() and used only for frame rows; the info and verify reports bring their
    // own zone.
    TimeZone m_zone;
    // Optional because constructing it writes output, which must wait for a Begin call.
    std::optional<CJsonArrayWriter> m_array;  // the document being streamed, if any
};

}  // namespace

std::unique_ptr<IReportWriter> NewJsonReportWriter(std::ostream& out) { return std::make_unique<CJsonReportWriter>(out); }

}  // namespace tool
