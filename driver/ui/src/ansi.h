// Text between the machine's ANSI code page and wide characters, and the
// description's own bytes as wide characters.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/driver/description/helpers.h>

#include <string>
#include <vector>

namespace quorvel::driver::ui {

// Wide text in the ANSI code page (a double-byte one takes two bytes a character at most).
inline std::string Narrow(const std::u16string& wide)
{
    std::vector<char> ansi(2 * wide.size() + 1);
    description::WideToAnsi(ansi.data(), wide.c_str(), int(ansi.size()));
    return std::string(ansi.data());
}

// ANSI text as wide text.
inline std::u16string Widen(const std::string& ansi)
{
    std::vector<WCHAR> wide(ansi.size() + 1);
    description::AnsiToWide(wide.data(), ansi.c_str(), int(wide.size()));
    return std::u16string(wide.data());
}

// A description's keyword or text as wide text, each byte the character of
// that number; none gives an empty text.
inline std::u16string WidenBytes(const char* s)
{
    std::u16string w;
    for (; s && *s; ++s) w += char16_t(BYTE(*s));
    return w;
}

}  // namespace quorvel::driver::ui
