// Memory and text helpers of the driver: per-device block lists freed in one
// sweep, the command formatter, string conversions and copies, file mapping.
#pragma once

#include <quorvel/core/types.h>

#include <cstdarg>
#include <cstddef>

namespace quorvel::driver::description {

struct BlockList;

// A device's list of blocks: made, a block added and one freed, all freed at once.
BlockList* CreateBlockList();
void* BlockListAlloc(BlockList* head, DWORD bytes);  // not cleared
void BlockListFree(BlockList* head, void* pointer);  // unknown pointers are ignored
void FreeBlockList(BlockList* head);

// %d %l %u %x %X %c %s %b %f (24.8 fixed point) and %<other>; the buffer is
// the caller's and must hold the longest text built.
int FormatStringV(char* buffer, const char* format, va_list args);
int FormatString(char* buffer, const char* format, ...);
// The same into a buffer of `size` bytes: a text that would not fit with its
// terminator gives -1 and leaves the buffer as it was.
int FormatStringVN(char* buffer, size_t size, const char* format, va_list args);
int FormatStringN(char* buffer, size_t size, const char* format, ...);

// size <= 0 means the whole text and its terminator; the last unit is always 0.
int AnsiToWide(WCHAR* wide, const char* ansi, int sizeInChars);
int WideToAnsi(char* ansi, const WCHAR* wide, int sizeInBytes);
void CopyWideString(WCHAR* dst, const WCHAR* src, DWORD n);
void CopyAnsiString(char* dst, const char* src, DWORD n);

// A module file mapped for reading: its handle, bytes and size.
struct MappedModule {
    void* module;
    const BYTE* base;
    DWORD size;
};
// Maps the file (false when it cannot be read), and unmaps it.
bool MapModuleFile(const WCHAR* fileName, MappedModule* out);
void UnmapModuleFile(MappedModule* mapped);

}  // namespace quorvel::driver::description
