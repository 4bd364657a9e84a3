// RecordSpan.cpp - a run of frame records in walking order, and a walk over it.
#include "RecordSpan.h"

#include "recovery/ErrorText.h"

namespace tool {

// Runs a walker over the frames of a span, passes on the records inside it and gathers one line
// for each frame that ended early, going on with the next frame.
std::string FrameProblemText(std::int32_t nFrame, const FrameResult& result) {
    if (!result.problem && result.nCode == KIVSDK_OK) return {};
    // An SDK code carries no record index, but the count delivered is the index of the record that
    // failed: after records 0 and 1 it is 2.
    const std::uint32_t ulRecord = result.problem ? result.problem->ulRecord : result.ulRecords;
    return "frame " + std::to_string(nFrame) + " record " + std::to_string(ulRecord) + ": " +
           (result.problem ? result.problem->strText : SdkCodeText(result.nCode));
}

std::vector<std::string> WalkSpan(CFrameWalker& walker, const RecordSpan& span, const CFrameWalker::RecordVisitor& visit,
                                  const std::function<void(std::int32_t)>& onFrame) {
    std::vector<std::string> problems;
    const auto visitInside = [&](const RecordView& record) {
        // WalkFrame starts at record 0, so the first and last frames can deliver records outside
        // the span.
        if (span.Holds({record.nFrame, record.ulRecord})) visit(record);
    };
    for (std::int32_t nFrame = span.first.nFrame; nFrame <= span.last.nFrame; ++nFrame) {
        if (onFrame) onFrame(nFrame);
        const FrameResult result = walker.WalkFrame(nFrame, visitInside);
        if (std::string strProblem = FrameProblemText(nFrame, result); !strProblem.empty())
            problems.push_back(std::move(strProblem));
    }
    return problems;
}

}  // namespace tool
