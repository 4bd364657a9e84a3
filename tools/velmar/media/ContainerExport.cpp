// ContainerExport.cpp - frame records into a container.
#include "ContainerExport.h"

#include <algorithm>

#include "h264/AnnexB.h"
#include "h264/CPictureClassifier.h"
#include "time/TimeAddressing.h"
#include "time/TimelineCheck.h"
#include "walk/TextItems.h"

namespace tool {

namespace {

// Compares byte for byte, so a parameter set repeated in the records enters the configuration
// once, while two that differ are both kept, in order of appearance.
void AddDistinct(std::vector<std::vector<std::uint8_t>>& units, std::span<const std::uint8_t> unit) {
    for (const auto& known : units)
        if (std::equal(known.begin(), known.end(), unit.begin(), unit.end())) return;
    units.emplace_back(unit.begin(), unit.end());
}

}  // namespace

// An interval below 1 is raised to 1. m_clock is built from m_llIntervalMs, so that member must
// stay declared before it.
CContainerExport::CContainerExport(std::string strPath, ContainerFormat format, std::int64_t llFrameIntervalMs)
    : m_strPath(std::move(strPath)),
      m_format(format),
      m_llIntervalMs(std::max<std::int64_t>(1, llFrameIntervalMs)),
      m_clock(m_llIntervalMs) {}

Status CContainerExport::Open(const RecordView& record, std::int64_t llStampMs) {
    ContainerStreamSetup setup;
    setup.format = m_format;
    setup.lWidth = record.lWidth;
    setup.lHeight = record.lHeight;
    // Parameter sets may come in records of their own ahead of the picture, so the pending bytes
    // are searched too; Take clears them only after this call.
    for (const auto bytes : {std::span<const std::uint8_t>(m_pending), record.payload})
        for (const auto unit : SplitNalUnits(bytes)) {
            const std::uint8_t byType = unit[0] & 0x1F;
            if (byType == 7) AddDistinct(setup.sps, unit);
            if (byType == 8) AddDistinct(setup.pps, unit);
        }
    if (setup.sps.empty() || setup.pps.empty())
        return Fail(FailureKind::kInput, "the first key picture (frame " + std::to_string(record.nFrame) + " record " +
                                             std::to_string(record.ulRecord) +
                                             ") comes without the parameter sets (SPS and PPS) a container needs");
    // Decoding times lag by the reordering the stream declares from the first picture on, not
    // only from the first group that reorders.
    for (const auto& sps : setup.sps) m_ulDelay = std::max<std::size_t>(m_ulDelay, ReorderDepth(sps).value_or(0));
    setup.creationMs = llStampMs;
    // Whether there is a text stream is settled when the container opens, which is why ShowTime
    // has to come earlier.
    setup.bText = m_cues.has_value();
    std::string strError;
    m_pWriter = OpenContainerWriter(m_strPath, setup, strError);
    if (!m_pWriter) return Fail(FailureKind::kOutput, strError);
    m_pOrder = OpenPictureOrderReader();
    m_firstStampMs = llStampMs;
    return {};
}

void CContainerExport::ShowTime(const TimeZone& zone, const std::string& strSidecar) {
    if (ContainerCarriesText(m_format)) m_cues.emplace(zone, m_llIntervalMs, DefaultMaxGapMs(m_llIntervalMs));
    else m_sidecar.emplace(strSidecar, zone, m_llIntervalMs);
}

Status CContainerExport::WriteCue(const std::optional<SubtitleCue>& cue) {
    if (!cue) return {};
    if (auto strFailure = m_pWriter->WriteText(cue->strText, cue->llStartMs, cue->llEndMs - cue->llStartMs))
        return Fail(FailureKind::kOutput, *strFailure);
    ++m_ullCues;
    return {};
}

// With an interval of 40, the stamps 1000, 1040, 1040, 500, 540 give 0, 40, 41, 81, 121. The
// repeat moves on by 1; the jump back goes to 41 + 40 and sets the shift to 581, so that 540
// becomes 540 - 1000 + 581.
std::int64_t CPresentationClock::Next(std::int64_t llStampMs) noexcept {
    std::int64_t llPts = 0;
    if (!m_firstStampMs) {
        m_firstStampMs = llStampMs;
    } else if (const std::int64_t llRelative = llStampMs - *m_firstStampMs + m_llShiftMs; llStampMs < m_llLastStampMs) {
        // The clock went back: this record follows the last by a frame interval, and the
        // records after it keep their spacing.
        ++m_ullMoved;
        llPts = m_llLastPts + m_llIntervalMs;
        m_llShiftMs += llPts - llRelative;
    } else if (llRelative <= m_llLastPts) {
        // The shift stays as it is, so later stamps return to their own places: after 41, a stamp
        // of 1080 in the example would give 80.
        ++m_ullMoved;
        llPts = m_llLastPts + 1;
    } else {
        llPts = llRelative;
    }
    m_llLastPts = llPts;
    m_llLastStampMs = llStampMs;
    return llPts;
}

Status CContainerExport::Take(const RecordView& record, std::optional<std::int64_t> stampMs) {
    if (record.payload.empty()) return {};
    if (!HasSliceNalUnit(record.payload)) {
        m_pending.insert(m_pending.end(), record.payload.begin(), record.payload.end());
        return {};
    }
    const bool bKey = record.nFrameType == KIVSDK_FRAME_KEY;
    const std::int64_t llRecorded = record.StampMs();
    // Place among consecutive pictures with the same recorded stamp: 1000, 1000, 2000 give 0, 1,
    // 0. It is counted for dropped pictures too. m_bAnyStamp keeps the first picture from matching
    // the initial 0.
    m_ullRunIndex = m_bAnyStamp && llRecorded == m_llRunStampMs ? m_ullRunIndex + 1 : 0;
    m_llRunStampMs = llRecorded;
    m_bAnyStamp = true;
    const std::int64_t llStampMs =
        stampMs ? *stampMs : SpreadStampMs(llRecorded, m_ullRunIndex, m_llIntervalMs, m_llResolutionMs);
    if (!m_pWriter) {
        // m_pending is left alone here, so parameter sets that came before a dropped picture still
        // reach Open and the first packet.
        if (!bKey) {
            ++m_ullDropped;
            return {};
        }
        if (Status opened = Open(record, llStampMs); !opened) return opened;
    }
    // Right after Open the group is empty and this does nothing; later it writes the group that
    // this key picture ends.
    if (bKey)
        if (Status written = WriteGroup(); !written) return written;
    Held held;
    held.llStampMs = llStampMs;
    // Called once for each picture held, in walking order. Dropped pictures never reach it, so
    // time 0 is the first key picture.
    held.llTimeMs = m_clock.Next(held.llStampMs);
    held.bKey = bKey;
    held.bReference = IsReferencePicture(record.payload);
    held.packet.assign(m_pending.begin(), m_pending.end());
    held.packet.insert(held.packet.end(), record.payload.begin(), record.payload.end());
    m_pending.clear();
    held.nOrder = m_pOrder ? m_pOrder->Next(held.packet) : static_cast<int>(m_group.size());
    if (m_cues || m_sidecar) held.texts = ListRecordTexts(record.header);
    m_llLastStampMs = held.llStampMs;
    ++m_ullTaken;
    m_group.push_back(std::move(held));
    return {};
}

Status CContainerExport::WriteGroup() {
    const std::size_t ulCount = m_group.size();
    if (ulCount == 0) return {};
    std::vector<int> orders(ulCount);
    std::vector<std::int64_t> times(ulCount), stamps(ulCount);
    std::vector<bool> references(ulCount);
    for (std::size_t i = 0; i < ulCount; ++i) {
        orders[i] = m_group[i].nOrder;
        times[i] = m_group[i].llTimeMs;
        stamps[i] = m_group[i].llStampMs;
        references[i] = m_group[i].bReference;
    }
    const GroupShowing showing = ShowGroup(orders, stamps, references, m_showUntilMs);
    const std::vector<bool>& keep = showing.keep;
    const std::vector<std::int64_t>& shownStamps = showing.shownStamps;
    const std::vector<std::int64_t> pts = ShowingTimes(times, showing.ranks);
    m_ullKeptAfter += showing.ulKeptAfterEnd;
    // Decoding times are worked out for the kept pictures alone, so that those left out take up no
    // time steps.
    std::vector<std::int64_t> keptPts;
    for (std::size_t i = 0; i < ulCount; ++i)
        if (keep[i]) keptPts.push_back(pts[i]);
    const std::vector<std::int64_t> dts = DecodingTimes(keptPts, m_llIntervalMs, m_ulDelay, m_llLastDts);
    // The pictures as shown, for the cues: a picture shows the stamp and texts of the record
    // whose place in walking order is its showing rank.
    struct Shown {
        std::int64_t llPts, llStampMs;
        const std::vector<std::string>* pTexts;
    };
    std::vector<Shown> shown;
    // i counts all pictures of the group and k the kept ones, which dts is indexed by. With the
    // second of three left out, the third takes dts[1].
    for (std::size_t i = 0, k = 0; i < ulCount; ++i) {
        if (!keep[i]) continue;
        const Held& held = m_group[i];
        // A packet must not be shown before it is decoded, so the presentation time is raised to
        // the decoding time where it would fall below it.
        const std::int64_t llPts = std::max(pts[i], dts[k]);
        // The texts are pointed to, not copied, so m_group must stay unchanged until the cues
        // below are made.
        shown.push_back({llPts, shownStamps[i], &m_group[showing.ranks[i]].texts});
        if (auto strFailure = m_pWriter->WritePacket(held.packet, llPts, dts[k], m_llIntervalMs, held.bKey))
            return Fail(FailureKind::kOutput, *strFailure);
        ++k;
        // Packets go out in decoding order, so the earliest stamp need not come first and both
        // ends are tracked by comparison. The first picture sets the last stamp outright, as its
        // initial 0 is no real stamp.
        if (!m_firstShownMs || shownStamps[i] < *m_firstShownMs) m_firstShownMs = shownStamps[i];
        m_llLastShownMs = m_ullPictures == 0 ? shownStamps[i] : std::max(m_llLastShownMs, shownStamps[i]);
        ++m_ullPictures;
        m_ullBytes += held.packet.size();
    }
    // Cues follow the screen, not the decoder, so the pictures are put in order of presentation
    // time first.
    std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.llPts < b.llPts; });
    for (const Shown& picture : shown) {
        if (m_sidecar) m_sidecar->Add(picture.llPts, picture.llStampMs, *picture.pTexts);
        if (m_cues)
            if (Status written = WriteCue(m_cues->Add(picture.llPts, picture.llStampMs, *picture.pTexts)); !written)
                return written;
    }
    m_group.clear();
    return {};
}

// The order matters: the last group may still produce cues, and the last cue needs the writer
// open, so the container is finished after both and the SRT file at the end. Bytes still in
// m_pending have no picture to go with and are not written.
Status CContainerExport::Finish() {
    if (!m_pWriter)
        return Fail(FailureKind::kInput, "the records chosen hold no key picture: there is nothing a player could show");
    if (Status written = WriteGroup(); !written) return written;
    if (m_cues)
        if (Status written = WriteCue(m_cues->Finish()); !written) return written;
    if (auto strFailure = m_pWriter->Finish()) return Fail(FailureKind::kOutput, *strFailure);
    if (m_sidecar) return m_sidecar->Finish();
    return {};
}

}  // namespace tool
