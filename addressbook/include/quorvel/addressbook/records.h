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

// A stored person as its block holds it. The views are valid until the block
// changes; a caller that keeps a field copies it (Own).
struct PersonView {
    std::uint32_t deleted = 0;
    std::string_view serviceName, email, name, memo;
    AddressEntry Own() const
    {
        return AddressEntry{deleted, std::string(serviceName), std::string(email), std::string(name),
                            std::string(memo)};
    }
    bool operator==(const AddressEntry& e) const
    {
        return deleted == e.deleted && serviceName == e.serviceName && email == e.email && name == e.name &&
               memo == e.memo;
    }
};

// All persons of a book: their strings back to back in one text (after a load
// the file's own bytes, so a large book is read without copying a string) and
// per record where its four strings lie. Positions never change; a changed
// record's new strings go to the end of the text.
class PersonBlock {
public:
    std::uint32_t capacity = 0;  // room reserved by the growth rules
    std::uint32_t count() const { return static_cast<std::uint32_t>(records_.size()); }
    bool empty() const { return records_.empty(); }

    PersonView operator[](std::uint32_t pos) const
    {
        const Record& r = records_[pos];
        return PersonView{deleted_[pos], Field(r, 0), Field(r, 1), Field(r, 2), Field(r, 3)};
    }
    // One field of a record without making its view.
    bool deleted(std::uint32_t pos) const { return deleted_[pos] != 0; }
    std::string_view serviceName(std::uint32_t pos) const { return Field(records_[pos], 0); }
    std::string_view email(std::uint32_t pos) const { return Field(records_[pos], 1); }

    // The text (after a load, the file's bytes as read), and the changes the
    // store makes (fields already cut).
    const std::string& text() const { return text_; }
    void Adopt(std::string text) { text_ = std::move(text); }
    void Reserve(std::size_t records)
    {
        records_.reserve(records);
        deleted_.reserve(records);
    }
    // Where a record's four strings lie in the text.
    struct Spans {
        std::uint32_t offset[4];
        std::uint16_t length[4];
    };
    // A new record whose places its reader fills in (in place: a copy of
    // places just written would wait on the stores), or drops.
    Spans& AppendSpans()
    {
        deleted_.push_back(0);
        return records_.emplace_back();
    }
    void DropLast()
    {
        records_.pop_back();
        deleted_.pop_back();
    }
    std::uint32_t Append(const AddressEntry& e);
    void Replace(std::uint32_t pos, const AddressEntry& e);
    void SetDeleted(std::uint32_t pos, bool deleted) { deleted_[pos] = deleted ? 1 : 0; }

    // Same records, whatever their text holds besides.
    bool operator==(const PersonBlock& o) const;

private:
    using Record = Spans;
    std::string_view Field(const Record& r, int i) const
    {
        return std::string_view(text_.data() + r.offset[i], r.length[i]);
    }
    void Place(Record& r, const AddressEntry& e);

    std::string text_;
    std::vector<Record> records_;
    std::vector<std::uint8_t> deleted_;  // apart from the records, for the lookups
};

// The groups of a book.
struct GroupBlock {
    std::uint32_t capacity = 0;
    std::vector<AddressGroup> records;
    std::uint32_t count() const { return static_cast<std::uint32_t>(records.size()); }
};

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
