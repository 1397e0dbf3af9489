// The indexes' order. The fast form sorts the non-empty keys by (folded key,
// later position first), then puts each empty key after every key that is
// not greater than the greatest key before it in position order: that is
// exactly where the insertion rule leaves it.

#include "quorvel/addressbook/sorted_index.h"

#include "quorvel/addressbook/text_rules.h"
#include "sorted_private.h"
#include "text_private.h"

#include <algorithm>
#include <utility>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace quorvel::addressbook {

namespace sorted_private {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Sorts the items by prefix, equal prefixes by position (later first when
// laterFirst): one pass into buckets of the top bits (16 for a large book),
// then each bucket by comparison; keys of letters leave many small buckets.
void SortByPrefix(std::vector<Item>& items, bool laterFirst)
{
    auto less = [laterFirst](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return laterFirst ? a.pos > b.pos : a.pos < b.pos;
    };
    if (items.size() < 1024) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    const int bits = items.size() >= (1u << 15) ? 16 : 12;
    const int kShift = 64 - bits;
    std::vector<std::uint32_t> start((std::size_t(1) << bits) + 1, 0);
    for (const Item& it : items) ++start[(it.prefix >> kShift) + 1];
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<Item> sorted(items.size());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (const Item& it : items) sorted[fill[it.prefix >> kShift]++] = it;
    for (std::size_t b = 0; b + 1 < start.size(); ++b)
        if (start[b + 1] - start[b] > 1) std::sort(sorted.begin() + start[b], sorted.begin() + start[b + 1], less);
    items.swap(sorted);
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

void KeyOrder::Build(const std::vector<std::string_view>& keys, unsigned codePage)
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
    SortByPrefix(items, true);
    FixRuns(items, [&order](const Item& a, const Item& b) { return order.Before(a, b); });

    items_.clear();
    items_.reserve(n);
    // The empties' places only grow in position order, so one merge suffices.
    auto next = items.begin();
    for (const Empty& e : empties) {
        auto place = next;
        if (e.greatest.pos != kNone)
            place = std::upper_bound(next, items.end(), e.greatest, [&order](const Item& key, const Item& item) {
                return order.Compare(key, item) < 0;
            });
        items_.insert(items_.end(), next, place);
        items_.push_back(Item{0, e.pos, 0});
        next = place;
    }
    items_.insert(items_.end(), next, items.end());
}

void KeyOrder::Extend(const std::vector<std::string_view>& keys, unsigned codePage)
{
    const auto& lead = text_private::LeadBytesOf(codePage);
    Order order(keys, codePage);
    const auto from = covered();
    if (HasEmptyKey(keys, from)) {
        for (auto p = from; p < keys.size(); ++p) {
            Item it{0, p, static_cast<std::uint32_t>(keys[p].size())};
            auto at = items_.end();
            if (it.length != 0) {
                it.prefix = text_private::FoldedPrefix(keys[p], lead);
                // Before the first entry whose key compares greater or equal (an
                // empty key never does).
                at = std::find_if(items_.begin(), items_.end(),
                                  [&](const Item& q) { return q.length != 0 && order.Compare(q, it) >= 0; });
            }
            items_.insert(at, it);
        }
        return;
    }
    // Without empty keys the rule leaves each new record just before the
    // first old non-empty key not less than its own (after the empties before
    // that one), the new ones among themselves in index order: one merge.
    std::vector<Item> added;
    added.reserve(keys.size() - from);
    for (auto p = from; p < keys.size(); ++p)
        added.push_back(Item{text_private::FoldedPrefix(keys[p], lead), p, static_cast<std::uint32_t>(keys[p].size())});
    std::sort(added.begin(), added.end(), [&order](const Item& a, const Item& b) { return order.Before(a, b); });
    std::vector<Item> merged;
    merged.reserve(items_.size() + added.size());
    auto next = added.begin();
    for (const Item& q : items_) {
        if (q.length != 0)
            while (next != added.end() && order.Compare(*next, q) <= 0) merged.push_back(*next++);
        merged.push_back(q);
    }
    merged.insert(merged.end(), next, added.end());
    items_.swap(merged);
}

bool HasEmptyKey(const std::vector<std::string_view>& keys, std::size_t from)
{
    for (std::size_t p = from; p < keys.size(); ++p)
        if (keys[p].empty()) return true;
    return false;
}

SortedIndex KeyOrder::Index() const
{
    SortedIndex index;
    index.positions.reserve(items_.size());
    for (const Item& it : items_) index.positions.push_back(it.pos);
    return index;
}

std::vector<int> KeyOrder::Matches(const std::vector<std::string_view>& keys,
                                   const std::vector<std::string_view>& names, unsigned codePage,
                                   const std::function<bool(std::uint32_t)>& live) const
{
    const auto& lead = text_private::LeadBytesOf(codePage);
    std::vector<int> answer(names.size(), -1);
    int firstEmpty = -1;
    for (std::uint32_t p = 0; p < keys.size() && firstEmpty < 0; ++p)
        if (keys[p].empty() && live(p)) firstEmpty = int(p);
    std::vector<Item> n;
    n.reserve(names.size());
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        if (names[i].empty())
            answer[i] = firstEmpty;
        else
            n.push_back({text_private::FoldedPrefix(names[i], lead), i, static_cast<std::uint32_t>(names[i].size())});
    }
    Order byName(names, codePage);
    SortByPrefix(n, false);
    FixRuns(n, [&byName](const Item& a, const Item& b) { return byName.Compare(a, b) < 0; });
    auto compare = [&](const Item& key, const Item& name) {
        if (key.prefix != name.prefix) return key.prefix < name.prefix ? -1 : 1;
        if (key.length > 8 && name.length > 8) return CompareNames(keys[key.pos], names[name.pos], codePage);
        return key.length < name.length ? -1 : key.length > name.length ? 1 : 0;
    };
    // One walk over both. A run of equal keys stands later positions first,
    // so its first live record in position order is found from its end.
    std::size_t i = 0;
    int runAnswer = -1;
    const Item* runName = nullptr;
    for (const Item& name : n) {
        if (runName && byName.Compare(*runName, name) == 0) {
            answer[name.pos] = runAnswer;
            continue;
        }
        int c = -1;
        while (i < items_.size() && (items_[i].length == 0 || (c = compare(items_[i], name)) < 0)) ++i;
        runName = &name;
        runAnswer = -1;
        if (i < items_.size() && c == 0) {
            std::size_t runEnd = i;
            while (runEnd < items_.size() && (items_[runEnd].length == 0 || compare(items_[runEnd], name) == 0))
                ++runEnd;
            for (std::size_t j = runEnd; j-- > i;)
                if (items_[j].length != 0 && live(items_[j].pos)) {
                    runAnswer = int(items_[j].pos);
                    break;
                }
        }
        answer[name.pos] = runAnswer;
    }
    return answer;
}

}  // namespace sorted_private

using namespace sorted_private;

SortedIndex SortKeys(const std::vector<std::string_view>& keys, unsigned codePage)
{
    KeyOrder order;
    order.Build(keys, codePage);
    return order.Index();
}

std::vector<int> FirstMatches(const std::vector<std::string_view>& keys, const std::vector<std::string_view>& names,
                              unsigned codePage, const std::function<bool(std::uint32_t)>& live)
{
    KeyOrder order;
    order.Build(keys, codePage);
    return order.Matches(keys, names, codePage, live);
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
