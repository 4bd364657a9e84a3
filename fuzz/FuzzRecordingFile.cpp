// Fuzz target: a whole recording file, read the way a host reads it.
//
// The input is written to a scratch file, opened through the exports and walked frame by
// frame and record by record; every payload goes to the frame-type and resolution queries.
// Then the format block and time range are read and the whole-recording analysis runs on the
// same file. Host buffers are allocated at exactly the sizes the SDK announces, so any write
// or read past them is caught by the address sanitizer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "kivsdk.h"

namespace {

// Buffers are never larger than this: a frame or block cannot hold more bytes than the file.
constexpr std::int32_t kMaxHostBuffer = 1 << 22;

const std::string& ScratchPath() {
    static const std::string strPath = [] {
        const char* pszDir = std::getenv("TMPDIR");
        std::string strTemplate = std::string(pszDir != nullptr && *pszDir != 0 ? pszDir : "/tmp") +
                                  "/velmar-fuzz-recording-XXXXXX";
        const int fd = mkstemp(strTemplate.data());
        if (fd < 0) std::abort();
        close(fd);
        return strTemplate;
    }();
    return strPath;
}

bool WriteScratch(const std::uint8_t* data, std::size_t size) {
    std::FILE* pFile = std::fopen(ScratchPath().c_str(), "wb");
    if (pFile == nullptr) return false;
    const bool bOk = std::fwrite(data, 1, size, pFile) == size;
    return std::fclose(pFile) == 0 && bOk;
}

std::uint32_t LoadU32(const std::vector<std::uint8_t>& buffer, std::size_t ulAt) {
    std::uint32_t dwValue = 0;
    std::memcpy(&dwValue, buffer.data() + ulAt, sizeof dwValue);
    return dwValue;
}

void QueryPayload(std::int64_t hFile, const std::vector<std::uint8_t>& payload) {
    const auto lSize = static_cast<std::int32_t>(payload.size());
    std::int32_t nType = -1;
    if (KivSDK_GetFrameType(hFile, payload.data(), lSize, &nType) == KIVSDK_OK &&
        nType != KIVSDK_FRAME_KEY && nType != KIVSDK_FRAME_NONKEY && nType != KIVSDK_FRAME_NONE)
        std::abort();
    std::int32_t nWidth = 0, nHeight = 0;
    (void)KivSDK_GetFrameResolution(hFile, payload.data(), lSize, &nWidth, &nHeight);
}

// Walks the records of frame nFrame as the walk in kivsdk.h describes, with a buffer of the
// measured size, or of half of it (a host that loads only the start of a frame).
void WalkFrame(std::int64_t hFile, std::int32_t nFrame, bool bHalfBuffer) {
    std::int32_t lSize = 0;
    if (KivSDK_ReadDataSize(hFile, nFrame, &lSize) != KIVSDK_OK) return;
    if (lSize < 0) return;
    if (bHalfBuffer) lSize /= 2;
    const std::int32_t lBufferSize = lSize < kMaxHostBuffer ? lSize : kMaxHostBuffer;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(lBufferSize));
    std::int32_t nResult = KivSDK_ReadDataInfo(hFile, nFrame, buffer.data(), lBufferSize);
    // Every record consumes at least its header from the loaded bytes; the bound only guards
    // against a walk that would never end.
    for (std::int32_t nRecord = 0; nResult == KIVSDK_OK && nRecord <= lBufferSize / 64 + 1; ++nRecord) {
        std::size_t ulDataSize = 0;
        if (buffer.size() >= 32) ulDataSize = LoadU32(buffer, 28);
        // A payload that does not fit the loaded frame must be refused, so a buffer of the
        // loaded size is large enough for anything the SDK may copy.
        if (ulDataSize > buffer.size()) ulDataSize = buffer.size();
        std::vector<std::uint8_t> payload(ulDataSize);
        if (KivSDK_ReadData(hFile, payload.data(), 0) != KIVSDK_OK) break;
        QueryPayload(hFile, payload);
        nResult = KivSDK_ReadDataInfo(hFile, nFrame, buffer.data(), lBufferSize);
    }
}

// Asks with a one-byte buffer first, then with a buffer of exactly the announced size.
void ReadFormat(std::int64_t hFile) {
    std::uint8_t byProbe = 0;
    std::int32_t lSize = 1;
    if (KivSDK_GetFormat(hFile, &byProbe, &lSize) != KIVSDK_E_INVALIDARG || lSize <= 1) return;
    if (lSize > kMaxHostBuffer) return;
    std::vector<std::uint8_t> format(static_cast<std::size_t>(lSize));
    std::int32_t lAsked = lSize;
    if (KivSDK_GetFormat(hFile, format.data(), &lAsked) == KIVSDK_OK && lAsked > lSize) std::abort();
}

void WalkRecording(const char* pszPath) {
    const std::int64_t hFile = KivSDK_OpenFile(pszPath);
    if (hFile == KIVSDK_INVALID_HANDLE) return;
    const std::int32_t nFrames = KivSDK_GetFrameNumber(hFile);
    for (std::int32_t nFrame = 0; nFrame < nFrames; ++nFrame) {
        WalkFrame(hFile, nFrame, false);
        if (nFrame % 4 == 3) WalkFrame(hFile, nFrame, true);  // the same frame again, partly loaded
    }
    ReadFormat(hFile);
    std::uint32_t dwStart = 0, dwEnd = 0;
    (void)KivSDK_GetFileTime(hFile, &dwStart, &dwEnd);
    if (KivSDK_CloseFile(hFile) != KIVSDK_OK) std::abort();
}

// Touches every element of every list, so a list shorter than its count is caught.
void CheckDetail(const VID_INFO_DETAIL& info) {
    const auto ulRecords = std::size_t{info.dwRecordCount};
    const auto ulFrames = info.lFrameCount > 0 ? static_cast<std::size_t>(info.lFrameCount) : 0;
    const auto ulKinds = std::size_t{info.dwPictureCountKinds};
    if ((info.plFrameRecordCounts == nullptr) != (ulFrames == 0)) std::abort();
    if ((info.ppRecordHeaders == nullptr) != (ulRecords == 0)) std::abort();
    if ((info.plPictureCounts == nullptr) != (ulKinds == 0)) std::abort();
    std::uint64_t ullWalked = 0;
    volatile std::int64_t llSink = 0;
    for (std::size_t f = 0; f < ulFrames; ++f) {
        ullWalked += static_cast<std::uint32_t>(info.plFrameRecordCounts[f]);
        llSink = llSink + info.plFrameDataSizes[f];
    }
    if (ullWalked != ulRecords) std::abort();
    for (std::size_t r = 0; r < ulRecords; ++r) {
        if (info.ppRecordHeaders[r] == nullptr || info.ppszRecordTexts[r] == nullptr) std::abort();
        // A copy carries no length of its own; a host reads at least the fixed header from it.
        std::uint8_t header[KIVSDK_RECORD_HEADER_SIZE];
        std::memcpy(header, info.ppRecordHeaders[r], sizeof header);
        llSink = llSink + header[sizeof header - 1];
        llSink = llSink + static_cast<std::int64_t>(std::strlen(info.ppszRecordTexts[r]));
        llSink = llSink + info.plRecordTypes[r] + info.pRecordResolutions[r].lWidth;
    }
    for (std::size_t k = 0; k < ulKinds; ++k) llSink = llSink + info.plPictureCounts[k] + info.plPictureCountFrames[k];
}

void Analyse(const char* pszPath) {
    VID_INFO_DETAIL info{};
    if (KivSDK_GetVidInfoDetail(pszPath, &info) == KIVSDK_OK) CheckDetail(info);
    if (KivSDK_FreeVidInfoDetail(&info) != KIVSDK_OK) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!WriteScratch(data, size)) return 0;
    WalkRecording(ScratchPath().c_str());
    Analyse(ScratchPath().c_str());
    return 0;
}
