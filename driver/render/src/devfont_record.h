// The printer's resident fonts as the driver carries them: one resource of
// type 258 per font (ids 1-80, language 1033), read in place. Little-endian:
// a 592-byte head with the advance widths, the ANSI name at 592, then the
// font's IFIMETRICS with its names behind it. The tool `devfonts` writes and
// checks them; the renderer's loading reads them.
#pragma once

#include <quorvel/gdi/ddi.h>

#include <cstddef>

namespace quorvel::driver::render {

inline constexpr int kDeviceFontResourceType = 258;
inline constexpr WORD kDeviceFontLanguage = 1033;
inline constexpr WORD kDeviceFontIds = 80;
inline constexpr DWORD kDeviceFontNameOffset = 592;
inline constexpr SHORT kExtTextMetricSize = 52;
// Both bits: a bitmap font made for 300 dpi, copied and brought to the device's resolution.
inline constexpr ULONG kBitmapFontInfo = FM_INFO_TECH_BITMAP | FM_INFO_INTEGER_WIDTH;
inline constexpr LONG kDeviceFontDesignDpi = 300;

struct DeviceFontResource {
    WORD zero;   // 0
    WORD one;    // 1
    DWORD size;  // of the whole record: the resource's size
    DWORD nameOffset;
    DWORD ifiOffset;  // behind the name and its NUL, a multiple of 4
    DWORD kernCount;
    DWORD kernOffset;  // FD_KERNINGPAIR records
    DWORD flags;
    SHORT extTextMetric[26];  // the first is its size, 52; kept, never read
    WORD widths[256];         // by character code, in IFIMETRICS units
};
static_assert(sizeof(DeviceFontResource) == kDeviceFontNameOffset);
static_assert(offsetof(DeviceFontResource, size) == 4 && offsetof(DeviceFontResource, ifiOffset) == 12);
static_assert(offsetof(DeviceFontResource, flags) == 24 && offsetof(DeviceFontResource, extTextMetric) == 28);
static_assert(offsetof(DeviceFontResource, widths) == 80);

inline const IFIMETRICS* RecordMetrics(const DeviceFontResource* r)
{
    return reinterpret_cast<const IFIMETRICS*>(reinterpret_cast<const BYTE*>(r) + r->ifiOffset);
}
inline IFIMETRICS* RecordMetrics(DeviceFontResource* r)
{
    return reinterpret_cast<IFIMETRICS*>(reinterpret_cast<BYTE*>(r) + r->ifiOffset);
}

}  // namespace quorvel::driver::render
