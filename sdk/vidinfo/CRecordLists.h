// CRecordLists.h - the per-record lists of one analysis, built in place, and their release.
//
// The four per-record arrays of VID_INFO_DETAIL (header copies, texts, types, picture sizes)
// grow in place as the records arrive, and the header copies and texts themselves are carved
// out of a few large blocks, so a long recording's lists are neither held twice nor spread over
// one allocation per record. A record whose text equals the one before it shares that text.
// Handed to the host, the lists stay registered under their header-copy array until
// FreeVidInfoDetail gives them to ReleaseRecordLists. Every allocation goes through
// ScanMemory.h and throws std::bad_alloc when refused; whatever was not handed over is released
// with the object. One object serves one analysis on one thread; the release may run on any.
#ifndef VELMAR_CRECORDLISTS_H
#define VELMAR_CRECORDLISTS_H

#include <kivsdk.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "ScanMemory.h"

namespace vidinfo {

struct CRecordBlocks;  // the blocks behind one result's header copies and texts

// An array of trivially copyable T in one block of the C library's heap, grown with realloc:
// for a long list that moves pages rather than bytes, where the library can.
template <class T>
class CGrowArray {
public:
    CGrowArray() noexcept = default;
    CGrowArray(const CGrowArray&) = delete;
    CGrowArray& operator=(const CGrowArray&) = delete;
    ~CGrowArray() { std::free(m_pItems); }

    void PushBack(const T& value) {
        if (m_ulCount == m_ulCapacity) Grow(m_ulCapacity == 0 ? 8 : m_ulCapacity * 2);
        m_pItems[m_ulCount++] = value;
    }
    // Room for ulCount items in one block, so that a list of about that length never regrows.
    void Reserve(std::size_t ulCount) {
        if (ulCount > m_ulCapacity) Grow(ulCount);
    }
    std::size_t Count() const noexcept { return m_ulCount; }
    T* Data() const noexcept { return m_pItems; }
    // Gives the block up (to be released with std::free), leaving the array empty.
    T* Release() noexcept {
        m_ulCount = 0;
        m_ulCapacity = 0;
        return std::exchange(m_pItems, nullptr);
    }

private:
    void Grow(std::size_t ulCapacity) {
        if (ulCapacity > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_alloc();
        CheckScanAllocation(ulCapacity * sizeof(T));
        void* pGrown = std::realloc(m_pItems, ulCapacity * sizeof(T));
        if (pGrown == nullptr) throw std::bad_alloc();  // the old block is still ours
        m_pItems = static_cast<T*>(pGrown);
        m_ulCapacity = ulCapacity;
    }

    T* m_pItems = nullptr;
    std::size_t m_ulCount = 0;
    std::size_t m_ulCapacity = 0;
};

class CRecordLists {
public:
    CRecordLists();
    CRecordLists(const CRecordLists&) = delete;
    CRecordLists& operator=(const CRecordLists&) = delete;
    ~CRecordLists();

    // ulBytes uninitialised bytes for a header copy, which the caller fills completely.
    std::uint8_t* NewHeaderCopy(std::size_t ulBytes);
    // A zero-terminated copy of text, or the previous record's text when it is the same.
    char* CopyText(std::string_view text);
    // Prepares for about ulRecords records: the four lists take room for them at once and the
    // first block of header copies and texts is sized by them, so that neither grows in small
    // steps (allocations and releases that other threads of the process would wait for).
    void Reserve(std::size_t ulRecords);
    // Appends one record's entries to the four lists.
    void Add(std::uint8_t* pHeaderCopy, char* pszText, std::int32_t lType, const VID_RESOLUTION& resolution);
    std::size_t Count() const noexcept { return m_types.Count(); }

    // Makes room in the registry for the hand-over; throws std::bad_alloc.
    void PrepareHandOver();
    // Moves the four lists into info and the blocks into the registry (no record: leaves the
    // four null). Cannot fail; requires PrepareHandOver before when any record was added.
    void HandOver(VID_INFO_DETAIL& info) noexcept;

private:
    std::uint8_t* Carve(std::size_t ulBytes);

    CGrowArray<std::uint8_t*> m_headers;
    CGrowArray<char*> m_texts;
    CGrowArray<std::int32_t> m_types;
    CGrowArray<VID_RESOLUTION> m_resolutions;
    std::unique_ptr<CRecordBlocks> m_pBlocks;
    std::uint8_t* m_pbyFree = nullptr;  // the unused rest of the newest block
    std::size_t m_ulFree = 0;
    std::string_view m_lastText;        // the text the last record got, inside the blocks
    bool m_bRegistered = false;         // PrepareHandOver made the registry entry
};

// Releases the record lists of info if an analysis handed them over (and nulls the four
// pointers); false, touching nothing, for lists it does not know.
bool ReleaseRecordLists(VID_INFO_DETAIL& info) noexcept;

}  // namespace vidinfo

#endif  // VELMAR_CRECORDLISTS_H
