/*
 * WalkExports.c - the C side of bench/python_walk.py: walks every record of a recording
 * through the exports as a host does, with its frame and payload buffers reused, and prints
 * the records and payload bytes it read and the seconds the walk took.
 *
 *   walk_exports <recording> [--classify]
 *
 * --classify also feeds every payload to KivSDK_GetFrameType and reads the picture size with
 * KivSDK_GetFrameResolution, as the Python walk does by default.
 */
#define _POSIX_C_SOURCE 199309L
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kivsdk.h"

static double Now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Grows *ppby to at least ulSize bytes; 0 when out of memory. */
static int Reserve(uint8_t** ppby, size_t* pulCapacity, size_t ulSize) {
    if (ulSize <= *pulCapacity) return 1;
    uint8_t* pby = (uint8_t*)realloc(*ppby, ulSize);
    if (!pby) return 0;
    *ppby = pby;
    *pulCapacity = ulSize;
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <recording> [--classify]\n", argv[0]);
        return 2;
    }
    const int bClassify = argc > 2 && strcmp(argv[2], "--classify") == 0;
    const double dStart = Now();
    const int64_t hFile = KivSDK_OpenFile(argv[1]);
    if (hFile == KIVSDK_INVALID_HANDLE) {
        fprintf(stderr, "walk_exports: cannot open %s\n", argv[1]);
        return 1;
    }
    uint8_t* pbyFrame = NULL;
    uint8_t* pbyPayload = NULL;
    size_t ulFrameCapacity = 0;
    size_t ulPayloadCapacity = 0;
    unsigned long long ullRecords = 0;
    unsigned long long ullBytes = 0;
    int nFailed = 0;
    const int32_t lFrames = KivSDK_GetFrameNumber(hFile);
    for (int32_t f = 0; f < lFrames && !nFailed; ++f) {
        int32_t lSize = 0;
        if (KivSDK_ReadDataSize(hFile, f, &lSize) != KIVSDK_OK || lSize <= 0) continue;
        if (!Reserve(&pbyFrame, &ulFrameCapacity, (size_t)lSize)) return 1;
        int32_t nResult = KivSDK_ReadDataInfo(hFile, f, pbyFrame, lSize);
        while (nResult == KIVSDK_OK) {
            KIVSDK_FRAME_HEADER header;
            memcpy(&header, pbyFrame, sizeof header);
            if (!Reserve(&pbyPayload, &ulPayloadCapacity, header.dwDataSize ? header.dwDataSize : 1u)) return 1;
            if (KivSDK_ReadData(hFile, pbyPayload, 0) != KIVSDK_OK) {
                nFailed = 1;
                break;
            }
            if (bClassify) {
                int32_t nType = 0, nWidth = 0, nHeight = 0;
                KivSDK_GetFrameType(hFile, pbyPayload, (int32_t)header.dwDataSize, &nType);
                KivSDK_GetFrameResolution(hFile, NULL, 0, &nWidth, &nHeight);
            }
            ++ullRecords;
            ullBytes += header.dwDataSize;
            nResult = KivSDK_ReadDataInfo(hFile, f, pbyFrame, lSize);
        }
        if (nResult != KIVSDK_E_ENDOFFRAME) nFailed = 1;
    }
    KivSDK_CloseFile(hFile);
    const double dSeconds = Now() - dStart;
    free(pbyFrame);
    free(pbyPayload);
    printf("%llu %llu %.6f\n", ullRecords, ullBytes, dSeconds);
    return nFailed;
}
