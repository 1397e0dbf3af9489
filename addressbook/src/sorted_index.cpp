// The indexes' order. The fast form sorts the non-empty keys by (folded key,
// later position first), then puts each empty key after every key that was
// not greater than the greatest key before it in position order: that is
// exactly where the insertion rule leaves it.

#include "quorvel/addressbook/sorted_index.h"

#include "quorvel/addressbook/text_rules.h"
#include "text_private.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace quorvel::addressbook {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Folded keys in one buffer, each with its first 8 bytes as a big-endian
// number (zero-padded; keys hold no NUL), so most compares are one integer's.
class FoldedKeys {
public:
    FoldedKeys(const std::vector<std::string_view>& keys, unsigned codePage)
        : prefix_(keys.size()), offset_(keys.size()), length_(keys.size())
    {
        std::size_t total = 0;
        for (std::string_view k : keys) total += k.size();
        arena_.reserve(total);
        const auto& lead = text_private::LeadBytesOf(codePage);
        for (std::size_t p = 0; p < keys.size(); ++p) {
            offset_[p] = arena_.size();
            text_private::ForEachFolded(keys[p], lead, [this](unsigned char c) { arena_.push_back(char(c)); });
            length_[p] = static_cast<std::uint32_t>(keys[p].size());
            std::uint64_t v = 0;
            for (std::size_t i = 0; i < 8; ++i)
                v = v << 8 | (i < length_[p] ? static_cast<unsigned char>(arena_[offset_[p] + i]) : 0u);
            prefix_[p] = v;
        }
    }

    std::uint32_t length(std::uint32_t p) const { return length_[p]; }

    int Compare(std::uint32_t a, std::uint32_t b) const
    {
        if (prefix_[a] != prefix_[b]) return prefix_[a] < prefix_[b] ? -1 : 1;
        std::uint32_t la = length_[a], lb = length_[b];
        // Equal prefixes with a key of 8 bytes or less: the other starts with it.
        if (la > 8 && lb > 8)
            if (int c =
                    std::memcmp(arena_.data() + offset_[a] + 8, arena_.data() + offset_[b] + 8, std::min(la, lb) - 8))
                return c;
        return la < lb ? -1 : la > lb ? 1 : 0;
    }

private:
    std::string arena_;
    std::vector<std::uint64_t> prefix_;
    std::vector<std::size_t> offset_;
    std::vector<std::uint32_t> length_;
};

}  // namespace

SortedIndex SortKeys(const std::vector<std::string_view>& keys, unsigned codePage)
{
    const auto n = static_cast<std::uint32_t>(keys.size());
    FoldedKeys folded(keys, codePage);
    std::vector<std::uint32_t> order;
    order.reserve(n);
    // Each empty key with the greatest key before it in position order.
    struct Empty {
        std::uint32_t pos, greatest;
    };
    std::vector<Empty> empties;
    std::uint32_t greatest = kNone;
    for (std::uint32_t p = 0; p < n; ++p) {
        if (folded.length(p) == 0) {
            empties.push_back({p, greatest});
            continue;
        }
        order.push_back(p);
        if (greatest == kNone || folded.Compare(p, greatest) > 0) greatest = p;
    }
    std::sort(order.begin(), order.end(), [&folded](std::uint32_t a, std::uint32_t b) {
        int c = folded.Compare(a, b);
        return c != 0 ? c < 0 : a > b;
    });
    SortedIndex index;
    index.positions.reserve(n);
    // The empties' places only grow in position order, so one merge suffices.
    auto next = order.begin();
    for (const Empty& e : empties) {
        auto place = order.begin();
        if (e.greatest != kNone)
            place = std::upper_bound(next, order.end(), e.greatest, [&folded](std::uint32_t key, std::uint32_t item) {
                return folded.Compare(key, item) < 0;
            });
        index.positions.insert(index.positions.end(), next, place);
        index.positions.push_back(e.pos);
        next = place;
    }
    index.positions.insert(index.positions.end(), next, order.end());
    return index;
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
