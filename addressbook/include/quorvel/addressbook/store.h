// The address store: the persons and groups of one book in memory, the two
// files that hold them, the three sorted indexes of the list window, the
// lookups by service name and group name, and the rules for what may be
// stored. Every window and the import read and change entries through it. One
// thread; nothing is locked.
//
// Saves. Each file is replaced whole (quorvel::file::SaveAtomically), one after
// the other. A failed save shows string 137 with the file and the cause and
// keeps the change in memory; the file is written again with the next change,
// whichever file that change touches. A file that exists but could not be
// opened at load is never replaced in the run: each save of it fails with 137
// and the cause found at load; one whose bytes could not be read (a folder, an
// I/O error) is told at load too (140). A file read damaged is reported once
// (138) while the book loads, and copied to <name>.bad just before its first
// replacement; so is, without a box, a group.inf that was not read (no person
// block) or whose members may have been dropped with a damaged personal.inf.
//
// Boxes go through platform/ui's MessageBox with caption string 101.
#pragma once

#include "quorvel/addressbook/records.h"
#include "quorvel/core/types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::strings {
class Table;
}

namespace quorvel::addressbook {

class NameLookup;
struct IndexOrders;
struct LoadedKeys;

// The two files, as Windows paths named once at start.
struct AddressFiles {
    std::string personal;
    std::string group;
    // directory + "\personal.inf" and "\group.inf" (the program's current directory).
    static AddressFiles In(std::string_view directory);
};

// The person dialog's texts: controls 100 (service name), 101, 102-104 (first,
// middle, last name) and 105.
struct PersonFields {
    std::string service, email, first, middle, last, memo;
};
// The group dialog's texts: controls 100 (name) and 105.
struct GroupFields {
    std::string name, memo;
};

// What a change touched, which decides the files it writes: a new person
// personal.inf; a changed person both (groups name members by service name);
// a new or changed group group.inf; a deletion both; an import personal.inf.
enum class Change { NewPerson, ChangedPerson, NewGroup, ChangedGroup, Deleted, Imported };

// The book in memory: both files' records, the indexes sorted over them, and their saves.
class AddressBook {
public:
    // codePage: the ANSI code page the texts are in (the machine's).
    explicit AddressBook(AddressFiles files, unsigned codePage = DefaultCodePage());
    ~AddressBook();
    AddressBook(const AddressBook&) = delete;
    AddressBook& operator=(const AddressBook&) = delete;

    // The machine's ANSI code page.
    static unsigned DefaultCodePage();

    // The window boxes are shown over (a ui::CWnd handle; 0 for none), the
    // language index of the texts, and the string table (default: the shipped one).
    void SetOwner(std::uintptr_t hwnd) { owner_ = hwnd; }
    void SetLanguageIndex(int index) { language_ = index; }
    void SetStrings(const strings::Table* table) { strings_ = table; }

    // What the book was made with.
    const AddressFiles& files() const { return files_; }
    unsigned codePage() const { return codePage_; }

    // ---- reading ----
    // Clears the store, runs ParseAddressFiles and BuildSortedIndexes, and
    // shows 138 for each file read damaged.
    void LoadAddressBook();
    // The person block from personal.inf, and the group block from group.inf
    // only when a person block exists; each member name is looked up as
    // FindPersonByService answers (all at once), unknown names dropped.
    void ParseAddressFiles();
    // The whole file, opened for reading and writing with no sharing; none
    // with the last error when it cannot be opened or read, *error then
    // "PATH: CAUSE" and *unreadable whether the file is there but its bytes
    // could not be read (a folder, an I/O error, more than a book holds).
    static std::optional<std::string> ReadWholeFile(const char* windowsPath, std::string* error = nullptr,
                                                    bool* unreadable = nullptr);
    // More than this is no book file (and a device in its place reads no end).
    static constexpr std::uint64_t kBookFileLimit = std::uint64_t(256) << 20;

    // Whether the last load found personal.inf or group.inf damaged.
    bool personalDamaged() const { return personal_.damaged; }
    bool groupDamaged() const { return group_.damaged; }

    // ---- writing ----
    // Each writes its file from its block (nothing without a block) and
    // answers false, after box 137, when the save failed.
    bool WritePersonalFile();
    bool WriteGroupFile();
    // After a change in memory: rebuilds the indexes and writes the files the
    // change touches, and any whose last save failed.
    bool Commit(Change change);
    // Writes the files whose last save failed, without a box (for the end of
    // the run); true when none is left.
    bool SavePending();
    bool HasUnsavedChanges() const { return personal_.pending || group_.pending; }
    // Whether a box of this run told of a file that could not be read whole
    // or saved (the program's exit code says so).
    bool troubled() const { return troubled_; }

    // ---- lookups ----
    // The first live person (in position order) whose service name equals
    // `service` case-insensitively, or kNoRecord.
    int FindPersonByService(std::string_view service);
    int FindGroupByName(std::string_view name);

    // ---- indexes ----
    // Records appended since the last build are placed by the insertion rule
    // (a batch without empty keys in one merge with the old order); a changed
    // key sorts its block's indexes anew.
    void BuildSortedIndexes();
    void FreeSortedIndexes();
    const SortedIndex& ServiceIndex() const { return serviceIndex_; }
    const SortedIndex& EmailIndex() const { return emailIndex_; }
    const SortedIndex& GroupNameIndex() const { return groupNameIndex_; }

    // ---- the blocks ----
    const std::optional<PersonBlock>& Persons() const { return persons_; }
    const std::optional<GroupBlock>& Groups() const { return groups_; }
    // The record at a position (deleted or not), or none. A person's views
    // are valid until the next change.
    std::optional<PersonView> Person(int pos) const;
    const AddressGroup* Group(int pos) const;
    bool IsLivePerson(int pos) const;
    bool IsLiveGroup(int pos) const;
    // Releases both blocks and every member array (and the indexes).
    void FreeAddressData();

    // ---- changes in memory (Commit afterwards) ----
    // Appends at position count, by the dialogs' growth rule (a full block
    // grows by 10; none is made with 10); fields are cut to their limits.
    // Answers the new position.
    int AppendPerson(AddressEntry entry);
    int AppendGroup(AddressGroup group);
    // The import's growth: room for `count` more (a block is made if none).
    void ReservePersons(std::uint32_t count);
    // Replaces the record's fields (deleted flag 0); members are replaced whole.
    void ReplacePerson(int pos, AddressEntry entry);
    void ReplaceGroup(int pos, AddressGroup group);
    void MarkPersonDeleted(int pos);
    void MarkGroupDeleted(int pos);
    // The record the person dialog's texts make, each cut to its field and the
    // name joined as "first;middle;last".
    AddressEntry PersonFromFields(const PersonFields& fields) const;

    // ---- rules ----
    bool IsValidName(std::string_view text) const;
    // The dialogs' checks in order; the first failure shows its message (stop
    // icon, brought to the foreground) and answers false. `editing` is the
    // record being edited (kNoRecord for a new one), which the duplicate test
    // excludes.
    bool CheckPersonFields(const PersonFields& fields, bool checkDuplicates, int editing);
    bool CheckGroupFields(const GroupFields& fields, bool checkDuplicates, int editing);

    // A text of the table in the book's language.
    std::string Text(unsigned id) const;

private:
    // What the store knows of one file in this run.
    struct FileState {
        bool damaged = false;                // read damaged at load
        bool locked = false;                 // existed but could not be opened at load: never replaced
        bool unreadable = false;             // locked, its bytes unreadable: told at load
        std::string cause;                   // "PATH: CAUSE" of a locked file
        bool pending = false;                // the last save failed
        std::optional<std::string> keepBad;  // bytes for <name>.bad before the first replacement
    };

    void IndexLoadedPersons(LoadedKeys& keys);
    bool Save(FileState& state, const std::string& path, const std::string& bytes, bool withBox);
    void Box(unsigned textId, unsigned type, std::string_view arg);
    void ClearState();

    AddressFiles files_;
    unsigned codePage_;
    std::uintptr_t owner_ = 0;
    int language_ = 0;
    const strings::Table* strings_ = nullptr;

    std::optional<PersonBlock> persons_;
    std::optional<GroupBlock> groups_;
    SortedIndex serviceIndex_, emailIndex_, groupNameIndex_;
    std::unique_ptr<NameLookup> serviceLookup_;
    std::unique_ptr<NameLookup> groupLookup_;
    // The indexes' orders between builds; a rename makes its block's stale.
    std::unique_ptr<IndexOrders> orders_;
    FileState personal_, group_;
    bool troubled_ = false;
};

}  // namespace quorvel::addressbook
