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
        tail_.clear();
        probes_.clear();
        used_ = 0;
    }

    // What a name is looked up by: a hash of its length and first 16 folded
    // bytes, and those bytes.
    struct Probe {
        std::uint32_t hash = 0;
        std::uint32_t length = 0;
        std::uint64_t prefix = 0, second = 0;
    };
    static Probe Of(std::string_view key, const text_private::LeadBytes& lead)
    {
        const bool doubleByte = text_private::HasLeadBytes(lead);
        return Make(static_cast<std::uint32_t>(key.size()), text_private::FoldedWord(key, lead, doubleByte, 0),
                    text_private::FoldedWord(key, lead, doubleByte, 8));
    }
    // The probe of a name of this length and these first two folded words.
    static Probe Make(std::uint32_t length, std::uint64_t prefix, std::uint64_t second)
    {
        Probe q;
        q.length = length;
        q.prefix = prefix;
        q.second = second;
        std::uint64_t h = (length * 0x9E3779B97F4A7C15u ^ q.prefix) * 0xFF51AFD7ED558CCDu;
        h = (h ^ (h >> 32) ^ q.second) * 0xC4CEB9FE1A85EC53u;
        // The low bits pick the slot: fold the high ones in.
        h ^= h >> 29;
        h *= 0xFF51AFD7ED558CCDu;
        h ^= h >> 32;
        q.hash = static_cast<std::uint32_t>(h);
        return q;
    }

    // keyOf(p): the name of the record at p; equal(a, b): whether two names
    // are the same name.
    template <class KeyOf, class Equal>
    void Build(std::uint32_t count, const text_private::LeadBytes& lead, KeyOf&& keyOf, Equal&& equal)
    {
        std::vector<Probe> probes(count);
        for (std::uint32_t p = 0; p < count; ++p) probes[p] = Of(keyOf(p), lead);
        BuildFrom(std::move(probes), keyOf, equal);
    }
    // The same from each record's probe, Of(keyOf(p)), which the lookup keeps.
    template <class KeyOf, class Equal>
    void BuildFrom(std::vector<Probe> probes, KeyOf&& keyOf, Equal&& equal)
    {
        probes_ = std::move(probes);
        const auto count = static_cast<std::uint32_t>(probes_.size());
        std::size_t size = 16;
        while (size < std::size_t(count) * 2) size *= 2;
        slots_.assign(size, Slot{});
        next_.assign(count, kEnd);
        tail_.resize(count);
        used_ = 0;
        // Each slot is fetched a few names ahead: a large book's table is
        // larger than the nearest cache.
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t p = 0; p < count; ++p) {
            if (p + kAhead < count) __builtin_prefetch(&slots_[probes_[p + kAhead].hash & mask], 1);
            Put(p, keyOf(p), keyOf, equal);
        }
        valid_ = true;
    }

    // A record appended at `pos` (after every record the lookup holds).
    template <class KeyOf, class Equal>
    void Add(std::uint32_t pos, std::string_view key, const text_private::LeadBytes& lead, KeyOf&& keyOf, Equal&& equal)
    {
        if (!valid_) return;
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        if (next_.size() <= pos) {
            next_.resize(pos + 1, kEnd);
            tail_.resize(pos + 1);
            probes_.resize(pos + 1);
        }
        probes_[pos] = Of(key, lead);
        Put(pos, key, keyOf, equal);
    }

    // FindFirst for each name, into found[i]; the slots are fetched a few
    // names ahead.
    template <class KeyOf, class Equal, class Live>
    void FindAll(const std::vector<std::string_view>& names, const text_private::LeadBytes& lead, KeyOf&& keyOf,
                 Equal&& equal, Live&& live, std::vector<int>& found) const
    {
        std::vector<Probe> probes(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) probes[i] = Of(names[i], lead);
        FindAll(probes, names, keyOf, equal, live, found);
    }
    // The same with each name's probe, Of(names[i]).
    template <class KeyOf, class Equal, class Live>
    void FindAll(const std::vector<Probe>& probes, const std::vector<std::string_view>& names, KeyOf&& keyOf,
                 Equal&& equal, Live&& live, std::vector<int>& found) const
    {
        found.assign(names.size(), -1);
        if (slots_.empty()) return;
        // The slot two steps ahead, then the probe of the record it names.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i + 2 * kAhead < names.size()) __builtin_prefetch(&slots_[probes[i + 2 * kAhead].hash & mask]);
            if (i + kAhead < names.size())
                if (std::uint32_t head = slots_[probes[i + kAhead].hash & mask].head; head != kEnd)
                    __builtin_prefetch(&probes_[head]);
            found[i] = Find(probes[i], names[i], keyOf, equal, live);
        }
    }

    // The first position of the name's chain for which live(p) holds, or -1.
    template <class KeyOf, class Equal, class Live>
    int FindFirst(std::string_view name, const text_private::LeadBytes& lead, KeyOf&& keyOf, Equal&& equal,
                  Live&& live) const
    {
        if (slots_.empty()) return -1;
        return Find(Of(name, lead), name, keyOf, equal, live);
    }

private:
    static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
    static constexpr std::size_t kAhead = 12;
    // A slot holds the first record of one name and its hash; the name's
    // bytes are told by that record's probe.
    struct Slot {
        std::uint32_t head = kEnd;
        std::uint32_t hash = 0;
    };
    // A name of 16 bytes or less is told from others by its first two folded
    // words and its length alone, without a look at the records.
    template <class KeyOf, class Equal>
    bool Same(const Slot& s, const Probe& q, std::string_view key, KeyOf&& keyOf, Equal&& equal) const
    {
        if (s.hash != q.hash) return false;
        const Probe& h = probes_[s.head];
        if (h.length != q.length || h.prefix != q.prefix || h.second != q.second) return false;
        return q.length <= 16 || equal(keyOf(s.head), key);
    }
    template <class KeyOf, class Equal, class Live>
    int Find(const Probe& q, std::string_view name, KeyOf&& keyOf, Equal&& equal, Live&& live) const
    {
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

    // The record at pos, whose probe is in place, joins the chain of its name
    // or starts one.
    template <class KeyOf, class Equal>
    void Put(std::uint32_t pos, std::string_view key, KeyOf&& keyOf, Equal&& equal)
    {
        const Probe& q = probes_[pos];
        std::size_t mask = slots_.size() - 1;
        std::size_t i = q.hash & mask;
        for (; slots_[i].head != kEnd; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (Same(s, q, key, keyOf, equal)) {
                next_[tail_[s.head]] = pos;
                tail_[s.head] = pos;
                return;
            }
        }
        slots_[i] = Slot{pos, q.hash};
        tail_[pos] = pos;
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
    std::vector<Probe> probes_;        // per record
    std::vector<std::uint32_t> next_;  // the next position of the same name
    std::vector<std::uint32_t> tail_;  // of a name's first record: its last
    std::size_t used_ = 0;
    bool valid_ = false;
};

}  // namespace quorvel::addressbook
