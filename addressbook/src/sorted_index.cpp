// The indexes' order. The fast form sorts the non-empty keys by (folded key,
// later position first), then puts each empty key after every key that is
// not greater than the greatest key before it in position order: that is
// exactly where the insertion rule leaves it.

#include "quorvel/addressbook/sorted_index.h"

#include "quorvel/addressbook/text_rules.h"
#include "text_private.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace quorvel::addressbook {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// One non-empty key: its first 8 folded bytes as a big-endian number (zero-
// padded; keys hold no NUL), so most compares are one integer's.
struct Item {
    std::uint64_t prefix;
    std::uint32_t pos;
    std::uint32_t length;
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

// A stable least-significant-digit radix sort of the items by prefix.
void RadixSort(std::vector<Item>& items)
{
    constexpr int kPasses = 8;
    std::vector<std::array<std::uint32_t, 256>> counts(kPasses);
    for (auto& c : counts) c.fill(0);
    for (const Item& it : items)
        for (int d = 0; d < kPasses; ++d) ++counts[d][(it.prefix >> (8 * d)) & 0xFF];
    std::vector<Item> spare(items.size());
    for (int d = 0; d < kPasses; ++d) {
        auto& c = counts[d];
        if (std::any_of(c.begin(), c.end(), [&](std::uint32_t n) { return n == items.size(); })) continue;
        std::uint32_t sum = 0;
        for (auto& n : c) sum += std::exchange(n, sum);
        for (const Item& it : items) spare[c[(it.prefix >> (8 * d)) & 0xFF]++] = it;
        items.swap(spare);
    }
}

// After the sort by prefix: puts in order the runs of equal prefixes that
// longer keys share (a run of keys of 8 bytes or less is of one key).
template <class Less>
void FixRuns(std::vector<Item>& items, Less&& less)
{
    for (std::size_t i = 0; i < items.size();) {
        std::size_t j = i + 1;
        bool longer = items[i].length > 8;
        while (j < items.size() && items[j].prefix == items[i].prefix) longer |= items[j++].length > 8;
        if (j - i > 1 && longer) std::sort(items.begin() + i, items.begin() + j, less);
        i = j;
    }
}

}  // namespace

SortedIndex SortKeys(const std::vector<std::string_view>& keys, unsigned codePage)
{
    const auto n = static_cast<std::uint32_t>(keys.size());
    const auto& lead = text_private::LeadBytesOf(codePage);
    Order order(keys, codePage);
    // Each empty key with the greatest key before it in position order.
    struct Empty {
        std::uint32_t pos;
        Item greatest;
    };
    std::vector<Empty> empties;
    std::vector<Item> items;
    items.reserve(n);
    Item greatest{0, kNone, 0};
    for (std::uint32_t p = 0; p < n; ++p) {
        if (keys[p].empty()) {
            empties.push_back({p, greatest});
            continue;
        }
        Item it{text_private::FoldedPrefix(keys[p], lead), p, static_cast<std::uint32_t>(keys[p].size())};
        items.push_back(it);
        if (greatest.pos == kNone || order.Compare(it, greatest) > 0) greatest = it;
    }
    // Later positions first, so the stable sort keeps equal keys that way.
    std::reverse(items.begin(), items.end());
    RadixSort(items);
    FixRuns(items, [&order](const Item& a, const Item& b) { return order.Before(a, b); });

    SortedIndex index;
    index.positions.reserve(n);
    auto emit = [&index](auto from, auto to) {
        for (; from != to; ++from) index.positions.push_back(from->pos);
    };
    // The empties' places only grow in position order, so one merge suffices.
    auto next = items.begin();
    for (const Empty& e : empties) {
        auto place = next;
        if (e.greatest.pos != kNone)
            place = std::upper_bound(next, items.end(), e.greatest, [&order](const Item& key, const Item& item) {
                return order.Compare(key, item) < 0;
            });
        emit(next, place);
        index.positions.push_back(e.pos);
        next = place;
    }
    emit(next, items.end());
    return index;
}

std::vector<int> FirstMatches(const std::vector<std::string_view>& keys, const std::vector<std::string_view>& names,
                              unsigned codePage, const std::function<bool(std::uint32_t)>& live)
{
    const auto& lead = text_private::LeadBytesOf(codePage);
    std::vector<int> answer(names.size(), -1);
    // The live non-empty keys, equal ones by position (a stable sort of them in order).
    std::vector<Item> k;
    k.reserve(keys.size());
    int firstEmpty = -1;
    for (std::uint32_t p = 0; p < keys.size(); ++p) {
        if (!live(p)) continue;
        if (keys[p].empty()) {
            if (firstEmpty < 0) firstEmpty = int(p);
            continue;
        }
        k.push_back({text_private::FoldedPrefix(keys[p], lead), p, static_cast<std::uint32_t>(keys[p].size())});
    }
    Order byKey(keys, codePage);
    RadixSort(k);
    FixRuns(k, [&byKey](const Item& a, const Item& b) {
        int c = byKey.Compare(a, b);
        return c != 0 ? c < 0 : a.pos < b.pos;
    });
    std::vector<Item> n;
    n.reserve(names.size());
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        if (names[i].empty())
            answer[i] = firstEmpty;
        else
            n.push_back({text_private::FoldedPrefix(names[i], lead), i, static_cast<std::uint32_t>(names[i].size())});
    }
    Order byName(names, codePage);
    RadixSort(n);
    FixRuns(n, [&byName](const Item& a, const Item& b) { return byName.Compare(a, b) < 0; });
    // One walk over both: a name's answer is the first key of its equal run.
    auto compare = [&](const Item& key, const Item& name) {
        if (key.prefix != name.prefix) return key.prefix < name.prefix ? -1 : 1;
        if (key.length > 8 && name.length > 8) return CompareNames(keys[key.pos], names[name.pos], codePage);
        return key.length < name.length ? -1 : key.length > name.length ? 1 : 0;
    };
    std::size_t i = 0;
    for (const Item& name : n) {
        int c = -1;
        while (i < k.size() && (c = compare(k[i], name)) < 0) ++i;
        if (i < k.size() && c == 0) answer[name.pos] = int(k[i].pos);
    }
    return answer;
}

SortedIndex SortKeysByInsertion(const std::vector<std::string_view>& keys, unsigned codePage)
{
    SortedIndex index;
    auto& v = index.positions;
    v.reserve(keys.size());
    for (std::uint32_t p = 0; p < keys.size(); ++p) {
        auto j = v.end();
        if (!keys[p].empty())
            j = std::find_if(v.begin(), v.end(),
                             [&](std::uint32_t q) { return CompareNames(keys[q], keys[p], codePage) >= 0; });
        v.insert(j, p);
    }
    return index;
}

}  // namespace quorvel::addressbook
