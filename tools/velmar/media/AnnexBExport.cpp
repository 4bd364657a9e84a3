// AnnexBExport.cpp - frame records into a raw H.264 stream.
#include "AnnexBExport.h"

#include <cerrno>
#include <cstring>

#include "h264/AnnexB.h"
#include "time/TimeAddressing.h"

namespace tool {

// Switches Take from writing at once to holding groups, so it belongs before the first Take:
// payloads already written can no longer be left out.
void CAnnexBExport::ShowUntil(std::int64_t llStampMs) {
    m_showUntilMs = llStampMs;
    m_pOrder = OpenPictureOrderReader();
}

// The counters move only after a complete write.
Status CAnnexBExport::Write(std::span<const std::uint8_t> bytes, std::uint64_t ullRecords) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_pOut) != bytes.size())
        return Fail(FailureKind::kOutput, std::string("writing failed: ") + std::strerror(errno));
    m_ullPayloads += ullRecords;
    m_ullBytes += bytes.size();
    return {};
}

Status CAnnexBExport::WriteHeld(const Held& held) {
    if (Status written = Write(held.bytes, held.parts.size()); !written) return written;
    if (m_onWritten)
        for (const Part& part : held.parts) {
            // The spans are rebuilt on the held copies. They end when the group is cleared, so a
            // callback must copy what it wants to keep.
            RecordView record = part.view;
            record.header = part.header;
            record.payload = std::span<const std::uint8_t>(held.bytes).subspan(part.ulOffset, part.ulSize);
            m_onWritten(record);
        }
    return {};
}

Status CAnnexBExport::Take(const RecordView& record, std::optional<std::int64_t> stampMs) {
    if (record.payload.empty()) return {};
    if (!m_showUntilMs) {
        if (Status written = Write(record.payload, 1); !written) return written;
        if (m_onWritten) m_onWritten(record);
        return {};
    }
    // The offset is the size before the payload is appended, so this must come before the insert:
    // with 30 bytes pending, a payload of 500 gets offset 30.
    Part part{record, m_pending.bytes.size(), record.payload.size(), {record.header.begin(), record.header.end()}};
    // The caller's spans may not outlive this call, so they are not kept.
    part.view.header = part.view.payload = {};
    m_pending.parts.push_back(std::move(part));
    m_pending.bytes.insert(m_pending.bytes.end(), record.payload.begin(), record.payload.end());
    if (!HasSliceNalUnit(record.payload)) return {};
    // A key picture completes the group before it. Its own leading records are still in m_pending,
    // so they stay with it.
    if (record.nFrameType == KIVSDK_FRAME_KEY)
        if (Status written = WriteGroup(); !written) return written;
    Held held = std::move(m_pending);
    m_pending = {};
    held.llStampMs = stampMs.value_or(record.StampMs());
    held.bReference = IsReferencePicture(record.payload);
    // Without a reader the place in the group serves as order; it restarts at 0 because WriteGroup
    // has emptied the group.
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

// The last group has no key picture after it to trigger its writing, so without this call it would
// be lost.
Status CAnnexBExport::Finish() {
    if (!m_showUntilMs) return {};
    // Records without a picture after the group's last picture belong to the next key picture.
    m_pending = {};
    return WriteGroup();
}

}  // namespace tool
