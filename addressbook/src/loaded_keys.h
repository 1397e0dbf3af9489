// What the store's load takes of each person's keys while the parse has
// their bytes at hand, so that no later pass reads the texts again (private
// to the store).
#pragma once

#include "name_lookup.h"
#include "quorvel/addressbook/address_files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::addressbook {

// Per person, in position order.
struct LoadedKeys {
    std::vector<NameLookup::Probe> service;  // NameLookup::Of(service name)
    // FoldedWord at 0 and at 8 of each.
    std::vector<std::uint64_t> serviceFirst, serviceSecond, emailFirst, emailSecond;
};

// ParsePersonalFile, with the keys of the persons read.
PersonalFile ParsePersonalFile(std::string bytes, unsigned codePage, LoadedKeys& keys);

}  // namespace quorvel::addressbook
