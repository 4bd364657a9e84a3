// CRecordingSurvey.cpp - what a possibly damaged recording still holds, and how to rebuild it.
#include "CRecordingSurvey.h"

#include <algorithm>

#include "CRecordingInput.h"

namespace tool {

namespace {

constexpr std::uint64_t kHeaderBytes = sizeof(VDS_FILE_HEADER);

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
        VDS_FRAME_HEADER header;
        if (ullBudget == 0) return false;
        --ullBudget;
        if (ullEnd - ullAt < sizeof header || !input.ReadAt(ullAt, &header, sizeof header)) return false;
        if (header.dwHeaderSize != VDS_FRAME_HEADER_SIZE) return false;
        ullAt += VDS_FRAME_HEADER_SIZE + std::uint64_t{header.wExtSize} + header.dwDataSize;
        if (ullAt > ullEnd) return false;
        seen.Add(header.dwTimeSec);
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

void ReadTables(CRecordingInput& input, RecordingSurvey& survey) {
    VDS_FILE_HEADER& header = survey.header;
    if (!input.ReadAt(0, &header, sizeof header)) return;
    const std::uint64_t ullLength = input.Length();
    const bool bFits = header.nStreamCount != 0 &&
                       header.nStreamCount <= (ullLength - kHeaderBytes) / sizeof(VDS_STREAM_ENTRY);
    if (header.dwMagic != VDS_MAGIC || (header.dwVersion != VDS_VERSION_1 && header.dwVersion != VDS_VERSION_2) ||
        !bFits || header.dwRateNumerator == 0 || header.dwRateDenominator == 0)
        return;
    survey.streams.resize(header.nStreamCount);
    if (!input.ReadAt(kHeaderBytes, survey.streams.data(), survey.streams.size() * sizeof(VDS_STREAM_ENTRY))) {
        survey.streams.clear();
        return;
    }
    survey.bHeaderIntact = true;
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

// Checks every frame of the index the header locates; keeps the frames before the first
// that fails, and their stamps in stamps. False when there is no index to check or no
// stored frame of it checks out.
bool CheckIndex(CRecordingInput& input, RecordingSurvey& survey, StampRange& stamps, std::vector<bool>& frameOk,
                std::vector<VDS_INDEX_ENTRY>& index, std::vector<DamagedEntry>& failing,
                std::vector<std::pair<std::uint64_t, std::uint64_t>>& okSpans) {
    const VDS_FILE_HEADER& header = survey.header;
    const std::uint64_t ullLength = input.Length();
    const std::uint64_t ullTableEnd = kHeaderBytes + std::uint64_t{header.nStreamCount} * sizeof(VDS_STREAM_ENTRY);
    const std::uint64_t ullCapacity = header.lRecordFrameCount;
    const std::uint64_t ullEntries = ullCapacity * header.nStreamCount;
    if (header.lFrameCount == 0 || ullEntries > (ullLength - ullTableEnd) / sizeof(VDS_INDEX_ENTRY)) return false;
    const std::uint64_t ullIndexBytes = ullEntries * sizeof(VDS_INDEX_ENTRY);
    const bool bLayout1 = header.dwVersion == VDS_VERSION_1;
    const std::uint64_t ullIndexAt = bLayout1 ? ullTableEnd : ullLength - ullIndexBytes;
    index.resize(static_cast<std::size_t>(ullEntries));
    if (!input.ReadAt(ullIndexAt, index.data(), static_cast<std::size_t>(ullIndexBytes))) return false;
    const std::uint64_t ullBodyBegin = bLayout1 ? ullTableEnd + ullIndexBytes : ullTableEnd;
    const std::uint64_t ullBodyEnd = bLayout1 ? ullLength : ullIndexAt;

    // A count beyond the index is damage of the header; the index's own frames still count.
    const auto nFrames = static_cast<std::uint32_t>(std::min<std::uint64_t>(header.lFrameCount, ullCapacity));
    frameOk.assign(nFrames, true);
    std::vector<std::uint64_t> keptEnd(header.nStreamCount, 0);
    // A sound index reads each header once; twice the headers the body could hold, and then some.
    std::uint64_t ullBudget = 2 * (ullLength / VDS_FRAME_HEADER_SIZE) + 4096;
    std::uint64_t ullKeptRecords = 0;
    StampRange keptStamps;
    bool bAnyOk = false;
    bool bPrefix = true;
    for (std::uint32_t f = 0; f < nFrames; ++f) {
        std::uint64_t ullRecords = 0;
        StampRange frameStamps;
        bool bStored = false;  // the frame has bytes in some stream (an all-empty frame proves nothing)
        for (std::uint32_t s = 0; s < header.nStreamCount; ++s) {
            const VDS_INDEX_ENTRY& entry = index[s * ullCapacity + f];
            if (entry.dwFrameOffset == 0) continue;
            if (entry.dwFrameSize != 0) bStored = true;
            const std::uint64_t ullEnd = std::uint64_t{entry.dwFrameOffset} + entry.dwFrameSize;
            const bool bOk = entry.dwFrameOffset >= ullBodyBegin && ullEnd <= ullBodyEnd &&
                             entry.dwFrameOffset >= keptEnd[s] &&
                             FrameChecksOut(input, entry.dwFrameOffset, entry.dwFrameSize, ullRecords, frameStamps, ullBudget);
            if (bOk) {
                keptEnd[s] = ullEnd;
                okSpans.emplace_back(entry.dwFrameOffset, ullEnd);
            } else {
                frameOk[f] = false;
                failing.push_back({s, f, true, entry.dwFrameOffset, entry.dwFrameSize});
            }
        }
        bAnyOk = bAnyOk || (bStored && frameOk[f]);
        if (bPrefix && frameOk[f]) {
            survey.ulKeptFrames = f + 1;
            ullKeptRecords += ullRecords;
            if (frameStamps.bSeen) {
                keptStamps.Add(frameStamps.lFirst);
                keptStamps.Add(frameStamps.lLast);
            }
        } else {
            bPrefix = false;
        }
    }
    if (!bAnyOk) {
        survey.ulKeptFrames = 0;
        return false;
    }
    std::sort(okSpans.begin(), okSpans.end());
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
void ClassifyDamage(RecordingSurvey& survey, std::vector<DamagedEntry> failing, const std::vector<VDS_INDEX_ENTRY>& index) {
    const std::uint64_t ullCapacity = survey.header.lRecordFrameCount;
    const std::uint64_t ullFrames = std::min<std::uint64_t>(survey.header.lFrameCount, ullCapacity);
    for (DamagedEntry& damaged : failing) {
        const VDS_INDEX_ENTRY* pEntries = index.data() + damaged.nStream * ullCapacity;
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
bool IndexFits(const RecordingSurvey& survey) {
    const std::uint64_t ullTableEnd = kHeaderBytes + std::uint64_t{survey.header.nStreamCount} * sizeof(VDS_STREAM_ENTRY);
    const std::uint64_t ullEntries = std::uint64_t{survey.header.lRecordFrameCount} * survey.header.nStreamCount;
    return ullTableEnd <= survey.ullFileLength &&
           ullEntries <= (survey.ullFileLength - ullTableEnd) / sizeof(VDS_INDEX_ENTRY);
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

// The rebuilt frames: the kept index frames, then the scanned records after them.
void LayOutFrames(RecordingSurvey& survey, const std::vector<VDS_INDEX_ENTRY>& index, unsigned nRecordsPerFrame,
                  StampRange& stamps) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;  // [begin, end) of the kept frames
    std::uint64_t ullKeptEnd = survey.ullBodyBegin;
    const std::uint64_t ullCapacity = survey.header.lRecordFrameCount;
    for (std::uint32_t f = 0; f < survey.ulKeptFrames; ++f)
        for (std::uint32_t s = 0; s < survey.header.nStreamCount; ++s) {
            const VDS_INDEX_ENTRY& entry = index[s * ullCapacity + f];
            if (entry.dwFrameOffset == 0 || entry.dwFrameSize == 0) continue;
            SurveyFrame frame;
            frame.nStream = s;
            frame.ulFrame = f;
            frame.bFromIndex = true;
            frame.ullOffset = entry.dwFrameOffset;
            frame.ulSize = entry.dwFrameSize;
            survey.frames.push_back(std::move(frame));
            kept.emplace_back(entry.dwFrameOffset, std::uint64_t{entry.dwFrameOffset} + entry.dwFrameSize);
            ullKeptEnd = std::max(ullKeptEnd, kept.back().second);
        }
    std::sort(kept.begin(), kept.end());
    std::uint32_t ulFrame = survey.ulKeptFrames;
    for (std::size_t r = 0; r < survey.scan.records.size(); ++r) {
        const VDS_SCANNED_RECORD& record = survey.scan.records[r];
        if (record.ullOffset < ullKeptEnd) {
            const auto it = std::upper_bound(kept.begin(), kept.end(), std::make_pair(record.ullOffset, UINT64_MAX));
            const bool bInside = it != kept.begin() && record.End() <= std::prev(it)->second;
            if (!bInside) ++survey.ullSkippedRecords;
            continue;
        }
        if (survey.frames.empty() || survey.frames.back().bFromIndex ||
            survey.frames.back().records.size() >= nRecordsPerFrame) {
            SurveyFrame frame;
            frame.ulFrame = ulFrame++;
            survey.frames.push_back(std::move(frame));
        }
        survey.frames.back().records.push_back(r);
        stamps.Add(record.stamp.lSec);
    }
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
    RecordingSurvey survey;
    nRecordsPerFrame = std::max(nRecordsPerFrame, 1u);
    CRecordingInput input;
    if (!input.Open(strPath)) {
        survey.error = "cannot be opened for reading";
        return survey;
    }
    survey.ullFileLength = input.Length();
    ReadTables(input, survey);
    survey.ullBodyBegin = survey.bHeaderIntact
                              ? kHeaderBytes + std::uint64_t{survey.header.nStreamCount} * sizeof(VDS_STREAM_ENTRY)
                              : 0;
    survey.ullBodyEnd = survey.ullFileLength;
    StampRange keptStamps;
    std::vector<bool> frameOk;
    std::vector<VDS_INDEX_ENTRY> index;
    std::vector<DamagedEntry> failing;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> okSpans;  // the index frames that check out
    if (survey.bHeaderIntact)
        survey.bIndexUsed = CheckIndex(input, survey, keptStamps, frameOk, index, failing, okSpans);

    const bool bIndexWhole = survey.bIndexUsed && std::find(frameOk.begin(), frameOk.end(), false) == frameOk.end();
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
    if (survey.bIndexUsed) ClassifyDamage(survey, std::move(failing), index);
    StampRange stamps = keptStamps;
    LayOutFrames(survey, survey.bIndexUsed ? index : std::vector<VDS_INDEX_ENTRY>{}, nRecordsPerFrame, stamps);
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
        survey.state = survey.scan.records.empty() && IndexFits(survey) ? RecordingState::kIntact
                                                                         : RecordingState::kNotClosed;
    else
        survey.state = RecordingState::kTruncated;
    return survey;
}

}  // namespace tool
