// Services of the graphics engine that a printer driver calls: pool memory
// with tags, semaphores, read-only module mapping of a file, printer data and
// code-page conversions.
#pragma once

#include <quorvel/core/types.h>

using HANDLE = void*;
using HSEMAPHORE = struct EngSemaphore*;

// Pool tags are four characters stored little-endian: 'Dkvm' is D k v m in memory.
constexpr ULONG EngPoolTag(const char (&t)[5])
{
    return ULONG(BYTE(t[0])) | ULONG(BYTE(t[1])) << 8 | ULONG(BYTE(t[2])) << 16 | ULONG(BYTE(t[3])) << 24;
}

enum : ULONG { FL_ZERO_MEMORY = 1 };

QUORVEL_EXPORT void* EngAllocMem(ULONG flags, ULONG size, ULONG tag);
QUORVEL_EXPORT void EngFreeMem(void* p);

// Test services of the pool: live blocks of one tag (0: of every tag), and
// failure of the k-th allocation from now on (k = 0 switches it off).
QUORVEL_EXPORT long EngLiveAllocations(ULONG tag);
QUORVEL_EXPORT void EngFailAllocationAt(long k);

QUORVEL_EXPORT HSEMAPHORE EngCreateSemaphore();
QUORVEL_EXPORT void EngAcquireSemaphore(HSEMAPHORE s);
QUORVEL_EXPORT void EngReleaseSemaphore(HSEMAPHORE s);
QUORVEL_EXPORT void EngDeleteSemaphore(HSEMAPHORE s);

// A file loaded as a module: EngMapModule gives its bytes, read-only.
QUORVEL_EXPORT HANDLE EngLoadModule(const WCHAR* fileName);
QUORVEL_EXPORT void* EngMapModule(HANDLE module, ULONG* size);
QUORVEL_EXPORT void EngFreeModule(HANDLE module);

// Printer data of the printer that the spooler handed to the driver; the same
// results as the spooler's call (ERROR_MORE_DATA with the needed size, a
// missing value an error).
QUORVEL_EXPORT DWORD EngGetPrinterData(HANDLE printer, const WCHAR* valueName, DWORD* type, BYTE* data, DWORD size,
                                       DWORD* needed);

// ANSI code page conversions (Windows Latin 1).
QUORVEL_EXPORT void EngMultiByteToUnicodeN(WCHAR* wide, ULONG maxBytes, ULONG* bytesWritten, const char* ansi,
                                           ULONG ansiBytes);
QUORVEL_EXPORT void EngUnicodeToMultiByteN(char* ansi, ULONG maxBytes, ULONG* bytesWritten, const WCHAR* wide,
                                           ULONG wideBytes);
