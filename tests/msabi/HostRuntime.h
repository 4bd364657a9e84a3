/*
 * HostRuntime.h - the little the Microsoft-ABI host programs need without a C runtime: the
 * KERNEL32.dll functions they call, declared by hand, and helpers for their arguments, their
 * report on standard output and their exit.
 *
 * The programs are built freestanding, so they start at HostEntry (the linker's /entry) and end
 * through HostExit.
 */
#ifndef VELMAR_TESTS_MSABI_HOSTRUNTIME_H
#define VELMAR_TESTS_MSABI_HOSTRUNTIME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HANDLE;
typedef uint32_t DWORD;
typedef int BOOL;

__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int uExitCode);
__declspec(dllimport) char* __stdcall GetCommandLineA(void);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD nStdHandle);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE hFile, const void* pBuffer, DWORD nBytes, DWORD* pnWritten,
                                               void* pOverlapped);

/* The program's own code, called by HostEntry: returns the exit status. */
int HostMain(int argc, char** argv);

/* Writes text (zero-terminated) or a signed number to standard output. */
void HostWrite(const char* pszText);
void HostWriteNumber(int64_t llValue);

/* Counts a failed check: writes "FAILED: what (value)" and makes the exit status 1. */
void HostCheck(int bHolds, const char* pszWhat, int64_t llValue);
int HostFailures(void);

/* A decimal argument; -1 when it is not one. */
int64_t HostNumber(const char* pszText);

/* The compiler may emit calls to these even in a freestanding program. */
void* memset(void* pDest, int nValue, size_t ulSize);
void* memcpy(void* pDest, const void* pSource, size_t ulSize);

#ifdef __cplusplus
}
#endif

#endif /* VELMAR_TESTS_MSABI_HOSTRUNTIME_H */
