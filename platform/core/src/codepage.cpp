#include "quorvel/core/codepage.h"

#include <array>
#include <cerrno>
#include <iconv.h>

namespace quorvel::codepage {

const char* IconvName(UINT cp) {
    switch (cp) {
    case kCp932: return "SHIFT_JIS";
    case kCp936: return "CP936";
    case kCp1252: return "CP1252";
    case kRoman8: return "HP-ROMAN8";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

namespace {

// Converts with iconv; an input sequence that has no mapping or is cut gives
// '?' and the conversion goes on after it.
std::string Run(const char* to, const char* from, std::string_view in) {
    if (!to || !from)
        return std::string(in);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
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
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one byte of input.
            out += '?';
            ++src;
            --left;
            if (fromUtf8)  // the rest of the character too
                while (left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
                    ++src;
                    --left;
                }
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buf;
    std::size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    iconv_close(cd);
    return out;
}

// The one table of Roman-8 to code page 1252, built once from iconv with the
// printer programs' own exceptions on top.
std::array<unsigned char, 256> BuildRoman8() {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        std::string out = Run("CP1252", "HP-ROMAN8", std::string_view(&in, 1));
        t[b] = out.size() == 1 && out[0] != '?' ? static_cast<unsigned char>(out[0]) : ' ';
        if (b < 0x80)
            t[b] = static_cast<unsigned char>(b);
    }
    t['?'] = '?';
    t[0x60] = 0x91;
    for (int b = 0x80; b <= 0xA0; ++b)
        t[b] = ' ';
    t[0xA9] = 0x60;
    t[0xAF] = 0xA3;
    t[0xF6] = '-';
    t[0xFC] = ' ';
    t[0xFF] = ' ';
    return t;
}

} // namespace

std::string ToUtf8(UINT cp, std::string_view bytes) { return Run("UTF-8", IconvName(cp), bytes); }
std::string FromUtf8(UINT cp, std::string_view utf8) { return Run(IconvName(cp), "UTF-8", utf8); }
std::string Convert(UINT from, UINT to, std::string_view bytes) { return Run(IconvName(to), IconvName(from), bytes); }

unsigned char Roman8ToAnsi(unsigned char byte) {
    static const std::array<unsigned char, 256> table = BuildRoman8();
    return table[byte];
}

std::string Roman8ToAnsi(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        c = static_cast<char>(Roman8ToAnsi(static_cast<unsigned char>(c)));
    return out;
}

} // namespace quorvel::codepage
