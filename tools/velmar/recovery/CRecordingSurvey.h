// CRecordingSurvey.h - what a possibly damaged recording still holds, and how to rebuild it.
//
// The survey reads the header and stream table where they are intact, checks every frame of
// the index against the records it points at, and scans the body for records with
// CRecordScanner without trusting the index. From both it tells what happened to the file
// (closed and intact, never closed, cut short, index entries damaged) and lays out the frames
// of a rebuilt recording by this rule:
//   - the frames of the index from frame 0 up to the first frame that does not check out
//     (in any stream) are kept as they are: same stream, same frame number, same bytes;
//   - every record the scan finds after the last of those frames follows in file order, in
//     stream 0, one record per frame or nRecordsPerFrame to a frame (a frame record carries
//     no stream number, so the stream of a record without an index is unknown).
// Reading goes through the file layer's platform file; nothing is ever written to the input.
#ifndef VELMAR_TOOL_CRECORDINGSURVEY_H
#define VELMAR_TOOL_CRECORDINGSURVEY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CRecordScanner.h"
#include "VdsFormat.h"

namespace tool {

enum class RecordingState {
    kIntact,        // the index checks out for every frame, or there are no frames and no records
    kNotClosed,     // the header counts no frames, but the body holds records: CloseFile never ran
    kTruncated,     // the header counts frames, but no entry of the index checks out: the tail is gone
                    // (or, in layout 1, the index names frames past the end of the file)
    kIndexDamaged,  // some frames of the index check out, others have entries that point beside the records
    kRecordsDamaged,  // the index is sound, but the records of some of its frames are damaged
    kNoHeader,      // the header or stream table cannot be used: everything comes from the scan
};

// A frame of the rebuilt recording: records of the input, written back to back.
struct SurveyFrame {
    std::uint32_t nStream = 0;
    std::uint32_t ulFrame = 0;       // its number in the rebuilt recording
    bool bFromIndex = false;         // kept from the index, bytes as stored
    std::uint64_t ullOffset = 0;     // for a kept frame: its bytes in the input
    std::uint32_t ulSize = 0;
    std::vector<std::size_t> records;  // for a rebuilt frame: records of the scan, in order
};

// A block the header or stream table names.
struct SurveyBlock {
    enum class Kind { kExtra, kFormat, kInfo } kind = Kind::kExtra;
    std::uint32_t nStream = 0;
    std::uint32_t dwOffset = 0;
    std::uint32_t dwSize = 0;
    bool bInFile = false;  // false: it lies (partly) beyond the end of the file
};

// An index frame that does not check out.
struct DamagedEntry {
    std::uint32_t nStream = 0;
    std::uint32_t ulFrame = 0;
    bool bEntry = false;  // true: the entry itself points beside the records; false: the records there are damaged
    std::uint32_t dwOffset = 0;  // what the entry says
    std::uint32_t dwSize = 0;
};

struct RecordingSurvey {
    std::optional<std::string> error;  // the file cannot be read at all
    std::uint64_t ullFileLength = 0;
    bool bHeaderIntact = false;
    VDS_FILE_HEADER header{};
    std::vector<VDS_STREAM_ENTRY> streams;  // when the header is intact
    RecordingState state = RecordingState::kNoHeader;
    bool bIndexUsed = false;            // some index frames check out
    std::uint64_t ullBodyBegin = 0;     // where records may lie
    std::uint64_t ullBodyEnd = 0;
    std::uint32_t ulKeptFrames = 0;     // frames 0 .. ulKeptFrames - 1 come from the index
    std::uint64_t ullKeptRecords = 0;   // records in them
    std::vector<DamagedEntry> damaged;  // index frames that do not check out, in frame order
    std::uint64_t ullSkippedRecords = 0;  // scanned records inside the kept frames' stretch but in none of them
    VDS_SCAN_RESULT scan;
    std::vector<SurveyFrame> frames;    // the rebuilt recording's frames, in writing order
    std::vector<SurveyBlock> blocks;    // named by the tables
    bool bStampsSeen = false;           // at least one record's stamp is known
    std::int32_t lFirstSec = 0;         // the lowest and highest whole seconds of the records kept
    std::int32_t lLastSec = 0;

    std::uint64_t RecordsKept() const noexcept;
    std::uint32_t StreamCount() const noexcept;  // of the rebuilt recording
};

// Surveys the file; nRecordsPerFrame (at least 1) groups the rebuilt records. Without
// bScanIntact a recording whose index checks out for every frame is not scanned (its scan
// stays empty), which spares a second read of the file where only the damage matters.
RecordingSurvey SurveyRecording(const std::string& strPath, unsigned nRecordsPerFrame = 1, bool bScanIntact = true);

}  // namespace tool

#endif  // VELMAR_TOOL_CRECORDINGSURVEY_H
