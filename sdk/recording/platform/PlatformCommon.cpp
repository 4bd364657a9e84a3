// PlatformCommon.cpp - the half of the platform seam that is the same on every system: the
// test hooks, the file factory, table block ownership, and debug output capture. The native
// half (posix/ or win32/) supplies the calls of NativePlatform.h.
#include <mutex>
#include <utility>

#include "platform/NativePlatform.h"
#include "platform/Platform.h"

namespace platform {

namespace {

// The test hooks. Production code never installs one, so the mutex is uncontended.
struct CHooks {
    std::mutex mutex;
    FileFactory fileFactory;
    TableAllocHook tableAllocHook;
    DebugOutputHook debugOutputHook;
};

CHooks& Hooks() noexcept {
    static CHooks hooks;
    return hooks;
}

// Hooks are copied out under the mutex and called outside it.
template <class Hook>
Hook CopyHook(Hook CHooks::*pMember) {
    std::lock_guard<std::mutex> guard(Hooks().mutex);
    return Hooks().*pMember;
}

template <class Hook>
void SetHook(Hook CHooks::*pMember, Hook hook) {
    std::lock_guard<std::mutex> guard(Hooks().mutex);
    Hooks().*pMember = std::move(hook);
}

}  // namespace

bool IPlatformFile::ReadAt(std::uint64_t ullOffset, void* pBuffer, std::uint32_t ulCount, std::uint32_t& ulRead) {
    ulRead = 0;
    return Seek(static_cast<std::int64_t>(ullOffset), SeekFrom::Begin) && Read(pBuffer, ulCount, ulRead);
}

bool IPlatformFile::AdviseReadAhead(std::uint64_t, std::uint64_t) noexcept { return false; }

std::unique_ptr<IPlatformFile> CreatePlatformFile() noexcept {
    try {
        const FileFactory factory = CopyHook(&CHooks::fileFactory);
        return factory ? factory() : CreateNativeFile();
    } catch (...) {
        return nullptr;
    }
}

void SetFileFactoryForTesting(FileFactory factory) { SetHook(&CHooks::fileFactory, std::move(factory)); }

CTableBlock::~CTableBlock() { Reset(); }

CTableBlock::CTableBlock(CTableBlock&& other) noexcept
    : m_hBlock(std::exchange(other.m_hBlock, nullptr)),
      m_pData(std::exchange(other.m_pData, nullptr)),
      m_ulSize(std::exchange(other.m_ulSize, 0)) {}

CTableBlock& CTableBlock::operator=(CTableBlock&& other) noexcept {
    if (this != &other) {
        Reset();
        m_hBlock = std::exchange(other.m_hBlock, nullptr);
        m_pData = std::exchange(other.m_pData, nullptr);
        m_ulSize = std::exchange(other.m_ulSize, 0);
    }
    return *this;
}

CTableBlock CTableBlock::Allocate(std::size_t ulBytes) noexcept {
    CTableBlock block;
    if (ulBytes == 0) return block;
    try {
        const TableAllocHook hook = CopyHook(&CHooks::tableAllocHook);
        if (hook && !hook(ulBytes)) {
            native::NoteAllocationRefused();
            return block;
        }
    } catch (...) {
        return block;
    }
    if (native::AllocateZeroFilled(ulBytes, block.m_hBlock, block.m_pData)) block.m_ulSize = ulBytes;
    return block;
}

void CTableBlock::Reset() noexcept {
    if (m_hBlock != nullptr) native::FreeBlock(m_hBlock);
    m_hBlock = nullptr;
    m_pData = nullptr;
    m_ulSize = 0;
}

void SetTableAllocHookForTesting(TableAllocHook hook) { SetHook(&CHooks::tableAllocHook, std::move(hook)); }

void WriteDebugOutput(const char* pszText) noexcept {
    if (pszText == nullptr) return;
    try {
        if (const DebugOutputHook hook = CopyHook(&CHooks::debugOutputHook)) {
            hook(pszText);
            return;
        }
    } catch (...) {
        return;  // a failing capture loses the line; output never fails the caller
    }
    native::WriteDebugText(pszText);
}

void SetDebugOutputHookForTesting(DebugOutputHook hook) { SetHook(&CHooks::debugOutputHook, std::move(hook)); }

}  // namespace platform
