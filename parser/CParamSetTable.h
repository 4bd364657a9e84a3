// CParamSetTable.h - parameter sets of one kind, held by id.
//
// Each slot owns at most one parsed set. Store replaces whatever the slot held (even an equal
// set) and makes that id current; Clear releases every set. Not thread-safe: it belongs to
// one parser, which one thread uses at a time.
#ifndef NALORA_CPARAMSETTABLE_H
#define NALORA_CPARAMSETTABLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

// TSet provides Id(); N is the number of ids (32 for SPS and SPS extension, 256 for PPS).
template <class TSet, std::size_t N>
class CParamSetTable {
public:
    // Takes the set under its id. False (nothing changes) when the id lies outside the table.
    // May throw std::bad_alloc, leaving the table unchanged.
    [[nodiscard]] bool Store(TSet set) {
        const std::uint64_t ullId = set.Id();
        if (ullId >= N) return false;
        m_sets[ullId] = std::make_unique<TSet>(std::move(set));
        m_nCurrentId = static_cast<std::int32_t>(ullId);
        return true;
    }

    // The set held under llId; null when the slot is empty or llId lies outside the table.
    const TSet* Find(std::int64_t llId) const noexcept {
        if (llId < 0 || static_cast<std::uint64_t>(llId) >= N) return nullptr;
        return m_sets[static_cast<std::size_t>(llId)].get();
    }

    void Clear() noexcept {
        for (auto& pSet : m_sets) pSet.reset();
        m_nCurrentId = -1;
    }

    // Id of the set most recently stored; -1 when none.
    std::int32_t CurrentId() const noexcept { return m_nCurrentId; }

private:
    std::array<std::unique_ptr<TSet>, N> m_sets;
    std::int32_t m_nCurrentId = -1;
};

#endif  // NALORA_CPARAMSETTABLE_H
