// CRecordScanner.h - finds the frame records of a recording without trusting its tables.
//
// A recording whose writer died before closing it holds all its frames but no index; one
// that was cut short or damaged has an index that points at the wrong bytes. The scanner
// reads a stretch of the file front to back in large blocks and recognises each record by
// its header alone (JudgeRecordAt); after bytes that are no record it searches for the next
// position that is one. What it finds is listed in file order, with the runs of records that
// lie back to back and the bytes between them. Its memory grows with the records it finds
// (each takes at least 68 bytes of the file), never with a size field.
#ifndef VELMAR_CRECORDSCANNER_H
#define VELMAR_CRECORDSCANNER_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "VdsFormat.h"
#include "VdsFrameRecord.h"
#include "platform/Platform.h"

// One frame record found by scanning.
struct VDS_SCANNED_RECORD {
    std::uint64_t ullOffset = 0;   // the record's first byte in the file
    std::uint32_t ulHeadSize = 0;  // header and extension area: 64 + wExtSize
    std::uint32_t ulDataSize = 0;  // payload bytes
    VDS_STAMP stamp;

    std::uint64_t Size() const noexcept { return std::uint64_t{ulHeadSize} + ulDataSize; }
    std::uint64_t End() const noexcept { return ullOffset + Size(); }
};

// Records that lie back to back: records [ulFirst, ulFirst + ulCount) of the scan's list.
struct VDS_SCAN_RUN {
    std::uint64_t ullBegin = 0;
    std::uint64_t ullEnd = 0;
    std::size_t ulFirst = 0;
    std::size_t ulCount = 0;
};

struct VDS_SCAN_RESULT {
    std::uint64_t ullBegin = 0;  // the stretch scanned, [ullBegin, ullEnd)
    std::uint64_t ullEnd = 0;
    std::vector<VDS_SCANNED_RECORD> records;  // in file order
    std::vector<VDS_SCAN_RUN> runs;           // in file order
    // A record whose header is whole but which runs past the end of the stretch (a record
    // cut by truncation, or one whose writer died while writing it). Only the last such
    // candidate after every whole record is kept: one followed by records was no record.
    std::optional<VDS_SCANNED_RECORD> partial;
    std::uint64_t ullUnrecognisedBytes = 0;  // bytes outside every run and the partial record
};

enum class RecordJudgement {
    kRecord,         // a whole record that ends inside the stretch
    kNoRecord,       // not a record
    kRunsPastEnd,    // a record header whose record would end past the stretch
};

// Judges the bytes at a candidate position: bytes holds what the file has from there (up to
// kScanProbeBytes), ullToEnd how many bytes the stretch still has from there. A record has
// dwHeaderSize 64, header, extension and payload inside the stretch, and a payload of at
// least four bytes that begins as an Annex B stream (zero bytes, then 00 00 01) with a
// plausible NAL header (forbidden bit clear, a type from 1 to 21). Fills record on kRecord and
// kRunsPastEnd (ullOffset left 0).
RecordJudgement JudgeRecordAt(std::span<const std::uint8_t> bytes, std::uint64_t ullToEnd, VDS_SCANNED_RECORD& record) noexcept;

// Bytes JudgeRecordAt may look at: the header, the largest extension area and the start of the payload.
inline constexpr std::size_t kScanProbeBytes = VDS_FRAME_HEADER_SIZE + 0xFFFF + 16;

class CRecordScanner {
public:
    // Bytes read from the file at once (fewer for a shorter stretch).
    static constexpr std::size_t kBlockBytes = std::size_t{4} << 20;

    // Scans [ullFrom, ullTo) of an open file (ullTo clipped to the file's length). VDS_OK, or
    // VDS_E_IO when a read fails (result then holds what was found before), or
    // VDS_E_NOMEMORY when the block or the list cannot grow.
    [[nodiscard]] std::int32_t Scan(platform::IPlatformFile& file, std::uint64_t ullFrom, std::uint64_t ullTo,
                                    VDS_SCAN_RESULT& result) noexcept;
    // Opens pszPath for reading (shared, as CVDSFile::Open does) and scans from ullFrom to
    // its end. VDS_E_NOTOPEN when it cannot be opened.
    [[nodiscard]] std::int32_t ScanFile(const char* pszPath, std::uint64_t ullFrom, VDS_SCAN_RESULT& result) noexcept;
};

#endif  // VELMAR_CRECORDSCANNER_H
