// ScanMemory.h - every allocation the whole-recording scan makes goes through here.
//
// The scan turns any allocation failure into KIVSDK_E_IO after releasing what it holds. So that
// tests can prove this for every allocation point, a test may install a hook that refuses
// allocations; production code never sets it. Install the hook only while no scan runs.
#ifndef VELMAR_SCANMEMORY_H
#define VELMAR_SCANMEMORY_H

#include <cstddef>
#include <functional>
#include <memory>
#include <new>

namespace vidinfo {

// Decides whether the scan may allocate ulBytes; false makes that allocation throw std::bad_alloc.
using ScanAllocHook = std::function<bool(std::size_t ulBytes)>;
// Installs the hook; an empty function restores normal behaviour.
void SetScanAllocHookForTesting(ScanAllocHook hook);

// Throws std::bad_alloc when the installed hook refuses ulBytes.
void CheckScanAllocation(std::size_t ulBytes);

// A value-initialised array of ulCount elements, allocated with new[] (the lists handed to the
// host are released with delete[]).
template <class T>
std::unique_ptr<T[]> NewScanArray(std::size_t ulCount) {
    CheckScanAllocation(ulCount * sizeof(T));
    return std::unique_ptr<T[]>(new T[ulCount]());
}

// An uninitialised array, for blocks the caller fills completely.
template <class T>
std::unique_ptr<T[]> NewScanArrayForOverwrite(std::size_t ulCount) {
    CheckScanAllocation(ulCount * sizeof(T));
    return std::unique_ptr<T[]>(new T[ulCount]);
}

// The standard allocator behind the scan's growable lists and tables, with the check in front.
template <class T>
class CScanAllocator {
public:
    using value_type = T;
    CScanAllocator() noexcept = default;
    template <class U>
    CScanAllocator(const CScanAllocator<U>&) noexcept {}

    T* allocate(std::size_t ulCount) {
        CheckScanAllocation(ulCount * sizeof(T));
        return std::allocator<T>().allocate(ulCount);
    }
    void deallocate(T* p, std::size_t ulCount) noexcept { std::allocator<T>().deallocate(p, ulCount); }

    template <class U>
    bool operator==(const CScanAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace vidinfo

#endif  // VELMAR_SCANMEMORY_H
