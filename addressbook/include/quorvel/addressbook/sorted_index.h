// The order of the list window's indexes, over the keys of a block's records
// (keys[p] is the key of the record at position p, deleted ones included).
//
// The rule, record by record in position order: a record with a non-empty key
// is inserted before the first entry whose key compares greater than or equal
// (CompareNames); one with an empty key, or no such entry, is appended. So the
// order is ascending, a later record stands before an earlier one of equal
// key, and an empty key stays where its turn put it: later keys that compare
// greater go behind it.
#pragma once

#include "quorvel/addressbook/records.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace quorvel::addressbook {

// The order of the rule in O(n log n).
SortedIndex SortKeys(const std::vector<std::string_view>& keys, unsigned codePage);

// For each name, the lowest position p with live(p) whose key equals it
// (EqualNames), or -1: one lookup per name, in O((n + m) log) for all.
std::vector<int> FirstMatches(const std::vector<std::string_view>& keys, const std::vector<std::string_view>& names,
                              unsigned codePage, const std::function<bool(std::uint32_t)>& live);

// The rule itself, one insertion per record (quadratic): the reference the
// tests and the benchmark hold SortKeys to.
SortedIndex SortKeysByInsertion(const std::vector<std::string_view>& keys, unsigned codePage);

}  // namespace quorvel::addressbook
