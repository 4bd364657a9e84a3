// CAccessUnitSplitter.h - cuts an H.264 Annex B byte stream into access units.
//
// The stream is pushed in pieces of any size; every complete access unit is handed to the
// sink as one contiguous run of bytes. The runs partition the input: concatenated they give
// back every byte pushed, in order, so a stream wrapped access unit by access unit and
// unwrapped again is identical to the input.
//
// A new access unit starts (H.264 7.4.1.2.3) at the first of these NAL units that follows
// the last VCL NAL unit of a primary coded picture: an access unit delimiter, SPS, PPS, SEI,
// a NAL unit of type 14 to 18, or the first VCL NAL unit of the next primary coded picture.
// The first VCL NAL unit of a picture is recognised by first_mb_in_slice == 0, which holds
// for the streams that common encoders write (no arbitrary slice order, no redundant
// pictures). The cut is made before the start code and any zero bytes in front of it, so
// the 4-byte start code of a new access unit stays with it. Bytes before the first start
// code belong to the first access unit.
#ifndef VELMAR_TOOL_CACCESSUNITSPLITTER_H
#define VELMAR_TOOL_CACCESSUNITSPLITTER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tool {

class CAccessUnitSplitter {
public:
    // Receives each access unit; the bytes are valid only during the call.
    using AccessUnitSink = std::function<void(std::span<const std::uint8_t>)>;

    explicit CAccessUnitSplitter(AccessUnitSink sink);

    // Adds the next bytes of the stream; hands every access unit completed by them to the sink.
    void Push(std::span<const std::uint8_t> bytes);
    // Ends the stream: hands over the last access unit (whatever remains, if anything).
    void Finish();

    // NAL units seen so far; 0 after Finish means the input held no start code at all.
    std::uint64_t NalUnitCount() const noexcept { return m_ullNalUnits; }
    std::uint64_t AccessUnitCount() const noexcept { return m_ullAccessUnits; }
    // Bytes held for the access unit not yet complete (before the first start code: all of them).
    std::size_t PendingBytes() const noexcept { return m_bytes.size() - m_ulAuStart; }

private:
    void Scan(bool bFinal);
    void Emit(std::size_t ulEnd);

    AccessUnitSink m_sink;
    std::vector<std::uint8_t> m_bytes;  // pending bytes; the current access unit starts at m_ulAuStart
    std::size_t m_ulAuStart = 0;
    std::size_t m_ulScanPos = 0;        // where the search for the next start code resumes
    std::size_t m_ulLastNal = 0;        // header byte of the last NAL unit seen (a cut never goes before it)
    bool m_bAuHasPicture = false;       // the current access unit holds a VCL NAL unit already
    std::uint64_t m_ullNalUnits = 0;
    std::uint64_t m_ullAccessUnits = 0;
};

}  // namespace tool

#endif  // VELMAR_TOOL_CACCESSUNITSPLITTER_H
