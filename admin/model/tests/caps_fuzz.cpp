// The capability walker against any text: every read stays within the list, and a text
// that gave no bytes leaves every control available.

#include "quorvel/admin/model/capabilities.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte picks the tag and bit asked; the rest is the device's text.
    const int tag = data[0] % 14;
    const int bit = data[0] % 37;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    quorvel::admin::CapabilityList list;
    const bool enabled = list.Parse(tag, text);
    if (list.Bytes().size() > text.size() / 2) std::abort();
    const bool available = list.BitAvailable(tag, bit);
    // A text that gave no bytes leaves everything on.
    if (list.Empty() && (!available || (!enabled && text.find_first_not_of(" \t") == std::string_view::npos)))
        std::abort();
    // A second text appends to the first; the walk still stays within the list.
    list.Parse(tag, text.substr(text.size() / 2));
    (void)list.BitAvailable(tag, bit + 8);
    return 0;
}
