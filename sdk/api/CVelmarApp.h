// CVelmarApp.h - the library's one application object: the maps of open recordings.
//
// Every open recording is registered under its handle in three maps (file object, read
// cursor, parser, see CHandleMap.h), whose locks are held only to find, insert or remove an
// entry; no call holds two map locks at once. The maps hold shared ownership, so a close
// racing another call on the same handle only drops the map's reference and the object lives
// until that call is done. Each cursor has a lock of its own, held across a load, the reads
// and changes of the cursor and the copies out of the loaded frame; the file object has its
// own lock too. So calls on different handles never wait for each other's reads or copies.
// The methods below are the operations behind the KivSDK_ exports, with the same
// arguments and results; the whole-recording analysis calls them too. Any thread may call
// them; one handle serves one thread at a time (its cursor and parser carry a walk across
// calls), different handles are independent. Recordings still open when the library is
// unloaded are abandoned as they are: neither closed nor freed.
#ifndef VELMAR_CVELMARAPP_H
#define VELMAR_CVELMARAPP_H

#include <cstdint>
#include <memory>
#include <mutex>

#include "CHandleAllocator.h"
#include "CHandleMap.h"
#include "ReadCursor.h"
#include "platform/Platform.h"

class CVDSFile;
class IVideoStreamParser;
class CVelmarApp;

// The application object, constructed when the library is loaded.
CVelmarApp& App() noexcept;

class CVelmarApp {
public:
    CVelmarApp();
    ~CVelmarApp();
    CVelmarApp(const CVelmarApp&) = delete;
    CVelmarApp& operator=(const CVelmarApp&) = delete;

    std::int64_t OpenFile(const char* pszPath);
    std::int32_t CloseFile(std::int64_t hFile);
    std::int32_t GetFrameNumber(std::int64_t hFile);
    std::int32_t ReadDataSize(std::int64_t hFile, std::int32_t nFrame, std::int32_t* plSize);
    std::int32_t ReadDataInfo(std::int64_t hFile, std::int32_t nFrame, void* pBuffer, std::int32_t lBufferSize);
    std::int32_t ReadData(std::int64_t hFile, void* pBuffer, std::int32_t nFlag);
    std::int32_t GetFormat(std::int64_t hFile, void* pBuffer, std::int32_t* plSize);
    std::int32_t GetFileTime(std::int64_t hFile, std::uint32_t* pdwStartTime, std::uint32_t* pdwEndTime);
    std::int32_t GetFrameType(std::int64_t hFile, const void* pPayload, std::int32_t lPayloadSize,
                              std::int32_t* pnFrameType);
    std::int32_t GetFrameResolution(std::int64_t hFile, const void* pPayload, std::int32_t lPayloadSize,
                                    std::int32_t* pnWidth, std::int32_t* pnHeight);

    // Not exported. The file object of hFile (null when it is not registered), for the analysis,
    // which looks it up once and reads its frames without the reading calls.
    std::shared_ptr<CVDSFile> FileObject(std::int64_t hFile) const noexcept { return m_mapFiles.Find(hFile); }

private:
    // A handle's read cursor with the lock that serialises the calls on it, on cache lines of
    // its own. A close clears the cursor and marks it closed under that lock, so a call that
    // found the entry just before the close either ends first or answers KIVSDK_E_NOHANDLE.
    struct alignas(64) CursorEntry {
        std::mutex lock;
        ReadCursor cursor;
        bool bClosed = false;
        // The handle's file object and its frame count, which stays as it is while the handle is
        // open: the reading calls reach both through the cursor, without a lookup in the files'
        // map or a lock of the file object for the count.
        std::shared_ptr<CVDSFile> pFile;
        std::int32_t lFrameCount = 0;
    };
    // The cursor of hFile, locked; null (and nothing locked) when it is gone. The lock is
    // released when the guard goes.
    class CLockedCursor;
    CLockedCursor LockCursor(std::int64_t hFile);

    // Creates, initialises and registers the parser of a new handle; never fails the open.
    void RegisterParser(std::int64_t hFile) noexcept;

    CHandleMap<CVDSFile> m_mapFiles;
    CHandleMap<CursorEntry> m_mapCursors;
    // The parser of each open recording, held with a deleter that runs Close() and then
    // DestroyVideoStreamParser when the last reference goes.
    CHandleMap<IVideoStreamParser> m_mapParsers;
    platform::CRecursiveLock m_csFiles;  // serialises the registration of new handles
    CHandleAllocator m_handles;          // used under m_csFiles
};

// A handle's cursor entry, locked for the duration of one call; empty when the handle has no
// cursor or was closed.
class CVelmarApp::CLockedCursor {
public:
    explicit CLockedCursor(std::shared_ptr<CursorEntry> pEntry) noexcept : m_pEntry(std::move(pEntry)) {
        if (!m_pEntry) return;
        m_pEntry->lock.lock();
        if (!m_pEntry->bClosed) return;
        m_pEntry->lock.unlock();
        m_pEntry.reset();
    }
    ~CLockedCursor() {
        if (m_pEntry) m_pEntry->lock.unlock();
    }
    CLockedCursor(const CLockedCursor&) = delete;
    CLockedCursor& operator=(const CLockedCursor&) = delete;

    explicit operator bool() const noexcept { return m_pEntry != nullptr; }
    ReadCursor& operator*() const noexcept { return m_pEntry->cursor; }
    ReadCursor* operator->() const noexcept { return &m_pEntry->cursor; }
    CVDSFile& File() const noexcept { return *m_pEntry->pFile; }
    std::int32_t FrameCount() const noexcept { return m_pEntry->lFrameCount; }

private:
    std::shared_ptr<CursorEntry> m_pEntry;
};

#endif  // VELMAR_CVELMARAPP_H
