// The stream queries: format block and time range from the file, frame type and picture size
// from the handle's parser.
#include <cstdint>
#include <limits>

#include "CVDSFile.h"
#include "CVelmarApp.h"
#include "IVideoStreamParser.h"
#include "TranslateFileResult.h"
#include "kivsdk.h"

namespace {

// A negative size would reach the parser as an unsigned count of about 4 GiB, and a null
// payload has no bytes whatever its size says: both are read as an empty payload.
std::uint32_t PayloadSize(const void* pPayload, std::int32_t lPayloadSize) noexcept {
    return pPayload != nullptr && lPayloadSize > 0 ? static_cast<std::uint32_t>(lPayloadSize) : 0u;
}

}  // namespace

std::int32_t CVelmarApp::GetFormat(std::int64_t hFile, void* pBuffer, std::int32_t* plSize) {
    if (!plSize || !pBuffer || hFile == KIVSDK_INVALID_HANDLE) return KIVSDK_E_INVALIDARG;
    const auto pFile = m_mapFiles.Find(hFile);
    if (!pFile) return KIVSDK_E_NOHANDLE;

    // *plSize on entry is the capacity of pBuffer; the interface has no other measure of it.
    const std::int32_t lCapacity = *plSize;
    std::int32_t lSize = 0;
    std::int32_t nResult = pFile->ReadStreamFormat(0, nullptr, &lSize);
    if (nResult != VDS_OK) {
        *plSize = 0;
        return TranslateFileResult(nResult);
    }
    // The size query hands dwFormatSize over as an int32; judge the stored fields themselves.
    // An open file is never empty, so a length of 0 means that a racing KivSDK_CloseFile
    // closed it since the size query, as does a missing entry.
    VDS_STREAM_ENTRY entry{};
    const bool bHaveEntry = pFile->GetStreamEntry(0, entry);
    const std::uint64_t ullFileLength = pFile->GetFileLength();
    if (!bHaveEntry || ullFileLength == 0) {
        *plSize = 0;
        return KIVSDK_E_NOTOPEN;
    }
    if (entry.dwFormatSize == 0) {
        *plSize = 0;
        return KIVSDK_OK;  // no format block: nothing to copy
    }
    if (entry.dwFormatSize > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        std::uint64_t{entry.dwFormatOffset} + entry.dwFormatSize > ullFileLength)
        return KIVSDK_E_BADFILE;  // a block the file cannot hold; nothing written
    lSize = static_cast<std::int32_t>(entry.dwFormatSize);
    *plSize = lSize;
    if (lSize > lCapacity) return KIVSDK_E_INVALIDARG;  // not copied; *plSize tells what to retry with

    std::uint32_t ulLoaded = 0;
    nResult = pFile->ReadStreamFormatLoaded(0, pBuffer, &lSize, &ulLoaded);
    // Fewer bytes than the block holds (the file shrank since the length check, or the read
    // came up short): the buffer does not hold the format, so it is a failed read.
    if (nResult == VDS_OK && ulLoaded < static_cast<std::uint32_t>(lSize)) return KIVSDK_E_IO;
    return TranslateFileResult(nResult);
}

std::int32_t CVelmarApp::GetFileTime(std::int64_t hFile, std::uint32_t* pdwStartTime, std::uint32_t* pdwEndTime) {
    if (hFile == KIVSDK_INVALID_HANDLE || !pdwStartTime || !pdwEndTime) return KIVSDK_E_INVALIDARG;
    const auto pFile = m_mapFiles.Find(hFile);
    if (!pFile) return KIVSDK_E_NOHANDLE;
    return TranslateFileResult(pFile->GetTimeRange(pdwStartTime, pdwEndTime));
}

std::int32_t CVelmarApp::GetFrameType(std::int64_t hFile, const void* pPayload, std::int32_t lPayloadSize,
                                      std::int32_t* pnFrameType) {
    if (hFile == KIVSDK_INVALID_HANDLE || !pnFrameType) return KIVSDK_E_INVALIDARG;
    const auto pParser = m_mapParsers.Find(hFile);
    if (!pParser) return KIVSDK_E_NOHANDLE;
    *pnFrameType = KIVSDK_FRAME_NONE;
    // The parser only ever sets the flags, so they start false on every call.
    bool bKeyFrame = false;
    bool bNoPicture = false;
    const bool bParsed = pParser->ParseFrame(static_cast<const std::uint8_t*>(pPayload),
                                             PayloadSize(pPayload, lPayloadSize), &bKeyFrame, &bNoPicture);
    if (bParsed && !bNoPicture) *pnFrameType = bKeyFrame ? KIVSDK_FRAME_KEY : KIVSDK_FRAME_NONKEY;
    return KIVSDK_OK;  // the outcome of the parse is the frame type, never an error
}

std::int32_t CVelmarApp::GetFrameResolution(std::int64_t hFile, const void* pPayload, std::int32_t lPayloadSize,
                                            std::int32_t* pnWidth, std::int32_t* pnHeight) {
    if (hFile == KIVSDK_INVALID_HANDLE || !pnWidth || !pnHeight) return KIVSDK_E_INVALIDARG;
    const auto pParser = m_mapParsers.Find(hFile);
    if (!pParser) return KIVSDK_E_NOHANDLE;
    // Fed only for what the parser stores (parameter sets, the wait for a key frame).
    bool bKeyFrame = false;
    bool bNoPicture = false;
    static_cast<void>(pParser->ParseFrame(static_cast<const std::uint8_t*>(pPayload),
                                          PayloadSize(pPayload, lPayloadSize), &bKeyFrame, &bNoPicture));
    *pnWidth = pParser->GetWidth();
    *pnHeight = pParser->GetHeight();
    return KIVSDK_OK;
}
