// HandleAllocator.h - how a counter reading becomes the handle of an open recording.
#ifndef VELMAR_HANDLEALLOCATOR_H
#define VELMAR_HANDLEALLOCATOR_H

#include <cstdint>

// The first value at or after llReading (stepping by one, wrapping from the largest int64 to
// the smallest) that is neither -1 nor a key of mapRegistered. The counter normally moves on
// between two opens; this makes a handle unique even when it repeats or stands still.
// The caller holds the lock of mapRegistered. Ends because the map holds finitely many keys.
template <class Map>
[[nodiscard]] std::int64_t ChooseFreeHandle(std::int64_t llReading, const Map& mapRegistered) {
    // Step in unsigned arithmetic: signed overflow would be undefined.
    std::uint64_t ullCandidate = static_cast<std::uint64_t>(llReading);
    for (;;) {
        const auto hCandidate = static_cast<std::int64_t>(ullCandidate);
        if (hCandidate != -1 && mapRegistered.find(hCandidate) == mapRegistered.end()) return hCandidate;
        ++ullCandidate;
    }
}

#endif  // VELMAR_HANDLEALLOCATOR_H
