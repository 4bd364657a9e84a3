/* HostRuntime.c - the entry point and helpers of the Microsoft-ABI host programs. */
#include "HostRuntime.h"

#define STD_OUTPUT_HANDLE ((DWORD)-11)

static int g_nFailures = 0;

/* Volatile stores: the compiler must not turn these loops back into calls to themselves. */
void* memset(void* pDest, int nValue, size_t ulSize) {
    volatile unsigned char* pby = (volatile unsigned char*)pDest;
    while (ulSize--) *pby++ = (unsigned char)nValue;
    return pDest;
}

void* memcpy(void* pDest, const void* pSource, size_t ulSize) {
    volatile unsigned char* pbyTo = (volatile unsigned char*)pDest;
    const unsigned char* pbyFrom = (const unsigned char*)pSource;
    while (ulSize--) *pbyTo++ = *pbyFrom++;
    return pDest;
}

void HostWrite(const char* pszText) {
    DWORD nLength = 0;
    while (pszText[nLength] != '\0') ++nLength;
    DWORD nWritten = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), pszText, nLength, &nWritten, 0);
}

/* 32-bit arithmetic only: 64-bit division would need the compiler's runtime helpers. Values
   beyond 32 bits are written in hexadecimal. */
void HostWriteNumber(int64_t llValue) {
    /* Filled from the end backwards. The longest text is a sign, 0x, 16 digits and the terminator:
       20 bytes. */
    char szDigits[24];
    char* psz = szDigits + sizeof(szDigits) - 1;
    /* Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude does not fit
       a signed value. */
    const uint64_t ullMagnitude = llValue < 0 ? 0 - (uint64_t)llValue : (uint64_t)llValue;
    *psz = '\0';
    if (ullMagnitude > 0xFFFFFFFFu) {
        /* All 16 digits are written, leading zeros included: 4294967296 comes out as
           0x0000000100000000. */
        for (int nShift = 0; nShift < 64; nShift += 4) *--psz = "0123456789ABCDEF"[(ullMagnitude >> nShift) & 0xF];
        *--psz = 'x';
        *--psz = '0';
    } else {
        uint32_t dwMagnitude = (uint32_t)ullMagnitude;
        do {
            *--psz = (char)('0' + dwMagnitude % 10);
            dwMagnitude /= 10;
        } while (dwMagnitude != 0);
    }
    if (llValue < 0) *--psz = '-';
    HostWrite(psz);
}

void HostCheck(int bHolds, const char* pszWhat, int64_t llValue) {
    if (bHolds) return;
    ++g_nFailures;
    HostWrite("FAILED: ");
    HostWrite(pszWhat);
    HostWrite(" (");
    HostWriteNumber(llValue);
    HostWrite(")\r\n");
}

int HostFailures(void) { return g_nFailures; }

int64_t HostNumber(const char* pszText) {
    int64_t llValue = 0;
    if (*pszText == '\0') return -1;
    for (; *pszText != '\0'; ++pszText) {
        /* The bound is tested before the multiplication, so llValue cannot overflow: 100000000
           still takes one more digit, which makes 1000000009 the largest number accepted. A minus
           sign is refused like every other non-digit. */
        if (*pszText < '0' || *pszText > '9' || llValue > 100000000) return -1;
        llValue = llValue * 10 + (*pszText - '0');
    }
    return llValue;
}

/* Splits the command line in place: blanks separate arguments, double quotes group them. */
static int SplitCommandLine(char* pszLine, char** apszArgs, int nMaxArgs) {
    int nArgs = 0;
    while (*pszLine != '\0' && nArgs < nMaxArgs) {
        while (*pszLine == ' ' || *pszLine == '\t') ++pszLine;
        if (*pszLine == '\0') break;
        /* Dropped quotes only make the copy shorter, so pszTo never runs ahead of pszLine: "a b"
           c, with those quotes, yields the arguments a b and c. */
        char* pszTo = pszLine;
        apszArgs[nArgs++] = pszTo;
        int bQuoted = 0;
        for (; *pszLine != '\0' && (bQuoted || (*pszLine != ' ' && *pszLine != '\t')); ++pszLine) {
            if (*pszLine == '"') {
                bQuoted = !bQuoted;
            } else {
                *pszTo++ = *pszLine;
            }
        }
        /* Step over the blank before the terminator is written: without quotes pszTo still points
           at that blank, and the outer loop would take the zero for the end of the line. */
        if (*pszLine != '\0') ++pszLine;
        *pszTo = '\0';
    }
    return nArgs;
}

__declspec(noreturn) void HostEntry(void) {
    static char* apszArgs[16];
    const int nArgs = SplitCommandLine(GetCommandLineA(), apszArgs, 16);
    const int nStatus = HostMain(nArgs, apszArgs);
    /* A nonzero status from HostMain wins. With 0 the failure count decides, so a host may return
       0 after failed checks and the process still exits with 1. */
    ExitProcess(nStatus != 0 ? (unsigned int)nStatus : (g_nFailures != 0 ? 1u : 0u));
}
