// TimeAddressing.cpp - finds records by wall-clock time, and the cuts that decode.
#include "TimeAddressing.h"

#include <algorithm>
#include <numeric>

#include "h264/AnnexB.h"
#include "output/CProgressBar.h"
#include "CVDSFile.h"
#include "time/TimeText.h"
#include "time/TimelineCheck.h"
#include "VdsFrameRecord.h"

namespace tool {

namespace {

// Builds the time line of a recording and answers from it which records show a moment or a range,
// and which ones a cut needs to decode. ReadTimeline walks and classifies every record, while
// ReadStampTimeline reads headers only, so ClassifyAround has to run before PlanCut can use its
// entries. Both readers spread coarse stamps before handing the time line out. FindMoment and
// CMomentSweep share ShowingSpan and so agree on what a record shows. The last functions work on
// one group of pictures at a time, handing out its stamps in showing order and deriving decoding
// times.
void Classify(TimelineEntry& entry, const RecordView& record) {
    entry.bClassified = entry.bNalsKnown = true;
    entry.nFrameType = record.nFrameType;
    // Cleared first because an entry can be classified a second time, and the loop below only ever
    // sets the flags.
    entry.bPicture = entry.bSps = entry.bPps = false;
    for (std::uint8_t byType : ListNalUnitTypes(record.payload)) {
        entry.bPicture |= IsSliceNalUnit(byType);
        // In H.264, NAL unit type 7 is a sequence parameter set and type 8 a picture parameter
        // set. One payload may set several flags, as when both sets precede a slice.
        entry.bSps |= byType == 7;
        entry.bPps |= byType == 8;
    }
}

// Classifies the entries ulFirst to ulLast (walking their frames) that are not classified yet.
void ClassifyEntries(Timeline& timeline, CFrameWalker& walker, std::size_t ulFirst, std::size_t ulLast) {
    // Known entries are trimmed from the two ends only; those between unknown ones are walked and
    // classified again.
    auto& entries = timeline.entries;
    while (ulFirst <= ulLast && entries[ulFirst].bClassified) ++ulFirst;
    while (ulLast > ulFirst && entries[ulLast].bClassified) --ulLast;
    // When all are known the first loop steps past the end, 3 to 5 leaving ulFirst at 6, and no
    // walk is needed.
    if (ulFirst > ulLast) return;
    std::size_t ulNext = ulFirst;
    // Entries and walked records both come in place order, so one pass merges them. An entry the
    // walk does not reach stays as it was, and a record without an entry is ignored.
    WalkSpan(walker, {entries[ulFirst].place, entries[ulLast].place}, [&](const RecordView& record) {
        while (ulNext <= ulLast && entries[ulNext].place < RecordPlace{record.nFrame, record.ulRecord}) ++ulNext;
        if (ulNext <= ulLast && entries[ulNext].place == RecordPlace{record.nFrame, record.ulRecord})
            Classify(entries[ulNext++], record);
    });
}

// Runs once all entries are in, since the resolution is judged from the whole series. Only the
// stamps are written back, by index, so the entries must not be reordered in between.
void SpreadTimeline(Timeline& timeline) {
    std::vector<std::int64_t> stamps;
    for (const TimelineEntry& entry : timeline.entries) stamps.push_back(entry.llStampMs);
    timeline.llStampResolutionMs = CoarseStampResolutionMs(stamps, timeline.llFrameIntervalMs);
    SpreadCoarseStamps(stamps, timeline.llFrameIntervalMs, timeline.llStampResolutionMs);
    for (std::size_t i = 0; i < stamps.size(); ++i) timeline.entries[i].llStampMs = stamps[i];
}

// Reads the NAL unit types back from ulKey, in windows that grow fourfold, until a sequence
// and a picture parameter set are found (or the start is reached). The frame types read on
// the way stay unknown: the parser did not know the parameter sets there.
void FindParameterSetsBefore(Timeline& timeline, CFrameWalker& walker, std::size_t ulKey) {
    auto& entries = timeline.entries;
    bool bSps = false, bPps = false;
    std::size_t ulWindow = 64;
    // Starts at the key picture itself and counts down to entry 0. The test comes before the
    // decrement, so the unsigned index is never used after wrapping.
    for (std::size_t i = ulKey + 1; i-- > 0 && !(bSps && bPps);) {
        if (!entries[i].bNalsKnown) {
            // The window ends at entry i and includes it: for i = 200 and a window of 64 it runs
            // from 137 to 200, and the next one may be 256 long.
            const std::size_t ulFrom = i >= ulWindow ? i - ulWindow + 1 : 0;
            ClassifyEntries(timeline, walker, ulFrom, i);
            // bNalsKnown stays set, so this loop does not read these entries again, while a later
            // ClassifyEntries will walk them for their frame types.
            for (std::size_t j = ulFrom; j <= i; ++j) entries[j].bClassified = false;
            ulWindow *= 4;
        }
        bSps |= entries[i].bSps;
        bPps |= entries[i].bPps;
    }
}

}  // namespace

Timeline ReadStampTimeline(const std::string& strPath) {
    Timeline timeline;
    CVDSFile file;
    // A file that does not open gives an empty time line, which FindMoment reports as a recording
    // without records.
    if (file.Open(strPath.c_str()) != VDS_OK) return timeline;
    timeline.llFrameIntervalMs = FrameIntervalMs(file.GetRateNumerator(), file.GetRateDenominator());
    const std::int32_t lFrames = std::max(file.GetFrameCount(), 0);
    for (std::int32_t f = 0; f < lFrames; ++f) {
        std::uint32_t dwOffset = 0, ulAvailable = 0;
        if (!file.GetFrameExtent(0, static_cast<std::uint32_t>(f), dwOffset, ulAvailable) || ulAvailable == 0) continue;
        // The records lie back to back; a header that does not fit ends the frame, as the walk would.
        std::uint64_t ullPos = 0;
        // The position is kept in 64 bits so that adding record sizes cannot wrap. With 64-byte
        // headers and a frame of 150 bytes, a first record of 100 ends the loop, as 164 exceeds
        // 150.
        for (std::uint32_t r = 0; ullPos + VDS_FRAME_HEADER_SIZE <= ulAvailable; ++r) {
            std::uint8_t abyHeader[VDS_FRAME_HEADER_SIZE];
            std::uint32_t ulRead = 0;
            VDS_FRAME_RECORD header;
            // A failed or short read, or a header that does not decode, ends this frame only: its
            // earlier records are kept and the next frame is still read.
            if (file.ReadSpan(static_cast<std::uint32_t>(dwOffset + ullPos), abyHeader, sizeof abyHeader, &ulRead) !=
                    VDS_OK ||
                ulRead != sizeof abyHeader || !DecodeFrameRecord(abyHeader, header) ||
                header.dwHeaderSize != VDS_FRAME_HEADER_SIZE)
                break;
            const std::uint64_t ullRecord = header.Size();
            if (ullPos + ullRecord > ulAvailable) break;
            TimelineEntry entry;
            // Records are numbered from 0 within each frame. ClassifyEntries later matches entries
            // to walked records by this place, so both numberings have to agree.
            entry.place = {f, r};
            entry.llStampMs = header.stamp.Ms();
            timeline.entries.push_back(entry);
            ullPos += ullRecord;
        }
    }
    SpreadTimeline(timeline);
    return timeline;
}

void ClassifyAround(Timeline& timeline, CFrameWalker& walker, std::size_t ulEntry, bool bToNextKey) {
    auto& entries = timeline.entries;
    if (ulEntry >= entries.size()) return;
    const auto isKey = [&](std::size_t i) { return entries[i].nFrameType == KIVSDK_FRAME_KEY; };
    // Back: a window that grows fourfold until it holds a key picture (or reaches the start).
    for (std::size_t ulWindow = 64;; ulWindow *= 4) {
        // For entry 200 the first window begins at 136; the second, of 256, reaches entry 0.
        const std::size_t ulFirst = ulEntry > ulWindow ? ulEntry - ulWindow : 0;
        ClassifyEntries(timeline, walker, ulFirst, ulEntry);
        std::size_t ulKey = ulEntry + 1;
        // On a hit ulKey is the index of the key picture; otherwise it ends one below ulFirst.
        // With ulFirst at 0 that wraps to the largest size_t, and adding 1 brings it back to 0,
        // which is why the tests below use ulKey + 1.
        while (ulKey-- > ulFirst && !isKey(ulKey)) {}
        if (ulKey + 1 == ulFirst && ulFirst > 0) continue;  // none in the window: look further back
        // Walked from the window's start, the parser may not have known the parameter sets of
        // the pictures before the first key picture: their types stay unknown.
        if (ulFirst > 0)
            for (std::size_t i = ulFirst; i < ulKey; ++i) entries[i].bClassified = false;
        // Skipped when the start was reached without a key picture, as ulKey is then no valid
        // index.
        if (ulKey + 1 > ulFirst) FindParameterSetsBefore(timeline, walker, ulKey);
        break;
    }
    if (!bToNextKey) return;
    // Goes on in blocks of 64 and stops after the first block with a key picture, so up to 63
    // entries beyond that picture may be classified too.
    for (std::size_t ulFrom = ulEntry + 1; ulFrom < entries.size(); ulFrom += 64) {
        const std::size_t ulTo = std::min(entries.size() - 1, ulFrom + 63);
        ClassifyEntries(timeline, walker, ulFrom, ulTo);
        for (std::size_t i = ulFrom; i <= ulTo; ++i)
            if (isKey(i)) return;
    }
}

std::optional<std::int64_t> SpreadStampOf(const Timeline& timeline, const RecordPlace& place) {
    // A resolution of 0 means the stamps were not spread, so there is no spread stamp to give.
    if (timeline.llStampResolutionMs == 0) return std::nullopt;
    const auto it = std::lower_bound(timeline.entries.begin(), timeline.entries.end(), place,
                                     [](const TimelineEntry& entry, const RecordPlace& at) { return entry.place < at; });
    // The search gives the first entry not before the place, which may be another record: with 4/0
    // and 4/2 stored, asking for 4/1 lands on 4/2 and is turned down here.
    if (it == timeline.entries.end() || !(it->place == place)) return std::nullopt;
    return it->llStampMs;
}

Timeline ReadTimeline(const std::string& strPath, const CRecordingHandle& recording, std::uint64_t ullFileLength,
                      CProgressBar* pProgress) {
    Timeline timeline;
    timeline.llFrameIntervalMs = RecordingFrameIntervalMs(strPath);
    const std::int32_t lFrames = std::max(recording.FrameCount(), 0);
    CFrameWalker walker(recording, ullFileLength, /*bClassify=*/true);
    // The largest record number stands for the end of the last frame, whatever it holds. Without
    // frames the end would be frame -1, so the walk below is skipped.
    const RecordSpan all{{0, 0}, {lFrames - 1, UINT32_MAX}};
    const auto visit = [&](const RecordView& record) {
        TimelineEntry entry;
        entry.place = {record.nFrame, record.ulRecord};
        entry.llStampMs = record.StampMs();
        Classify(entry, record);
        timeline.entries.push_back(entry);
    };
    if (lFrames > 0)
        timeline.problems = WalkSpan(walker, all, visit, [&](std::int32_t nFrame) {
            if (pProgress) pProgress->Update(static_cast<std::uint64_t>(nFrame));
        });
    SpreadTimeline(timeline);
    return timeline;
}

std::int64_t RecordingFrameIntervalMs(const std::string& strPath) {
    CVDSFile file;
    // A file that does not open is treated like a rate that is not set, giving 1000 ms.
    if (file.Open(strPath.c_str()) != VDS_OK) return FrameIntervalMs(0, 0);
    return FrameIntervalMs(file.GetRateNumerator(), file.GetRateDenominator());
}

std::int64_t FrameIntervalMs(std::uint32_t dwNumerator, std::uint32_t dwDenominator) noexcept {
    if (dwNumerator == 0 || dwDenominator == 0) return 1000;
    // Adding half the numerator rounds to the nearest millisecond: 30000/1001 gives 1016000 /
    // 30000 = 33. The lower limit of 1 keeps a very high rate from giving 0, which would leave
    // records showing for no time.
    return std::max<std::int64_t>(1, (std::int64_t{1000} * dwDenominator + dwNumerator / 2) / dwNumerator);
}

namespace {

// The moments entry i shows: from its stamp to the next record's, or for one frame interval
// before a gap, a backward jump or the end.
std::pair<std::int64_t, std::int64_t> ShowingSpan(const Timeline& timeline, std::size_t i, std::int64_t llMaxGapMs) {
    const auto& entries = timeline.entries;
    const std::int64_t llStart = entries[i].llStampMs;
    std::int64_t llEnd = llStart + timeline.llFrameIntervalMs;
    if (i + 1 < entries.size()) {
        const std::int64_t llStep = entries[i + 1].llStampMs - llStart;
        // Of records stamped alike only the last gets a span: stamps 1000, 1000, 1040 give an
        // empty span, then 1000 to 1040. A step back or beyond the gap limit keeps the one frame
        // interval set above.
        if (llStep >= 0 && llStep <= llMaxGapMs) llEnd = llStart + llStep;
    }
    return {llStart, llEnd};
}

}  // namespace

CMomentSweep::CMomentSweep(const Timeline& timeline, std::int64_t llMaxGapMs) {
    m_spans.reserve(timeline.entries.size());
    for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
        const auto [llStart, llEnd] = ShowingSpan(timeline, i, llMaxGapMs);
        // An empty span can show no moment, so it is left out, in line with the half-open test in
        // FindMoment.
        if (llStart < llEnd) m_spans.push_back({llStart, llEnd, i});
    }
    std::stable_sort(m_spans.begin(), m_spans.end(), [](const Span& a, const Span& b) { return a.llStart < b.llStart; });
}

CMomentSweep::Shown CMomentSweep::At(std::int64_t llMs) {
    // The standard heap puts the greatest element on top; comparing the wrong way round brings up
    // the lowest entry, the one FindMoment would name first.
    const auto lowerEntryFirst = [](const Span& a, const Span& b) { return a.ulEntry > b.ulEntry; };
    for (; m_ulNext < m_spans.size() && m_spans[m_ulNext].llStart <= llMs; ++m_ulNext) {
        m_active.push_back(m_spans[m_ulNext]);
        std::push_heap(m_active.begin(), m_active.end(), lowerEntryFirst);
    }
    // A span that has ended stays ended, the moments only growing: drop those on top until
    // the lowest entry left still shows the moment.
    while (!m_active.empty() && m_active.front().llEnd <= llMs) {
        // Only the top is checked, so ended spans may linger deeper in the heap until they
        // surface. Each span is pushed and popped at most once over the whole sweep.
        std::pop_heap(m_active.begin(), m_active.end(), lowerEntryFirst);
        m_active.pop_back();
    }
    Shown shown;
    // With neither field set, no span is left at this moment or later.
    if (!m_active.empty()) shown.entry = m_active.front().ulEntry;
    else if (m_ulNext < m_spans.size()) shown.llNextStartMs = m_spans[m_ulNext].llStart;
    return shown;
}

MomentLookup FindMoment(const Timeline& timeline, std::int64_t llMs, std::int64_t llMaxGapMs, const TimeZone& zone) {
    const auto& entries = timeline.entries;
    MomentLookup lookup;
    if (entries.empty()) {
        lookup.strMiss = "the recording has no records";
        return lookup;
    }
    const auto moment = [&](std::int64_t llAt) { return FormatMoment(llAt, zone); };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [llStart, llEnd] = ShowingSpan(timeline, i, llMaxGapMs);
        // The end is excluded, so a moment equal to the next record's stamp belongs to that record
        // alone.
        if (llStart <= llMs && llMs < llEnd) {
            if (!lookup.entry) lookup.entry = i;
            lookup.occurrences.push_back(i);
        }
    }
    if (lookup.entry) return lookup;
    // The clock may run back, so the first and last entries need not hold the lowest and highest
    // stamps.
    const auto [itMin, itMax] = std::minmax_element(
        entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.llStampMs < b.llStampMs; });
    if (llMs < itMin->llStampMs) {
        lookup.strMiss = moment(llMs) + " is before the first record (" + moment(itMin->llStampMs) + ")";
    } else if (llMs >= itMax->llStampMs) {
        // A moment equal to the highest stamp was found above, as the last record with that stamp
        // shows for a whole frame interval.
        lookup.strMiss = moment(llMs) + " is after the last record (" + moment(itMax->llStampMs) + ")";
    } else {
        // Inside the recording's span but shown by no record: name the stamps around it.
        std::int64_t llBefore = itMin->llStampMs, llAfter = itMax->llStampMs;
        // Starts from the outermost stamps and closes in from both sides: with 1000, 1040 and
        // 9000, the moment 5000 gives 1040 and 9000.
        for (const TimelineEntry& entry : entries) {
            if (entry.llStampMs <= llMs) llBefore = std::max(llBefore, entry.llStampMs);
            else llAfter = std::min(llAfter, entry.llStampMs);
        }
        lookup.strMiss = moment(llMs) + " lies in a gap of the recording: no record from " + moment(llBefore) +
                         " to " + moment(llAfter);
    }
    return lookup;
}

std::optional<std::pair<std::size_t, std::size_t>> FindRange(const Timeline& timeline, std::int64_t llFromMs,
                                                             std::int64_t llToMs) {
    std::optional<std::pair<std::size_t, std::size_t>> range;
    for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
        const std::int64_t llStamp = timeline.entries[i].llStampMs;
        if (llStamp < llFromMs || llStamp > llToMs) continue;
        if (!range) range.emplace(i, i);
        // Entries between the two ends may lie outside the times: for 100 to 150, stamps 100, 200,
        // 50, 150 give entries 0 to 3. FindPasses is what tells such runs apart.
        range->second = i;
    }
    return range;
}

std::vector<std::pair<std::size_t, std::size_t>> FindPasses(const Timeline& timeline, std::int64_t llFromMs,
                                                            std::int64_t llToMs) {
    std::vector<std::pair<std::size_t, std::size_t>> passes;
    const std::int64_t llTolerance = 16 * timeline.llFrameIntervalMs;
    std::optional<std::int64_t> latest;  // since the clock last ran back
    bool bSetBack = false;                // since the last entry in the range
    for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
        const std::int64_t llStamp = timeline.entries[i].llStampMs;
        // At 40 ms per frame the tolerance is 640 ms: after 10000, a stamp of 9400 counts as
        // reordering and 9300 as a clock set back. The highest stamp then restarts from the lower
        // one, or every later record would count as set back too.
        if (latest && llStamp < *latest - llTolerance) {
            bSetBack = true;
            latest = llStamp;
        } else {
            latest = std::max(latest.value_or(llStamp), llStamp);
        }
        // The set-back mark outlives entries outside the range, so the new pass begins only at the
        // next entry inside it.
        if (llStamp < llFromMs || llStamp > llToMs) continue;
        if (passes.empty() || bSetBack) passes.emplace_back(i, i);
        bSetBack = false;
        passes.back().second = i;
    }
    return passes;
}

std::optional<Cut> PlanCut(const Timeline& timeline, std::size_t ulFirst, std::size_t ulLast) {
    // Entries back to the key picture and its parameter sets must have been classified. One that
    // was not has bPicture false, and the step back over records without a picture would run on
    // across it.
    const auto& entries = timeline.entries;
    const auto isKey = [&](std::size_t i) { return entries[i].nFrameType == KIVSDK_FRAME_KEY; };
    Cut cut;
    cut.ulRequested = ulFirst;
    cut.ulLast = ulLast;
    std::size_t ulKey = ulFirst;
    while (ulKey > 0 && !isKey(ulKey)) --ulKey;
    // The loop stops at entry 0 even if that is no key picture, hence the second test before
    // searching forward.
    if (!isKey(ulKey)) {
        ulKey = ulFirst;
        while (ulKey <= ulLast && !isKey(ulKey)) ++ulKey;
        if (ulKey > ulLast) return std::nullopt;
    }
    // The records without a picture right before the key picture belong to it.
    cut.ulFirst = ulKey;
    while (cut.ulFirst > 0 && !entries[cut.ulFirst - 1].bPicture) --cut.ulFirst;
    bool bSps = false, bPps = false;
    for (std::size_t i = cut.ulFirst; i <= ulKey; ++i) {
        bSps |= entries[i].bSps;
        bPps |= entries[i].bPps;
    }
    // The latest parameter sets before the cut, in walking order.
    std::vector<std::size_t> leadIn;
    for (std::size_t i = cut.ulFirst; i-- > 0 && !(bSps && bPps);) {
        // An entry is taken only for a set still missing, so an older copy of one already found is
        // passed over.
        if ((!bSps && entries[i].bSps) || (!bPps && entries[i].bPps)) {
            leadIn.push_back(i);
            bSps |= entries[i].bSps;
            bPps |= entries[i].bPps;
        }
    }
    // Collected backwards and turned round here: a picture set at 5 and a sequence set at 3 are
    // read as 3, 5.
    cut.leadIn.assign(leadIn.rbegin(), leadIn.rend());
    return cut;
}

std::vector<std::size_t> ShowingRanks(std::span<const int> orders) {
    std::vector<std::size_t> shown(orders.size());  // decoding positions in showing order
    std::iota(shown.begin(), shown.end(), std::size_t{0});
    std::stable_sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) { return orders[a] < orders[b]; });
    std::vector<std::size_t> ranks(orders.size());
    // Inverts the showing order: counts 0, 6, 2, 4 show positions 0, 2, 3, 1, so the ranks are 0,
    // 3, 1, 2.
    for (std::size_t k = 0; k < shown.size(); ++k) ranks[shown[k]] = k;
    return ranks;
}

std::vector<std::int64_t> ShowingTimes(std::span<const std::int64_t> times, std::span<const std::size_t> ranks) {
    std::vector<std::int64_t> shown(ranks.size());
    // With those ranks, stamps 1000, 1040, 1080, 1120 become 1000, 1120, 1040, 1080. There must be
    // a stamp for each rank.
    for (std::size_t i = 0; i < ranks.size(); ++i) shown[i] = times[ranks[i]];
    return shown;
}

std::vector<bool> PicturesShownUpTo(std::span<const std::int64_t> shownStamps, const std::vector<bool>& references,
                                    std::int64_t llLastMs) {
    std::vector<bool> keep(shownStamps.size(), false);
    std::size_t ulEnd = 0;  // one past the last picture shown in time
    for (std::size_t i = 0; i < shownStamps.size(); ++i)
        if (shownStamps[i] <= llLastMs) ulEnd = i + 1;
    // For those times and a limit of 1040 the end is 3: the picture at 1120 stays only if it is a
    // reference, and the one at 1080 is dropped. If none shows in time, nothing is kept.
    for (std::size_t i = 0; i < ulEnd; ++i) keep[i] = shownStamps[i] <= llLastMs || references[i];
    return keep;
}

GroupShowing ShowGroup(std::span<const int> orders, std::span<const std::int64_t> stamps,
                       const std::vector<bool>& references, std::optional<std::int64_t> showUntilMs) {
    GroupShowing group;
    group.ranks = ShowingRanks(orders);
    group.shownStamps = ShowingTimes(stamps, group.ranks);
    group.keep.assign(orders.size(), true);
    if (!showUntilMs) return group;
    group.keep = PicturesShownUpTo(group.shownStamps, references, *showUntilMs);
    for (std::size_t i = 0; i < orders.size(); ++i)
        group.ulKeptAfterEnd += group.keep[i] && group.shownStamps[i] > *showUntilMs;
    return group;
}

std::vector<std::int64_t> DecodingTimes(std::span<const std::int64_t> pts, std::int64_t llIntervalMs,
                                        std::size_t& nDelay, std::int64_t& llLastDts) {
    const std::size_t ulCount = pts.size();
    std::vector<std::int64_t> sorted(pts.begin(), pts.end());
    std::sort(sorted.begin(), sorted.end());
    // The picture at decoding position i shows at rank r: it must be decoded by then, so the
    // delay is at least i - r.
    for (std::size_t i = 0; i < ulCount; ++i) {
        // The rank is found by value, which is why the times must be distinct: equal ones would
        // share a rank and could raise the delay needlessly.
        const auto rank = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), pts[i]) - sorted.begin());
        if (i > rank) nDelay = std::max(nDelay, i - rank);
    }
    std::vector<std::int64_t> dts(ulCount);
    for (std::size_t i = 0; i < ulCount; ++i) {
        // Times 1000, 1120, 1040, 1080 need a delay of 1, so with 40 ms intervals they decode at
        // 960, 1000, 1040, 1080.
        const std::int64_t llDts = i >= nDelay ? sorted[i - nDelay]
                                               : sorted[0] - static_cast<std::int64_t>(nDelay - i) * llIntervalMs;
        // Keeps decoding times strictly rising across groups: after 985, a computed 960 becomes
        // 986. An empty group leaves both the delay and the last time unchanged.
        dts[i] = llLastDts = std::max(llDts, llLastDts + 1);
    }
    return dts;
}

}  // namespace tool
