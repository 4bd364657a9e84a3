// AnnexBExport.cpp - frame records into a raw H.264 stream.
#include "AnnexBExport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "h264/AnnexB.h"
#include "time/TimeAddressing.h"
#include "walk/TextItems.h"

namespace tool {

CAnnexBExport::CAnnexBExport(std::FILE* pOut, std::int64_t llFrameIntervalMs,
                             std::function<void(const RecordView&)> onWritten)
    : m_pOut(pOut),
      m_llIntervalMs(std::max<std::int64_t>(1, llFrameIntervalMs)),
      m_onWritten(std::move(onWritten)),
      m_gaps(DefaultMaxGapMs(m_llIntervalMs)),
      m_clock(m_llIntervalMs) {}

void CAnnexBExport::ShowTime(const TimeZone& zone, const std::string& strSidecar) {
    m_sidecar.emplace(strSidecar, zone, m_llIntervalMs);
}

void CAnnexBExport::Cue(std::int64_t llStampMs, bool bAfterGap, std::span<const std::uint8_t> header) {
    if (!m_sidecar) return;
    m_sidecar->Add(m_clock.Next(llStampMs), llStampMs, ListRecordTexts(header),
                   m_gaps.LeftOut() ? std::optional<bool>(bAfterGap) : std::nullopt);
}

void CAnnexBExport::LeaveOut(const RecordView& record, std::optional<std::int64_t> stampMs) {
    if (record.payload.empty() || !HasSliceNalUnit(record.payload)) return;
    const std::int64_t llSpread = m_spreader.Next(record.StampMs());
    m_gaps.Pass(stampMs.value_or(llSpread));
}

void CAnnexBExport::ShowUntil(std::int64_t llStampMs) {
    m_showUntilMs = llStampMs;
    m_pOrder = OpenPictureOrderReader();
}

Status CAnnexBExport::Write(std::span<const std::uint8_t> bytes, std::uint64_t ullRecords) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_pOut) != bytes.size())
        return Fail(FailureKind::kOutput, std::string("writing failed: ") + std::strerror(errno));
    m_ullPayloads += ullRecords;
    m_ullBytes += bytes.size();
    return {};
}

Status CAnnexBExport::WriteHeld(const Held& held) {
    if (Status written = Write(held.bytes, held.parts.size()); !written) return written;
    if (!held.parts.empty()) Cue(held.llStampMs, held.bAfterGap, held.parts.back().header);
    if (m_onWritten)
        for (const Part& part : held.parts) {
            RecordView record = part.view;
            record.header = part.header;
            record.payload = std::span<const std::uint8_t>(held.bytes).subspan(part.ulOffset, part.ulSize);
            m_onWritten(record);
        }
    return {};
}

Status CAnnexBExport::Take(const RecordView& record, std::optional<std::int64_t> stampMs) {
    if (record.payload.empty()) return {};
    const bool bPicture = HasSliceNalUnit(record.payload);
    std::int64_t llStampMs = record.StampMs();
    bool bAfterGap = false;
    if (bPicture) {
        const std::int64_t llSpread = m_spreader.Next(llStampMs);
        llStampMs = stampMs.value_or(llSpread);
        bAfterGap = m_gaps.Keep(llStampMs);
    }
    if (!m_showUntilMs) {
        if (Status written = Write(record.payload, 1); !written) return written;
        if (bPicture) Cue(llStampMs, bAfterGap, record.header);
        if (m_onWritten) m_onWritten(record);
        return {};
    }
    Part part{record, m_pending.bytes.size(), record.payload.size(), {record.header.begin(), record.header.end()}};
    part.view.header = part.view.payload = {};
    m_pending.parts.push_back(std::move(part));
    m_pending.bytes.insert(m_pending.bytes.end(), record.payload.begin(), record.payload.end());
    if (!bPicture) return {};
    if (record.nFrameType == KIVSDK_FRAME_KEY)
        if (Status written = WriteGroup(); !written) return written;
    Held held = std::move(m_pending);
    m_pending = {};
    held.llStampMs = llStampMs;
    held.bAfterGap = bAfterGap;
    held.bReference = IsReferencePicture(record.payload);
    held.nOrder = m_pOrder ? m_pOrder->Next(held.bytes) : static_cast<int>(m_group.size());
    m_group.push_back(std::move(held));
    return {};
}

Status CAnnexBExport::WriteGroup() {
    std::vector<int> orders;
    std::vector<std::int64_t> stamps;
    std::vector<bool> references;
    for (const Held& held : m_group) {
        orders.push_back(held.nOrder);
        stamps.push_back(held.llStampMs);
        references.push_back(held.bReference);
    }
    const GroupShowing showing = ShowGroup(orders, stamps, references, m_showUntilMs);
    m_ullKeptAfter += showing.ulKeptAfterEnd;
    for (std::size_t i = 0; i < m_group.size(); ++i)
        if (showing.keep[i])
            if (Status written = WriteHeld(m_group[i]); !written) return written;
    m_group.clear();
    return {};
}

Status CAnnexBExport::Finish() {
    if (!m_showUntilMs) return {};
    // Records without a picture after the group's last picture belong to the next key picture.
    m_pending = {};
    return WriteGroup();
}

}  // namespace tool
