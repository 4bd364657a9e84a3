/* RecordTextCases.c - kivsdk.h's inline text reader, compiled as C, over the shared table of
 * text-area cases (tests/fixtures/record_texts.cases; its header says the format). Each
 * record is copied into a block of exactly its size, the texts are written back in the
 * table's notation and compared with the line's third field.
 *
 * usage: c_host_record_texts record_texts.cases; exits 0 when every case agrees. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kivsdk.h"

static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Appends the ulLength bytes at pby as hex to pszOut (room for 2 x ulLength + 1 assumed). */
static char* PutHex(char* pszOut, const uint8_t* pby, uint32_t ulLength) {
    static const char kDigits[] = "0123456789abcdef";
    uint32_t i;
    for (i = 0; i < ulLength; ++i) {
        *pszOut++ = kDigits[pby[i] >> 4];
        *pszOut++ = kDigits[pby[i] & 15];
    }
    *pszOut = '\0';
    return pszOut;
}

/* Checks one line; 0 when it agrees, 1 when not, 2 when the line is malformed. */
static int CheckCase(char* pszLine) {
    char* pszRecord = strchr(pszLine, '|');
    char* pszExpected = pszRecord != NULL ? strchr(pszRecord + 1, '|') : NULL;
    size_t ulHex, i;
    uint32_t ulBytes;
    uint8_t* pbyRecord;
    char* pszGot;
    char* pszAt;
    KIVSDK_TEXT_CURSOR cursor;
    const char* pText = NULL;
    uint32_t ulText = 0;
    int nTexts = 0, nResult;
    if (pszExpected == NULL) return 2;
    *pszRecord++ = '\0';
    *pszExpected++ = '\0';
    ulHex = strlen(pszRecord);
    if (ulHex % 2 != 0) return 2;
    ulBytes = (uint32_t)(ulHex / 2);
    pbyRecord = (uint8_t*)malloc(ulBytes == 0 ? 1 : ulBytes);
    /* Every text is inside the record: its hex, a separator each, fit in twice the hex. */
    pszGot = (char*)malloc(2 * ulHex + 4);
    if (pbyRecord == NULL || pszGot == NULL) {
        free(pbyRecord);
        free(pszGot);
        return 2;
    }
    for (i = 0; i < ulBytes; ++i) {
        const int nHigh = HexValue(pszRecord[2 * i]), nLow = HexValue(pszRecord[2 * i + 1]);
        if (nHigh < 0 || nLow < 0) {
            free(pbyRecord);
            free(pszGot);
            return 2;
        }
        pbyRecord[i] = (uint8_t)(nHigh << 4 | nLow);
    }
    pszAt = pszGot;
    *pszAt = '\0';
    KivSDK_BeginRecordTexts(&cursor, pbyRecord, ulBytes);
    while (KivSDK_NextRecordText(&cursor, &pText, &ulText)) {
        if (nTexts++ > 0) *pszAt++ = ',';
        if (ulText == 0) {
            *pszAt++ = '.';
            *pszAt = '\0';
        } else {
            pszAt = PutHex(pszAt, (const uint8_t*)pText, ulText);
        }
    }
    if (nTexts == 0) strcpy(pszGot, "-");
    nResult = strcmp(pszGot, pszExpected) == 0 ? 0 : 1;
    if (nResult != 0) printf("%s: got %s, expected %s\n", pszLine, pszGot, pszExpected);
    free(pbyRecord);
    free(pszGot);
    return nResult;
}

int main(int argc, char** argv) {
    FILE* pFile;
    long lSize;
    char* pszAll;
    char* pszLine;
    int nCases = 0, nFailed = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: %s record_texts.cases\n", argv[0]);
        return 2;
    }
    pFile = fopen(argv[1], "rb");
    if (pFile == NULL || fseek(pFile, 0, SEEK_END) != 0 || (lSize = ftell(pFile)) < 0 || fseek(pFile, 0, SEEK_SET) != 0) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    pszAll = (char*)malloc((size_t)lSize + 1);
    if (pszAll == NULL || fread(pszAll, 1, (size_t)lSize, pFile) != (size_t)lSize) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    fclose(pFile);
    pszAll[lSize] = '\0';
    for (pszLine = strtok(pszAll, "\r\n"); pszLine != NULL; pszLine = strtok(NULL, "\r\n")) {
        int nResult;
        if (pszLine[0] == '#' || pszLine[0] == '\0') continue;
        nResult = CheckCase(pszLine);
        if (nResult == 2) {
            fprintf(stderr, "malformed case: %s\n", pszLine);
            free(pszAll);
            return 2;
        }
        ++nCases;
        nFailed += nResult;
    }
    free(pszAll);
    printf("%d of %d cases agree\n", nCases - nFailed, nCases);
    return nFailed == 0 && nCases > 0 ? 0 : 1;
}
