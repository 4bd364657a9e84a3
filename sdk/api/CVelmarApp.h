// CVelmarApp.h - the library's one application object: the maps of open recordings.
//
// Every open recording is registered under its handle in three maps (file object, read
// cursor, parser), each guarded by its own recursive lock; no call holds two map locks at
// once. The maps hold shared ownership, so a close racing another call on the same handle
// only drops the map's reference and the object lives until that call is done.
// The methods below are the operations behind the KivSDK_ exports, with the same
// arguments and results; the whole-recording analysis calls them too.
#ifndef VELMAR_CVELMARAPP_H
#define VELMAR_CVELMARAPP_H

#include <cstdint>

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
    // m_mapFiles, m_mapCursors, m_csFiles, m_csCursors, m_mapParsers, m_csParsers, in this order.
};

#endif  // VELMAR_CVELMARAPP_H
