// CVelmarApp.h - the library's one application object: the maps of open recordings.
//
// Every open recording is registered under its handle in three maps (file object, read
// cursor, parser), each guarded by its own recursive lock; no call holds two map locks at
// once. The maps hold shared ownership, so a close racing another call on the same handle
// only drops the map's reference and the object lives until that call is done.
// The methods below are the operations behind the KivSDK_ exports, with the same
// arguments and results; the whole-recording analysis calls them too. Any thread may call
// them; one handle serves one thread at a time (its cursor and parser carry a walk across
// calls), different handles are independent. Recordings still open when the library is
// unloaded are abandoned as they are: neither closed nor freed.
#ifndef VELMAR_CVELMARAPP_H
#define VELMAR_CVELMARAPP_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "CHandleAllocator.h"
#include "platform/Platform.h"

class CVDSFile;
class IVideoStreamParser;
struct ReadCursor;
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

    // Not exported. How many bytes of frame nFrame of stream 0 the file really holds (at most
    // its stored size), for callers that size their buffer by what the file can deliver.
    std::int32_t ReadDataAvailableSize(std::int64_t hFile, std::int32_t nFrame, std::int32_t* plSize);

private:
    template <class T>
    using HandleMap = std::map<std::int64_t, std::shared_ptr<T>>;

    // The entry of hFile in mapObjects, looked up under csMap; null when it is not registered.
    // The returned reference keeps the object alive after the lock is released.
    template <class T>
    static std::shared_ptr<T> Lookup(platform::CRecursiveLock& csMap, const HandleMap<T>& mapObjects,
                                     std::int64_t hFile) noexcept {
        std::lock_guard<platform::CRecursiveLock> guard(csMap);
        const auto it = mapObjects.find(hFile);
        return it == mapObjects.end() ? nullptr : it->second;
    }
    // Creates, initialises and registers the parser of a new handle; never fails the open.
    void RegisterParser(std::int64_t hFile) noexcept;

    HandleMap<CVDSFile> m_mapFiles;
    HandleMap<ReadCursor> m_mapCursors;
    platform::CRecursiveLock m_csFiles;    // guards m_mapFiles
    platform::CRecursiveLock m_csCursors;  // guards m_mapCursors and every cursor in it
    // The parser of each open recording, held with a deleter that runs Close() and then
    // DestroyVideoStreamParser when the last reference goes.
    HandleMap<IVideoStreamParser> m_mapParsers;
    platform::CRecursiveLock m_csParsers;  // guards m_mapParsers
    CHandleAllocator m_handles;            // used under m_csFiles
};

#endif  // VELMAR_CVELMARAPP_H
