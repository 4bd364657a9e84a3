// Report.h - what the reporting commands found, as plain values: frames, info, verify and
// recover fill these once, and a report writer (ReportWriter.h) puts them into a format.
#ifndef VELMAR_TOOL_REPORT_H
#define VELMAR_TOOL_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RecoveryWriter.h"
#include "time/TimeZone.h"
#include "time/TimelineCheck.h"
#include "VdsFrameRecord.h"

namespace tool {

// ---- frames: one row per frame record, streamed between a head and a tail.

struct FramesHead {
    std::string strFile;
    std::int32_t lFrames = 0;
    TimeZone zone;  // of the wall-clock column
};

struct FrameRow {
    std::int32_t nFrame = 0;
    std::uint32_t ulRecord = 0;
    std::int32_t lTimeSec = 0;
    std::uint16_t wTimeMs = 0;
    std::uint32_t dwHeaderSize = 0;
    std::uint16_t wExtSize = 0;
    std::uint32_t dwDataSize = 0;
    std::int32_t nFrameType = 0;
    std::int32_t lWidth = 0;
    std::int32_t lHeight = 0;
    std::string strText;             // the SDK's join of the texts
    std::vector<std::string> texts;  // the text items apart
    std::int64_t StampMs() const noexcept { return VDS_STAMP{lTimeSec, wTimeMs}.Ms(); }
};

struct FrameProblem {
    std::int32_t nFrame = 0;
    std::uint32_t ulRecord = 0;
    std::string strText;
};

struct FramesTail {
    std::uint64_t ullRecords = 0;  // rows written
    std::vector<FrameProblem> problems;
};

// ---- info: a recording at a glance.

struct StreamFacts {
    std::uint32_t dwType = 0;
    std::uint32_t dwParam = 0;
    std::uint32_t dwFormatSize = 0;
    std::uint32_t dwInfoSize = 0;
};

// The stream type as its four characters when they are printable ("H264"), else empty.
inline std::string FourCcText(std::uint32_t dwType) {
    std::string strText;
    for (int i = 0; i < 4; ++i) {
        const char ch = static_cast<char>(dwType >> (8 * i));
        if (ch < 0x20 || ch > 0x7E) return {};
        strText += ch;
    }
    return strText;
}

struct InfoStamp {
    std::int32_t lTimeSec = 0;
    std::uint16_t wTimeMs = 0;
};

struct PictureSizeCount {
    std::int32_t lWidth = 0;
    std::int32_t lHeight = 0;
    std::uint32_t ulRecords = 0;
};

// One of the first distinct texts: the SDK's joined text and the items it was joined from.
struct ShownText {
    std::uint32_t ulRecord = 0;
    std::string strJoined;
    std::vector<std::string> items;
};

struct InfoReport {
    TimeZone zone;  // of the times printed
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
    std::optional<InfoStamp> firstStamp;
    std::optional<InfoStamp> lastStamp;
    std::vector<PictureSizeCount> pictureSizes;  // in order of appearance
    std::uint32_t dwKeyPictures = 0;
    std::uint32_t dwNonKeyPictures = 0;
    std::uint32_t dwNoPicture = 0;
    std::int32_t lAvgPicturesPerFrame = 0;
    std::int32_t lPicturesPerSecond = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> pictureCounts;  // pictures per frame, frames with it
    std::vector<ShownText> texts;
    TimelineSummary timeline;
};

// ---- verify: every problem found, with its place.

struct VerifyProblem {
    std::string strKind;
    std::optional<std::uint32_t> nStream;
    std::optional<std::uint64_t> ullFrame;  // none for a problem of the whole recording
    std::optional<std::uint32_t> ulRecord;
    std::optional<std::uint32_t> ulOffset;
    std::string strText;
    bool bPlain = false;            // a line of its own: the text says it all
    std::uint64_t ullUnlisted = 0;  // a line that counts this many problems not listed one by one
    std::optional<TimelineFinding> finding;  // for the time line's problems: the stamps
    std::optional<std::int64_t> timeMs;      // for a picture: the time it shows at
};

// verify --decode: the pictures given to the decoder, and those that came out.
struct VerifyDecoding {
    std::uint64_t ullPictures = 0;
    std::uint64_t ullDecoded = 0;
};

struct VerifyReport {
    TimeZone zone;  // of the times printed
    std::string strFile;
    std::uint64_t ullFrames = 0;   // frames walked
    std::uint64_t ullRecords = 0;  // records walked
    std::vector<VerifyProblem> problems;
    std::vector<VerifyProblem> notes;  // findings that are no problem (gaps under --allow-gaps)
    std::optional<VerifyDecoding> decoding;  // with --decode
};

// ---- recover: what the rebuilt recording holds, and what was kept, dropped and lost.

struct ReportLine {
    std::string strKind;
    std::string strText;
};

struct RecoverReport {
    std::string strOutput;
    std::string strInput;
    recovery::RecoveryOutcome written;  // the rebuilt recording's header, frames, records and blocks
    std::uint32_t ulIndexFramesKept = 0;
    std::vector<ReportLine> damage, kept, dropped, lost, notes;
};

}  // namespace tool

#endif  // VELMAR_TOOL_REPORT_H
