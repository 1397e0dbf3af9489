// The kernel build: nothing but the graphics engine's services.
#include "policy.h"

#include <quorvel/gdi/engine.h>

#include <cstring>

namespace quorvel::driver::description::policy {

// Supplies the library's memory, file, printer-data, unit and text services by calling the
// graphics engine. MapFile and UnmapFile form a pair around the engine's module handle;
// ReadFileBlock runs both around a copy, so its block outlives the mapping. The two length
// conversions go through ScaleUnits in integers, and the functions share no state.
void* Alloc(size_t bytes, DWORD tag)
{
    // The engine takes a 32-bit size; without this test a larger size_t would be cut down to a
    // small block.
    if (bytes > 0xFFFFFFF0u) return nullptr;
    return EngAllocMem(0, ULONG(bytes), tag);
}

void Free(void* p) { EngFreeMem(p); }

bool MapFile(const WCHAR* fileName, FileView* view)
{
    *view = {};
    HANDLE module = EngLoadModule(fileName);
    if (!module) return false;
    ULONG size = 0;
    void* base = EngMapModule(module, &size);
    if (!base) {
        EngFreeModule(module);
        return false;
    }
    view->handle = module;
    view->base = static_cast<const BYTE*>(base);
    view->size = size;
    return true;
}

void UnmapFile(FileView* view)
{
    // A failed MapFile leaves the view cleared, so unmapping it, or unmapping twice, does nothing.
    if (view->handle) EngFreeModule(view->handle);
    *view = {};
}

// One mapping and one copy.
BYTE* ReadFileBlock(const WCHAR* fileName, DWORD minimum, DWORD* size)
{
    FileView view;
    if (!MapFile(fileName, &view)) return nullptr;
    BYTE* block = nullptr;
    // A file that is too short leaves block null and *size untouched, but still reaches UnmapFile.
    if (view.size >= minimum) {
        block = static_cast<BYTE*>(Alloc(view.size));
        if (block) {
            std::memcpy(block, view.base, view.size);
            *size = view.size;
        }
    }
    UnmapFile(&view);
    return block;
}

DWORD GetPrinterData(void* printer, const WCHAR* valueName, DWORD* type, BYTE* data, DWORD size, DWORD* needed)
{
    return EngGetPrinterData(printer, valueName, type, data, size, needed);
}

// The engine's floating-point objects would round the same way as this exact
// integer form for every 32-bit length; the integer form is what we keep.
DWORD ScaleUnits(DWORD value, DWORD mul, DWORD div) { return div ? DWORD(std::uint64_t(value) * mul / div) : 0; }

// One inch is 72 points, 18432 in 24.8 form, or 25400 micrometres, so 18432 gives 25400.
DWORD PointsToMicrons(DWORD length) { return ScaleUnits(length, 25400, 18432); }

// 297000 micrometres give 215523; the product 5474304000 needs the 64 bits ScaleUnits uses.
DWORD MicronsToPoints(DWORD microns) { return ScaleUnits(microns, 18432, 25400); }

size_t AnsiToWideUnits(WCHAR* out, size_t outUnits, const char* in, size_t inBytes)
{
    ULONG written = 0;
    EngMultiByteToUnicodeN(out, ULONG(outUnits * 2), &written, in, ULONG(inBytes));
    // The engine counts bytes, two to a WCHAR.
    return written / 2;
}

size_t WideToAnsiUnits(char* out, size_t outBytes, const WCHAR* in, size_t inUnits)
{
    ULONG written = 0;
    EngUnicodeToMultiByteN(out, ULONG(outBytes), &written, in, ULONG(inUnits * 2));
    return written;
}

}  // namespace quorvel::driver::description::policy
