// ContainerExport.cpp - frame records into a container.
#include "ContainerExport.h"

#include <algorithm>

#include "h264/AnnexB.h"

namespace tool {

namespace {

void AddDistinct(std::vector<std::vector<std::uint8_t>>& units, std::span<const std::uint8_t> unit) {
    for (const auto& known : units)
        if (std::equal(known.begin(), known.end(), unit.begin(), unit.end())) return;
    units.emplace_back(unit.begin(), unit.end());
}

}  // namespace

CContainerExport::CContainerExport(std::string strPath, ContainerFormat format, std::int64_t llFrameIntervalMs)
    : m_strPath(std::move(strPath)),
      m_format(format),
      m_llIntervalMs(std::max<std::int64_t>(1, llFrameIntervalMs)),
      m_clock(m_llIntervalMs) {}

Status CContainerExport::Open(const RecordView& record) {
    ContainerStreamSetup setup;
    setup.format = m_format;
    setup.lWidth = record.lWidth;
    setup.lHeight = record.lHeight;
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
    const std::int64_t llStampMs = record.StampMs();
    setup.creationMs = llStampMs;
    std::string strError;
    m_pWriter = OpenContainerWriter(m_strPath, setup, strError);
    if (!m_pWriter) return Fail(FailureKind::kOutput, strError);
    m_firstStampMs = llStampMs;
    return {};
}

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
        ++m_ullMoved;
        llPts = m_llLastPts + 1;
    } else {
        llPts = llRelative;
    }
    m_llLastPts = llPts;
    m_llLastStampMs = llStampMs;
    return llPts;
}

Status CContainerExport::Take(const RecordView& record) {
    if (record.payload.empty()) return {};
    if (!HasSliceNalUnit(record.payload)) {
        m_pending.insert(m_pending.end(), record.payload.begin(), record.payload.end());
        return {};
    }
    const bool bKey = record.nFrameType == KIVSDK_FRAME_KEY;
    if (!m_pWriter) {
        if (!bKey) {
            ++m_ullDropped;
            return {};
        }
        if (Status opened = Open(record); !opened) return opened;
    }
    const std::int64_t llStampMs = record.StampMs();
    const std::int64_t llPts = m_clock.Next(llStampMs);
    m_packet.assign(m_pending.begin(), m_pending.end());
    m_packet.insert(m_packet.end(), record.payload.begin(), record.payload.end());
    m_pending.clear();
    if (auto strFailure = m_pWriter->WritePacket(m_packet, llPts, m_llIntervalMs, bKey))
        return Fail(FailureKind::kOutput, *strFailure);
    m_llLastStampMs = llStampMs;
    ++m_ullPictures;
    m_ullBytes += m_packet.size();
    return {};
}

Status CContainerExport::Finish() {
    if (!m_pWriter)
        return Fail(FailureKind::kInput, "the records chosen hold no key picture: there is nothing a player could show");
    if (auto strFailure = m_pWriter->Finish()) return Fail(FailureKind::kOutput, *strFailure);
    return {};
}

}  // namespace tool
