// The indexes' order kept between builds (private to the store).
#pragma once

#include "quorvel/addressbook/records.h"
#include "quorvel/addressbook/text_rules.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace quorvel::addressbook::sorted_private {

// One non-empty key: its first 8 folded bytes as a big-endian number (zero-
// padded; keys hold no NUL), so most compares are one integer's.
struct Item {
    std::uint64_t prefix;
    std::uint32_t pos;
    std::uint32_t length;
};

// Per key, FoldedWord at 0 and at 8.
struct FirstWords {
    const std::uint64_t* first = nullptr;
    const std::uint64_t* second = nullptr;
};

class Order {
public:
    Order(const std::vector<std::string_view>& keys, unsigned codePage) : keys_(keys), codePage_(codePage) {}

    int Compare(const Item& a, const Item& b) const
    {
        if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
        // Equal prefixes with a key of 8 bytes or less: the other starts with it.
        if (a.length > 8 && b.length > 8) return CompareNames(keys_[a.pos], keys_[b.pos], codePage_);
        return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
    }
    // Ascending; a later record before an earlier one of equal key.
    bool Before(const Item& a, const Item& b) const
    {
        int c = Compare(a, b);
        return c != 0 ? c < 0 : a.pos > b.pos;
    }

private:
    const std::vector<std::string_view>& keys_;
    unsigned codePage_;
};

// The order of one index as the rule leaves it, kept so that records
// appended later are placed by the rule itself, one by one, without sorting
// the rest again.
class KeyOrder {
public:
    // From scratch, over the keys of every record; `known`, when given, holds
    // each key's first two folded words (so a caller that has them spares the
    // texts).
    void Build(const std::vector<std::string_view>& keys, unsigned codePage, FirstWords known = {});
    // The same from the items of the non-empty keys in position order, their
    // prefixes FoldedWord at 0 (only `known.second` is read).
    void BuildFrom(std::vector<Item> items, const std::vector<std::string_view>& keys, unsigned codePage,
                   FirstWords known = {});
    // Places the records from covered() on: keys holds every record's key.
    // Without an empty key among them in one merge; else one by one.
    void Extend(const std::vector<std::string_view>& keys, unsigned codePage);
    std::uint32_t covered() const { return static_cast<std::uint32_t>(items_.size()); }
    SortedIndex Index() const;
    // For each name, the lowest position p with live(p) whose key equals it,
    // or -1 (the keys this order was built over).
    std::vector<int> Matches(const std::vector<std::string_view>& keys, const std::vector<std::string_view>& names,
                             unsigned codePage, const std::function<bool(std::uint32_t)>& live) const;
    void Clear() { items_.clear(); }

private:
    std::vector<Item> items_;  // in index order; an empty key has length 0
};

// Whether a key from `from` on is empty.
bool HasEmptyKey(const std::vector<std::string_view>& keys, std::size_t from);

}  // namespace quorvel::addressbook::sorted_private
