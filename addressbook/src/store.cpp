// The address store: blocks, files, indexes, lookups and the dialogs' checks.

#include "quorvel/addressbook/store.h"

#include "address_files_private.h"
#include "name_lookup.h"
#include "sorted_private.h"
#include "quorvel/addressbook/address_files.h"
#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/addressbook/sorted_index.h"
#include "quorvel/addressbook/text_rules.h"
#include "quorvel/core/codepage.h"
#include "quorvel/core/file.h"
#include "quorvel/core/locale.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/window.h"

#include <QString>

#include <cerrno>
#include <filesystem>

namespace quorvel::addressbook {

// Loads the personal and the group file into blocks of records addressed by position, keeps name
// lookups and sorted indexes over them, checks what the dialogs enter and writes the files back.
// Persons load first, because group members are resolved through the service-name lookup built
// with them. Edits change a block and drop or mark stale what hung on the old keys; Commit then
// refreshes the indexes and writes the files the change touches. A FileState for each file carries
// what the load found and whether a save is still owed, and Save acts on it.
struct IndexOrders {
    sorted_private::KeyOrder service, email, groupName;
    // Set when a key's bytes change in place, which covered() cannot show. Appended records need
    // no flag: the order then covers fewer records than the block holds.
    bool personKeysChanged = false, groupKeysChanged = false;
    void Clear()
    {
        service.Clear();
        email.Clear();
        groupName.Clear();
        personKeysChanged = groupKeysChanged = false;
    }
};

namespace {

// More appended records than this, an empty key among them, are sorted with
// the rest rather than placed one by one.
constexpr std::uint32_t kPlaceOneByOne = 32;

// Brings one index up to date with its keys.
void Refresh(sorted_private::KeyOrder& order, bool stale, const std::vector<std::string_view>& keys, unsigned cp)
{
    // The test for covered() above the key count must come before the subtraction, which is
    // unsigned and would wrap. With 100 keys covered and 140 given, 40 are new: an empty key among
    // them means a full Build, otherwise Extend merges them in one go.
    if (stale || order.covered() == 0 || order.covered() > keys.size() ||
        (keys.size() - order.covered() > kPlaceOneByOne && sorted_private::HasEmptyKey(keys, order.covered())))
        order.Build(keys, cp);
    else
        order.Extend(keys, cp);
}

constexpr char kDirSeparator = '\\';
constexpr unsigned kCheckBoxType = ui::MB_ICONHAND | ui::MB_SETFOREGROUND;
constexpr unsigned kSaveBoxType = ui::MB_OK | ui::MB_ICONHAND;

// These two codes mean there is no file yet. The load then leaves the file unlocked, so a later
// save may create it; other errors lock it.
bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// "PATH: CAUSE" for a save that failed just now: a folder where the file
// belongs says so, though the platform's code for it is "access denied".
std::string SaveFailure(const std::string& windowsPath)
{
    // Read first, since the path and folder checks below may overwrite the thread's last error.
    const DWORD error = GetLastError();
    std::error_code ec;
    if (auto host = file::HostPath(windowsPath); host && std::filesystem::is_directory(*host, ec))
        return windowsPath + ": " + file::ErrnoText(EISDIR);
    return windowsPath + ": " + file::ErrorText(error);
}

void CutFields(AddressEntry& e, unsigned cp)
{
    // CutToField returns a prefix of its argument, so shrinking to that size cuts in place without
    // splitting a double-byte character.
    auto cut = [cp](std::string& s, std::size_t max) {
        if (s.size() > max) s.resize(CutToField(s, max, cp).size());
    };
    cut(e.serviceName, kServiceNameMax);
    cut(e.email, kEmailMax);
    cut(e.name, kNameMax);
    cut(e.memo, kMemoMax);
}

void CutFields(AddressGroup& g, unsigned cp)
{
    if (g.name.size() > kGroupNameMax) g.name.resize(CutToField(g.name, kGroupNameMax, cp).size());
    if (g.memo.size() > kGroupMemoMax) g.memo.resize(CutToField(g.memo, kGroupMemoMax, cp).size());
}

// The dialogs' growth rule: a full block gets room for 10 more; none is made with 10.
template <class Block>
void GrowForOne(std::optional<Block>& block)
{
    if (!block) block.emplace();
    // A block with 25 records and a capacity of 25 gets 35. The test is >= so that a capacity
    // below the count is lifted too.
    if (block->count() >= block->capacity) block->capacity = block->count() + kBlockGrowth;
}

}  // namespace

AddressFiles AddressFiles::In(std::string_view directory)
{
    std::string dir(directory);
    // The empty test guards back(), which needs a character. "C:\book" gains a separator, while
    // "C:\book\" and "C:/book/" stay as they are.
    if (dir.empty() || (dir.back() != kDirSeparator && dir.back() != '/')) dir += kDirSeparator;
    return AddressFiles{dir + kPersonalFileName, dir + kGroupFileName};
}

unsigned AddressBook::DefaultCodePage() { return locale::AnsiCodePage(); }

AddressBook::AddressBook(AddressFiles files, unsigned codePage)
    : files_(std::move(files)), codePage_(codePage), serviceLookup_(std::make_unique<NameLookup>()),
      groupLookup_(std::make_unique<NameLookup>()), orders_(std::make_unique<IndexOrders>())
{}

// Defined here because destroying a unique_ptr needs the complete type, and IndexOrders is
// complete only in this source file.
AddressBook::~AddressBook() = default;

// ---- reading ----

std::optional<std::string> AddressBook::ReadWholeFile(const char* windowsPath, std::string* error, bool* unreadable)
{
    // Callers tell the outcomes apart by the last error and this flag: a missing file sets a "not
    // found" code, a file that cannot be read sets the flag, and one that reads but does not open
    // for writing sets only its error code. Each return path therefore sets the last error itself,
    // as its final step.
    if (unreadable) *unreadable = false;
    // Opened as the platform's reader does (reading and writing, no sharing), held while it is read.
    file::File f(windowsPath, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    const DWORD opened = f.ok() ? DWORD(ERROR_SUCCESS) : GetLastError();
    if (opened != ERROR_SUCCESS && Missing(opened)) {
        if (error) *error = std::string(windowsPath) + ": " + file::ErrorText(opened);
        SetLastError(opened);
        return std::nullopt;
    }
    std::string cause;
    // Tried even when the open above failed, to tell a file that is merely held or read-only from
    // one whose bytes cannot be had at all.
    std::optional<std::string> bytes = file::ReadWindowsFile(windowsPath, &cause, kBookFileLimit);
    if (!bytes) {
        // A folder, a read that fails, a file past any book's size.
        if (unreadable) *unreadable = true;
        if (error) *error = std::move(cause);
        // When the open worked but the read did not, there is no open error to pass on. A read
        // fault stands in, so that the caller does not take the file for a missing one and later
        // write over it.
        SetLastError(opened != ERROR_SUCCESS ? opened : DWORD(ERROR_READ_FAULT));
        return std::nullopt;
    }
    if (opened != ERROR_SUCCESS) {  // held by another program, or read-only: the book is not its to replace
        if (error) *error = std::string(windowsPath) + ": " + file::ErrorText(opened);
        SetLastError(opened);
        return std::nullopt;
    }
    SetLastError(ERROR_SUCCESS);
    return bytes;
}

void AddressBook::ClearState()
{
    // Blocks and file states are reset together: a lock, a pending save or kept bytes from the
    // previous load must not be applied to the files read next.
    FreeAddressData();
    personal_ = FileState{};
    group_ = FileState{};
}

void AddressBook::ParseAddressFiles()
{
    ClearState();
    bool unreadable = false;
    std::optional<std::string> personal = ReadWholeFile(files_.personal.c_str(), &personal_.cause, &unreadable);
    if (personal) {
        LoadedKeys keys;
        PersonalFile parsed = ParsePersonalFile(std::move(*personal), codePage_, keys);
        persons_.emplace(std::move(parsed.block));
        personal_.damaged = parsed.damaged;
        // The bytes were moved into the parser, so the copy comes from the block's own text. It
        // has to be taken before an edit alters the block.
        if (parsed.damaged) personal_.keepBad = persons_->text();  // still the bytes read
        IndexLoadedPersons(keys);
    } else {
        // Relies on the last error ReadWholeFile left, so no call that could change it may come
        // between.
        personal_.locked = !Missing(GetLastError());
        personal_.unreadable = unreadable;
    }

    std::optional<std::string> group = ReadWholeFile(files_.group.c_str(), &group_.cause, &unreadable);
    if (!group) {
        group_.locked = !Missing(GetLastError());
        group_.unreadable = unreadable;
        return;
    }
    if (!persons_) {  // groups come only with persons; keep what the file holds
        // groups_ stays empty here, so WriteGroupFile does nothing until a group is added. The
        // first save after that puts these bytes into the damaged copy before it replaces the
        // file.
        group_.keepBad = std::move(*group);
        return;
    }
    // Every member through the name -> person map built with the persons.
    const PersonBlock& block = *persons_;
    const auto& lead = text_private::LeadBytesOf(codePage_);
    auto key = [&block](std::uint32_t p) { return block.serviceName(p); };
    auto equal = [this](std::string_view a, std::string_view b) { return EqualNames(a, b, codePage_); };
    // Members resolve to live persons only, so a name that only a deleted record bears does not
    // match.
    auto live = [&block](std::uint32_t p) { return !block.deleted(p); };
    const char* end = group->data() + group->size();
    const bool doubleByte = text_private::HasLeadBytes(lead);
    // The parser hands over member names in batches, and the resolver answers with one lookup over
    // the whole batch. The names are views into *group, so that string must stay unmoved until the
    // parse is done.
    GroupFile parsed =
        ParseGroupFileBatch(*group, codePage_, MemberResolver([&](const std::vector<std::string_view>& names) {
            // The names lie in the file's bytes, so their words are read whole.
            std::vector<NameLookup::Probe> probes;
            probes.reserve(names.size());
            for (std::string_view name : names)
                probes.push_back(NameLookup::Make(static_cast<std::uint32_t>(name.size()),
                                                  text_private::FoldedWordIn(name, end, lead, doubleByte, 0),
                                                  text_private::FoldedWordIn(name, end, lead, doubleByte, 8)));
            std::vector<int> found;
            serviceLookup_->FindAll(probes, names, key, equal, live, found);
            return found;
        }));
    groups_.emplace();
    // No spare room after a load: the first AppendGroup finds the block full and raises the
    // capacity by kBlockGrowth.
    groups_->capacity = static_cast<std::uint32_t>(parsed.groups.size());
    groups_->records = std::move(parsed.groups);
    group_.damaged = parsed.damaged;
    // Members of persons lost with a damaged personal.inf were dropped.
    if (parsed.damaged || personal_.damaged) group_.keepBad = std::move(*group);
}

// The lookup by service name and the service and e-mail orders of a block
// just read, from the keys its parse took.
void AddressBook::IndexLoadedPersons(LoadedKeys& keys)
{
    const PersonBlock& block = *persons_;
    // Takes the probes and, below, the items out of keys by move, so keys cannot be used to index
    // a second time.
    serviceLookup_->BuildFrom(
        std::move(keys.probes), [&block](std::uint32_t p) { return block.serviceName(p); },
        [this](std::string_view a, std::string_view b) { return EqualNames(a, b, codePage_); });
    orders_->service.BuildFrom(std::move(keys.serviceItems), keys.service, codePage_,
                               {nullptr, keys.serviceSecond.data()});
    orders_->email.BuildFrom(std::move(keys.emailItems), keys.email, codePage_, {nullptr, keys.emailSecond.data()});
}

void AddressBook::LoadAddressBook()
{
    ParseAddressFiles();
    // Done before the boxes below, so the indexes already match the blocks while a message is on
    // screen.
    BuildSortedIndexes();
    for (auto [state, path] : {std::pair{&personal_, &files_.personal}, std::pair{&group_, &files_.group}}) {
        if (state->unreadable) Box(kStrCouldNotRead, kSaveBoxType, state->cause);
        if (state->damaged) Box(kStrFileDamaged, kSaveBoxType, *path);
        if (state->unreadable || state->damaged) troubled_ = true;
    }
}

// ---- writing ----

bool AddressBook::Save(FileState& state, const std::string& path, const std::string& bytes, bool withBox)
{
    // A file that could not be read at load is not the book's to replace.
    std::string failed;
    // The lock outlasts a failed save: Save does not clear it, so further attempts fail the same
    // way until the files are loaded anew. The cause is the one recorded at load, with "access
    // denied" as the fallback.
    if (state.locked) failed = state.cause.empty() ? path + ": " + file::ErrorText(ERROR_ACCESS_DENIED) : state.cause;
    // The damaged bytes must reach their own file before the original is replaced, or the only
    // copy would be lost. If that write fails, the original is left alone. Once it works the bytes
    // are dropped, so a retry after a failure of the main write does not write the copy again.
    if (failed.empty() && state.keepBad) {
        const std::string bad = path + kDamagedCopySuffix;
        if (file::SaveAtomically(bad.c_str(), *state.keepBad))
            state.keepBad.reset();
        else
            failed = SaveFailure(bad);
    }
    if (failed.empty() && !file::SaveAtomically(path.c_str(), bytes)) failed = SaveFailure(path);
    // Remembered so that the next Commit, whatever its change, and SavePending try this file
    // again.
    state.pending = !failed.empty();
    if (state.pending) {
        troubled_ = true;
        if (withBox) Box(kStrCouldNotSave, kSaveBoxType, failed);
    }
    return !state.pending;
}

bool AddressBook::WritePersonalFile()
{
    // With no block there is nothing to write, and that counts as success: the file on disk is not
    // replaced by an empty one.
    if (!persons_) return true;
    return Save(personal_, files_.personal, FormatPersonalFile(*persons_), true);
}

bool AddressBook::WriteGroupFile()
{
    if (!groups_) return true;
    return Save(group_, files_.group, FormatGroupFile(groups_->records, persons_ ? &*persons_ : nullptr), true);
}

bool AddressBook::Commit(Change change)
{
    BuildSortedIndexes();
    // A change to a person rewrites the group file as well, since that file is formatted from the
    // groups and the person block together. New and imported persons touch only the personal file,
    // unless a group save is still pending.
    bool personal = personal_.pending || change == Change::NewPerson || change == Change::ChangedPerson ||
                    change == Change::Deleted || change == Change::Imported;
    bool group = group_.pending || change == Change::ChangedPerson || change == Change::NewGroup ||
                 change == Change::ChangedGroup || change == Change::Deleted;
    bool ok = true;
    // The write stands left of && so that it runs whatever ok holds. In the next line this lets
    // the group file be written even after the personal one failed.
    if (personal) ok = WritePersonalFile() && ok;
    if (group) ok = WriteGroupFile() && ok;
    return ok;
}

bool AddressBook::SavePending()
{
    // Like the writes in Commit but without a message box; a failure shows only in the result, in
    // troubled_ and in the pending flag that stays set.
    bool ok = true;
    if (personal_.pending && persons_)
        ok = Save(personal_, files_.personal, FormatPersonalFile(*persons_), false) && ok;
    if (group_.pending && groups_)
        ok =
            Save(group_, files_.group, FormatGroupFile(groups_->records, persons_ ? &*persons_ : nullptr), false) && ok;
    return ok;
}

// ---- lookups ----

int AddressBook::FindPersonByService(std::string_view service)
{
    if (!persons_ || persons_->empty()) return kNoRecord;
    const auto& lead = text_private::LeadBytesOf(codePage_);
    const PersonBlock& block = *persons_;
    auto key = [&block](std::uint32_t p) { return block.serviceName(p); };
    auto equal = [this](std::string_view a, std::string_view b) { return EqualNames(a, b, codePage_); };
    // Built on demand: ReplacePerson and FreeAddressData only invalidate the lookup, and the first
    // search afterwards pays for the rebuild.
    if (!serviceLookup_->valid()) serviceLookup_->Build(block.count(), lead, key, equal);
    // Deleted records stay in the lookup and are skipped at search time, so deleting a person does
    // not call for a rebuild.
    return serviceLookup_->FindFirst(service, lead, key, equal,
                                     [&block](std::uint32_t p) { return !block.deleted(p); });
}

int AddressBook::FindGroupByName(std::string_view name)
{
    if (!groups_ || groups_->records.empty()) return kNoRecord;
    const auto& lead = text_private::LeadBytesOf(codePage_);
    const auto& records = groups_->records;
    auto key = [&records](std::uint32_t p) -> std::string_view { return records[p].name; };
    auto equal = [this](std::string_view a, std::string_view b) { return EqualNames(a, b, codePage_); };
    // The same lazy rebuild as for persons, after ReplaceGroup changed a name or the data was
    // freed.
    if (!groupLookup_->valid()) groupLookup_->Build(groups_->count(), lead, key, equal);
    return groupLookup_->FindFirst(name, lead, key, equal, [&records](std::uint32_t p) { return !records[p].deleted; });
}

// ---- indexes ----

void AddressBook::BuildSortedIndexes()
{
    // Emptied first, so that an index whose block is absent ends up empty rather than left over
    // from earlier data.
    serviceIndex_ = {};
    emailIndex_ = {};
    groupNameIndex_ = {};
    std::vector<std::string_view> keys;
    if (persons_) {
        const PersonBlock& block = *persons_;
        // Just after a load both orders are whole already.
        if (orders_->personKeysChanged || orders_->service.covered() != block.count() ||
            orders_->email.covered() != block.count()) {
            // The keys are views into the block, one for each record in position order, deleted
            // ones included, so that a key's place in the vector is its record's position.
            keys.reserve(block.count());
            for (std::uint32_t p = 0; p < block.count(); ++p) keys.push_back(block.serviceName(p));
            Refresh(orders_->service, orders_->personKeysChanged, keys, codePage_);
            keys.clear();
            for (std::uint32_t p = 0; p < block.count(); ++p) keys.push_back(block.email(p));
            Refresh(orders_->email, orders_->personKeysChanged, keys, codePage_);
        }
        // Cleared only after both refreshes, because the service and the e-mail order share this
        // flag.
        orders_->personKeysChanged = false;
        serviceIndex_ = orders_->service.Index();
        emailIndex_ = orders_->email.Index();
    }
    if (groups_) {
        keys.clear();
        for (const AddressGroup& g : groups_->records) keys.push_back(g.name);
        Refresh(orders_->groupName, orders_->groupKeysChanged, keys, codePage_);
        orders_->groupKeysChanged = false;
        groupNameIndex_ = orders_->groupName.Index();
    }
}

void AddressBook::FreeSortedIndexes()
{
    serviceIndex_ = {};
    emailIndex_ = {};
    groupNameIndex_ = {};
    // The orders go too. Otherwise a later block with at least as many records would be taken for
    // an extension of the old one and keep its order.
    orders_->Clear();
}

// ---- blocks ----

std::optional<PersonView> AddressBook::Person(int pos) const
{
    // The sign is tested before the cast, which would turn -1 into a huge position. Deleted
    // records are returned as well; IsLivePerson tells them apart.
    if (!persons_ || pos < 0 || std::uint32_t(pos) >= persons_->count()) return std::nullopt;
    return (*persons_)[pos];
}

const AddressGroup* AddressBook::Group(int pos) const
{
    if (!groups_ || pos < 0 || std::uint32_t(pos) >= groups_->count()) return nullptr;
    return &groups_->records[pos];
}

bool AddressBook::IsLivePerson(int pos) const { return Person(pos) && !persons_->deleted(pos); }

bool AddressBook::IsLiveGroup(int pos) const
{
    const AddressGroup* g = Group(pos);
    return g && !g->deleted;
}

void AddressBook::FreeAddressData()
{
    persons_.reset();
    groups_.reset();
    // Lookups and orders speak of records by position, so they cannot outlive the blocks. The file
    // states are left alone here, which is why SavePending checks for a block as well as the
    // pending flag.
    serviceLookup_->Invalidate();
    groupLookup_->Invalidate();
    FreeSortedIndexes();
}

int AddressBook::AppendPerson(AddressEntry entry)
{
    // Cut before the record is stored, so that the lookup is keyed by the text the block really
    // holds.
    CutFields(entry, codePage_);
    entry.deleted = 0;
    GrowForOne(persons_);
    // Bound only after GrowForOne, which may have just created the block.
    const PersonBlock& block = *persons_;
    std::uint32_t pos = persons_->Append(entry);
    // Added after Append, because the lookup reads names back through the block by position. The
    // sorted orders are not touched; BuildSortedIndexes finds them short and extends them.
    serviceLookup_->Add(
        pos, block.serviceName(pos), text_private::LeadBytesOf(codePage_),
        [&block](std::uint32_t p) { return block.serviceName(p); },
        [this](std::string_view a, std::string_view b) { return EqualNames(a, b, codePage_); });
    return static_cast<int>(pos);
}

int AddressBook::AppendGroup(AddressGroup group)
{
    CutFields(group, codePage_);
    group.deleted = 0;
    GrowForOne(groups_);
    // The count before the push is the new record's position.
    auto pos = groups_->count();
    groups_->records.push_back(std::move(group));
    const auto& records = groups_->records;
    groupLookup_->Add(
        pos, records[pos].name, text_private::LeadBytesOf(codePage_),
        [&records](std::uint32_t p) -> std::string_view { return records[p].name; },
        [this](std::string_view a, std::string_view b) { return EqualNames(a, b, codePage_); });
    return static_cast<int>(pos);
}

void AddressBook::ReservePersons(std::uint32_t count)
{
    if (!persons_) persons_.emplace();
    // Added to the present capacity, not to the record count, so spare room already there is kept
    // and repeated calls add up.
    persons_->capacity += count;
    persons_->Reserve(persons_->capacity);
}

void AddressBook::ReplacePerson(int pos, AddressEntry entry)
{
    if (!Person(pos)) return;
    CutFields(entry, codePage_);
    entry.deleted = 0;
    // The two tests differ on purpose in strictness: a change of ASCII case alone, "Bob" to "bob",
    // leaves the lookup valid because it compares folded names, yet marks the orders for a
    // rebuild. Both must run before Replace, while the old keys can still be read.
    if (!EqualNames(persons_->serviceName(pos), entry.serviceName, codePage_)) serviceLookup_->Invalidate();
    if (persons_->serviceName(pos) != entry.serviceName || persons_->email(pos) != entry.email)
        orders_->personKeysChanged = true;
    persons_->Replace(pos, entry);
}

void AddressBook::ReplaceGroup(int pos, AddressGroup group)
{
    if (!Group(pos)) return;
    CutFields(group, codePage_);
    // The new record is live, so replacing a group marked deleted brings it back.
    group.deleted = 0;
    AddressGroup& g = groups_->records[pos];
    if (!EqualNames(g.name, group.name, codePage_)) groupLookup_->Invalidate();
    if (g.name != group.name) orders_->groupKeysChanged = true;
    g = std::move(group);
}

void AddressBook::MarkPersonDeleted(int pos)
{
    // The record keeps its place, so the positions of the others, the lookup and the orders all
    // stay valid. BuildSortedIndexes still lists it; the finders pass over it.
    if (Person(pos)) persons_->SetDeleted(pos, true);
}

void AddressBook::MarkGroupDeleted(int pos)
{
    if (Group(pos)) groups_->records[pos].deleted = 1;
}

AddressEntry AddressBook::PersonFromFields(const PersonFields& f) const
{
    AddressEntry e;
    // The same cuts as CutFields makes. The name is left to JoinName, which shares one limit among
    // the three parts.
    e.serviceName = CutToField(f.service, kServiceNameMax, codePage_);
    e.email = CutToField(f.email, kEmailMax, codePage_);
    e.name = JoinName(f.first, f.middle, f.last, codePage_);
    e.memo = CutToField(f.memo, kMemoMax, codePage_);
    return e;
}

// ---- rules ----

bool AddressBook::IsValidName(std::string_view text) const { return addressbook::IsValidName(text, codePage_); }

bool AddressBook::CheckPersonFields(const PersonFields& f, bool checkDuplicates, int editing)
{
    unsigned failed = 0;
    // Judged after the cut, so an overlong name is compared in the form that would be stored. Only
    // the first failure is reported.
    std::string_view service = CutToField(f.service, kServiceNameMax, codePage_);
    if (service.empty()) {
        failed = kStrServiceNameEmpty;
    } else if (!IsValidName(service)) {
        // Tested before the search for duplicates, so a name with forbidden characters gets that
        // message even if it is also taken.
        failed = kStrServiceNameChars;
    } else if (int found = checkDuplicates ? FindPersonByService(service) : kNoRecord;
               found != kNoRecord && found != editing) {
        failed = kStrServiceNameTaken;
    } else if (!IsValidName(f.first)) {
        failed = kStrFirstNameChars;
    } else if (!IsValidName(f.middle)) {
        failed = kStrMiddleNameChars;
    } else if (!IsValidName(f.last)) {
        failed = kStrLastNameChars;
    }
    if (failed) Box(failed, kCheckBoxType, {});
    return failed == 0;
}

bool AddressBook::CheckGroupFields(const GroupFields& f, bool checkDuplicates, int editing)
{
    unsigned failed = 0;
    // The same order of tests as for persons: cut, empty, characters, then duplicates other than
    // the group being edited.
    std::string_view name = CutToField(f.name, kGroupNameMax, codePage_);
    if (name.empty()) {
        failed = kStrGroupNameEmpty;
    } else if (!IsValidName(name)) {
        failed = kStrGroupNameChars;
    } else if (int found = checkDuplicates ? FindGroupByName(name) : kNoRecord;
               found != kNoRecord && found != editing) {
        failed = kStrGroupNameTaken;
    }
    if (failed) Box(failed, kCheckBoxType, {});
    return failed == 0;
}

std::string AddressBook::Text(unsigned id) const
{
    // A string table set on this book takes precedence over the built-in one.
    return LoadLocalizedString(strings_ ? *strings_ : OmbrelStrings(), id, language_);
}

void AddressBook::Box(unsigned textId, unsigned type, std::string_view arg)
{
    // Texts and arguments are in the book's code page while Qt needs Unicode, so the conversion
    // goes through UTF-8 after the argument has been inserted.
    auto toQt = [this](const std::string& ansi) { return QString::fromStdString(codepage::ToUtf8(codePage_, ansi)); };
    QWidget* owner = nullptr;
    // Without an owner, or when its handle has no window object, the box opens with no parent.
    if (owner_)
        if (ui::CWnd* w = ui::CWnd::FromHandle(owner_)) owner = w->Widget();
    ui::MessageBox(owner, toQt(FormatText(Text(textId), arg)), toQt(Text(kStrAppTitle)), type);
}

}  // namespace quorvel::addressbook
