// A hash of folded names to record positions, for "the first live record with
// this name" in constant time. It holds every record (deleted ones too); the
// caller's key and liveness answers decide a match, so deletion needs no
// update and only a rename calls for a rebuild.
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
        used_ = 0;
    }

    // keyOf(p) is the name of the record at p.
    template <class KeyOf>
    void Build(std::uint32_t count, const text_private::LeadBytes& lead, KeyOf&& keyOf)
    {
        std::size_t size = 16;
        while (size < std::size_t(count) * 2) size *= 2;
        slots_.assign(size, Slot{});
        used_ = 0;
        for (std::uint32_t p = 0; p < count; ++p) Put(p, Hash(keyOf(p), lead));
        valid_ = true;
    }

    void Add(std::uint32_t pos, std::string_view key, const text_private::LeadBytes& lead)
    {
        if (!valid_) return;
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        Put(pos, Hash(key, lead));
    }

    // The lowest position p with equal(p) among the records whose name hashes
    // as `name`, or -1.
    template <class Equal>
    int FindFirst(std::string_view name, const text_private::LeadBytes& lead, Equal&& equal) const
    {
        if (slots_.empty()) return -1;
        std::uint32_t h = Hash(name, lead);
        std::size_t mask = slots_.size() - 1;
        int best = -1;
        for (std::size_t i = h & mask; slots_[i].pos != kEmpty; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.hash == h && (best < 0 || s.pos < std::uint32_t(best)) && equal(s.pos)) best = int(s.pos);
        }
        return best;
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        std::uint32_t pos = kEmpty;
        std::uint32_t hash = 0;
    };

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

    void Put(std::uint32_t pos, std::uint32_t hash)
    {
        std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].pos != kEmpty) i = (i + 1) & mask;
        slots_[i] = Slot{pos, hash};
        ++used_;
    }

    void Grow()
    {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, Slot{});
        used_ = 0;
        for (const Slot& s : old)
            if (s.pos != kEmpty) Put(s.pos, s.hash);
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    bool valid_ = false;
};

}  // namespace quorvel::addressbook
