// AnnexBExport.h - frame records into a raw H.264 Annex B stream.
//
// The payloads go out back to back in walking order. A cut that ends by time ends as a
// container cut does (CContainerExport::ShowUntil): each group of pictures (a key picture up
// to the next) is held until it is complete, its stamps are handed out in showing order
// (TimeAddressing's ShowGroup), and the pictures shown after the end that no picture kept
// needs are left out, with the records without a picture in front of them; so are such
// records after the last picture kept. A raw stream has no times: what the cut keeps is which
// pictures it holds. Showing order comes from libavcodec's parser; without it the pictures
// count as shown in walking order.
#ifndef VELMAR_TOOL_MEDIA_ANNEXBEXPORT_H
#define VELMAR_TOOL_MEDIA_ANNEXBEXPORT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Result.h"
#include "MediaLibraries.h"
#include "walk/CFrameWalker.h"

namespace tool {

class CAnnexBExport {
public:
    // onWritten, if set, hears of every record written, in walking order.
    explicit CAnnexBExport(std::FILE* pOut, std::function<void(const RecordView&)> onWritten = {})
        : m_pOut(pOut), m_onWritten(std::move(onWritten)) {}

    // The cut ends with the last picture shown at or before the stamp, and what it needs.
    void ShowUntil(std::int64_t llStampMs);

    // Takes the next record in walking order (classified, when the cut ends by time), at its
    // stamp or at llStampMs (a stamp spread on the time line); what went wrong, if anything.
    Status Take(const RecordView& record, std::optional<std::int64_t> stampMs = std::nullopt);
    Status Finish();

    std::uint64_t Payloads() const noexcept { return m_ullPayloads; }
    std::uint64_t Bytes() const noexcept { return m_ullBytes; }
    // False when the cut ends by time but the showing order cannot be read (no FFmpeg).
    bool ReadsShowingOrder() const noexcept { return !m_showUntilMs || m_pOrder != nullptr; }
    // Pictures kept after ShowUntil's stamp because pictures before it refer to them.
    std::uint64_t KeptAfterEnd() const noexcept { return m_ullKeptAfter; }

private:
    // A record held: its view, its payload's place in the bytes held and its header's copy.
    struct Part {
        RecordView view;  // without its spans
        std::size_t ulOffset = 0, ulSize = 0;
        std::vector<std::uint8_t> header;
    };
    struct Held {
        std::vector<std::uint8_t> bytes;  // the records without a picture before it, then its own
        std::vector<Part> parts;
        std::int64_t llStampMs = 0;
        bool bReference = true;
        int nOrder = 0;
    };
    Status Write(std::span<const std::uint8_t> bytes, std::uint64_t ullRecords);
    Status WriteHeld(const Held& held);
    Status WriteGroup();

    std::FILE* m_pOut;
    std::function<void(const RecordView&)> m_onWritten;
    std::optional<std::int64_t> m_showUntilMs;
    std::unique_ptr<IPictureOrderReader> m_pOrder;
    std::vector<Held> m_group;
    Held m_pending;  // records without a picture, waiting for the next picture
    std::uint64_t m_ullPayloads = 0;
    std::uint64_t m_ullBytes = 0;
    std::uint64_t m_ullKeptAfter = 0;
};

}  // namespace tool

#endif  // VELMAR_TOOL_MEDIA_ANNEXBEXPORT_H
