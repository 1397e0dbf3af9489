// Reading and writing personal.inf and group.inf, bounded by the data.

#include "quorvel/addressbook/address_files.h"

#include "address_files_private.h"
#include "quorvel/addressbook/text_rules.h"
#include "text_private.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel::addressbook {

namespace {

// Turns the bytes of the two book files into blocks of persons and groups, and turns such blocks
// back into bytes. Both files start with a 32-bit little-endian count, followed by entries of
// NUL-terminated strings; a group adds a member count, a byte length and its members' service
// names. Parsing keeps the entries read before a break and sets damaged instead of failing.
// Persons are stored as offsets into the file's own text, which the block takes over at the end,
// while member names are collected over all groups and resolved to positions in one call.
// Formatting leaves out deleted records and fills in each count after the entries are written.
constexpr std::size_t kCountSize = 4;
// A damaged count must not reserve more than a large book needs.
constexpr std::size_t kReserveLimit = 1 << 16;

// A reading position over bytes that never passes their end.
class Cursor {
public:
    // pos must not exceed the size: left() is an unsigned subtraction and would wrap to a huge
    // value. The methods keep this by checking or clamping before they advance.
    Cursor(std::string_view bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {}
    std::size_t left() const { return bytes_.size() - pos_; }
    std::size_t pos() const { return pos_; }
    void Skip(std::size_t n) { pos_ += std::min(n, left()); }

    bool U32(std::uint32_t& v)
    {
        if (left() < 4) return false;
        // Read as unsigned char, since a plain char of 0x80 or more could be sign-extended and
        // spill into the higher bytes. The bytes 2C 01 00 00 give 300.
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
        v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        pos_ += 4;
        return true;
    }

    // A NUL-terminated string cut to maxBytes (cut set when it was longer);
    // false when no NUL ends it inside the data.
    bool String(std::size_t maxBytes, unsigned codePage, std::string_view& out, bool& cut)
    {
        const char* start = bytes_.data() + pos_;
        const auto* nul = static_cast<const char*>(std::memchr(start, '\0', left()));
        if (!nul) return false;
        std::string_view s(start, static_cast<std::size_t>(nul - start));
        // Moves past the whole string and its NUL before any cut, so a text that is too long does
        // not shift the fields after it.
        pos_ += s.size() + 1;
        // The cut may leave fewer than maxBytes: with a limit of 10 and a double-byte character at
        // bytes 9 and 10, only 9 bytes remain.
        out = s.size() > maxBytes ? CutToField(s, maxBytes, codePage) : s;
        cut = out.size() != s.size();
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t pos_;
};

// The NULs of the bytes in order from a start, found 64 bytes at a time: a
// book's strings are short and back to back, so one search per string costs
// more than the bytes.
class NulFinder {
public:
    static constexpr std::size_t npos = std::string_view::npos;
    // Starts at the 64-byte block that holds `from` and clears the bits before it. With from = 4,
    // the zero bytes inside a leading count such as 03 00 00 00 are not taken for string ends.
    // MaskAt reads p_ and size_, so these must stay declared before mask_.
    NulFinder(std::string_view bytes, std::size_t from)
        : p_(bytes.data()), size_(bytes.size()), block_(from & ~std::size_t(63)),
          mask_(MaskAt(block_) & ~std::uint64_t(0) << (from - block_))
    {}

    // The next NUL; npos for none.
    std::size_t Next()
    {
        while (mask_ == 0) {
            block_ += 64;
            if (block_ >= size_) return npos;
            mask_ = MaskAt(block_);
        }
        const std::size_t at = block_ + static_cast<std::size_t>(std::countr_zero(mask_));
        // Clears the lowest set bit, the NUL just answered, so the next call goes on to the one
        // after it.
        mask_ &= mask_ - 1;
        return at;
    }

private:
    // Bit i: whether byte at + i is a NUL (none past the end).
    std::uint64_t MaskAt(std::size_t at) const
    {
        if (at >= size_) return 0;
        std::uint64_t mask = 0;
#if defined(__SSE2__)
        // The 16-byte loads run only when a full 64 bytes remain; a shorter tail goes through the
        // byte loop below, which stops at the end of the data.
        if (size_ - at >= 64) {
            const __m128i zero = _mm_setzero_si128();
            for (int i = 0; i < 4; ++i) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + at + 16 * i));
                mask |= std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))))
                        << (16 * i);
            }
            return mask;
        }
#endif
        const std::size_t n = std::min<std::size_t>(64, size_ - at);
        for (std::size_t i = 0; i < n; ++i)
            if (p_[at + i] == '\0') mask |= std::uint64_t(1) << i;
        return mask;
    }

    const char* p_;
    std::size_t size_;
    std::size_t block_;
    std::uint64_t mask_;
};

void PutU32(std::string& out, std::uint32_t v)
{
    char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    // The length is given because the bytes often hold zeros, at which append(b) would stop.
    out.append(b, 4);
}

// Overwrites four bytes already in the string, so a placeholder must have been put at `at` first.
void SetU32(std::string& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i) & 0xFF);
}

// The text must hold no NUL of its own, or it would read back as two strings and shift the fields
// after it.
void PutString(std::string& out, std::string_view s)
{
    out.append(s);
    out.push_back('\0');
}

}  // namespace

namespace {

// The keys of one person into `keys`, from the file's bytes.
class KeyTaker {
public:
    KeyTaker(const std::string& bytes, unsigned codePage, LoadedKeys& keys, std::size_t room)
        : base_(bytes.data()), size_(bytes.size()), lead_(text_private::LeadBytesOf(codePage)),
          doubleByte_(text_private::HasLeadBytes(lead_)), keys_(keys)
    {
        for (auto* views : {&keys.service, &keys.email}) views->reserve(room);
        for (auto* items : {&keys.serviceItems, &keys.emailItems}) items->reserve(room);
        for (auto* words : {&keys.serviceSecond, &keys.emailSecond}) words->reserve(room);
        keys.probes.reserve(room);
    }

    // Must be called once per person in position order: the views, second words and probes are
    // found by position, so they get an entry even for an empty key. The items carry their
    // position instead and leave empty keys out.
    void Take(std::uint32_t pos, const PersonBlock::Spans& r)
    {
        const std::uint64_t s0 = Word(r.offset[0], r.length[0], 0), s1 = Word(r.offset[0], r.length[0], 8);
        keys_.service.emplace_back(base_ + r.offset[0], r.length[0]);
        keys_.serviceSecond.push_back(s1);
        keys_.probes.push_back(NameLookup::Make(r.length[0], s0, s1));
        if (r.length[0] != 0) keys_.serviceItems.push_back(sorted_private::Item{s0, pos, r.length[0]});
        keys_.email.emplace_back(base_ + r.offset[1], r.length[1]);
        keys_.emailSecond.push_back(Word(r.offset[1], r.length[1], 8));
        if (r.length[1] != 0)
            keys_.emailItems.push_back(sorted_private::Item{Word(r.offset[1], r.length[1], 0), pos, r.length[1]});
    }

    // The views were taken in the bytes as read; they follow the text to
    // `now` (a short text is copied when it moves).
    void MovedTo(const char* now)
    {
        if (now == base_) return;
        // Keeps each view's distance from the old start and applies it to the new one, so base_
        // must still be the address the views were taken from.
        for (auto* views : {&keys_.service, &keys_.email})
            for (std::string_view& v : *views) v = std::string_view(now + (v.data() - base_), v.size());
    }

private:
    // FoldedWord at `at` of the string at offset (what follows a string in
    // the file is masked off).
    [[gnu::always_inline]] std::uint64_t Word(std::uint32_t offset, std::uint32_t length, std::uint32_t at) const
    {
        return text_private::FoldedWordIn(std::string_view(base_ + offset, length), base_ + size_, lead_, doubleByte_,
                                          at);
    }

    const char* base_;
    std::size_t size_;
    const text_private::LeadBytes& lead_;
    bool doubleByte_;
    LoadedKeys& keys_;
};

// Walks the NULs of the whole file, four per person, and records where each field lies instead of
// copying it. With `keys`, each complete person's keys are taken in the same pass. Offsets are 32
// bits wide, so the bytes must stay below 4 GiB.
PersonalFile ParsePersons(std::string bytes, unsigned codePage, LoadedKeys* keys)
{
    PersonalFile file;
    Cursor in(bytes);
    std::uint32_t n = 0;
    if (!in.U32(n)) {
        file.damaged = true;
        return file;
    }
    // Room for the entries the data can hold (four NULs each), so a large
    // book is not moved while it grows and a damaged count reserves no more
    // than a few times the file's size.
    const std::size_t room = std::min<std::size_t>(n, in.left() / 4);
    file.block.Reserve(room);
    std::optional<KeyTaker> taker;
    if (keys) taker.emplace(bytes, codePage, *keys, room);
    static constexpr std::size_t kMax[4] = {kServiceNameMax, kEmailMax, kNameMax, kMemoMax};
    std::size_t at = in.pos();
    NulFinder nuls(bytes, at);
    for (std::uint32_t i = 0; i < n; ++i) {
        PersonBlock::Spans& r = file.block.AppendSpans();
        bool whole = true;
        for (int f = 0; f < 4 && whole; ++f) {
            const std::size_t end = nuls.Next();
            whole = end != NulFinder::npos;
            if (!whole) break;
            std::size_t length = end - at;
            if (length > kMax[f]) {
                // Only the recorded length shrinks; `at` still moves past the full string below.
                // The cut also comes before the length is narrowed to 16 bits.
                length = CutToField(std::string_view(bytes.data() + at, length), kMax[f], codePage).size();
                file.damaged = true;
            }
            r.offset[f] = static_cast<std::uint32_t>(at);
            r.length[f] = static_cast<std::uint16_t>(length);
            at = end + 1;
        }
        if (!whole) {
            // The entry was appended before its fields were found, so a half-read one is taken off
            // again. The loop ends here, which keeps i equal to the person's position for Take.
            file.block.DropLast();
            file.damaged = true;
            break;
        }
        if (taker) taker->Take(i, r);
    }
    // Marks the block as full, so that the next appended person makes it grow.
    file.block.capacity = file.block.count();
    // Comes after the loop, because the NUL search and the cuts read from `bytes`, and before
    // MovedTo, which needs the text's final address.
    file.block.Adopt(std::move(bytes));  // the places stay where they are
    if (taker) taker->MovedTo(file.block.text().data());
    return file;
}

}  // namespace

PersonalFile ParsePersonalFile(std::string bytes, unsigned codePage)
{
    return ParsePersons(std::move(bytes), codePage, nullptr);
}

// The views in `keys` point into the text of the answered block and hold only while that text
// stays in place.
PersonalFile ParsePersonalFile(std::string bytes, unsigned codePage, LoadedKeys& keys)
{
    return ParsePersons(std::move(bytes), codePage, &keys);
}

// Wraps the one-name lookup as a batch resolver. Without a lookup every name counts as unknown, so
// the groups are read with no members.
GroupFile ParseGroupFile(std::string_view bytes, unsigned codePage, const MemberLookup& findPerson)
{
    return ParseGroupFileBatch(bytes, codePage,
                               MemberResolver([&findPerson](const std::vector<std::string_view>& names) {
                                   std::vector<int> found;
                                   found.reserve(names.size());
                                   for (std::string_view n : names)
                                       found.push_back(findPerson ? findPerson(n) : kNoRecord);
                                   return found;
                               }));
}

GroupFile ParseGroupFileBatch(std::string_view bytes, unsigned codePage, const MemberResolver& findPersons)
{
    GroupFile file;
    Cursor in(bytes);
    std::uint32_t g = 0;
    if (!in.U32(g)) {
        file.damaged = true;
        return file;
    }
    // A group takes at least 10 bytes: two NULs and two 32-bit numbers. The limit bounds only the
    // reservation; more groups still fit, as the vector grows.
    file.groups.reserve(std::min<std::size_t>({g, in.left() / 10, kReserveLimit}));
    // Each member name with its group, looked up at the end.
    std::vector<std::string_view> names;
    // Indexes rather than pointers, because the groups may move when the vector grows.
    std::vector<std::uint32_t> groupOf;
    for (std::uint32_t i = 0; i < g; ++i) {
        std::string_view name, memo;
        bool c1 = false, c2 = false;
        std::uint32_t m = 0, l = 0;
        // The reads follow the file's order and stop at the first failure. The length is tested
        // last, so the names' end computed below cannot pass the data. A failure ends the parse,
        // since the start of the next group is then unknown.
        if (!in.String(kGroupNameMax, codePage, name, c1) || !in.String(kGroupMemoMax, codePage, memo, c2) ||
            !in.U32(m) || !in.U32(l) || l > in.left()) {
            file.damaged = true;
            break;
        }
        if (c1 || c2) file.damaged = true;
        AddressGroup& group = file.groups.emplace_back();
        group.name = name;
        group.memo = memo;
        // The names live in the L bytes only; the next group starts after them.
        const std::size_t limit = in.pos() + l;
        std::size_t at = in.pos();
        // The bytes are cut at the end only, which keeps positions counted from the file's start
        // while hiding any NUL of the next group.
        NulFinder nuls(bytes.substr(0, limit), at);
        std::uint32_t read = 0;
        for (; read < m; ++read) {
            const std::size_t end = nuls.Next();
            if (end == NulFinder::npos) break;
            std::string_view member(bytes.data() + at, end - at);
            if (member.size() > kServiceNameMax) {
                member = CutToField(member, kServiceNameMax, codePage);
                file.damaged = true;
            }
            names.push_back(member);
            groupOf.push_back(static_cast<std::uint32_t>(file.groups.size() - 1));
            at = end + 1;
        }
        // Both numbers must agree with the names. With m = 3 and the 8 bytes of "Ann" and "Bob"
        // with their NULs, two names are kept and the file is marked damaged; m = 1 over the same
        // bytes leaves `at` short of the limit and marks it too.
        if (read < m || at != limit) file.damaged = true;
        if (read != 0) group.members.reserve(read);
        // The cursor still stands at the first name, so skipping l bytes reaches the next group
        // however many names were read.
        in.Skip(l);
    }
    if (names.empty()) return file;
    std::vector<int> found = findPersons ? findPersons(names) : std::vector<int>(names.size(), kNoRecord);
    // Names were collected in file order, so each group's members keep theirs; unknown names are
    // dropped without marking the file damaged.
    for (std::size_t i = 0; i < names.size() && i < found.size(); ++i)
        if (found[i] != kNoRecord) file.groups[groupOf[i]].members.push_back(static_cast<std::uint32_t>(found[i]));
    return file;
}

// A first pass adds up the exact size, with 4 for each person's NULs, so the text is allocated
// once. Positions close up over deleted persons: with 0, 1 and 2 in memory and 1 deleted, the last
// one reads back at 1.
std::string FormatPersonalFile(const PersonBlock& persons)
{
    std::size_t size = kCountSize;
    for (std::uint32_t p = 0; p < persons.count(); ++p) {
        if (persons.deleted(p)) continue;
        PersonView e = persons[p];
        size += e.serviceName.size() + e.email.size() + e.name.size() + e.memo.size() + 4;
    }
    std::string out;
    out.reserve(size);
    PutU32(out, 0);
    std::uint32_t n = 0;
    for (std::uint32_t p = 0; p < persons.count(); ++p) {
        if (persons.deleted(p)) continue;
        PersonView e = persons[p];
        PutString(out, e.serviceName);
        PutString(out, e.email);
        PutString(out, e.name);
        PutString(out, e.memo);
        ++n;
    }
    SetU32(out, 0, n);
    return out;
}

// Members are positions in memory but are written as service names, because positions can change
// between a save and the next load. `persons` must be the block those positions refer to.
std::string FormatGroupFile(const std::vector<AddressGroup>& groups, const PersonBlock* persons)
{
    std::string out;
    PutU32(out, 0);
    std::uint32_t g = 0;
    for (const AddressGroup& group : groups) {
        if (group.deleted) continue;
        ++g;
        PutString(out, group.name);
        PutString(out, group.memo);
        // An offset, not a pointer, since the string may move as names are added.
        std::size_t counts = out.size();
        PutU32(out, 0);
        PutU32(out, 0);
        // Without persons the group is still written and counted, with both numbers left at 0.
        if (!persons) continue;
        std::uint32_t m = 0;
        for (std::uint32_t pos : group.members) {
            if (pos >= persons->count() || persons->deleted(pos)) continue;
            PutString(out, persons->serviceName(pos));
            ++m;
        }
        SetU32(out, counts, m);
        // The 8 bytes of the two numbers do not count: "Ann" and "Bob" give m = 2 and a length of
        // 8.
        SetU32(out, counts + 4, static_cast<std::uint32_t>(out.size() - counts - 8));
    }
    SetU32(out, 0, g);
    return out;
}

}  // namespace quorvel::addressbook
