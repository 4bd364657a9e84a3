// CHandleMap.h - one of the application object's maps from open handles to their objects.
//
// The map holds shared ownership of each object: a caller that found an entry keeps the object
// alive after a racing removal. The entries are spread over shards by handle, each shard with
// its own lock on a cache line of its own, held only to find, insert or remove one
// entry. So threads that work on different handles rarely meet on a lock at all, and a lookup
// never waits for anything but another lookup in the same shard. Any thread may call.
#ifndef VELMAR_CHANDLEMAP_H
#define VELMAR_CHANDLEMAP_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

template <class T>
class CHandleMap {
public:
    // The object registered under hFile; null when there is none.
    std::shared_ptr<T> Find(std::int64_t hFile) const noexcept {
        const Shard& shard = ShardOf(hFile);
        std::lock_guard<std::mutex> guard(shard.lock);
        const auto it = shard.entries.find(hFile);
        return it == shard.entries.end() ? nullptr : it->second;
    }
    [[nodiscard]] bool contains(std::int64_t hFile) const noexcept {
        const Shard& shard = ShardOf(hFile);
        std::lock_guard<std::mutex> guard(shard.lock);
        return shard.entries.contains(hFile);
    }

    // Registers pObject under hFile (not yet registered). Throws std::bad_alloc, registering nothing.
    void Insert(std::int64_t hFile, std::shared_ptr<T> pObject) {
        Shard& shard = ShardOf(hFile);
        std::lock_guard<std::mutex> guard(shard.lock);
        shard.entries.emplace(hFile, std::move(pObject));
    }

    // Takes the entry of hFile out of the map and hands its object over; null when there is none.
    std::shared_ptr<T> Remove(std::int64_t hFile) noexcept {
        Shard& shard = ShardOf(hFile);
        std::lock_guard<std::mutex> guard(shard.lock);
        const auto it = shard.entries.find(hFile);
        if (it == shard.entries.end()) return nullptr;
        std::shared_ptr<T> pObject = std::move(it->second);
        shard.entries.erase(it);
        return pObject;
    }

    // Moves every object into held (as far as it can grow) and empties the map.
    void MoveAllTo(std::vector<std::shared_ptr<void>>& held) noexcept {
        for (Shard& shard : m_shards) {
            std::lock_guard<std::mutex> guard(shard.lock);
            try {
                for (auto& entry : shard.entries) held.push_back(std::move(entry.second));
            } catch (...) {
                // Out of memory: the remaining entries are released with the map.
            }
            shard.entries.clear();
        }
    }

private:
    static constexpr std::size_t kShardBits = 6;

    struct alignas(64) Shard {
        mutable std::mutex lock;
        std::map<std::int64_t, std::shared_ptr<T>> entries;
    };

    // Handles are counter readings that differ mostly in their low bits; a multiplicative hash
    // spreads them over the shards.
    static std::size_t ShardIndex(std::int64_t hFile) noexcept {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(hFile) * 0x9E3779B97F4A7C15ull) >>
                                        (64 - kShardBits));
    }
    Shard& ShardOf(std::int64_t hFile) noexcept { return m_shards[ShardIndex(hFile)]; }
    const Shard& ShardOf(std::int64_t hFile) const noexcept { return m_shards[ShardIndex(hFile)]; }

    std::array<Shard, std::size_t{1} << kShardBits> m_shards;
};

#endif  // VELMAR_CHANDLEMAP_H
