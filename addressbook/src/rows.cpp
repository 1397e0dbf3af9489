// The fills of the address list.

#include "quorvel/addressbook/rows.h"

namespace quorvel::addressbook {
namespace {

// Appends to out in the index's order, leaving out positions that are no longer live; backwards
// also turns round the order among equal keys.
void AddLive(const AddressBook& book, const SortedIndex& index, RowKind kind, bool backwards, Rows& out)
{
    const auto& p = index.positions;
    auto live = [&](std::uint32_t pos) {
        return kind == RowKind::Person ? book.IsLivePerson(int(pos)) : book.IsLiveGroup(int(pos));
    };
    if (backwards) {
        for (auto it = p.rbegin(); it != p.rend(); ++it)
            if (live(*it)) out.push_back({kind, *it});
    } else {
        for (std::uint32_t pos : p)
            if (live(pos)) out.push_back({kind, pos});
    }
}

void AddGroupsByPosition(const AddressBook& book, Rows& out)
{
    if (!book.Groups()) return;
    const std::uint32_t n = book.Groups()->count();
    for (std::uint32_t g = 0; g < n; ++g)
        if (book.IsLiveGroup(int(g))) out.push_back({RowKind::Group, g});
}

}  // namespace

// The last appended person ends up first: appended 5, 6 puts 6, 5 above the old rows.
void InsertPersonRowsOnTop(Rows& rows, const std::vector<int>& appended)
{
    Rows top;
    top.reserve(appended.size());
    for (auto it = appended.rbegin(); it != appended.rend(); ++it) top.push_back({RowKind::Person, std::uint32_t(*it)});
    rows.insert(rows.begin(), top.begin(), top.end());
}

// Needs no index: persons by position, then groups by position, deleted ones left out.
Rows FillMainListStored(const AddressBook& book)
{
    Rows out;
    if (const auto& persons = book.Persons()) {
        out.reserve(persons->count());
        for (std::uint32_t p = 0; p < persons->count(); ++p)
            if (!persons->deleted(p)) out.push_back({RowKind::Person, p});
    }
    AddGroupsByPosition(book, out);
    return out;
}

// Gives nullopt only when both indexes are empty; indexes whose entries are all dead give an empty
// list instead. An order of 2 means backwards, any other value forwards, and persons stand before
// groups either way.
std::optional<Rows> FillMainList(const AddressBook& book, int order)
{
    if (book.ServiceIndex().count() == 0 && book.GroupNameIndex().count() == 0) return std::nullopt;
    Rows out;
    out.reserve(book.ServiceIndex().count() + book.GroupNameIndex().count());
    AddLive(book, book.ServiceIndex(), RowKind::Person, order == 2, out);
    AddLive(book, book.GroupNameIndex(), RowKind::Group, order == 2, out);
    return out;
}

std::optional<Rows> FillMainListByEmail(const AddressBook& book, int order)
{
    if (book.EmailIndex().count() == 0) return std::nullopt;
    Rows out;
    out.reserve(book.EmailIndex().count());
    AddLive(book, book.EmailIndex(), RowKind::Person, order == 2, out);
    // Groups follow in position order whatever the order asked for, as only the persons are sorted
    // by email here.
    AddGroupsByPosition(book, out);
    return out;
}

// A row whose person or group is not found gives empty texts; a group's email is always empty.
RowTexts TextsOf(const AddressBook& book, const RowData& row)
{
    RowTexts t;
    if (row.kind == RowKind::Person) {
        if (auto p = book.Person(int(row.position))) {
            t.name = std::string(p->serviceName);
            t.email = std::string(p->email);
            t.memo = std::string(p->memo);
        }
    } else if (const AddressGroup* g = book.Group(int(row.position))) {
        t.name = g->name;
        t.memo = g->memo;
    }
    return t;
}

// The leading space is part of the result: a person Ann with email x gives " Ann<x>", a group Team
// gives " Team".
std::string RecipientText(const AddressBook& book, const RowData& row)
{
    RowTexts t = TextsOf(book, row);
    if (row.kind == RowKind::Person) return " " + t.name + "<" + t.email + ">";
    return " " + t.name;
}

// Stops at the first person not deleted; a book without a person block has none.
bool LivePersonExists(const AddressBook& book)
{
    const auto& persons = book.Persons();
    if (!persons) return false;
    for (std::uint32_t p = 0; p < persons->count(); ++p)
        if (!persons->deleted(p)) return true;
    return false;
}

}  // namespace quorvel::addressbook
