// Reading and writing personal.inf and group.inf, bounded by the data.

#include "quorvel/addressbook/address_files.h"

#include "loaded_keys.h"
#include "quorvel/addressbook/text_rules.h"
#include "text_private.h"

#include <algorithm>
#include <cstring>

namespace quorvel::addressbook {

namespace {

constexpr std::size_t kCountSize = 4;
// A damaged count must not reserve more than a large book needs.
constexpr std::size_t kReserveLimit = 1 << 16;

// A reading position over bytes that never passes their end.
class Cursor {
public:
    Cursor(std::string_view bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {}
    std::size_t left() const { return bytes_.size() - pos_; }
    std::size_t pos() const { return pos_; }
    void Skip(std::size_t n) { pos_ += std::min(n, left()); }

    bool U32(std::uint32_t& v)
    {
        if (left() < 4) return false;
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
        pos_ += s.size() + 1;
        out = s.size() > maxBytes ? CutToField(s, maxBytes, codePage) : s;
        cut = out.size() != s.size();
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t pos_;
};

void PutU32(std::string& out, std::uint32_t v)
{
    char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    out.append(b, 4);
}

void SetU32(std::string& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i) & 0xFF);
}

void PutString(std::string& out, std::string_view s)
{
    out.append(s);
    out.push_back('\0');
}

}  // namespace

namespace {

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
    const auto& lead = text_private::LeadBytesOf(codePage);
    if (keys) {
        keys->service.reserve(room);
        for (auto* words : {&keys->serviceFirst, &keys->serviceSecond, &keys->emailFirst, &keys->emailSecond})
            words->reserve(room);
    }
    static constexpr std::size_t kMax[4] = {kServiceNameMax, kEmailMax, kNameMax, kMemoMax};
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t offset[4];
        std::uint16_t length[4];
        std::string_view field[4];
        bool whole = true;
        for (int f = 0; f < 4 && whole; ++f) {
            bool cut = false;
            offset[f] = static_cast<std::uint32_t>(in.pos());
            whole = in.String(kMax[f], codePage, field[f], cut);
            length[f] = static_cast<std::uint16_t>(field[f].size());
            if (cut) file.damaged = true;
        }
        if (!whole) {
            file.damaged = true;
            break;
        }
        file.block.AppendSpans(offset, length);
        if (keys) {
            const NameLookup::Probe& probe = keys->service.emplace_back(NameLookup::Of(field[0], lead));
            keys->serviceFirst.push_back(probe.prefix);
            keys->serviceSecond.push_back(probe.second);
            const bool doubleByte = text_private::HasLeadBytes(lead);
            keys->emailFirst.push_back(text_private::FoldedWord(field[1], lead, doubleByte, 0));
            keys->emailSecond.push_back(text_private::FoldedWord(field[1], lead, doubleByte, 8));
        }
    }
    file.block.capacity = file.block.count();
    file.block.Adopt(std::move(bytes));  // the views stay where they are
    return file;
}

}  // namespace

PersonalFile ParsePersonalFile(std::string bytes, unsigned codePage)
{
    return ParsePersons(std::move(bytes), codePage, nullptr);
}

PersonalFile ParsePersonalFile(std::string bytes, unsigned codePage, LoadedKeys& keys)
{
    return ParsePersons(std::move(bytes), codePage, &keys);
}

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
    file.groups.reserve(std::min<std::size_t>({g, in.left() / 10, kReserveLimit}));
    // Each member name with its group, looked up at the end.
    std::vector<std::string_view> names;
    std::vector<std::uint32_t> groupOf;
    for (std::uint32_t i = 0; i < g; ++i) {
        std::string_view name, memo;
        bool c1 = false, c2 = false;
        std::uint32_t m = 0, l = 0;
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
        Cursor inside(bytes.substr(0, in.pos() + l), in.pos());
        std::uint32_t read = 0;
        for (; read < m; ++read) {
            std::string_view member;
            bool cut = false;
            if (!inside.String(kServiceNameMax, codePage, member, cut)) break;
            if (cut) file.damaged = true;
            names.push_back(member);
            groupOf.push_back(static_cast<std::uint32_t>(file.groups.size() - 1));
        }
        if (read < m || inside.left() != 0) file.damaged = true;
        if (read != 0) group.members.reserve(read);
        in.Skip(l);
    }
    if (names.empty()) return file;
    std::vector<int> found = findPersons ? findPersons(names) : std::vector<int>(names.size(), kNoRecord);
    for (std::size_t i = 0; i < names.size() && i < found.size(); ++i)
        if (found[i] != kNoRecord) file.groups[groupOf[i]].members.push_back(static_cast<std::uint32_t>(found[i]));
    return file;
}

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
        std::size_t counts = out.size();
        PutU32(out, 0);
        PutU32(out, 0);
        if (!persons) continue;
        std::uint32_t m = 0;
        for (std::uint32_t pos : group.members) {
            if (pos >= persons->count() || persons->deleted(pos)) continue;
            PutString(out, persons->serviceName(pos));
            ++m;
        }
        SetU32(out, counts, m);
        SetU32(out, counts + 4, static_cast<std::uint32_t>(out.size() - counts - 8));
    }
    SetU32(out, 0, g);
    return out;
}

}  // namespace quorvel::addressbook
