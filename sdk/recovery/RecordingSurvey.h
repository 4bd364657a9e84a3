// RecordingSurvey.h - what a possibly damaged recording still holds, and how to rebuild it.
//
// The survey works from the probe's layout (RecordingProbe.h): the header and stream table
// where they are intact, and every entry of the index checked against the records it points
// at. It scans the body for records with CRecordScanner without trusting the index. From both
// it tells what happened to the file (closed and intact, never closed, cut short, index
// entries or records damaged) and lays out the frames of a rebuilt recording by the rule that
// Recovery.h states. Reading goes through the input; nothing is ever written to it.
#ifndef VELMAR_RECORDINGSURVEY_H
#define VELMAR_RECORDINGSURVEY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CRecordScanner.h"
#include "RecordingProbe.h"
#include "VdsFormat.h"

namespace recovery {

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
    bool bFromIndex = false;         // kept from the index, bytes as stored (else rebuilt from the scan)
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
    std::uint32_t ulKeptFrames = 0;     // index frames kept whole: every stored entry checks out
    bool bKeptPrefix = false;           // they are frames 0 .. ulKeptFrames - 1 and every rebuilt frame follows them
    std::uint32_t ulFirstRebuilt = 0;   // the lowest number of a rebuilt frame, when there is one
    std::uint64_t ullKeptRecords = 0;   // records in the kept entries
    std::vector<DamagedEntry> damaged;  // index entries that do not check out, in frame order
    std::uint64_t ullSkippedRecords = 0;  // scanned records inside the kept frames' stretch but in no frame
    VDS_SCAN_RESULT scan;
    std::vector<SurveyFrame> frames;    // the rebuilt recording's frames, in writing order (frame, then stream)
    std::vector<SurveyBlock> blocks;    // named by the tables
    bool bStampsSeen = false;           // at least one record's stamp is known
    std::int32_t lFirstSec = 0;         // the lowest and highest whole seconds of the records kept
    std::int32_t lLastSec = 0;

    std::uint64_t RecordsKept() const noexcept;
    std::uint32_t StreamCount() const noexcept;  // of the rebuilt recording
};

// Surveys the open input whose layout the probe read; nRecordsPerFrame (at least 1) groups
// the rebuilt records. Without bScanIntact a recording whose index checks out for every
// frame is not scanned (its scan stays empty), which spares a second read of the file where
// only the damage matters.
RecordingSurvey SurveyRecording(CRecordingInput& input, const TableLayout& layout, unsigned nRecordsPerFrame = 1,
                                bool bScanIntact = true);
// The same from a path: opens the file, reads its layout and surveys it.
RecordingSurvey SurveyRecording(const std::string& strPath, unsigned nRecordsPerFrame = 1, bool bScanIntact = true);

}  // namespace recovery

#endif  // VELMAR_RECORDINGSURVEY_H
