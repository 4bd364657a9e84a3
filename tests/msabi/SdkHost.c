/*
 * SdkHost.c - a C host built for the Microsoft ABI (clang for the msvc target, no C runtime)
 * against include/kivsdk.h, linked with Velmar.lib by lld-link with its defaults. Walks every
 * frame and record of a recording, classifies each payload, analyses the recording, and
 * compares what it saw with the numbers given.
 *
 *   msabi_sdk_host RECORDING FRAMES RECORDS KEYS WIDTH HEIGHT PAYLOAD_BYTES PICTURES_PER_SECOND
 */
#include "HostRuntime.h"
#include "kivsdk.h"

/* Large enough for every frame and payload of the recordings this host is given. */
static uint8_t g_abyFrame[1 << 20];
static uint8_t g_abyPayload[1 << 20];

/* The numbers from the command line, in argument order. As 64-bit values they compare correctly
   with both the signed and the unsigned 32-bit counts of the SDK. */
typedef struct Expected {
    int64_t llFrames, llRecords, llKeys, llWidth, llHeight, llPayloadBytes, llPicturesPerSecond;
} Expected;

/* Assembles a little-endian value byte by byte, so pby needs no alignment: 64 01 00 00 in
   hexadecimal gives 356. */
static uint32_t LoadU32(const uint8_t* pby) {
    return (uint32_t)pby[0] | (uint32_t)pby[1] << 8 | (uint32_t)pby[2] << 16 | (uint32_t)pby[3] << 24;
}

/* Uses the SDK's cursor: repeated KivSDK_ReadDataInfo calls with the same frame number step
   through its records, and KivSDK_ReadData then delivers the payload of the current one. The
   totals are compared only after the last frame. */
static void Walk(int64_t hFile, const Expected* pExpected) {
    const int32_t lFrames = KivSDK_GetFrameNumber(hFile);
    HostCheck(lFrames == pExpected->llFrames, "KivSDK_GetFrameNumber", lFrames);
    int64_t llRecords = 0, llKeys = 0, llPayloadBytes = 0;
    /* Declared outside the loops, so after the walk they hold the resolution of the last record
       classified. */
    int32_t nWidth = 0, nHeight = 0;
    for (int32_t nFrame = 0; nFrame < lFrames; ++nFrame) {
        int32_t lSize = 0;
        int32_t nResult = KivSDK_ReadDataSize(hFile, nFrame, &lSize);
        HostCheck(nResult == KIVSDK_OK && lSize <= (int32_t)sizeof(g_abyFrame), "KivSDK_ReadDataSize", nResult);
        /* A frame that does not fit must not be loaded. It is skipped after its failed check, and
           its records are then missing from the totals too. */
        if (nResult != KIVSDK_OK || lSize > (int32_t)sizeof(g_abyFrame)) continue;
        nResult = KivSDK_ReadDataInfo(hFile, nFrame, g_abyFrame, lSize);
        while (nResult == KIVSDK_OK) {
            const uint32_t dwDataSize = LoadU32(g_abyFrame + 28);
            /* KivSDK_ReadData is not told the size of the buffer, so the size in the record header
               is checked first. Leaving here keeps nResult at KIVSDK_OK, which the check after the
               loop reports as a failure. */
            if (dwDataSize > sizeof(g_abyPayload)) break;
            nResult = KivSDK_ReadData(hFile, g_abyPayload, 0);
            if (nResult != KIVSDK_OK) break;
            int32_t nType = -1;
            nResult = KivSDK_GetFrameType(hFile, g_abyPayload, (int32_t)dwDataSize, &nType);
            HostCheck(nResult == KIVSDK_OK, "KivSDK_GetFrameType", nResult);
            nResult = KivSDK_GetFrameResolution(hFile, g_abyPayload, (int32_t)dwDataSize, &nWidth, &nHeight);
            HostCheck(nResult == KIVSDK_OK, "KivSDK_GetFrameResolution", nResult);
            llKeys += nType == KIVSDK_FRAME_KEY;
            llPayloadBytes += dwDataSize;
            ++llRecords;
            /* Same arguments as the first load, but now it moves on to the next record and
               refreshes the header that the loop reads at offset 28. For a frame of two records
               the third call answers KIVSDK_E_ENDOFFRAME. */
            nResult = KivSDK_ReadDataInfo(hFile, nFrame, g_abyFrame, lSize);
        }
        HostCheck(nResult == KIVSDK_E_ENDOFFRAME, "the walk of a frame ends at its end", nResult);
    }
    HostCheck(llRecords == pExpected->llRecords, "records walked", llRecords);
    HostCheck(llKeys == pExpected->llKeys, "key frames", llKeys);
    HostCheck(nWidth == pExpected->llWidth && nHeight == pExpected->llHeight, "picture width", nWidth);
    HostCheck(llPayloadBytes == pExpected->llPayloadBytes, "payload bytes", llPayloadBytes);

    uint8_t abyFormat[256];
    /* Carries the buffer's capacity into the call and the size of the format block out of it. */
    int32_t lFormatSize = (int32_t)sizeof(abyFormat);
    HostCheck(KivSDK_GetFormat(hFile, abyFormat, &lFormatSize) == KIVSDK_OK, "KivSDK_GetFormat", lFormatSize);
    uint32_t dwStart = 0, dwEnd = 0;
    HostCheck(KivSDK_GetFileTime(hFile, &dwStart, &dwEnd) == KIVSDK_OK && dwStart <= dwEnd, "KivSDK_GetFileTime",
              dwStart);
}

/* Works from the path, not from a handle. The lists that info points to come from the SDK and stay
   valid until KivSDK_FreeVidInfoDetail, so every look into them comes before that call. */
static void Analyse(const char* pszPath, const Expected* pExpected) {
    VID_INFO_DETAIL info;
    memset(&info, 0, sizeof(info));
    const int32_t nResult = KivSDK_GetVidInfoDetail(pszPath, &info);
    HostCheck(nResult == KIVSDK_OK, "KivSDK_GetVidInfoDetail", nResult);
    if (nResult != KIVSDK_OK) return;
    HostCheck(info.dwRecordCount == pExpected->llRecords, "dwRecordCount", info.dwRecordCount);
    HostCheck(info.lFrameCount == pExpected->llFrames, "lFrameCount", info.lFrameCount);
    HostCheck(info.dwTotalDataSize == pExpected->llPayloadBytes, "dwTotalDataSize", info.dwTotalDataSize);
    int64_t llKeys = 0, llRecordsInFrames = 0;
    /* plRecordTypes has one entry per record of the whole recording, plFrameRecordCounts one per
       frame. Three frames of two records give six types and three counts that add up to 6. */
    for (uint32_t dw = 0; dw < info.dwRecordCount; ++dw) llKeys += info.plRecordTypes[dw] == KIVSDK_FRAME_KEY;
    for (int32_t n = 0; n < info.lFrameCount; ++n) llRecordsInFrames += info.plFrameRecordCounts[n];
    HostCheck(llKeys == pExpected->llKeys, "plRecordTypes' key frames", llKeys);
    HostCheck(llRecordsInFrames == pExpected->llRecords, "plFrameRecordCounts' sum", llRecordsInFrames);
    /* Without records there is no last entry: dwRecordCount - 1 would wrap to 0xFFFFFFFF as an
       index. */
    if (info.dwRecordCount > 0) {
        const VID_RESOLUTION last = info.pRecordResolutions[info.dwRecordCount - 1];
        HostCheck(last.lWidth == pExpected->llWidth && last.lHeight == pExpected->llHeight, "last resolution",
                  last.lWidth);
        /* A record header begins with its own size, which shows that the copy starts at the right
           byte. */
        HostCheck(LoadU32(info.ppRecordHeaders[0]) == KIVSDK_RECORD_HEADER_SIZE, "a copied header", 0);
        HostCheck(info.ppszRecordTexts[0] != 0, "a record's text", 0);
    }
    HostCheck(info.lPicturesPerSecond == pExpected->llPicturesPerSecond, "lPicturesPerSecond", info.lPicturesPerSecond);
    HostCheck(KivSDK_FreeVidInfoDetail(&info) == KIVSDK_OK, "KivSDK_FreeVidInfoDetail", 0);
    /* info itself is still readable after the release; its list pointers must have been reset to
       null. */
    HostCheck(info.plRecordTypes == 0 && info.ppRecordHeaders == 0 && info.plPictureCounts == 0,
              "the lists are released", 0);
}

int HostMain(int argc, char** argv) {
    /* The program name and eight arguments. */
    if (argc != 9) {
        HostWrite("usage: msabi_sdk_host RECORDING FRAMES RECORDS KEYS WIDTH HEIGHT PAYLOAD_BYTES PICTURES_PER_SECOND\r\n");
        return 2;
    }
    /* An argument that is not a number becomes -1 here and shows up later as a failed comparison. */
    const Expected expected = {HostNumber(argv[2]), HostNumber(argv[3]), HostNumber(argv[4]), HostNumber(argv[5]),
                               HostNumber(argv[6]), HostNumber(argv[7]), HostNumber(argv[8])};
    HostCheck(KivSDK_OpenFile("missing.vds") == KIVSDK_INVALID_HANDLE, "opening a missing file", 0);
    const int64_t hFile = KivSDK_OpenFile(argv[1]);
    HostCheck(hFile != KIVSDK_INVALID_HANDLE, "KivSDK_OpenFile", hFile);
    if (hFile == KIVSDK_INVALID_HANDLE) return 1;
    Walk(hFile, &expected);
    HostCheck(KivSDK_CloseFile(hFile) == KIVSDK_OK, "KivSDK_CloseFile", 0);
    /* The handle must be gone after the first close, so the second one has to be refused with this
       code. */
    HostCheck(KivSDK_CloseFile(hFile) == KIVSDK_E_NOHANDLE, "closing twice", 0);
    Analyse(argv[1], &expected);

    HostWrite(HostFailures() == 0 ? "sdk host: walked and analysed\r\n" : "sdk host: failed\r\n");
    /* Failed checks need no status of their own here: HostEntry turns their count into exit status
       1. */
    return 0;
}
