// FramesCommand.cpp - velmar frames: one row per frame record, in walking order.
//
// The rows come from the SDK's reading calls (CFrameWalker), each payload classified by the
// handle's parser. Rows are written as they are walked, so a large recording needs no more
// memory than one frame. A frame whose walk ends early is reported on standard error (and in
// the JSON document's "problems"); the rows walked before it stay, and the exit status is 1.
#include "FramesCommand.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "BinaryStream.h"
#include "CFrameWalker.h"
#include "CProgressBar.h"
#include "CRecordingHandle.h"
#include "CsvOutput.h"
#include "ErrorText.h"
#include "JsonOutput.h"
#include "TextEscape.h"
#include "TimeText.h"

namespace tool {

namespace {

enum class RowFormat { kText, kCsv, kJson };

void WriteTextRow(std::ostream& out, const RecordView& record) {
    char szRow[160];
    std::snprintf(szRow, sizeof szRow, "%7d %6u %16s %6u %5u %8u  %-7s %5d %6d  ", record.nFrame, record.ulRecord,
                  FormatStamp(record.lTimeSec, record.wTimeMs).c_str(), record.dwHeaderSize, record.wExtSize,
                  record.dwDataSize, FrameTypeName(record.nFrameType), record.lWidth, record.lHeight);
    out << szRow << EscapeForTerminal(record.Text()) << '\n';
}

std::vector<std::string> CsvRow(const RecordView& record) {
    return {std::to_string(record.nFrame),       std::to_string(record.ulRecord),
            FormatStamp(record.lTimeSec, record.wTimeMs), std::to_string(record.dwHeaderSize),
            std::to_string(record.wExtSize),     std::to_string(record.dwDataSize),
            FrameTypeName(record.nFrameType),    std::to_string(record.lWidth),
            std::to_string(record.lHeight),      record.Text()};
}

Json JsonRow(const RecordView& record) {
    return Json{{"frame", record.nFrame},
                {"record", record.ulRecord},
                {"time", FormatStamp(record.lTimeSec, record.wTimeMs)},
                {"header_size", record.dwHeaderSize},
                {"extension_size", record.wExtSize},
                {"payload_size", record.dwDataSize},
                {"type", FrameTypeName(record.nFrameType)},
                {"width", record.lWidth},
                {"height", record.lHeight},
                {"text", record.Text()}};
}

}  // namespace

int RunFrames(const FramesOptions& options) {
    const std::string& strFile = options.strFile;
    CRecordingHandle recording(strFile);
    if (!recording.IsOpen()) {
        ReportError(strFile, DescribeOpenFailure(strFile));
        return 1;
    }
    std::error_code ec;
    const std::uint64_t ullFileLength = std::filesystem::file_size(strFile, ec);
    const std::int32_t lFrames = recording.FrameCount();
    if (lFrames < 0) {
        ReportError(strFile, SdkCodeText(lFrames));
        return 1;
    }

    const RowFormat format = options.bJson ? RowFormat::kJson : options.bCsv ? RowFormat::kCsv : RowFormat::kText;
    std::optional<CJsonArrayWriter> json;
    switch (format) {
    case RowFormat::kJson: json.emplace(std::cout, Json{{"file", strFile}, {"frames", lFrames}}, "records"); break;
    case RowFormat::kCsv:
        // The rows end in CR LF on every system, and texts may hold line breaks of their own.
        SetBinaryMode(stdout);
        WriteCsvRow(std::cout, {"frame", "record", "time", "header_size", "extension_size", "payload_size", "type",
                                "width", "height", "text"});
        break;
    case RowFormat::kText:
        std::cout << "  frame record             time header   ext  payload  type    width height  text\n";
        break;
    }

    CFrameWalker walker(recording, ullFileLength, /*bClassify=*/true);
    CProgressBar progress("frames", static_cast<std::uint64_t>(lFrames));
    Json problems = Json::array();
    std::uint64_t ullRecords = 0;
    const auto visit = [&](const RecordView& record) {
        ++ullRecords;
        switch (format) {
        case RowFormat::kJson: json->Add(JsonRow(record)); break;
        case RowFormat::kCsv: WriteCsvRow(std::cout, CsvRow(record)); break;
        case RowFormat::kText: WriteTextRow(std::cout, record); break;
        }
    };
    for (std::int32_t nFrame = 0; nFrame < lFrames; ++nFrame) {
        progress.Update(static_cast<std::uint64_t>(nFrame));
        const FrameResult result = walker.WalkFrame(nFrame, visit);
        std::string strProblem;
        std::uint32_t ulRecord = result.ulRecords;
        if (result.problem) {
            strProblem = result.problem->strText;
            ulRecord = result.problem->ulRecord;
        } else if (result.nCode != KIVSDK_OK) {
            strProblem = SdkCodeText(result.nCode);
        } else {
            continue;
        }
        progress.Finish();
        ReportError(strFile, "frame " + std::to_string(nFrame) + " record " + std::to_string(ulRecord) + ": " +
                                 strProblem);
        problems.push_back({{"frame", nFrame}, {"record", ulRecord}, {"text", strProblem}});
    }
    progress.Finish();
    if (json) json->Close({{"record_count", ullRecords}, {"problems", problems}});
    std::cout.flush();
    return problems.empty() ? 0 : 1;
}

}  // namespace tool
