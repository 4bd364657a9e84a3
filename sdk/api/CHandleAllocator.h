// CHandleAllocator.h - how a counter reading becomes the handle of an open recording.
#ifndef VELMAR_CHANDLEALLOCATOR_H
#define VELMAR_CHANDLEALLOCATOR_H

#include <cstdint>

// Hands out handles that increase from one open to the next. A handle is the counter reading
// when the counter has moved past the last handle handed out; when it repeats or stands still,
// the handle is the value after the last one. So no value is handed out twice: not while a
// recording holds it, and not while a close of it is still under way in a map the close has
// not reached yet. -1 is skipped, and so is any key of mapRegistered, which matters only once
// the values have wrapped around all of int64.
// Not thread-safe: the caller serialises the calls and the registrations that follow them.
class CHandleAllocator {
public:
    template <class Map>
    [[nodiscard]] std::int64_t Issue(std::int64_t llReading, const Map& mapRegistered) {
        // Step in unsigned arithmetic: signed overflow would be undefined.
        std::uint64_t ullCandidate = static_cast<std::uint64_t>(llReading);
        if (m_bIssued && llReading <= m_hLast) ullCandidate = static_cast<std::uint64_t>(m_hLast) + 1;
        for (;;) {
            const auto hCandidate = static_cast<std::int64_t>(ullCandidate);
            if (hCandidate != -1 && !mapRegistered.contains(hCandidate)) {
                m_hLast = hCandidate;
                m_bIssued = true;
                return hCandidate;
            }
            ++ullCandidate;  // ends: the map holds finitely many keys
        }
    }

private:
    bool m_bIssued = false;
    std::int64_t m_hLast = 0;
};

#endif  // VELMAR_CHANDLEALLOCATOR_H
