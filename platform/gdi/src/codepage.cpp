// The engine's ANSI conversions: the machine's ANSI code page through the
// platform's code-page service, then UTF-16.
#include <quorvel/core/codepage.h>
#include <quorvel/core/locale.h>
#include <quorvel/gdi/engine.h>

#include "context_private.h"

#include <string>

namespace {

// Converts driver strings between the ANSI code page and UTF-16, going through UTF-8 in both
// directions. Sizes are in bytes on both sides, output that does not fit is cut, and no terminator
// is added.
std::u16string Utf8ToUtf16(const std::string& s) { return quorvel::codepage::Utf8ToUtf16(s); }

std::string Utf16ToUtf8(const WCHAR* s, size_t n) { return quorvel::codepage::Utf16ToUtf8({s, n}); }

}  // namespace

void EngMultiByteToUnicodeN(WCHAR* wide, ULONG maxBytes, ULONG* bytesWritten, const char* ansi, ULONG ansiBytes)
{
    quorvel::gdi::detail::EngineCall call("EngMultiByteToUnicodeN");
    if (call.Logging()) call.Args().Int("maxBytes", maxBytes).Bytes("ansi", ansi, ansiBytes);
    std::u16string w =
        Utf8ToUtf16(quorvel::codepage::ToUtf8(quorvel::locale::AnsiCodePage(), std::string_view(ansi, ansiBytes)));
    ULONG n = 0;
    // Only whole UTF-16 units are stored: a maxBytes of 5 takes two units and reports 4 bytes.
    for (; n < w.size() && (n + 1) * 2 <= maxBytes; ++n) wide[n] = w[n];
    if (bytesWritten) *bytesWritten = n * 2;
}

void EngUnicodeToMultiByteN(char* ansi, ULONG maxBytes, ULONG* bytesWritten, const WCHAR* wide, ULONG wideBytes)
{
    quorvel::gdi::detail::EngineCall call("EngUnicodeToMultiByteN");
    if (call.Logging()) call.Args().Int("maxBytes", maxBytes).Int("wideBytes", wideBytes);
    // Halving turns bytes into units and drops an odd last byte.
    std::string a = quorvel::codepage::FromUtf8(quorvel::locale::AnsiCodePage(), Utf16ToUtf8(wide, wideBytes / 2));
    ULONG n = 0;
    for (; n < a.size() && n < maxBytes; ++n) ansi[n] = a[n];
    // Counts the bytes stored, not the length the full conversion would need.
    if (bytesWritten) *bytesWritten = n;
}
