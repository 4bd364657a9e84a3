// ScanMemory.cpp - the allocation check of the whole-recording scan.
#include "ScanMemory.h"

#include <utility>

namespace vidinfo {

namespace {

ScanAllocHook& Hook() {
    static ScanAllocHook hook;
    return hook;
}

}  // namespace

void SetScanAllocHookForTesting(ScanAllocHook hook) { Hook() = std::move(hook); }

void CheckScanAllocation(std::size_t ulBytes) {
    const ScanAllocHook& hook = Hook();
    if (hook && !hook(ulBytes)) throw std::bad_alloc();
}

}  // namespace vidinfo
