// The indexes' order. The fast form sorts the non-empty keys by (folded key,
// later position first), 8 folded bytes at a time, then puts each empty key
// after every key that is not greater than the greatest key before it in
// position order: that is exactly where the insertion rule leaves it.

#include "quorvel/addressbook/sorted_index.h"

#include "quorvel/addressbook/text_rules.h"
#include "sorted_private.h"
#include "text_private.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::addressbook {

namespace sorted_private {

namespace {

constexpr std::size_t kFewItems = 24;

inline unsigned ByteOf(const Item& it, int shift) { return static_cast<unsigned>(it.prefix >> shift) & 0xFFu; }

// Sorts the n items at `from` under `less`, which orders by prefix first, by
// the prefix's bytes from `byte` on: one count and one move per byte, most
// significant first, then a few items or a prefix all alike by comparison;
// then calls done(first, last) on each such stretch, while it is still in
// the cache. The items move between `from` and `other` (room for n) at each
// byte, not back: the result is at `from` when `here`, else at `other`.
template <class Less, class Done>
void RadixSort(Item* from, Item* other, std::size_t n, int byte, bool here, const Less& less, const Done& done)
{
    for (;; ++byte) {
        if (n <= kFewItems || byte == 8) {
            Item* a = here ? from : std::copy(from, from + n, other) - n;
            if (n <= kFewItems)
                for (std::size_t i = 1; i < n; ++i)
                    for (std::size_t j = i; j > 0 && less(a[j], a[j - 1]); --j) std::swap(a[j], a[j - 1]);
            else
                std::sort(a, a + n, less);
            return done(a, a + n);
        }
        const int shift = 56 - 8 * byte;
        std::uint32_t count[256] = {};
        for (std::size_t i = 0; i < n; ++i) ++count[ByteOf(from[i], shift)];
        if (count[ByteOf(from[0], shift)] == n) continue;
        // Only the bytes that occur: a text's bytes are seldom spread wide.
        unsigned lo = 0, hi = 255;
        while (count[lo] == 0) ++lo;
        while (count[hi] == 0) --hi;
        std::uint32_t start[256], fill[256];
        for (std::uint32_t b = lo, at = 0; b <= hi; at += count[b++]) start[b] = fill[b] = at;
        for (std::size_t i = 0; i < n; ++i) other[fill[ByteOf(from[i], shift)]++] = from[i];
        for (unsigned b = lo; b <= hi; ++b) {
            const std::uint32_t at = start[b];
            if (count[b] > 1)
                RadixSort(other + at, from + at, count[b], byte + 1, !here, less, done);
            else if (count[b] == 1 && here)
                from[at] = other[at];
        }
        return;
    }
}

template <class Less, class Done>
void SortByPrefix(std::vector<Item>& items, const Less& less, const Done& done)
{
    std::unique_ptr<Item[]> tmp(new Item[items.size()]);
    RadixSort(items.data(), tmp.get(), items.size(), 0, true, less, done);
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

// The keys' folded bytes, 8 at a time: word d is bytes 8d to 8d + 7.
struct Words {
    const std::vector<std::string_view>& keys;
    const text_private::LeadBytes& lead;
    bool doubleByte;
    FirstWords known;
    std::uint64_t At(std::uint32_t pos, int depth) const
    {
        if (depth == 0 && known.first) return known.first[pos];
        if (depth == 1 && known.second) return known.second[pos];
        return text_private::FoldedWord(keys[pos], lead, doubleByte, 8 * std::size_t(depth));
    }
    // Asks the cache early for what At(pos, 1) reads.
    void Fetch(std::uint32_t pos) const
    {
        if (known.second)
            __builtin_prefetch(known.second + pos);
        else
            __builtin_prefetch(keys[pos].data() + 8);
    }
};

// How far ahead a pass over items in a new order asks for their data.
constexpr std::size_t kAhead = 48;

// What the words up to `depth` tell of a key's length: all of it when the key
// ends there, else that it goes on.
inline std::uint32_t Reach(const Item& it, int depth) { return std::min<std::uint32_t>(it.length, 8 * depth + 9); }

// The order of items whose first `depth` words agree, by word `depth` (in
// their prefix fields): a key that ends first is lower, and of equal keys the
// later record comes first.
struct LevelLess {
    int depth;
    bool operator()(const Item& a, const Item& b) const
    {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const std::uint32_t ra = Reach(a, depth), rb = Reach(b, depth);
        if (ra != rb) return ra < rb;
        return a.pos > b.pos;
    }
};

void SortFrom(Item* first, Item* last, int depth, const Words& words);

// After the sort by word `depth`: sorts each run of keys that agree so far
// and go on by their next words, then gives them back word `depth`.
void SortRuns(Item* first, Item* last, int depth, const Words& words)
{
    const std::uint32_t goesOn = 8 * std::uint32_t(depth) + 9;
    for (Item* run = first; run != last;) {
        Item* end = run + 1;
        while (end != last && end->prefix == run->prefix && Reach(*end, depth) == Reach(*run, depth)) ++end;
        if (end - run > 1 && Reach(*run, depth) == goesOn) {
            const std::uint64_t word = run->prefix;
            for (Item* it = run; it != end; ++it) it->prefix = words.At(it->pos, depth + 1);
            SortFrom(run, end, depth + 1, words);
            for (Item* it = run; it != end; ++it) it->prefix = word;
        }
        run = end;
    }
}

void SortFrom(Item* first, Item* last, int depth, const Words& words)
{
    std::sort(first, last, LevelLess{depth});
    SortRuns(first, last, depth, words);
}

// Whether a, of an earlier record than b, stands before b: its key is lower
// (second words first, the texts only past 16 bytes).
inline bool Before(const Item& a, const Item& b, const Words& words, const Order& order)
{
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.length > 8 && b.length > 8) {
        const std::uint64_t sa = words.At(a.pos, 1), sb = words.At(b.pos, 1);
        if (sa != sb) return sa < sb;
        if (a.length > 16 && b.length > 16) return order.Compare(a, b) < 0;
    }
    return a.length < b.length;
}

// The items, in position order, by LevelLess{0} and on by their next words.
// A sort that compares mispredicts a branch every other step, so the first
// bits go by counting alone: one number per item, the top 33 bits of its
// prefix above its index, in three passes of 11 bits from the lowest (each
// keeps the order the last left, so equal tops stay in position order).
// Then the items in that order, and each run whose tops agree by the items
// whole.
void SortItems(std::vector<Item>& items, const Words& words, const Order& order)
{
    constexpr int kDigit = 11, kPasses = 3, kLowest = 64 - kDigit * kPasses;
    constexpr std::uint64_t kTop = ~std::uint64_t(0) << kLowest, kDigitMask = (1u << kDigit) - 1;
    const std::size_t n = items.size();
    if (n < 2) return;
    std::unique_ptr<std::uint64_t[]> tops(new std::uint64_t[2 * n]);
    std::uint64_t* from = tops.get();
    std::uint64_t* to = from + n;
    std::vector<std::uint32_t> count(kPasses << kDigit, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t prefix = items[i].prefix;
        from[i] = (prefix & kTop) | i;
        for (int d = 0; d < kPasses; ++d) ++count[(d << kDigit) + ((prefix >> (kLowest + kDigit * d)) & kDigitMask)];
    }
    for (int d = 0; d < kPasses; ++d) {
        std::uint32_t* c = count.data() + (d << kDigit);
        const int shift = kLowest + kDigit * d;
        if (c[(from[0] >> shift) & kDigitMask] == n) continue;  // all alike here
        for (std::uint32_t b = 0, at = 0; b < (1u << kDigit); ++b) {
            const std::uint32_t k = c[b];
            c[b] = at;
            at += k;
        }
        for (std::size_t i = 0; i < n; ++i) to[c[(from[i] >> shift) & kDigitMask]++] = from[i];
        std::swap(from, to);
    }
    const std::uint64_t index = ~kTop;
    std::vector<Item> sorted;
    sorted.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(&items[from[i + kAhead] & index]);
        sorted.push_back(items[from[i] & index]);
    }
    // Runs of equal tops: a few by insertion, more by the bytes after the
    // first four (alike in the run).
    std::unique_ptr<Item[]> scratch;
    auto runsOn = [&words](Item* first, Item* last) { SortRuns(first, last, 0, words); };
    for (std::size_t i = 0, ahead = 1; i < n;) {
        std::size_t j = i + 1;
        while (j < n && ((from[j] ^ from[i]) & kTop) == 0) ++j;
        // The next words of long keys in runs a little ahead: they are
        // likely to be asked for.
        for (; ahead < std::min(n, j + kAhead); ++ahead)
            if (((from[ahead] ^ from[ahead - 1]) & kTop) == 0 && sorted[ahead].length > 8) {
                words.Fetch(sorted[ahead].pos);
                words.Fetch(sorted[ahead - 1].pos);
            }
        Item* first = sorted.data() + i;
        if (j - i == 2) {  // the most common run: two keys, the earlier first
            if (!Before(first[0], first[1], words, order)) std::swap(first[0], first[1]);
        } else if (j - i > 2) {
            if (j - i > kFewItems && !scratch) scratch.reset(new Item[n]);
            RadixSort(first, scratch.get(), j - i, 4, true, LevelLess{0}, runsOn);
        }
        i = j;
    }
    items.swap(sorted);
}

}  // namespace

void KeyOrder::Build(const std::vector<std::string_view>& keys, unsigned codePage, FirstWords known)
{
    const auto n = static_cast<std::uint32_t>(keys.size());
    const auto& lead = text_private::LeadBytesOf(codePage);
    const Words words{keys, lead, text_private::HasLeadBytes(lead), known};
    std::vector<Item> items;
    items.reserve(n);
    for (std::uint32_t p = 0; p < n; ++p)
        if (!keys[p].empty()) items.push_back(Item{words.At(p, 0), p, static_cast<std::uint32_t>(keys[p].size())});
    BuildFrom(std::move(items), keys, codePage, known);
}

namespace {

// An empty key, and the greatest non-empty key before it in position order.
struct Behind {
    std::uint32_t pos;
    bool any;
    Item greatest;
};

// The empty keys' Behind, from the other keys' items in position order.
std::vector<Behind> EmptiesBehind(const std::vector<Item>& items, std::uint32_t n, const Order& order)
{
    std::vector<Behind> empties;
    empties.reserve(n - items.size());
    Behind b{0, false, {}};
    // The empties are the positions the items skip.
    auto upTo = [&](std::uint32_t end) {
        for (; b.pos < end; ++b.pos) empties.push_back(b);
    };
    for (const Item& it : items) {
        upTo(it.pos);
        if (!b.any || it.prefix > b.greatest.prefix ||
            (it.prefix == b.greatest.prefix && order.Compare(it, b.greatest) > 0))
            b.greatest = it;
        b.any = true;
        b.pos = it.pos + 1;
    }
    upTo(n);
    return empties;
}

}  // namespace

void KeyOrder::BuildFrom(std::vector<Item> items, const std::vector<std::string_view>& keys, unsigned codePage,
                         FirstWords known)
{
    const auto n = static_cast<std::uint32_t>(keys.size());
    const auto& lead = text_private::LeadBytesOf(codePage);
    const Words words{keys, lead, text_private::HasLeadBytes(lead), known};
    const Order order(keys, codePage);
    // Where the empty keys go is read in position order, before the sort.
    const std::vector<Behind> empties = items.size() < n ? EmptiesBehind(items, n, order) : std::vector<Behind>{};
    // The non-empty keys by folded bytes: no compare of texts short of 16
    // bytes alike.
    SortItems(items, words, order);
    if (empties.empty()) {
        items_.swap(items);
        return;
    }

    // An empty key stands behind the run of keys equal to the greatest key
    // before it in position order; the greatest only grows, so one merge
    // suffices.
    items_.clear();
    items_.reserve(n);
    std::size_t next = 0, to = 0;
    const Item* behind = nullptr;
    for (const Behind& e : empties) {
        if (e.any && (!behind || behind->pos != e.greatest.pos)) {
            behind = &e.greatest;
            to = std::upper_bound(items.begin() + next, items.end(), e.greatest,
                                  [&order](const Item& key, const Item& it) { return order.Compare(key, it) < 0; }) -
                 items.begin();
        }
        items_.insert(items_.end(), items.begin() + next, items.begin() + to);
        items_.push_back(Item{0, e.pos, 0});
        next = to;
    }
    items_.insert(items_.end(), items.begin() + next, items.end());
}

void KeyOrder::Extend(const std::vector<std::string_view>& keys, unsigned codePage)
{
    const auto& lead = text_private::LeadBytesOf(codePage);
    Order order(keys, codePage);
    const auto from = covered();
    if (from == keys.size()) return;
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
    const Words words{keys, lead, text_private::HasLeadBytes(lead), {}};
    for (auto p = from; p < keys.size(); ++p)
        added.push_back(Item{words.At(p, 0), p, static_cast<std::uint32_t>(keys[p].size())});
    SortByPrefix(added, LevelLess{0}, [&words](Item* first, Item* last) { SortRuns(first, last, 0, words); });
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
    SortByPrefix(
        n, [](const Item& a, const Item& b) { return a.prefix != b.prefix ? a.prefix < b.prefix : a.pos < b.pos; },
        [](Item*, Item*) {});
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
