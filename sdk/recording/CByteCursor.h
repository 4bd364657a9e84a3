// CByteCursor.h - the one little-endian reader of the file layer.
//
// Reads little-endian fields from bytes it does not own, front to back. A read past the end
// fails, leaves the value and the position as they were, and the cursor stays usable: callers
// check each result where a value is about to size, index or be stored. Positions are counted
// in size_t inside the span, so no read can wrap. Any thread may use its own cursor.
#ifndef VELMAR_CBYTECURSOR_H
#define VELMAR_CBYTECURSOR_H

#include <cstddef>
#include <cstdint>
#include <span>

class CByteCursor {
public:
    explicit CByteCursor(std::span<const std::uint8_t> bytes) noexcept : m_bytes(bytes) {}

    [[nodiscard]] bool ReadU8(std::uint8_t& byValue) noexcept {
        if (Remaining() < 1) return false;
        byValue = m_bytes[m_ulPos];
        m_ulPos += 1;
        return true;
    }
    [[nodiscard]] bool ReadU16(std::uint16_t& wValue) noexcept {
        if (Remaining() < 2) return false;
        const std::uint8_t* pby = m_bytes.data() + m_ulPos;
        wValue = static_cast<std::uint16_t>(pby[0] | pby[1] << 8);
        m_ulPos += 2;
        return true;
    }
    [[nodiscard]] bool ReadU32(std::uint32_t& ulValue) noexcept {
        if (Remaining() < 4) return false;
        const std::uint8_t* pby = m_bytes.data() + m_ulPos;
        ulValue = pby[0] | pby[1] << 8 | pby[2] << 16 | std::uint32_t{pby[3]} << 24;
        m_ulPos += 4;
        return true;
    }
    // A signed 32-bit field: the same four bytes in two's complement.
    [[nodiscard]] bool ReadI32(std::int32_t& lValue) noexcept {
        std::uint32_t ulValue = 0;
        if (!ReadU32(ulValue)) return false;
        lValue = static_cast<std::int32_t>(ulValue);
        return true;
    }
    // The next ulCount bytes as a span into the same storage.
    [[nodiscard]] bool Take(std::size_t ulCount, std::span<const std::uint8_t>& sub) noexcept {
        if (Remaining() < ulCount) return false;
        sub = m_bytes.subspan(m_ulPos, ulCount);
        m_ulPos += ulCount;
        return true;
    }
    [[nodiscard]] bool Skip(std::size_t ulCount) noexcept {
        if (Remaining() < ulCount) return false;
        m_ulPos += ulCount;
        return true;
    }
    // Moves to byte ulPos of the span (its end included).
    [[nodiscard]] bool Seek(std::size_t ulPos) noexcept {
        if (ulPos > m_bytes.size()) return false;
        m_ulPos = ulPos;
        return true;
    }

    std::size_t Position() const noexcept { return m_ulPos; }
    std::size_t Remaining() const noexcept { return m_bytes.size() - m_ulPos; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_ulPos = 0;
};

#endif  // VELMAR_CBYTECURSOR_H
