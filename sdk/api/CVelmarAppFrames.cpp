// The frame reading calls: frame count, frame size, loading a frame and walking its records.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "CVDSFile.h"
#include "CVelmarApp.h"
#include "ReadCursor.h"
#include "TranslateFileResult.h"
#include "kivsdk.h"

namespace {

// For the reading calls a slot at or past the frame count holds no frame, whatever the index
// stores there (the order rule never looked at it): its size is 0 and a load delivers nothing.
bool IsCountedFrame(std::int32_t lFrameCount, std::int32_t nFrame) {
    return static_cast<std::uint32_t>(nFrame) < static_cast<std::uint32_t>(lFrameCount);
}

}  // namespace

std::int32_t CVelmarApp::GetFrameNumber(std::int64_t hFile) {
    const auto pFile = m_mapFiles.Find(hFile);
    if (!pFile) return KIVSDK_E_NOHANDLE;
    // A closed object has no count: a close raced this call after the lookup, and the answer
    // is the one a lookup a moment later would have given.
    const std::int32_t lCount = pFile->GetFrameCount();
    return lCount < 0 ? KIVSDK_E_NOHANDLE : lCount;
}

std::int32_t CVelmarApp::ReadDataSize(std::int64_t hFile, std::int32_t nFrame, std::int32_t* plSize) {
    if (hFile == KIVSDK_INVALID_HANDLE || nFrame < 0) return KIVSDK_E_BADREADARG;
    if (!plSize) return KIVSDK_E_INVALIDARG;
    const CLockedCursor pCursor = LockCursor(hFile);
    if (!pCursor) return KIVSDK_E_NOHANDLE;
    CVDSFile::FrameBytes bytes;
    const std::int32_t nResult = pCursor.File().GetFrameBytes(0, static_cast<std::uint32_t>(nFrame), bytes);
    if (nResult != VDS_OK) {
        *plSize = 0;
        return TranslateFileResult(nResult);  // the cursor is not touched
    }
    // The size a load can deliver: what the file holds from the frame's offset on, never more
    // than the stored size, and never a negative int32.
    const std::uint32_t ulAvailable = IsCountedFrame(pCursor.FrameCount(), nFrame) ? bytes.ulAvailable : 0;
    *plSize = static_cast<std::int32_t>(std::min<std::uint32_t>(ulAvailable, INT32_MAX));
    pCursor->Measure(*plSize);
    return KIVSDK_OK;
}

std::int32_t CVelmarApp::ReadDataInfo(std::int64_t hFile, std::int32_t nFrame, void* pBuffer,
                                      std::int32_t lBufferSize) {
    if (hFile == KIVSDK_INVALID_HANDLE || nFrame < 0) return KIVSDK_E_BADREADARG;
    const CLockedCursor pCursor = LockCursor(hFile);
    if (!pCursor) return KIVSDK_E_NOHANDLE;
    ReadCursor& cursor = *pCursor;

    if (cursor.lPos != 0) {
        // Continue the walk of the loaded frame; nFrame does not matter here.
        if (cursor.lPos >= cursor.lFrameSize) {
            cursor.Rewind();
            return KIVSDK_E_ENDOFFRAME;
        }
        if (!cursor.HeadLoaded()) return KIVSDK_E_BADRECORD;  // header or extension past the loaded bytes
        const std::uint32_t ulHead = cursor.HeadSize();
        if (!pBuffer || lBufferSize < 0 || ulHead > static_cast<std::uint32_t>(lBufferSize))
            return KIVSDK_E_INVALIDARG;  // nothing is written
        // The host normally passes the loading buffer again, so source and destination may
        // overlap: a move. Once moved to the buffer's start, that is where the intact copy
        // lies (the move may have overwritten part of the record's header in the frame).
        std::memmove(pBuffer, cursor.pFrame + cursor.ulHeaderAt, ulHead);
        if (pBuffer == cursor.pFrame) cursor.ulHeaderAt = 0;
        cursor.bHeadShown = true;
        return KIVSDK_OK;
    }

    // Load frame nFrame: one read straight into the host's buffer, with the cursor's lock held.
    std::int32_t lRead = IsCountedFrame(pCursor.FrameCount(), nFrame) ? lBufferSize : std::min(lBufferSize, 0);
    std::uint32_t ulLoaded = 0;
    const std::int32_t nResult =
        pCursor.File().ReadFrameLoaded(0, static_cast<std::uint32_t>(nFrame), pBuffer, &lRead, &ulLoaded);
    if (nResult != VDS_OK) return TranslateFileResult(nResult);  // the cursor stays as it was
    // Never trust more loaded bytes than were asked for.
    cursor.Load(pBuffer, std::min(ulLoaded, lRead > 0 ? static_cast<std::uint32_t>(lRead) : 0u));
    return KIVSDK_OK;
}

std::int32_t CVelmarApp::ReadData(std::int64_t hFile, void* pBuffer, std::int32_t nFlag) {
    if (!pBuffer || hFile == KIVSDK_INVALID_HANDLE) return KIVSDK_E_FAIL;

    const CLockedCursor pCursor = LockCursor(hFile);
    if (!pCursor) return KIVSDK_E_NOHANDLE;
    ReadCursor& cursor = *pCursor;

    if (nFlag != 0) return KIVSDK_E_FAIL;  // no other delivery is defined
    if (cursor.lPos >= cursor.lFrameSize) return KIVSDK_E_ENDOFFRAME;
    // Nothing loaded since the last measurement (or loaded into no buffer): pFrame may point
    // to memory the host has freed, so it is not read.
    if (!cursor.bLoaded) return KIVSDK_E_ENDOFFRAME;
    // The fields were captured when the record became current; a continuation move into the
    // same buffer cannot have changed them. A record whose header the host has not been shown
    // (two payload reads in a row) is not delivered: the host sized its buffer for another.
    if (!cursor.bRecordHeld || !cursor.bHeadShown || cursor.dwHeaderSize != VDS_FRAME_HEADER_SIZE)
        return KIVSDK_E_BADRECORD;
    if (!cursor.RecordLoaded()) return KIVSDK_E_BADRECORD;  // extension or payload past the loaded bytes

    const std::uint32_t ulPayloadAt = static_cast<std::uint32_t>(cursor.lPos) + cursor.HeadSize();
    std::memmove(pBuffer, cursor.pFrame + ulPayloadAt, cursor.dwDataSize);  // a host may pass overlapping memory
    cursor.Step();
    return KIVSDK_OK;
}
