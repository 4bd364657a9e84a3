/*
 * WalkRecording.c - a host written in plain C against kivsdk.h and linked to the shared SDK.
 *
 *   c_host_walk <recording> [frames records keys width height]
 *
 * Opens the recording, walks every frame and frame record as the header describes, feeds each
 * payload to the stream queries, reads each record's time stamp and texts with the header's
 * record layout and text helpers (and compares them with the analysis of the same file),
 * reads the format block and the time range, and prints one summary line. With the five numbers given, it also compares the summary with them. Exits 0
 * when every call answered as documented (and the summary matched), 1 otherwise.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kivsdk.h"

static int g_nFailures = 0;

static void Fail(const char* pszWhat, int32_t nResult) {
    fprintf(stderr, "c_host_walk: %s answered %d\n", pszWhat, (int)nResult);
    ++g_nFailures;
}

typedef struct WalkSummary {
    int32_t lFrames;
    int32_t lRecords;
    int32_t lKeyFrames;
    int32_t lWidth;
    int32_t lHeight;
    uint32_t dwPayloadBytes;
    KIVSDK_FRAME_HEADER firstHeader;  /* of the first record walked */
    const VID_INFO_DETAIL* pInfo;     /* the analysis of the same recording */
} WalkSummary;

/* The texts of the record whose header and extension start the ulBytes at pbyRecord, joined
   into pszJoined (at most ulCapacity - 1 bytes kept). */
static void JoinTexts(const uint8_t* pbyRecord, uint32_t ulBytes, char* pszJoined, size_t ulCapacity) {
    KIVSDK_TEXT_CURSOR cursor;
    const char* pText = NULL;
    uint32_t ulLength = 0;
    size_t ulUsed = 0;
    KivSDK_BeginRecordTexts(&cursor, pbyRecord, ulBytes);
    while (KivSDK_NextRecordText(&cursor, &pText, &ulLength)) {
        const size_t ulCopy = ulLength < ulCapacity - 1 - ulUsed ? ulLength : ulCapacity - 1 - ulUsed;
        memcpy(pszJoined + ulUsed, pText, ulCopy);
        ulUsed += ulCopy;
    }
    pszJoined[ulUsed] = '\0';
}

/* The record just read (header at pbyFrame, lSize bytes) against the analysis's record nRecord. */
static void CompareWithAnalysis(const WalkSummary* pSummary, int32_t nRecord, const uint8_t* pbyFrame, int32_t lSize,
                                const KIVSDK_FRAME_HEADER* pHeader) {
    const VID_INFO_DETAIL* pInfo = pSummary->pInfo;
    if (nRecord < 0 || (uint32_t)nRecord >= pInfo->dwRecordCount) {
        Fail("the analysis's record count", (int32_t)pInfo->dwRecordCount);
        return;
    }
    KIVSDK_FRAME_HEADER copy;
    memcpy(&copy, pInfo->ppRecordHeaders[nRecord], sizeof copy);
    if (copy.dwTimeSec != pHeader->dwTimeSec || copy.wTimeMs != pHeader->wTimeMs || copy.dwDataSize != pHeader->dwDataSize)
        Fail("the analysis's header copy", nRecord);
    char szWalked[1024];
    char szCopied[1024];
    JoinTexts(pbyFrame, (uint32_t)lSize, szWalked, sizeof szWalked);
    /* A copy holds at least 64 bytes and at least its own dwHeaderSize + wExtSize. */
    uint32_t ulCopy = copy.dwHeaderSize + copy.wExtSize;
    if (ulCopy < KIVSDK_RECORD_HEADER_SIZE) ulCopy = KIVSDK_RECORD_HEADER_SIZE;
    JoinTexts(pInfo->ppRecordHeaders[nRecord], ulCopy, szCopied, sizeof szCopied);
    if (strncmp(szWalked, pInfo->ppszRecordTexts[nRecord], sizeof szWalked - 1) != 0 || strcmp(szWalked, szCopied) != 0)
        Fail("the analysis's record texts", nRecord);
}

/* Walks frame nFrame: returns the number of records walked, or -1 after a failure. */
static int32_t WalkFrame(int64_t hFile, int32_t nFrame, WalkSummary* pSummary) {
    int32_t lSize = 0;
    int32_t nResult = KivSDK_ReadDataSize(hFile, nFrame, &lSize);
    if (nResult != KIVSDK_OK) {
        Fail("KivSDK_ReadDataSize", nResult);
        return -1;
    }
    uint8_t* pbyFrame = (uint8_t*)malloc(lSize > 0 ? (size_t)lSize : 1u);
    if (!pbyFrame) return -1;
    int32_t lRecords = 0;
    nResult = KivSDK_ReadDataInfo(hFile, nFrame, pbyFrame, lSize);
    while (nResult == KIVSDK_OK) {
        if (lSize < KIVSDK_RECORD_HEADER_SIZE) {
            /* No header to read the payload size from: ReadData ends the walk of this frame. */
            uint8_t abyNone[1];
            nResult = KivSDK_ReadData(hFile, abyNone, 0);
            break;
        }
        KIVSDK_FRAME_HEADER header;
        memcpy(&header, pbyFrame, sizeof header);
        if (pSummary->lRecords + lRecords == 0) pSummary->firstHeader = header;
        CompareWithAnalysis(pSummary, pSummary->lRecords + lRecords, pbyFrame, lSize, &header);
        const uint32_t dwDataSize = header.dwDataSize;
        uint8_t* pbyPayload = (uint8_t*)malloc(dwDataSize > 0 ? dwDataSize : 1u);
        if (!pbyPayload) break;
        nResult = KivSDK_ReadData(hFile, pbyPayload, 0);
        if (nResult != KIVSDK_OK) {
            free(pbyPayload);
            break;
        }
        int32_t nType = -1;
        int32_t nWidth = -1;
        int32_t nHeight = -1;
        const int32_t nTypeResult = KivSDK_GetFrameType(hFile, pbyPayload, (int32_t)dwDataSize, &nType);
        const int32_t nSizeResult = KivSDK_GetFrameResolution(hFile, pbyPayload, (int32_t)dwDataSize, &nWidth, &nHeight);
        free(pbyPayload);
        if (nTypeResult != KIVSDK_OK) Fail("KivSDK_GetFrameType", nTypeResult);
        if (nSizeResult != KIVSDK_OK) Fail("KivSDK_GetFrameResolution", nSizeResult);
        if (nType != KIVSDK_FRAME_KEY && nType != KIVSDK_FRAME_NONKEY && nType != KIVSDK_FRAME_NONE)
            Fail("KivSDK_GetFrameType's type", nType);
        if (nType == KIVSDK_FRAME_KEY) ++pSummary->lKeyFrames;
        pSummary->lWidth = nWidth;
        pSummary->lHeight = nHeight;
        pSummary->dwPayloadBytes += dwDataSize;
        ++lRecords;
        nResult = KivSDK_ReadDataInfo(hFile, nFrame, pbyFrame, lSize);
    }
    free(pbyFrame);
    if (nResult != KIVSDK_E_ENDOFFRAME) {
        Fail("the walk of a frame", nResult);
        return -1;
    }
    return lRecords;
}

static void CheckRefusals(void) {
    int32_t lSize = 0;
    uint8_t aby[8];
    if (KivSDK_OpenFile(NULL) != KIVSDK_INVALID_HANDLE) Fail("KivSDK_OpenFile(NULL)", 0);
    if (KivSDK_CloseFile(KIVSDK_INVALID_HANDLE) != KIVSDK_E_NOHANDLE) Fail("KivSDK_CloseFile(-1)", 0);
    if (KivSDK_ReadDataSize(KIVSDK_INVALID_HANDLE, 0, &lSize) != KIVSDK_E_BADREADARG) Fail("KivSDK_ReadDataSize(-1)", 0);
    if (KivSDK_ReadData(KIVSDK_INVALID_HANDLE, aby, 0) != KIVSDK_E_FAIL) Fail("KivSDK_ReadData(-1)", 0);
    if (KivSDK_GetFormat(KIVSDK_INVALID_HANDLE, aby, &lSize) != KIVSDK_E_INVALIDARG) Fail("KivSDK_GetFormat(-1)", 0);
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 7) {
        fprintf(stderr, "usage: %s <recording> [frames records keys width height]\n", argv[0]);
        return 2;
    }
    CheckRefusals();
    const int64_t hFile = KivSDK_OpenFile(argv[1]);
    if (hFile == KIVSDK_INVALID_HANDLE) {
        fprintf(stderr, "c_host_walk: cannot open %s\n", argv[1]);
        return 1;
    }
    VID_INFO_DETAIL info;
    memset(&info, 0, sizeof info);
    const int32_t nInfo = KivSDK_GetVidInfoDetail(argv[1], &info);
    if (nInfo != KIVSDK_OK) Fail("KivSDK_GetVidInfoDetail", nInfo);
    WalkSummary summary;
    memset(&summary, 0, sizeof summary);
    summary.pInfo = &info;
    summary.lFrames = KivSDK_GetFrameNumber(hFile);
    if (summary.lFrames < 0) Fail("KivSDK_GetFrameNumber", summary.lFrames);
    for (int32_t f = 0; f < summary.lFrames; ++f) {
        const int32_t lRecords = WalkFrame(hFile, f, &summary);
        if (lRecords > 0) summary.lRecords += lRecords;
    }
    if (summary.lRecords != (int32_t)info.dwRecordCount) Fail("the analysis's record count", (int32_t)info.dwRecordCount);
    KivSDK_FreeVidInfoDetail(&info);

    uint8_t abyFormat[256];
    int32_t lFormat = (int32_t)sizeof abyFormat;
    const int32_t nFormat = KivSDK_GetFormat(hFile, abyFormat, &lFormat);
    if (nFormat != KIVSDK_OK) Fail("KivSDK_GetFormat", nFormat);
    uint32_t dwStart = 0;
    uint32_t dwEnd = 0;
    const int32_t nTime = KivSDK_GetFileTime(hFile, &dwStart, &dwEnd);
    if (nTime != KIVSDK_OK) Fail("KivSDK_GetFileTime", nTime);
    const int32_t nClose = KivSDK_CloseFile(hFile);
    if (nClose != KIVSDK_OK) Fail("KivSDK_CloseFile", nClose);
    if (KivSDK_CloseFile(hFile) != KIVSDK_E_NOHANDLE) Fail("a second KivSDK_CloseFile", 0);

    printf("frames=%d records=%d keys=%d size=%dx%d payload_bytes=%lu format_bytes=%d time=%lu..%lu first_record=%ld.%03u\n",
           (int)summary.lFrames, (int)summary.lRecords, (int)summary.lKeyFrames, (int)summary.lWidth,
           (int)summary.lHeight, (unsigned long)summary.dwPayloadBytes, (int)lFormat, (unsigned long)dwStart,
           (unsigned long)dwEnd, (long)summary.firstHeader.dwTimeSec, (unsigned)summary.firstHeader.wTimeMs);
    if (argc == 7) {
        const long alExpected[5] = {atol(argv[2]), atol(argv[3]), atol(argv[4]), atol(argv[5]), atol(argv[6])};
        const long alSeen[5] = {summary.lFrames, summary.lRecords, summary.lKeyFrames, summary.lWidth, summary.lHeight};
        if (memcmp(alExpected, alSeen, sizeof alSeen) != 0) {
            fprintf(stderr, "c_host_walk: expected frames=%ld records=%ld keys=%ld size=%ldx%ld\n", alExpected[0],
                    alExpected[1], alExpected[2], alExpected[3], alExpected[4]);
            ++g_nFailures;
        }
    }
    return g_nFailures == 0 ? 0 : 1;
}
