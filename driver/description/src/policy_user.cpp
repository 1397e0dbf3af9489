// The user build: the run-time library, file mappings and the spooler's
// printer-data call.
#include "policy.h"

#include <quorvel/core/codepage.h>
#include <quorvel/core/locale.h>
#include <quorvel/core/wholefile.h>
#include <quorvel/spooler/nt/spoolnt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quorvel::driver::description::policy {

void* Alloc(size_t bytes, DWORD) { return std::malloc(bytes ? bytes : 1); }

void Free(void* p) { std::free(p); }

namespace {

// Paths are nearly always ASCII: those are copied straight.
std::string HostPath(const WCHAR* s)
{
    std::u16string_view wide(s ? s : u"");
    std::string path(wide.size(), '\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] >= 0x80) return codepage::Utf16ToUtf8(wide);
        path[i] = char(wide[i]);
    }
    return path;
}

std::u16string Utf8ToUtf16(const std::string& s) { return codepage::Utf8ToUtf16(s); }

std::string Utf16ToUtf8(const WCHAR* s, size_t n) { return codepage::Utf16ToUtf8({s, n}); }

}  // namespace

BYTE* ReadFileBlock(const WCHAR* fileName, DWORD minimum, DWORD* size)
{
    const std::string path = HostPath(fileName);
    if (path.empty()) return nullptr;
    // The platform's one reader: a folder, a file whose read fails half-way (/proc/self/mem
    // fails rather than answer nothing) or one of more than 256 MB, far beyond any description
    // and its cache (a device such as /dev/zero ends there), is no file here.
    auto bytes = file::ReadHostFile(path, nullptr, std::uint64_t(1) << 28);
    if (!bytes || bytes->size() < minimum) return nullptr;
    auto* block = static_cast<BYTE*>(Alloc(bytes->size()));
    if (!block) return nullptr;
    std::memcpy(block, bytes->data(), bytes->size());
    *size = DWORD(bytes->size());
    return block;
}

// The whole file read into a private buffer: a read-only view of its bytes.
// (Mapping and unmapping pages costs far more than reading a description.)
bool MapFile(const WCHAR* fileName, FileView* view)
{
    *view = {};
    DWORD size = 0;
    BYTE* block = ReadFileBlock(fileName, 0, &size);
    if (!block) return false;
    view->handle = block;
    view->base = block;
    view->size = size;
    return true;
}

void UnmapFile(FileView* view)
{
    Free(view->handle);
    *view = {};
}

// The printer is a spooler handle: its readers use the spooler's own call.
DWORD GetPrinterData(void* printer, const WCHAR* valueName, DWORD* type, BYTE* data, DWORD size, DWORD* needed)
{
    return GetPrinterDataW(printer, valueName, type, data, size, needed);
}

DWORD ScaleUnits(DWORD value, DWORD mul, DWORD div) { return div ? DWORD(std::uint64_t(value) * mul / div) : 0; }

// Single precision, truncated; this file is built without contracted
// multiply-adds so the products round alike on every machine.
DWORD PointsToMicrons(DWORD length)
{
    float microns = float(length) * 1.3780382f;
    return microns < 4294967040.0f ? DWORD(microns) : 0xFFFFFFFFu;
}

DWORD MicronsToPoints(DWORD microns)
{
    float points = float(LONG(microns)) * 0.72566926f;
    return DWORD(LONG(points));
}

// The machine's ANSI code page, through the platform's code-page service.
size_t AnsiToWideUnits(WCHAR* out, size_t outUnits, const char* in, size_t inBytes)
{
    std::u16string w = Utf8ToUtf16(codepage::ToUtf8(locale::AnsiCodePage(), std::string_view(in, inBytes)));
    size_t n = w.size() < outUnits ? w.size() : outUnits;
    std::memcpy(out, w.data(), n * sizeof(WCHAR));
    return n;
}

size_t WideToAnsiUnits(char* out, size_t outBytes, const WCHAR* in, size_t inUnits)
{
    std::string a = codepage::FromUtf8(locale::AnsiCodePage(), Utf16ToUtf8(in, inUnits));
    size_t n = a.size() < outBytes ? a.size() : outBytes;
    std::memcpy(out, a.data(), n);
    return n;
}

}  // namespace quorvel::driver::description::policy
