// The address book's two kinds of entry and the blocks that hold them. Texts
// are bytes in the machine's ANSI code page; nothing converts them. A record is
// known everywhere by its position in its block, which never changes in a run:
// records are appended, and deletion only sets the flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::addressbook {

// Field limits in bytes, the terminating NUL not counted (the files' readers
// copy into fields of one byte more).
inline constexpr std::size_t kServiceNameMax = 259;
inline constexpr std::size_t kEmailMax = 127;
inline constexpr std::size_t kNameMax = 259;  // first;middle;last, both separators included
inline constexpr std::size_t kMemoMax = 259;
inline constexpr std::size_t kGroupNameMax = 259;
inline constexpr std::size_t kGroupMemoMax = 259;

// The person and group dialogs grow a full block by this many records.
inline constexpr std::uint32_t kBlockGrowth = 10;

// A position that names no record: a new entry being edited, a lookup that
// found nothing.
inline constexpr int kNoRecord = -1;

// The separator of the three parts of a person's name.
inline constexpr char kNameSeparator = ';';

// A person.
struct AddressEntry {
    std::uint32_t deleted = 0;  // non-zero: deleted, kept in place until the run ends
    std::string serviceName;    // the key by which groups name the person
    std::string email;
    std::string name;  // "first;middle;last"
    std::string memo;
    bool operator==(const AddressEntry&) const = default;
};

// A group. Its members are person positions in the order the user arranged
// them; an empty array is the group without a member array. Members whose
// person was deleted in this run stay in the array and are skipped by readers.
struct AddressGroup {
    std::uint32_t deleted = 0;
    std::string name;
    std::string memo;
    std::vector<std::uint32_t> members;
    std::uint32_t memberCount() const { return static_cast<std::uint32_t>(members.size()); }
    bool operator==(const AddressGroup&) const = default;
};

// A block of records: room reserved for `capacity`, `records` in use.
template <class Record>
struct RecordBlock {
    std::uint32_t capacity = 0;
    std::vector<Record> records;
    std::uint32_t count() const { return static_cast<std::uint32_t>(records.size()); }
};
using PersonBlock = RecordBlock<AddressEntry>;
using GroupBlock = RecordBlock<AddressGroup>;

// Positions of every record of a block (deleted ones too) in the order of one key.
struct SortedIndex {
    std::vector<std::uint32_t> positions;
    std::uint32_t count() const { return static_cast<std::uint32_t>(positions.size()); }
};

// The three parts of a stored name. A name written elsewhere without both
// separators gives the parts it has, the rest empty; a third separator stays
// in the last part.
struct NameParts {
    std::string first, middle, last;
};
NameParts SplitName(std::string_view name);
// "first;middle;last", each part cut (last first) so the whole fits kNameMax
// with both separators and no double-byte character is split.
std::string JoinName(std::string_view first, std::string_view middle, std::string_view last, unsigned codePage);

}  // namespace quorvel::addressbook
