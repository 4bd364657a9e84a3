// CNalSplitter.h - finds the NAL units of one Annex B byte stream (ITU-T H.264 B.1, B.2).
//
// A start code is two or more 0x00 bytes followed by 0x01; it counts as the 0x01 and at most
// three zeros before it, further zeros stay with whatever precedes. The splitter reads only
// the buffer given to Reset (it neither copies nor keeps it beyond the walk) and keeps nothing
// from one walk to the next. Every offset it hands out lies inside that buffer.
#ifndef NALORA_H264_CNALSPLITTER_H
#define NALORA_H264_CNALSPLITTER_H

#include <cstddef>
#include <cstdint>
#include <span>

class CNalSplitter {
public:
    // Starts a walk over buffer, cursor at its first byte.
    void Reset(std::span<const std::uint8_t> buffer) noexcept;

    // Finds the next unit from the cursor: skips everything before the first start code and
    // gives the offset of the header byte and its nal_unit_type. False when there is no start
    // code, when its 0x01 is the last byte, or when the header it introduces is of type 0.
    [[nodiscard]] bool FindNext(std::size_t& ulHeader, std::uint8_t& byType) noexcept;

    // The whole unit whose header byte is at ulHeader (as found by FindNext), up to the first
    // byte of the next start code, or to the buffer's end less up to three trailing zeros; a
    // next start code followed by a type-0 header stays inside the unit. The cursor moves to
    // the unit's end.
    std::span<const std::uint8_t> Take(std::size_t ulHeader) noexcept;

    // The first ulWindow bytes of the same unit (all of it when it is shorter), found without
    // looking more than a start code's length beyond the window. The cursor does not move:
    // for the last unit of a walk, whose end nobody needs.
    std::span<const std::uint8_t> Head(std::size_t ulHeader, std::size_t ulWindow) const noexcept;

    // Bytes from the cursor to the end of the buffer.
    std::size_t Remaining() const noexcept { return m_buffer.size() - m_ulCursor; }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Offset of the 0x01 of the first start code whose zeros begin at or after ulFrom and
    // whose 0x01 lies before ulLimit; kNone when there is none.
    std::size_t FindStartCode(std::size_t ulFrom, std::size_t ulLimit) const noexcept;
    // The end of the unit at ulHeader, but no further than ulHeader + ulMaxLength.
    std::size_t UnitEnd(std::size_t ulHeader, std::size_t ulMaxLength) const noexcept;

    std::span<const std::uint8_t> m_buffer;
    std::size_t m_ulCursor = 0;
};

#endif  // NALORA_H264_CNALSPLITTER_H
