// CsvReportWriter.cpp - the frames report as comma-separated values with a header row.
#include <stdexcept>

#include "CsvOutput.h"
#include "ReportWriter.h"
#include "time/TimeText.h"
#include "walk/CFrameWalker.h"
#include "walk/TextItems.h"

namespace tool {

namespace {

class CCsvReportWriter final : public IReportWriter {
public:
    explicit CCsvReportWriter(std::ostream& out) : m_out(out) {}

    void BeginFrames(const FramesHead& head) override {
        m_zone = head.zone;
        // Rows end the system's way for text (LF; CR LF on Windows), like every other output.
        WriteCsvRow(m_out, {"frame", "record", "time", "header_size", "extension_size", "payload_size", "type", "width",
                            "height", "text", "texts", "iso_time"});
    }
    // "text" is the SDK's join of the texts, "texts" the items joined with " | ", "iso_time" the
    // stamp as ISO 8601 at the offset asked for.
    void AddFrameRow(const FrameRow& row) override {
        WriteCsvRow(m_out, {std::to_string(row.nFrame), std::to_string(row.ulRecord),
                            FormatStamp(row.lTimeSec, row.wTimeMs), std::to_string(row.dwHeaderSize),
                            std::to_string(row.wExtSize), std::to_string(row.dwDataSize), FrameTypeName(row.nFrameType),
                            std::to_string(row.lWidth), std::to_string(row.lHeight), row.strText, JoinTexts(row.texts),
                            FormatIsoTime(row.StampMs(), m_zone)});
    }
    void EndFrames(const FramesTail&) override {}

    void BeginInfo() override { NotATable(); }
    void AddInfo(const InfoReport&) override { NotATable(); }
    void AddInfoFailure(const std::string&, const std::string&) override { NotATable(); }
    void EndInfo() override { NotATable(); }
    void WriteVerify(const VerifyReport&) override { NotATable(); }
    void WriteRecover(const RecoverReport&) override { NotATable(); }

private:
    [[noreturn]] static void NotATable() { throw std::logic_error("only the frames report is written as CSV"); }

    std::ostream& m_out;
    TimeZone m_zone;
};

}  // namespace

std::unique_ptr<IReportWriter> NewCsvReportWriter(std::ostream& out) { return std::make_unique<CCsvReportWriter>(out); }

}  // namespace tool
