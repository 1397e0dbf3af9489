// The engine's ANSI conversions: the machine's ANSI code page through the
// platform's code-page service, then UTF-16.
#include <quorvel/core/codepage.h>
#include <quorvel/core/locale.h>
#include <quorvel/gdi/engine.h>

#include <string>

namespace {

std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t v = c;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) v &= 0x3F >> more;
        ++i;
        for (; more && i < s.size() && (s[i] & 0xC0) == 0x80; --more, ++i) v = (v << 6) | (s[i] & 0x3F);
        if (v >= 0x10000) {
            out += char16_t(0xD800 + ((v - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            out += char16_t(v);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const WCHAR* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

void EngMultiByteToUnicodeN(WCHAR* wide, ULONG maxBytes, ULONG* bytesWritten, const char* ansi,
                            ULONG ansiBytes) {
    std::u16string w = Utf8ToUtf16(quorvel::codepage::ToUtf8(quorvel::locale::AnsiCodePage(),
                                                             std::string_view(ansi, ansiBytes)));
    ULONG n = 0;
    for (; n < w.size() && (n + 1) * 2 <= maxBytes; ++n) wide[n] = w[n];
    if (bytesWritten) *bytesWritten = n * 2;
}

void EngUnicodeToMultiByteN(char* ansi, ULONG maxBytes, ULONG* bytesWritten, const WCHAR* wide,
                            ULONG wideBytes) {
    std::string a = quorvel::codepage::FromUtf8(quorvel::locale::AnsiCodePage(), Utf16ToUtf8(wide, wideBytes / 2));
    ULONG n = 0;
    for (; n < a.size() && n < maxBytes; ++n) ansi[n] = a[n];
    if (bytesWritten) *bytesWritten = n;
}
