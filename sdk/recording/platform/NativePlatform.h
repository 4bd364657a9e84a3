// NativePlatform.h - what each operating system's implementation supplies to the portable
// half of the platform seam (PlatformCommon.cpp). Internal to the file layer.
#ifndef VELMAR_NATIVE_PLATFORM_H
#define VELMAR_NATIVE_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace platform::native {

// A zero-filled block of ulBytes (> 0): its OS handle and its address, or false.
bool AllocateZeroFilled(std::size_t ulBytes, void*& hBlock, std::uint8_t*& pData) noexcept;
void FreeBlock(void* hBlock) noexcept;
// Leaves the thread's last error as a refused allocation would.
void NoteAllocationRefused() noexcept;
// Hands one text to the debugger output channel.
void WriteDebugText(const char* pszText) noexcept;

}  // namespace platform::native

#endif  // VELMAR_NATIVE_PLATFORM_H
