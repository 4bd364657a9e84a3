// VdsLayout.h - where the tables and the body of a recording lie, judged from its header,
// its length and its index alone.
//
// Pure functions: they read no file, allocate nothing and throw nothing. The checks run in
// four steps, in the order a reader needs their answers:
//   1. CheckVdsHeader: the 196 header bytes (decoded here), the magic, the stream table's fit;
//   2. PlaceVdsIndex: index slots, the version, where the index lies and that it fits;
//   3. CheckVdsFrameCount: no more frames begun than the index has slots;
//   4. CheckVdsIndex: the order of each stream's entries and, when asked, frames past the end.
// Every failure goes to the caller's report with the VDS_ code a reader answers for it. The
// report returns true to hear further failures, false to stop at this one, so that a checker
// can list every failure while CVDSFile stops at the first. Steps 1 and 2 return false after
// any failure (the file does not open; the fields they could work out are still set); steps 3
// and 4 return false only when the report asked to stop.
#ifndef VELMAR_VDSLAYOUT_H
#define VELMAR_VDSLAYOUT_H

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "VdsFormat.h"

enum class VdsFault : std::uint8_t {
    kHeaderShort,           // fewer bytes than a header
    kBadMagic,              // dwMagic is not VDS_MAGIC
    kStreamTableBeyondFile, // the stream table runs past the end (or past 4 GiB)
    kNoIndexSlots,          // no streams or no slots: an index of 0 entries (VDS_E_NOMEMORY)
    kBadVersion,            // neither layout 1 nor layout 2
    kIndexBeyondFile,       // the index does not fit between the stream table and the end
    kFramesBeyondIndex,     // lFrameCount above lRecordFrameCount
    kIndexOrder,            // an entry begins before the end of the entry before it (VDS_E_BADINDEX)
    kFramePastEnd,          // an entry's bytes run past the end of the file (VDS_E_BADINDEX)
};

struct VDS_LAYOUT_FAULT {
    VdsFault fault = VdsFault::kHeaderShort;
    std::int32_t nCode = VDS_E_BADFILE;  // what a reader answers when it stops here
    std::uint32_t nStream = 0;           // kIndexOrder, kFramePastEnd: the entry
    std::uint32_t ulFrame = 0;
    std::uint64_t ullOffset = 0;         // the entry's offset and size
    std::uint32_t dwSize = 0;
    std::uint64_t ullBound = 0;          // kIndexOrder: the end before it; kFramePastEnd: the file's length
};

// The place of every part of a recording; filled by steps 1 and 2.
struct VDS_LAYOUT {
    VDS_FILE_HEADER header{};
    std::uint64_t ullFileLength = 0;
    std::uint64_t ullTableBytes = 0;   // the stream table, right after the header
    std::uint64_t ullTableEnd = 0;
    std::uint64_t ullEntries = 0;      // nStreamCount x lRecordFrameCount
    std::uint64_t ullIndexBytes = 0;
    std::uint64_t ullIndexOffset = 0;
    bool bIndexAtTail = false;         // layout 2: the index is the file's tail; layout 1: right after the stream table
    std::uint64_t ullBodyBegin = 0;    // [ullBodyBegin, ullBodyEnd): frames and blocks
    std::uint64_t ullBodyEnd = 0;

    // The ulSize bytes at ullOffset lie inside the body.
    bool InBody(std::uint64_t ullOffset, std::uint64_t ulSize) const noexcept {
        return ullOffset >= ullBodyBegin && ullOffset <= ullBodyEnd && ulSize <= ullBodyEnd - ullOffset;
    }
};

// The caller's report: a reference to any callable bool(const VDS_LAYOUT_FAULT&), kept for
// the duration of one call (it does not own or copy the callable).
class CVdsFaultReport {
public:
    template <class Report, class = std::enable_if_t<!std::is_same_v<std::decay_t<Report>, CVdsFaultReport>>>
    CVdsFaultReport(Report&& report) noexcept  // NOLINT: implicit, so that a lambda can be passed
        : m_pContext(const_cast<void*>(static_cast<const void*>(&report))),
          m_pfnReport([](void* pContext, const VDS_LAYOUT_FAULT& fault) {
              return static_cast<bool>((*static_cast<std::remove_reference_t<Report>*>(pContext))(fault));
          }) {}
    bool operator()(const VDS_LAYOUT_FAULT& fault) const { return m_pfnReport(m_pContext, fault); }

private:
    void* m_pContext;
    bool (*m_pfnReport)(void*, const VDS_LAYOUT_FAULT&);
};

// Step 1. Decodes the header from headerBytes (the file's first bytes, at least 196 of them
// for a header) into layout.header and sets the file's length and the stream table's place.
// After kBadMagic the stream table is still placed if the report goes on.
[[nodiscard]] bool CheckVdsHeader(std::span<const std::uint8_t> headerBytes, std::uint64_t ullFileLength,
                                  VDS_LAYOUT& layout, CVdsFaultReport report);
// The same from a header already decoded (CVDSFile reads the record in place).
[[nodiscard]] bool CheckVdsHeader(const VDS_FILE_HEADER& header, std::uint64_t ullFileLength, VDS_LAYOUT& layout,
                                  CVdsFaultReport report);

// Step 2, after step 1 succeeded: the index's size and place, and the body's range.
[[nodiscard]] bool PlaceVdsIndex(VDS_LAYOUT& layout, CVdsFaultReport report);

// Step 3: kFramesBeyondIndex.
[[nodiscard]] bool CheckVdsFrameCount(const VDS_FILE_HEADER& header, CVdsFaultReport report);

// Step 4. index holds the header's nStreamCount x lRecordFrameCount entries, stream-major (a
// shorter span is walked as far as it goes). Entries from lFrameCount on, and entries at offset
// 0 (no frame), are not judged. Each frame must begin at or after the end of the stream's
// frame before it, ends taken in 64 bits, so that the frames of a stream never overlap;
// with bPastEnd a frame must also end inside ullFileLength (a reader reads what there is).
[[nodiscard]] bool CheckVdsIndex(const VDS_FILE_HEADER& header, std::span<const VDS_INDEX_ENTRY> index,
                                 std::uint64_t ullFileLength, bool bPastEnd, CVdsFaultReport report);

#endif  // VELMAR_VDSLAYOUT_H
