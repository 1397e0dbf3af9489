// The find window's text search on any bytes: one byte choosing the code page,
// a byte giving the search text's length, the text, then the row's text. A
// match lies where the text is, on a character boundary (on 1252 wherever the
// bytes are), and is the first such place.
#include "quorvel/addressbook/dialog_rules.h"
#include "quorvel/addressbook/text_rules.h"
#include "quorvel/core/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quorvel::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    static constexpr unsigned kPages[] = {1252, 932, 936};
    const unsigned cp = kPages[data[0] % 3];
    const std::size_t n = std::min<std::size_t>(size - 2, data[1]);
    const std::string_view all(reinterpret_cast<const char*>(data) + 2, size - 2);
    // The window cuts the text by characters before it searches.
    const std::string_view text = CutToField(all.substr(0, n), kSearchTextMax, cp);
    const std::string_view hay = all.substr(n);

    const std::size_t at = FindText(hay, text, cp);
    std::size_t first = std::string_view::npos;
    for (std::size_t i = 0; i <= hay.size();) {
        if (hay.substr(i).substr(0, text.size()) == text) {
            first = i;
            break;
        }
        if (i == hay.size()) break;
        i += IsDBCSLeadByteEx(cp, static_cast<BYTE>(hay[i])) && i + 1 < hay.size() ? 2 : 1;
    }
    if (at != first) std::abort();
    if (cp == 1252 && at != hay.find(text)) std::abort();
    return 0;
}
