// What the library needs from its host, in one small interface. The kernel
// build answers it with the graphics engine's services only; the user build
// with the run-time library and the spooler's printer-data store. Exactly one
// of policy_kernel.cpp and policy_user.cpp is linked into each build.
#pragma once

#include <quorvel/core/types.h>

#include <cstddef>

namespace quorvel::driver::description::policy {

// Pool tags of the library's memory ("Dkvm"), and of block lists ("Dkvh").
inline constexpr DWORD kTagMemory = 0x6D766B44;
inline constexpr DWORD kTagBlockList = 0x68766B44;

void* Alloc(size_t bytes, DWORD tag = kTagMemory);  // not cleared; null when exhausted
void Free(void* p);

struct FileView {
    void* handle = nullptr;
    const BYTE* base = nullptr;
    DWORD size = 0;
};
// Maps a whole file read-only; false when it cannot.
bool MapFile(const WCHAR* fileName, FileView* view);
void UnmapFile(FileView* view);
// The whole file in a new block of Alloc (freed with Free), read once at its
// known size; none when it cannot be read or is shorter than `minimum` bytes.
BYTE* ReadFileBlock(const WCHAR* fileName, DWORD minimum, DWORD* size);

// Printer data of an open printer, with the spooler's results.
DWORD GetPrinterData(void* printer, const WCHAR* valueName, DWORD* type, BYTE* data, DWORD size, DWORD* needed);

// value × mul / div, truncated, for the 24.8 length conversions.
DWORD ScaleUnits(DWORD value, DWORD mul, DWORD div);
// 24.8 points and micrometres: exact in the kernel build; the user build
// multiplies by single-precision factors, as the configuration library must
// agree with the forms it has already registered.
DWORD PointsToMicrons(DWORD length);
DWORD MicronsToPoints(DWORD microns);

// ANSI code page conversions: count units in, units written out.
size_t AnsiToWideUnits(WCHAR* out, size_t outUnits, const char* in, size_t inBytes);
size_t WideToAnsiUnits(char* out, size_t outBytes, const WCHAR* in, size_t inUnits);

}  // namespace quorvel::driver::description::policy
