// CRecordLists.cpp - the per-record lists of an analysis and the registry of those handed over.
#include "CRecordLists.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace vidinfo {

namespace {

// Blocks start small, so that a short recording takes little, and double up to this size.
constexpr std::size_t kFirstBlockBytes = 256;
constexpr std::size_t kLargestBlockBytes = 4u << 20;
// What a record usually takes in the blocks: its header copy with a short extension and a text.
constexpr std::size_t kUsualRecordBytes = 128;

}  // namespace

struct CRecordBlocks {
    std::vector<std::unique_ptr<std::uint8_t[]>, CScanAllocator<std::unique_ptr<std::uint8_t[]>>> blocks;
    std::size_t ulNextBytes = kFirstBlockBytes;
};

namespace {

// The blocks behind every analysis result a host holds, by the result's header-copy array.
struct CRegistry {
    std::mutex mutex;
    std::map<const void*, std::unique_ptr<CRecordBlocks>> entries;
};

CRegistry& Registry() {
    static CRegistry registry;
    return registry;
}

}  // namespace

CRecordLists::CRecordLists() = default;

CRecordLists::~CRecordLists() {
    // A result not handed over: its registry entry (still empty) goes with it.
    if (m_bRegistered) {
        CRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.mutex);
        registry.entries.erase(m_headers.Data());
    }
}

std::uint8_t* CRecordLists::Carve(std::size_t ulBytes) {
    if (ulBytes > m_ulFree) {
        if (!m_pBlocks) {
            CheckScanAllocation(sizeof(CRecordBlocks));
            m_pBlocks = std::make_unique<CRecordBlocks>();
        }
        CRecordBlocks& store = *m_pBlocks;
        // A copy larger than the next block gets a block of its own size.
        const std::size_t ulBlock = std::max(ulBytes, store.ulNextBytes);
        store.blocks.reserve(store.blocks.size() + 1);  // so that the push below cannot fail
        store.blocks.push_back(NewScanArrayForOverwrite<std::uint8_t>(ulBlock));
        store.ulNextBytes = std::min(store.ulNextBytes * 2, kLargestBlockBytes);
        m_pbyFree = store.blocks.back().get();
        m_ulFree = ulBlock;
    }
    std::uint8_t* pby = m_pbyFree;
    m_pbyFree += ulBytes;
    m_ulFree -= ulBytes;
    return pby;
}

void CRecordLists::Reserve(std::size_t ulRecords) {
    m_headers.Reserve(ulRecords);
    m_texts.Reserve(ulRecords);
    m_types.Reserve(ulRecords);
    m_resolutions.Reserve(ulRecords);
    if (!m_pBlocks) {
        CheckScanAllocation(sizeof(CRecordBlocks));
        m_pBlocks = std::make_unique<CRecordBlocks>();
    }
    if (m_pBlocks->blocks.empty())
        m_pBlocks->ulNextBytes = std::clamp(ulRecords * kUsualRecordBytes, kFirstBlockBytes, kLargestBlockBytes);
}

std::uint8_t* CRecordLists::NewHeaderCopy(std::size_t ulBytes) { return Carve(ulBytes); }

char* CRecordLists::CopyText(std::string_view text) {
    if (m_lastText.data() != nullptr && m_lastText == text) return const_cast<char*>(m_lastText.data());
    char* psz = reinterpret_cast<char*>(Carve(text.size() + 1));
    if (!text.empty()) std::memcpy(psz, text.data(), text.size());
    psz[text.size()] = '\0';
    m_lastText = std::string_view(psz, text.size());
    return psz;
}

void CRecordLists::Add(std::uint8_t* pHeaderCopy, char* pszText, std::int32_t lType, const VID_RESOLUTION& resolution) {
    m_headers.PushBack(pHeaderCopy);
    m_texts.PushBack(pszText);
    m_types.PushBack(lType);
    m_resolutions.PushBack(resolution);
}

void CRecordLists::PrepareHandOver() {
    if (Count() == 0 || m_bRegistered) return;
    CRegistry& registry = Registry();
    CheckScanAllocation(sizeof(std::pair<const void* const, std::unique_ptr<CRecordBlocks>>));
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.entries.emplace(m_headers.Data(), nullptr);
    m_bRegistered = true;
}

void CRecordLists::HandOver(VID_INFO_DETAIL& info) noexcept {
    if (m_bRegistered) {
        CRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.mutex);
        registry.entries.find(m_headers.Data())->second = std::move(m_pBlocks);
        m_bRegistered = false;
    }
    if (Count() == 0) return;  // no lists: the room reserved goes with the object
    info.ppRecordHeaders = m_headers.Release();
    info.ppszRecordTexts = m_texts.Release();
    info.plRecordTypes = m_types.Release();
    info.pRecordResolutions = m_resolutions.Release();
}

bool ReleaseRecordLists(VID_INFO_DETAIL& info) noexcept {
    if (info.ppRecordHeaders == nullptr) return false;
    std::unique_ptr<CRecordBlocks> pBlocks;
    {
        CRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.mutex);
        const auto it = registry.entries.find(info.ppRecordHeaders);
        if (it == registry.entries.end()) return false;
        pBlocks = std::move(it->second);
        registry.entries.erase(it);
    }
    // pBlocks releases the header copies and texts when it goes.
    std::free(info.ppRecordHeaders);
    std::free(info.ppszRecordTexts);
    std::free(info.plRecordTypes);
    std::free(info.pRecordResolutions);
    info.ppRecordHeaders = nullptr;
    info.ppszRecordTexts = nullptr;
    info.plRecordTypes = nullptr;
    info.pRecordResolutions = nullptr;
    return true;
}

}  // namespace vidinfo
