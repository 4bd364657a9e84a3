// ReportWriter.h - one interface for writing the reports of Report.h, one implementation per
// format: text for a terminal (TextReportWriter.cpp), JSON (JsonReportWriter.cpp) and CSV
// (CsvReportWriter.cpp).
//
// A command fills its report once and hands it to whichever writer the command line chose.
// frames and info stream: a head, then each row or file as soon as it is known, then a tail.
// The CSV writer has rows only for frames, the one report that is a table; the command line
// offers --csv for frames alone, and the other reports throw std::logic_error there.
#ifndef VELMAR_TOOL_REPORTWRITER_H
#define VELMAR_TOOL_REPORTWRITER_H

#include <memory>
#include <ostream>

#include "Report.h"

namespace tool {

class IReportWriter {
public:
    virtual ~IReportWriter() = default;

    virtual void BeginFrames(const FramesHead& head) = 0;
    virtual void AddFrameRow(const FrameRow& row) = 0;
    virtual void EndFrames(const FramesTail& tail) = 0;

    // info: the files in the order of the arguments, each a report or the cause of its failure.
    virtual void BeginInfo() = 0;
    virtual void AddInfo(const InfoReport& report) = 0;
    virtual void AddInfoFailure(const std::string& strFile, const std::string& strError) = 0;
    virtual void EndInfo() = 0;

    virtual void WriteVerify(const VerifyReport& report) = 0;
    virtual void WriteRecover(const RecoverReport& report) = 0;
};

std::unique_ptr<IReportWriter> NewTextReportWriter(std::ostream& out);
std::unique_ptr<IReportWriter> NewJsonReportWriter(std::ostream& out);
std::unique_ptr<IReportWriter> NewCsvReportWriter(std::ostream& out);

}  // namespace tool

#endif  // VELMAR_TOOL_REPORTWRITER_H
