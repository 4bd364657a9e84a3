// ContainerExport.h - frame records into a container: one packet per picture, presentation
// times from the records' stamps.
//
// Packets are the pictures' payloads; a record without a picture (parameter sets, SEI) is no
// packet of its own, its bytes go in front of the next picture. The container opens at the
// first key picture, whose parameter sets give the codec configuration; pictures before it
// cannot be decoded and are left out. Times are milliseconds after the first exported
// record's stamp, so gaps and uneven rates play as recorded, and its stamp is the file's
// creation time. A container's clock cannot run back or stand still: a record stamped before
// the one before it follows that one by a frame interval (and the records after it keep
// their spacing), and one stamped the same follows it by a millisecond.
//
// With B pictures the stamps of a group of pictures (a key picture to the next) are handed
// out in showing order (TimeAddressing), so the export holds a group until the next key
// picture. Decoding times step by one picture interval behind the presentation times, with
// the delay the stream's reordering needs: what its SPS declares (or allows, where it does
// not say), more if a group needs more.
//
// With ShowTime the pictures' stamps and text items become cues (SubtitleCues) on the same
// time line: in the container's text stream, or in an SRT file where it has none.
#ifndef VELMAR_TOOL_CONTAINEREXPORT_H
#define VELMAR_TOOL_CONTAINEREXPORT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"
#include "walk/CFrameWalker.h"
#include "ContainerFormat.h"
#include "MediaLibraries.h"
#include "SubtitleCues.h"

namespace tool {

// The presentation times of a container's packets, in milliseconds after the first stamp
// given: a stamp before the one before it is placed a frame interval after that one's time
// (and the stamps after it keep their spacing), a stamp no later than the last time a
// millisecond after it. Pure: no container is involved.
class CPresentationClock {
public:
    explicit CPresentationClock(std::int64_t llFrameIntervalMs) noexcept : m_llIntervalMs(llFrameIntervalMs) {}

    // The time of the next packet, stamped llStampMs; 0 for the first.
    std::int64_t Next(std::int64_t llStampMs) noexcept;
    // Packets whose time is not their stamp's place on the time line.
    std::uint64_t Moved() const noexcept { return m_ullMoved; }

private:
    std::int64_t m_llIntervalMs;
    std::optional<std::int64_t> m_firstStampMs;
    std::int64_t m_llLastStampMs = 0;
    std::int64_t m_llLastPts = 0;
    std::int64_t m_llShiftMs = 0;  // added to stamps after a backward jump
    std::uint64_t m_ullMoved = 0;
};

class CContainerExport {
public:
    CContainerExport(std::string strPath, ContainerFormat format, std::int64_t llFrameIntervalMs);

    // The cut ends with the last picture shown at or before the stamp, and the pictures
    // before it in decoding order that it needs.
    void ShowUntil(std::int64_t llStampMs) noexcept { m_showUntilMs = llStampMs; }

    // Stamps coarser than the rate (TimelineCheck): the records of one stamp are spread at the rate.
    void SpreadStamps(std::int64_t llResolutionMs) noexcept { m_llResolutionMs = llResolutionMs; }

    // The time on screen in the zone: cues in the container's text stream where it has one
    // (ContainerCarriesText), else in the SRT file strSidecar. Before the first Take.
    void ShowTime(const TimeZone& zone, const std::string& strSidecar);

    // Takes the next record in walking order (classified), at its stamp or at llStampMs (a
    // stamp spread on the time line); what went wrong, if anything.
    Status Take(const RecordView& record, std::optional<std::int64_t> stampMs = std::nullopt);
    Status Finish();

    std::uint64_t Pictures() const noexcept { return m_ullPictures; }
    std::uint64_t Bytes() const noexcept { return m_ullBytes; }
    std::uint64_t DroppedBeforeKey() const noexcept { return m_ullDropped; }
    std::uint64_t MovedStamps() const noexcept { return m_clock.Moved(); }
    // Pictures kept after ShowUntil's stamp because pictures before it refer to them.
    std::uint64_t KeptAfterEnd() const noexcept { return m_ullKeptAfter; }
    // The first and the last stamp a written picture shows at.
    std::optional<std::int64_t> FirstStampMs() const noexcept { return m_firstShownMs; }
    std::int64_t LastStampMs() const noexcept { return m_llLastShownMs; }
    // The SRT file written beside the container ("" for none) and the cues written.
    std::string SidecarPath() const { return m_sidecar ? m_sidecar->Path() : std::string(); }
    std::uint64_t Cues() const noexcept { return m_sidecar ? m_sidecar->Cues() : m_ullCues; }

private:
    struct Held {
        std::vector<std::uint8_t> packet;
        std::int64_t llStampMs = 0;
        std::int64_t llTimeMs = 0;  // milliseconds after the first stamp, in walking order
        bool bKey = false;
        bool bReference = false;
        int nOrder = 0;  // picture order count
        std::vector<std::string> texts;  // the record's text items, with ShowTime
    };

    Status Open(const RecordView& record, std::int64_t llStampMs);
    Status WriteGroup();
    Status WriteCue(const std::optional<SubtitleCue>& cue);

    std::string m_strPath;
    ContainerFormat m_format;
    std::int64_t m_llIntervalMs;
    std::unique_ptr<IContainerWriter> m_pWriter;
    std::unique_ptr<IPictureOrderReader> m_pOrder;
    std::vector<Held> m_group;
    std::optional<std::int64_t> m_showUntilMs;
    std::int64_t m_llResolutionMs = 0;
    std::int64_t m_llRunStampMs = 0;  // the stamp as recorded of the last picture, and its place in its run
    std::uint64_t m_ullRunIndex = 0;
    bool m_bAnyStamp = false;
    std::size_t m_ulDelay = 0;
    std::int64_t m_llLastDts = INT64_MIN / 2;
    std::optional<std::int64_t> m_firstShownMs;
    std::int64_t m_llLastShownMs = 0;
    std::uint64_t m_ullTaken = 0;
    std::uint64_t m_ullKeptAfter = 0;
    std::vector<std::uint8_t> m_pending;  // payloads without a picture, waiting for the next picture
    std::optional<std::int64_t> m_firstStampMs;
    std::int64_t m_llLastStampMs = 0;
    CPresentationClock m_clock;
    std::uint64_t m_ullPictures = 0;
    std::uint64_t m_ullBytes = 0;
    std::uint64_t m_ullDropped = 0;
    std::optional<CSubtitleCues> m_cues;  // in the container
    std::optional<CSrtSidecar> m_sidecar;
    std::uint64_t m_ullCues = 0;
};

}  // namespace tool

#endif  // VELMAR_TOOL_CONTAINEREXPORT_H
