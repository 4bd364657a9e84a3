// Recovery.h - the survey and rebuild of damaged recordings: the library's contract.
//
// velmar_recovery reads a recording that the file layer may refuse and says what it still
// holds, why it does not open, and how to write a new recording from it. It is C++ for the
// tool, the tests, the fuzzers and the benchmarks; no export of the shared library reaches
// it. It never writes to the recording it reads, creates no thread, and keeps no state
// between calls: one CRecordingInput serves one thread.
//
// A recording is rebuilt in these steps:
//
//  1. Open. The input is opened once, shared with readers and writers as CVDSFile::Open
//     opens it; every later step reads through that one input.
//  2. Probe (RecordingProbe.h). The header, the stream table and the frame index are read
//     once, each only when the file's length can hold it. The first rule they break is the
//     reason the file layer refuses the file: its VDS_ code and, where the tables say more,
//     the cause in words. Nothing after this reads the tables again.
//  3. Check the index (RecordingSurvey.h). With an intact header (magic, version, streams,
//     rate), every index entry of every stream is checked against the bytes it names: it lies
//     in the body, starts at or after the last entry of its stream that checked out, and its
//     record headers (64 bytes each) end exactly at its end. The headers read for all entries
//     together are bounded by the file's length, so entries that name one stretch again and
//     again cannot make the check quadratic.
//  4. Scan. Unless the index checked out whole and the caller only wants the damage, the body
//     is scanned for records by their headers alone (CRecordScanner), to the end of the file.
//     Records that overlap a block the tables name are the block's, not records. A record
//     that reaches into where the index should be, outside every entry that checked out,
//     shows that the index is no index: it is dropped and everything comes from the scan.
//  5. Classify. Each entry that fails is a damaged entry (it points beside the records) or a
//     sound entry over damaged records (it starts and ends where records or its neighbours
//     do). From the entries and the scan the survey tells the recording's state: intact,
//     never closed, cut short, index entries damaged, records damaged, or no usable header.
//  6. Lay out the rebuilt frames:
//     a. every entry that checked out is kept as stored: same stream, frame and bytes;
//     b. a sound entry over damaged records is rebuilt from the records the scan finds
//        inside the bytes it names;
//     c. the damaged entries between two kept frames (in frame, then stream order) share the
//        records the scan finds between those frames: nRecordsPerFrame to each in frame
//        order, the last of them taking the rest;
//     d. the records after the last kept frame fill the damaged entries there the same way,
//        and then follow as new frames after the index's last, nRecordsPerFrame to a frame,
//        in stream 0 (a frame record carries no stream number);
//     e. without a usable index every record found is laid out as in d from frame 0.
//     Records in no kept frame and no gap with a damaged entry are counted as skipped.
//  7. Write (RecoveryWriter.h). The new recording takes the input's rate, stream type and
//     parameter where its header is intact, unless the caller sets them, and the time range
//     of the records kept. Its index is reserved once for every frame; a rate that would
//     give the index more slots than the input has bytes is refused before anything is
//     created. Frames are written in frame order, then the blocks the file holds.
//
// Failure: the probe returns the file layer's code; the survey sets error when the file
// cannot be read at all; the writer returns a RecoveryFailure with the code it met. Words for
// the user, beyond the probe's causes, are the caller's.
#ifndef VELMAR_RECOVERY_H
#define VELMAR_RECOVERY_H

#include "CRecordingInput.h"
#include "IndexCheck.h"
#include "RecordingProbe.h"
#include "RecordingSurvey.h"
#include "RecoveryWriter.h"

#endif  // VELMAR_RECOVERY_H
