// What the store's load takes of each person's keys while the parse has
// their bytes at hand, so that no later pass reads the texts again (private
// to the store).
#pragma once

#include "name_lookup.h"
#include "sorted_private.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::addressbook {

// Per person, in position order, unless said otherwise.
struct LoadedKeys {
    std::vector<std::string_view> service, email;  // into the block's text
    std::vector<NameLookup::Probe> probes;         // NameLookup::Of(service name)
    // The non-empty keys only: first folded word, position, length.
    std::vector<sorted_private::Item> serviceItems, emailItems;
    // FoldedWord at 8 of each.
    std::vector<std::uint64_t> serviceSecond, emailSecond;
};

}  // namespace quorvel::addressbook
