// The rows of the address list and the recipient list: each names a record by
// kind and full position (no 16-bit packing, so books past 65,535 records keep
// naming the right ones), and the ways the main list is filled.
#pragma once

#include "quorvel/addressbook/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::addressbook {

// What a row names: a person or a group.
enum class RowKind : std::uint8_t { Person = 0, Group = 1 };

// One row: the record's kind and position.
struct RowData {
    RowKind kind = RowKind::Person;
    std::uint32_t position = 0;
    bool operator==(const RowData&) const = default;
};
// The rows of a list, top to bottom.
using Rows = std::vector<RowData>;

// Every live person by position, then every live group.
Rows FillMainListStored(const AddressBook& book);
// Order 1 from the front, 2 from the back; none (nothing happens) when both
// name indexes are empty.
std::optional<Rows> FillMainList(const AddressBook& book, int order);
// The e-mail index, then the live groups by position; none when the index is empty.
std::optional<Rows> FillMainListByEmail(const AddressBook& book, int order);
// The rows of persons appended in this order, put on top of the list at once
// with the last appended first: where one insertion at the top each would
// leave them, without moving the list once per row.
void InsertPersonRowsOnTop(Rows& rows, const std::vector<int>& appended);
// 0 -> 1 -> 2 -> 1 ...: 1 ascending, 2 descending.
inline int NextSortOrder(int state) { return state == 1 ? 2 : 1; }

// The texts a row shows in columns 1 to 3 (bytes in the book's code page).
struct RowTexts {
    std::string name, email, memo;
};
RowTexts TextsOf(const AddressBook& book, const RowData& row);
// A recipient row: " service<e-mail>" or " group".
std::string RecipientText(const AddressBook& book, const RowData& row);
bool LivePersonExists(const AddressBook& book);

}  // namespace quorvel::addressbook
