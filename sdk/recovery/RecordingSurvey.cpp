// RecordingSurvey.cpp - what a possibly damaged recording still holds, and how to rebuild it.
#include "RecordingSurvey.h"

#include <algorithm>

#include "CRecordingInput.h"
#include "VdsFrameRecord.h"

namespace recovery {

namespace {

struct StampRange {
    bool bSeen = false;
    std::int32_t lFirst = 0;
    std::int32_t lLast = 0;
    void Add(std::int32_t lSec) {
        lFirst = bSeen ? std::min(lFirst, lSec) : lSec;
        lLast = bSeen ? std::max(lLast, lSec) : lSec;
        bSeen = true;
    }
};

// Walks the record headers of the frame at [ullOffset, ullOffset + ulSize): every header says
// 64 and the records end exactly at the frame's end. Counts the records and their stamps.
// ullBudget is how many headers all checks together may still read: entries of a damaged
// index may point at the same long stretch again and again, and a frame that would exceed
// it does not check out.
bool FrameChecksOut(CRecordingInput& input, std::uint64_t ullOffset, std::uint32_t ulSize, std::uint64_t& ullRecords,
                    StampRange& stamps, std::uint64_t& ullBudget) {
    const std::uint64_t ullEnd = ullOffset + ulSize;
    StampRange seen;
    std::uint64_t ullCount = 0;
    for (std::uint64_t ullAt = ullOffset; ullAt < ullEnd;) {
        std::uint8_t abyHeader[VDS_FRAME_HEADER_SIZE];
        VDS_FRAME_RECORD record;
        if (ullBudget == 0) return false;
        --ullBudget;
        if (ullEnd - ullAt < sizeof abyHeader || !input.ReadAt(ullAt, abyHeader, sizeof abyHeader)) return false;
        if (!DecodeFrameRecord(abyHeader, record) || record.dwHeaderSize != VDS_FRAME_HEADER_SIZE) return false;
        ullAt += record.Size();
        if (ullAt > ullEnd) return false;
        seen.Add(record.stamp.lSec);
        ++ullCount;
    }
    ullRecords += ullCount;
    if (seen.bSeen) {
        stamps.Add(seen.lFirst);
        stamps.Add(seen.lLast);
    }
    return true;
}

bool IsRecordStart(const VDS_SCAN_RESULT& scan, std::uint64_t ullAt) {
    const auto it = std::lower_bound(scan.records.begin(), scan.records.end(), ullAt,
                                     [](const VDS_SCANNED_RECORD& r, std::uint64_t ull) { return r.ullOffset < ull; });
    return it != scan.records.end() && it->ullOffset == ullAt;
}

bool IsRecordEnd(const VDS_SCAN_RESULT& scan, std::uint64_t ullAt) {
    const auto it = std::lower_bound(scan.records.begin(), scan.records.end(), ullAt,
                                     [](const VDS_SCANNED_RECORD& r, std::uint64_t ull) { return r.End() < ull; });
    return it != scan.records.end() && it->End() == ullAt;
}

// The header and stream table as the probe read them, and the blocks they name.
void TakeTables(const TableLayout& layout, RecordingSurvey& survey) {
    const VDS_FILE_HEADER& header = layout.header;
    survey.header = header;
    if (!layout.bKnownVersion || header.nStreamCount == 0 || !layout.bStreamsRead || header.dwRateNumerator == 0 ||
        header.dwRateDenominator == 0)
        return;
    survey.streams = layout.streams;
    survey.bHeaderIntact = true;
    const std::uint64_t ullLength = layout.ullFileLength;
    const auto addBlock = [&](SurveyBlock::Kind kind, std::uint32_t nStream, std::uint32_t dwOffset, std::uint32_t dwSize) {
        if (dwOffset == 0 || dwSize == 0) return;
        survey.blocks.push_back({kind, nStream, dwOffset, dwSize, std::uint64_t{dwOffset} + dwSize <= ullLength});
    };
    addBlock(SurveyBlock::Kind::kExtra, 0, header.dwExtraOffset, header.dwExtraSize);
    for (std::uint32_t s = 0; s < header.nStreamCount; ++s) {
        addBlock(SurveyBlock::Kind::kFormat, s, survey.streams[s].dwFormatOffset, survey.streams[s].dwFormatSize);
        addBlock(SurveyBlock::Kind::kInfo, s, survey.streams[s].dwInfoOffset, survey.streams[s].dwInfoSize);
    }
}

// Checks every entry of the index against the records it points at. An entry checks out when
// it lies in the body, starts at or after the last entry of its stream that checked out, and
// its records end exactly at its end; entryOk says which did (stream s's frame f at
// s * frames + f), failing lists the others in frame order. The records and stamps of those
// that check out are counted. False when there is no index to check or no stored frame of it
// checks out.
bool CheckIndex(CRecordingInput& input, const TableLayout& layout, RecordingSurvey& survey, StampRange& stamps,
                std::vector<bool>& entryOk, std::vector<DamagedEntry>& failing,
                std::vector<std::pair<std::uint64_t, std::uint64_t>>& okSpans) {
    const VDS_FILE_HEADER& header = layout.header;
    if (header.lFrameCount == 0 || !layout.bIndexRead) return false;
    const std::uint64_t ullBodyBegin = layout.ullBodyBegin, ullBodyEnd = layout.ullBodyEnd;
    // A count beyond the index is damage of the header; the index's own frames still count.
    const std::uint32_t nFrames = layout.IndexedFrames();
    entryOk.assign(std::size_t{nFrames} * header.nStreamCount, true);
    std::vector<std::uint64_t> keptEnd(header.nStreamCount, 0);
    // A sound index reads each header once; twice the headers the body could hold, and then some.
    std::uint64_t ullBudget = 2 * (layout.ullFileLength / VDS_FRAME_HEADER_SIZE) + 4096;
    std::uint64_t ullKeptRecords = 0;
    StampRange keptStamps;
    bool bAnyOk = false;
    std::uint32_t ulKeptFrames = 0;
    for (std::uint32_t f = 0; f < nFrames; ++f) {
        bool bFrameOk = true;
        bool bStored = false;  // the frame has bytes in some stream (an all-empty frame proves nothing)
        for (std::uint32_t s = 0; s < header.nStreamCount; ++s) {
            const VDS_INDEX_ENTRY& entry = layout.Entry(s, f);
            if (entry.dwFrameOffset == 0) continue;
            if (entry.dwFrameSize != 0) bStored = true;
            const std::uint64_t ullEnd = std::uint64_t{entry.dwFrameOffset} + entry.dwFrameSize;
            const bool bOk = entry.dwFrameOffset >= ullBodyBegin && ullEnd <= ullBodyEnd &&
                             entry.dwFrameOffset >= keptEnd[s] &&
                             FrameChecksOut(input, entry.dwFrameOffset, entry.dwFrameSize, ullKeptRecords, keptStamps,
                                            ullBudget);
            if (bOk) {
                keptEnd[s] = ullEnd;
                okSpans.emplace_back(entry.dwFrameOffset, ullEnd);
            } else {
                bFrameOk = false;
                entryOk[std::size_t{s} * nFrames + f] = false;
                failing.push_back({s, f, true, entry.dwFrameOffset, entry.dwFrameSize});
            }
        }
        bAnyOk = bAnyOk || (bStored && bFrameOk);
        if (bFrameOk) ++ulKeptFrames;
    }
    if (!bAnyOk) return false;
    std::sort(okSpans.begin(), okSpans.end());
    survey.ulKeptFrames = ulKeptFrames;
    survey.ullKeptRecords = ullKeptRecords;
    survey.ullBodyBegin = ullBodyBegin;
    survey.ullBodyEnd = ullBodyEnd;
    stamps = keptStamps;
    return true;
}

// Whether a failing index entry points beside the records (the entry is damaged) or at
// records that are themselves damaged: an entry that begins where the frame before it ends,
// or at a record, and ends where the next frame begins, or at the end of a record, is taken
// to be right.
void ClassifyDamage(RecordingSurvey& survey, std::vector<DamagedEntry> failing, const TableLayout& layout) {
    const std::uint64_t ullFrames = layout.IndexedFrames();
    for (DamagedEntry& damaged : failing) {
        const VDS_INDEX_ENTRY* pEntries = &layout.Entry(damaged.nStream, 0);
        const std::uint32_t f = damaged.ulFrame;
        const std::uint64_t ullBegin = damaged.dwOffset, ullEnd = ullBegin + damaged.dwSize;
        const bool bBeginFits =
            IsRecordStart(survey.scan, ullBegin) ||
            (f > 0 && std::uint64_t{pEntries[f - 1].dwFrameOffset} + pEntries[f - 1].dwFrameSize == ullBegin);
        const bool bEndFits = IsRecordEnd(survey.scan, ullEnd) || ullEnd == survey.ullBodyEnd ||
                              (f + 1 < ullFrames && pEntries[f + 1].dwFrameOffset == ullEnd);
        damaged.bEntry = !(bBeginFits && bEndFits && ullEnd <= survey.ullBodyEnd);
    }
    survey.damaged = std::move(failing);
}

// Whether the file is long enough for the header, the stream table and the index it names.
bool IndexFits(const TableLayout& layout) {
    return !layout.Breaks(VdsFault::kStreamTableBeyondFile) && !layout.Breaks(VdsFault::kIndexBeyondFile);
}

// Takes out of the scan the records that overlap a block the tables name: those bytes are
// the block's, whatever they look like. The runs are drawn again from what is left.
void DropRecordsInBlocks(VDS_SCAN_RESULT& scan, const std::vector<SurveyBlock>& blocks) {
    // The blocks by where they begin, each with the farthest end of it and those before it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const SurveyBlock& block : blocks)
        if (block.bInFile) spans.emplace_back(block.dwOffset, std::uint64_t{block.dwOffset} + block.dwSize);
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) spans[i].second = std::max(spans[i].second, spans[i - 1].second);
    const auto inBlock = [&](const VDS_SCANNED_RECORD& record) {
        const auto it = std::lower_bound(spans.begin(), spans.end(), record.End(),
                                         [](const auto& span, std::uint64_t ull) { return span.first < ull; });
        return it != spans.begin() && std::prev(it)->second > record.ullOffset;
    };
    if (std::none_of(scan.records.begin(), scan.records.end(), inBlock)) return;
    scan.records.erase(std::remove_if(scan.records.begin(), scan.records.end(), inBlock), scan.records.end());
    scan.runs.clear();
    std::uint64_t ullKnown = scan.partial ? scan.ullEnd - scan.partial->ullOffset : 0;
    for (std::size_t r = 0; r < scan.records.size(); ++r) {
        const VDS_SCANNED_RECORD& record = scan.records[r];
        if (!scan.runs.empty() && scan.runs.back().ullEnd == record.ullOffset) {
            scan.runs.back().ullEnd = record.End();
            ++scan.runs.back().ulCount;
        } else {
            scan.runs.push_back({record.ullOffset, record.End(), r, 1});
        }
        ullKnown += record.Size();
    }
    scan.ullUnrecognisedBytes = (scan.ullEnd - scan.ullBegin) - ullKnown;
}

// Leaves out of the scan what lies from ullEnd on (the index), as if it had stopped there.
void TrimScan(VDS_SCAN_RESULT& scan, std::uint64_t ullEnd) {
    if (scan.partial && scan.partial->ullOffset >= ullEnd) scan.partial.reset();
    const std::uint64_t ullCut = scan.ullEnd > ullEnd ? scan.ullEnd - ullEnd : 0;
    scan.ullEnd -= ullCut;
    scan.ullUnrecognisedBytes -= std::min(scan.ullUnrecognisedBytes, ullCut);
}

// The rebuilt recording's frames, by the rule Recovery.h states: every index entry that
// checks out as stored; an entry that points at the right bytes but whose records are damaged
// rebuilt from the records the scan finds inside it; the damaged entries between two kept
// frames given the records the scan finds between them, nRecordsPerFrame to each in frame
// order (the last takes the rest); and the records after the last kept frame, once the damaged
// entries there have theirs, in new frames after the index's, in stream 0.
void LayOutFrames(RecordingSurvey& survey, const TableLayout& layout, const std::vector<bool>& entryOk,
                  unsigned nRecordsPerFrame, StampRange& stamps) {
    const std::vector<VDS_SCANNED_RECORD>& records = survey.scan.records;
    std::vector<bool> claimed(records.size(), false);
    // The records that lie wholly inside [ullBegin, ullEnd) and no frame has taken yet.
    const auto claim = [&](std::uint64_t ullBegin, std::uint64_t ullEnd) {
        std::vector<std::size_t> taken;
        auto it = std::lower_bound(records.begin(), records.end(), ullBegin,
                                   [](const VDS_SCANNED_RECORD& r, std::uint64_t ull) { return r.ullOffset < ull; });
        for (; it != records.end() && it->ullOffset < ullEnd; ++it) {
            const auto r = static_cast<std::size_t>(it - records.begin());
            if (claimed[r] || it->End() > ullEnd) continue;
            claimed[r] = true;
            taken.push_back(r);
        }
        return taken;
    };
    const auto rebuilt = [&](std::uint32_t nStream, std::uint32_t ulFrame, std::vector<std::size_t> taken) {
        if (taken.empty()) return;
        SurveyFrame frame;
        frame.nStream = nStream;
        frame.ulFrame = ulFrame;
        for (const std::size_t r : taken) stamps.Add(records[r].stamp.lSec);
        frame.records = std::move(taken);
        survey.frames.push_back(std::move(frame));
    };

    // The kept entries in writing order (frame, then stream), with the farthest end of those
    // up to each and the nearest start of those from each on.
    struct Kept {
        std::uint64_t ullKey, ullBegin, ullEnd;
    };
    std::vector<Kept> kept;
    const std::uint32_t nFrames = survey.bIndexUsed ? layout.IndexedFrames() : 0;
    const std::uint32_t nStreams = survey.header.nStreamCount;
    const auto keyOf = [&](std::uint32_t f, std::uint32_t s) { return std::uint64_t{f} * nStreams + s; };
    for (std::uint32_t f = 0; f < nFrames; ++f)
        for (std::uint32_t s = 0; s < nStreams; ++s) {
            const VDS_INDEX_ENTRY& entry = layout.Entry(s, f);
            if (!entryOk[std::size_t{s} * nFrames + f] || entry.dwFrameOffset == 0 || entry.dwFrameSize == 0) continue;
            SurveyFrame frame;
            frame.nStream = s;
            frame.ulFrame = f;
            frame.bFromIndex = true;
            frame.ullOffset = entry.dwFrameOffset;
            frame.ulSize = entry.dwFrameSize;
            survey.frames.push_back(std::move(frame));
            kept.push_back({keyOf(f, s), entry.dwFrameOffset, std::uint64_t{entry.dwFrameOffset} + entry.dwFrameSize});
            static_cast<void>(claim(kept.back().ullBegin, kept.back().ullEnd));
        }
    std::vector<std::uint64_t> endUpTo(kept.size()), beginFrom(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k)
        endUpTo[k] = std::max(kept[k].ullEnd, k > 0 ? endUpTo[k - 1] : survey.ullBodyBegin);
    for (std::size_t k = kept.size(); k-- > 0;)
        beginFrom[k] = std::min(kept[k].ullBegin, k + 1 < kept.size() ? beginFrom[k + 1] : survey.ullBodyEnd);
    const std::uint64_t ullKeptEnd = kept.empty() ? survey.ullBodyBegin : endUpTo.back();

    // Entries that point right: their own records, as far as the scan finds them.
    for (const DamagedEntry& damaged : survey.damaged)
        if (!damaged.bEntry)
            rebuilt(damaged.nStream, damaged.ulFrame,
                    claim(damaged.dwOffset, std::uint64_t{damaged.dwOffset} + damaged.dwSize));

    // Damaged entries, grouped by the kept entries around them.
    std::uint32_t ulNext = nFrames;  // the first frame number after the index's
    bool bTailDone = false;
    for (std::size_t d = 0; d < survey.damaged.size();) {
        if (!survey.damaged[d].bEntry) {
            ++d;
            continue;
        }
        const std::uint64_t ullKey = keyOf(survey.damaged[d].ulFrame, survey.damaged[d].nStream);
        const auto k = static_cast<std::size_t>(
            std::lower_bound(kept.begin(), kept.end(), ullKey, [](const Kept& e, std::uint64_t ull) { return e.ullKey < ull; }) -
            kept.begin());
        const bool bTail = k == kept.size();
        std::vector<const DamagedEntry*> group;
        for (; d < survey.damaged.size(); ++d) {
            const DamagedEntry& next = survey.damaged[d];
            if (!next.bEntry) continue;
            const std::uint64_t ullNextKey = keyOf(next.ulFrame, next.nStream);
            if (!bTail && ullNextKey > kept[k].ullKey) break;
            group.push_back(&next);
        }
        const std::uint64_t ullBegin = k > 0 ? endUpTo[k - 1] : survey.ullBodyBegin;
        const std::uint64_t ullEnd = bTail ? survey.ullBodyEnd : beginFrom[k];
        std::vector<std::size_t> taken = ullBegin < ullEnd ? claim(ullBegin, ullEnd) : std::vector<std::size_t>{};
        std::size_t ulAt = 0;
        for (std::size_t g = 0; g < group.size() && ulAt < taken.size(); ++g) {
            const bool bLast = g + 1 == group.size() && !bTail;
            const std::size_t ulCount = bLast ? taken.size() - ulAt : std::min<std::size_t>(nRecordsPerFrame, taken.size() - ulAt);
            rebuilt(group[g]->nStream, group[g]->ulFrame,
                    std::vector<std::size_t>(taken.begin() + static_cast<std::ptrdiff_t>(ulAt),
                                             taken.begin() + static_cast<std::ptrdiff_t>(ulAt + ulCount)));
            ulAt += ulCount;
        }
        if (bTail) {
            // What the damaged entries at the end did not take follows them, as the rest of the tail does.
            ulNext = std::max(ulNext, group.empty() ? 0 : group.back()->ulFrame + 1);
            for (std::size_t r = ulAt; r < taken.size(); r += nRecordsPerFrame)
                rebuilt(0, ulNext++,
                        std::vector<std::size_t>(taken.begin() + static_cast<std::ptrdiff_t>(r),
                                                 taken.begin() + static_cast<std::ptrdiff_t>(
                                                                     std::min<std::size_t>(r + nRecordsPerFrame, taken.size()))));
            bTailDone = true;
        }
    }
    // The records after the last kept frame, where no damaged entry lies there.
    if (!bTailDone) {
        std::vector<std::size_t> tail = claim(ullKeptEnd, UINT64_MAX);
        for (std::size_t r = 0; r < tail.size(); r += nRecordsPerFrame)
            rebuilt(0, ulNext++,
                    std::vector<std::size_t>(tail.begin() + static_cast<std::ptrdiff_t>(r),
                                             tail.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min<std::size_t>(r + nRecordsPerFrame, tail.size()))));
    }
    for (std::size_t r = 0; r < records.size(); ++r)
        if (!claimed[r]) ++survey.ullSkippedRecords;

    std::stable_sort(survey.frames.begin(), survey.frames.end(), [](const SurveyFrame& a, const SurveyFrame& b) {
        return a.ulFrame != b.ulFrame ? a.ulFrame < b.ulFrame : a.nStream < b.nStream;
    });
    // Whether the kept frames are a prefix that every rebuilt frame follows.
    std::uint32_t ulFirstFailing = nFrames;
    for (const DamagedEntry& damaged : survey.damaged) ulFirstFailing = std::min(ulFirstFailing, damaged.ulFrame);
    bool bAnyRebuilt = false;
    for (const SurveyFrame& frame : survey.frames)
        if (!frame.bFromIndex && !bAnyRebuilt) {
            bAnyRebuilt = true;
            survey.ulFirstRebuilt = frame.ulFrame;
        }
    survey.bKeptPrefix = survey.ulKeptFrames == ulFirstFailing && (!bAnyRebuilt || survey.ulFirstRebuilt >= ulFirstFailing);
}

}  // namespace

std::uint64_t RecordingSurvey::RecordsKept() const noexcept {
    std::uint64_t ullRebuilt = 0;
    for (const SurveyFrame& frame : frames) ullRebuilt += frame.records.size();
    return ullKeptRecords + ullRebuilt;
}

std::uint32_t RecordingSurvey::StreamCount() const noexcept {
    if (!bHeaderIntact) return 1;
    if (bIndexUsed) return header.nStreamCount;
    // Without an index every record goes to stream 0; the header's other streams are kept
    // (empty) as long as their index stays smaller than the input.
    const std::uint64_t ullSlots = std::max<std::uint64_t>(frames.size(), 1);
    return ullSlots * header.nStreamCount * sizeof(VDS_INDEX_ENTRY) <= std::max<std::uint64_t>(ullFileLength, 1u << 20)
               ? header.nStreamCount
               : 1;
}

RecordingSurvey SurveyRecording(const std::string& strPath, unsigned nRecordsPerFrame, bool bScanIntact) {
    CRecordingInput input;
    TableLayout layout;
    if (!input.Open(strPath)) {
        RecordingSurvey survey;
        survey.error = "cannot be opened for reading";
        return survey;
    }
    if (!ReadTableLayout(input, layout)) {
        RecordingSurvey survey;
        survey.error = "reading the file failed";
        return survey;
    }
    return SurveyRecording(input, layout, nRecordsPerFrame, bScanIntact);
}

RecordingSurvey SurveyRecording(CRecordingInput& input, const TableLayout& layout, unsigned nRecordsPerFrame,
                                bool bScanIntact) {
    RecordingSurvey survey;
    nRecordsPerFrame = std::max(nRecordsPerFrame, 1u);
    survey.ullFileLength = layout.ullFileLength;
    TakeTables(layout, survey);
    survey.ullBodyBegin = survey.bHeaderIntact ? layout.ullTableEnd : 0;
    survey.ullBodyEnd = survey.ullFileLength;
    StampRange keptStamps;
    std::vector<bool> entryOk;
    std::vector<DamagedEntry> failing;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> okSpans;  // the index frames that check out
    if (survey.bHeaderIntact)
        survey.bIndexUsed = CheckIndex(input, layout, survey, keptStamps, entryOk, failing, okSpans);

    const bool bIndexWhole = survey.bIndexUsed && failing.empty();
    if (!bScanIntact && bIndexWhole) {
        survey.scan.ullBegin = survey.scan.ullEnd = survey.ullBodyBegin;
    } else {
        // To the end of the file, past where the index would begin: a record found there
        // shows that those bytes are no index (the tail of a file cut inside its index).
        CRecordScanner scanner;
        if (const std::int32_t nCode = scanner.Scan(input.File(), survey.ullBodyBegin, survey.ullFileLength, survey.scan);
            nCode != VDS_OK) {
            survey.error = nCode == VDS_E_NOMEMORY ? "out of memory while scanning" : "reading the file failed";
            return survey;
        }
        DropRecordsInBlocks(survey.scan, survey.blocks);
        // Bytes inside frames that check out may look like a record by chance; only one found
        // outside them speaks against the index.
        const auto insideOkFrame = [&](const VDS_SCANNED_RECORD& record) {
            const auto it = std::upper_bound(okSpans.begin(), okSpans.end(), std::make_pair(record.ullOffset, UINT64_MAX));
            return it != okSpans.begin() && record.ullOffset < std::prev(it)->second;
        };
        const bool bRecordInIndex =
            std::any_of(survey.scan.records.begin(), survey.scan.records.end(), [&](const VDS_SCANNED_RECORD& record) {
                return record.End() > survey.ullBodyEnd && !insideOkFrame(record);
            });
        if (survey.bIndexUsed && bRecordInIndex) {
            survey.bIndexUsed = false;
            survey.ulKeptFrames = 0;
            survey.ullKeptRecords = 0;
            keptStamps = StampRange{};
            survey.ullBodyEnd = survey.ullFileLength;
        }
        if (survey.bIndexUsed) TrimScan(survey.scan, survey.ullBodyEnd);
    }
    if (survey.bIndexUsed) ClassifyDamage(survey, std::move(failing), layout);
    StampRange stamps = keptStamps;
    LayOutFrames(survey, layout, entryOk, nRecordsPerFrame, stamps);
    survey.bStampsSeen = stamps.bSeen;
    survey.lFirstSec = stamps.lFirst;
    survey.lLastSec = stamps.lLast;

    const bool bEntryDamaged =
        std::any_of(survey.damaged.begin(), survey.damaged.end(), [](const DamagedEntry& d) { return d.bEntry; });
    // Layout 1 keeps its index in front: a cut leaves it whole, naming frames that begin past
    // the end, and one that holds the record cut at the end.
    const auto& partial = survey.scan.partial;
    const bool bCutBehindIndex =
        survey.header.dwVersion == VDS_VERSION_1 && !survey.damaged.empty() &&
        std::all_of(survey.damaged.begin(), survey.damaged.end(), [&](const DamagedEntry& d) {
            const std::uint64_t ullEnd = std::uint64_t{d.dwOffset} + d.dwSize;
            return d.dwOffset >= survey.ullFileLength ||
                   (ullEnd > survey.ullFileLength && partial && partial->ullOffset >= d.dwOffset &&
                    partial->ullOffset < ullEnd);
        });
    if (!survey.bHeaderIntact)
        survey.state = RecordingState::kNoHeader;
    else if (survey.bIndexUsed && bCutBehindIndex)
        survey.state = RecordingState::kTruncated;
    else if (survey.bIndexUsed)
        survey.state = bEntryDamaged            ? RecordingState::kIndexDamaged
                       : survey.damaged.empty() ? RecordingState::kIntact
                                                : RecordingState::kRecordsDamaged;
    else if (survey.header.lFrameCount == 0)
        // Records in the body, or no room for the index the header names: CloseFile never ran.
        survey.state = survey.scan.records.empty() && IndexFits(layout) ? RecordingState::kIntact
                                                                         : RecordingState::kNotClosed;
    else
        survey.state = RecordingState::kTruncated;
    return survey;
}

}  // namespace recovery
