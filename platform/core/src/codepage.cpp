/*
 * Converts text between code pages, UTF-8 and UTF-16. Code page conversions go through one iconv
 * loop, Run, which replaces what it cannot convert and carries on, while the UTF-8 and UTF-16 pair
 * is decoded and encoded by hand with U+FFFD for bad input. Roman-8 bytes are looked up in a table
 * that is filled through Run on first use and then stays fixed. The lead-byte tests at the end
 * tell callers where a double-byte character may start.
 */
#include "quorvel/core/codepage.h"

#include "quorvel/core/locale.h"

#include <array>
#include <cerrno>
#include <iconv.h>

namespace quorvel::codepage {

const char* IconvName(UINT cp)
{
    switch (cp) {
        // The platform's own table: 0x5C is a backslash, and the NEC and IBM
        // extensions (0x87xx, 0xEDxx-0xEExx, 0xFAxx-0xFCxx) have their characters.
        case kCp932: return "CP932";
        case kCp936: return "CP936";
        case kCp949: return "CP949";
        case kCp950: return "CP950";
        case kCp1252: return "CP1252";
        case kRoman8: return "HP-ROMAN8";
        case 65001: return "UTF-8";
        default: return nullptr;
    }
}

namespace {

// Converts with iconv; an input sequence that has no mapping or is cut gives
// '?' and the conversion goes on after it.
std::string Run(const char* to, const char* from, std::string_view in)
{
    // An unknown code page (a null name) or a pair iconv cannot open hands the bytes back
    // unchanged, so callers get no sign that nothing was converted.
    if (!to || !from) return std::string(in);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    const bool fromUtf8 = std::string_view(from) == "UTF-8";
    char buf[1024];
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<std::size_t>(dst - buf));
        if (r == static_cast<std::size_t>(-1)) {
            // The output buffer is full, which is no fault in the input: src and left have already
            // moved on, so the next round continues with an empty buffer.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: skip one byte of input.
            out += '?';
            ++src;
            --left;
            // Without this, each continuation byte left over would be an error of its own: E4 B8
            // AD converted to CP1252 gives one '?', not three.
            if (fromUtf8)  // the rest of the character too
                while (left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
                    ++src;
                    --left;
                }
            // Puts the converter back in its initial state, so that the failed sequence cannot
            // affect what follows.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buf;
    std::size_t room = sizeof buf;
    // A call without input flushes what the converter still holds and writes any closing shift
    // sequence.
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    iconv_close(cd);
    return out;
}

// The one table of Roman-8 to code page 1252, built once from iconv with the
// printer programs' own exceptions on top.
std::array<unsigned char, 256> BuildRoman8()
{
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        std::string out = Run("CP1252", "HP-ROMAN8", std::string_view(&in, 1));
        // Run answers '?' for a byte without a mapping; the table shows such a byte as a space.
        t[b] = out.size() == 1 && out[0] != '?' ? static_cast<unsigned char>(out[0]) : ' ';
        if (b < 0x80) t[b] = static_cast<unsigned char>(b);
    }
    t['?'] = '?';
    // The exceptions must come after the loop, which would otherwise overwrite them with iconv's
    // answers.
    t[0x60] = 0x91;
    for (int b = 0x80; b <= 0xA0; ++b) t[b] = ' ';
    t[0xA9] = 0x60;
    t[0xAF] = 0xA3;
    t[0xF6] = '-';
    t[0xFC] = ' ';
    t[0xFF] = ' ';
    return t;
}

}  // namespace

std::string ToUtf8(UINT cp, std::string_view bytes) { return Run("UTF-8", IconvName(cp), bytes); }
std::string FromUtf8(UINT cp, std::string_view utf8) { return Run(IconvName(cp), "UTF-8", utf8); }
std::string Convert(UINT from, UINT to, std::string_view bytes) { return Run(IconvName(to), IconvName(from), bytes); }

unsigned char Roman8ToAnsi(unsigned char byte)
{
    // Built by the first call; the language makes later and concurrent callers wait for the
    // finished table.
    static const std::array<unsigned char, 256> table = BuildRoman8();
    return table[byte];
}

std::string Roman8ToAnsi(std::string_view bytes)
{
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(Roman8ToAnsi(static_cast<unsigned char>(c)));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i++]);
        int more = c < 0x80 ? 0 : c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
        if (more < 0) {
            out += u'\uFFFD';
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F for one continuation byte, 0x0F for two,
        // 0x07 for three.
        char32_t v = more ? (c & (0x3F >> more)) : c;
        int got = 0;
        // Stops at a byte that is no continuation without consuming it, so E2 82 41 gives U+FFFD
        // and then 'A'.
        for (; got < more && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++got, ++i)
            v = (v << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        // The least value each length may encode, which refuses overlong forms: E0 80 AF decodes
        // to 0x2F, below 0x800, and becomes U+FFFD.
        static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (got < more || v < kMin[more] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) {
            out += u'\uFFFD';
        } else if (v >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(v);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view w)
{
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t c = w[i];
        // A high half counts only with a low half right after it; the pair is joined and ++i steps
        // over the second unit, so D83D DE00 is again U+1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;  // a lone surrogate
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace quorvel::codepage

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE b)
{
    switch (codePage) {
        // The gap from 0xA0 to 0xDF is left out because the half-width katakana there are single
        // bytes.
        case quorvel::codepage::kCp932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case quorvel::codepage::kCp936:
        case quorvel::codepage::kCp949:
        case quorvel::codepage::kCp950: return b >= 0x81 && b <= 0xFE;
        default: return FALSE;
    }
}

BOOL IsDBCSLeadByte(BYTE b) { return IsDBCSLeadByteEx(quorvel::locale::AnsiCodePage(), b); }
