// A hash of names to record positions, for "the first live record with this
// name" in constant time. Each distinct folded name has one slot holding the
// chain of the records that bear it, in position order; deleted records stay
// in their chains (the caller's liveness answer skips them), so only a rename
// calls for a rebuild.
#pragma once

#include "text_private.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::addressbook {

class NameLookup {
public:
    bool valid() const { return valid_; }
    void Invalidate()
    {
        valid_ = false;
        slots_.clear();
        next_.clear();
        used_ = 0;
    }

    // keyOf(p): the name of the record at p; equal(a, b): whether two names
    // are the same name.
    template <class KeyOf, class Equal>
    void Build(std::uint32_t count, const text_private::LeadBytes& lead, KeyOf&& keyOf, Equal&& equal)
    {
        std::size_t size = 16;
        while (size < std::size_t(count) * 2) size *= 2;
        slots_.assign(size, Slot{});
        next_.assign(count, kEnd);
        used_ = 0;
        for (std::uint32_t p = 0; p < count; ++p) Put(p, keyOf(p), Of(keyOf(p), lead), keyOf, equal);
        valid_ = true;
    }

    // A record appended at `pos` (after every record the lookup holds).
    template <class KeyOf, class Equal>
    void Add(std::uint32_t pos, std::string_view key, const text_private::LeadBytes& lead, KeyOf&& keyOf, Equal&& equal)
    {
        if (!valid_) return;
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        if (next_.size() <= pos) next_.resize(pos + 1, kEnd);
        Put(pos, key, Of(key, lead), keyOf, equal);
    }

    // The first position of the name's chain for which live(p) holds, or -1.
    template <class KeyOf, class Equal, class Live>
    int FindFirst(std::string_view name, const text_private::LeadBytes& lead, KeyOf&& keyOf, Equal&& equal,
                  Live&& live) const
    {
        if (slots_.empty()) return -1;
        Probe q = Of(name, lead);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = q.hash & mask; slots_[i].head != kEnd; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (!Same(s, q, name, keyOf, equal)) continue;
            for (std::uint32_t p = s.head; p != kEnd; p = next_[p])
                if (live(p)) return int(p);
            return -1;
        }
        return -1;
    }

private:
    static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
    // A name of 8 bytes or less is told from others by its prefix and
    // length alone, without a look at the records.
    struct Slot {
        std::uint32_t head = kEnd;
        std::uint32_t tail = kEnd;
        std::uint32_t hash = 0;
        std::uint32_t length = 0;
        std::uint64_t prefix = 0;
    };
    struct Probe {
        std::uint32_t hash;
        std::uint32_t length;
        std::uint64_t prefix;
    };
    static Probe Of(std::string_view key, const text_private::LeadBytes& lead)
    {
        return Probe{Hash(key, lead), static_cast<std::uint32_t>(key.size()), text_private::FoldedPrefix(key, lead)};
    }
    template <class KeyOf, class Equal>
    static bool Same(const Slot& s, const Probe& q, std::string_view key, KeyOf&& keyOf, Equal&& equal)
    {
        if (s.hash != q.hash || s.length != q.length || s.prefix != q.prefix) return false;
        return q.length <= 8 || equal(keyOf(s.head), key);
    }

    static std::uint32_t Hash(std::string_view key, const text_private::LeadBytes& lead)
    {
        std::uint32_t h = 2166136261u;
        text_private::ForEachFolded(key, lead, [&h](unsigned char c) { h = (h ^ c) * 16777619u; });
        // FNV's low bits, which pick the slot, are weak on their own.
        h ^= h >> 16;
        h *= 0x7feb352du;
        h ^= h >> 15;
        return h;
    }

    template <class KeyOf, class Equal>
    void Put(std::uint32_t pos, std::string_view key, const Probe& q, KeyOf&& keyOf, Equal&& equal)
    {
        std::size_t mask = slots_.size() - 1;
        std::size_t i = q.hash & mask;
        for (; slots_[i].head != kEnd; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (Same(s, q, key, keyOf, equal)) {
                next_[s.tail] = pos;
                s.tail = pos;
                return;
            }
        }
        slots_[i] = Slot{pos, pos, q.hash, q.length, q.prefix};
        ++used_;
    }

    void Grow()
    {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, Slot{});
        std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.head == kEnd) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].head != kEnd) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> next_;  // the next position of the same name
    std::size_t used_ = 0;
    bool valid_ = false;
};

}  // namespace quorvel::addressbook
