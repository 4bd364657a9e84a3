// RecordingProbe.h - why a recording does not open, from one parse of its header and tables.
//
// ReadTableLayout reads the header, the stream table and the frame index once, each only
// when the file layer's layout rules (VdsLayout.h) place it inside the file (so a 12-byte file
// cannot ask for gigabytes), and keeps them with the places those rules give them and every
// rule the header breaks. ProbeRecording judges that layout as CVDSFile::Open does and says,
// for the first rule it breaks, the file-layer code Open would answer and the cause in words.
// The survey and the index check work from the same layout: a failed open is described
// without reading the tables again. Nothing here writes.
#ifndef VELMAR_RECORDINGPROBE_H
#define VELMAR_RECORDINGPROBE_H

#include <cstdint>
#include <string>
#include <vector>

#include "CRecordingInput.h"
#include "VdsFormat.h"
#include "VdsLayout.h"

namespace recovery {

// The header and tables as the file holds them, each read only where it fits the file.
struct TableLayout {
    std::uint64_t ullFileLength = 0;
    bool bHeaderRead = false;  // the file holds a whole header
    VDS_FILE_HEADER header{};  // zero when not read
    VDS_LAYOUT place;          // where the header puts the tables and the body
    std::vector<VDS_LAYOUT_FAULT> faults;  // every rule of the header and the index's place broken, in the rules' order
    bool bKnownVersion = false;  // the magic and one of the two layouts' versions
    std::uint64_t ullTableEnd = 0;   // the end of the stream table the header names
    bool bStreamsRead = false;       // the stream table fits the file and was read
    std::vector<VDS_STREAM_ENTRY> streams;
    bool bIndexRead = false;         // the index is placed inside the file and was read
    std::uint64_t ullIndexOffset = 0;
    std::vector<VDS_INDEX_ENTRY> index;  // stream s's slot f at s * lRecordFrameCount + f
    std::uint64_t ullBodyBegin = 0;  // where frames may lie once the index is known
    std::uint64_t ullBodyEnd = 0;

    const VDS_INDEX_ENTRY& Entry(std::uint32_t nStream, std::uint64_t ullFrame) const noexcept {
        return index[static_cast<std::size_t>(nStream * std::uint64_t{header.lRecordFrameCount} + ullFrame)];
    }
    // The frames the index describes: the header's count, at most the index's slots.
    std::uint32_t IndexedFrames() const noexcept;
    // Whether the header or the index's place breaks this rule.
    bool Breaks(VdsFault fault) const noexcept;
};

// Reads the layout of the open input. False only when reading fails (VDS_E_IO); a file too
// short or of the wrong kind gives a layout with the parts it could not hold left unread.
[[nodiscard]] bool ReadTableLayout(CRecordingInput& input, TableLayout& layout);

struct RecordingProbe {
    // What CVDSFile::Open answers for the file: VDS_OK when it opens, else its code.
    std::int32_t nCode = VDS_OK;
    // The cause in words where the tables say more than the code ("not a recording (wrong
    // magic)", "too short for a recording header (12 bytes)"); empty where the code says it all.
    std::string strWords;
    TableLayout layout;
};

// Probes the open input: one read of the tables, and the index order checked up to the
// first frame that breaks it.
RecordingProbe ProbeRecording(CRecordingInput& input);

}  // namespace recovery

#endif  // VELMAR_RECORDINGPROBE_H
