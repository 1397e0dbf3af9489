// Windows Latin 1 conversions: the bytes 0x80-0x9F carry the code page's own
// characters, the rest map to the same code points.
#include <quorvel/gdi/engine.h>

namespace {

const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

void EngMultiByteToUnicodeN(WCHAR* wide, ULONG maxBytes, ULONG* bytesWritten, const char* ansi,
                            ULONG ansiBytes) {
    ULONG n = 0;
    for (; n < ansiBytes && (n + 1) * 2 <= maxBytes; ++n) {
        BYTE b = BYTE(ansi[n]);
        wide[n] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
    }
    if (bytesWritten) *bytesWritten = n * 2;
}

void EngUnicodeToMultiByteN(char* ansi, ULONG maxBytes, ULONG* bytesWritten, const WCHAR* wide,
                            ULONG wideBytes) {
    ULONG n = 0;
    for (; n < wideBytes / 2 && n < maxBytes; ++n) {
        char16_t c = wide[n];
        char out = '?';
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            out = char(c);
        } else {
            for (int i = 0; i < 32; ++i)
                if (kHigh[i] == c) out = char(0x80 + i);
        }
        ansi[n] = out;
    }
    if (bytesWritten) *bytesWritten = n;
}
