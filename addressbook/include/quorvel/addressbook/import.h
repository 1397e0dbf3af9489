// The import of addresses from other programs' files: a vCard, a Netscape
// address book (HTML) and an Eudora nickname file. Each parser cuts the file's
// text into entries by fixed, case-sensitive markers (plain byte searches,
// which no trail byte of a double-byte code page can fake); the merge adds
// every entry whose service name the book does not know yet as a new person.
// No widget here: the main window picks the file, reads it and shows the rows.
//
// The text a parser sees ends at the file's first NUL byte.
#pragma once

#include "quorvel/addressbook/store.h"
#include "quorvel/core/registry.h"
#include "quorvel/core/types.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::addressbook {

// The six texts of an entry, in this order; an absent one is empty.
enum ImportSpan : int {
    kSpanService = 0,
    kSpanEmail = 1,
    kSpanFirst = 2,
    kSpanMiddle = 3,
    kSpanLast = 4,
    kSpanMemo = 5,
    kImportSpans = 6,
};

// One entry an import found: its texts by ImportSpan.
struct ImportEntry {
    std::array<std::string, kImportSpans> span;
    const std::string& operator[](int i) const { return span[std::size_t(i)]; }
    std::string& operator[](int i) { return span[std::size_t(i)]; }
    bool operator==(const ImportEntry&) const = default;
};
// The entries of one import, in the file's order.
using ImportEntries = std::vector<ImportEntry>;

// At most one entry: the first card's FN (service name), e-mail address
// (EMAIL;PREF;INTERNET, else EMAIL;INTERNET), N and NOTE, and only when both
// FN and an e-mail marker are there. Lines end in CR LF or in LF alone; a
// marker begins a line, and a card ends at its first line "END:VCARD". A value
// runs to the end of its line (a CR or an LF) unless the next line folds it;
// a fold (the line end and one blank or tab) is dropped. In N, "last;first;middle...": the runs of
// ';' of the middle part become single blanks, blanks at its ends go. A card
// that VCardIsCut gives nothing.
ImportEntries ParseVCard(std::string_view text);
// Whether the text begins a card (a line "BEGIN:VCARD") that no line
// "END:VCARD" ends: the file was cut (or a NUL ends its text) inside the card,
// so its last value may be cut short.
bool VCardIsCut(std::string_view text);
// One entry per <A HREF="mailto:ADDRESS" ...>NAME</A>.
ImportEntries ParseNetscapeBook(std::string_view text);
// One entry per line "alias NICK ADDRESS..." (lines end at CR or LF).
ImportEntries ParseEudoraNicknames(std::string_view text);

// Makes room for every entry, then appends each whose service name (cut to
// its field) no live person has, persons appended earlier in this merge
// included: e-mail and memo cut to their fields, the name "first;middle;last"
// or ";;" when that would not fit. Imported texts skip the dialogs' character
// rules. Answers the positions appended, in order. Saves nothing: the caller
// commits (Change::Imported) whatever the count.
std::vector<int> MergeImportedEntries(AddressBook& book, const ImportEntries& entries);

// The three sources of the Import menu.
using ImportParser = ImportEntries (*)(std::string_view text);
struct ImportSource {
    int command;           // 106, 107, 108
    unsigned title;        // string ids of the file dialog's title
    unsigned description;  // and of its one filter entry
    const char* extension;
    ImportParser parse;
    // Whether the text was cut, where the source can tell (null where it cannot), and the cause said then.
    bool (*cut)(std::string_view text);
    const char* cutCause;
};
// None for any other command.
const ImportSource* FindImportSource(int command);

// The whole file chosen (a host path); none when it cannot be read or holds
// more than kImportFileLimit, with *error "NAME: CAUSE" (the name as the user
// chose it).
inline constexpr std::uint64_t kImportFileLimit = std::uint64_t(256) << 20;
std::optional<std::string> ReadImportFile(const std::filesystem::path& host, const std::string& name,
                                          std::string* error);

// The file dialog leaves the chosen file's folder current: the Windows current
// directory becomes the folder of a host path under the machine root; a path
// outside it changes nothing. Answers whether it changed.
bool AdoptChosenFolder(const std::filesystem::path& hostFile);

// The Netscape path dialog's key: HKEY_CURRENT_USER's, else the one under
// HKEY_USERS\.Default; its value "File Location" read into 260 bytes.
inline constexpr char kNetscapeUserKey[] = "Software\\Netscape\\Netscape Navigator\\Address Book";
inline constexpr char kNetscapeDefaultKey[] = ".Default\\Software\\Netscape\\Netscape Navigator\\Address Book";
inline constexpr char kNetscapeLocationValue[] = "File Location";
inline constexpr DWORD kImportPathBytes = 260;
// The key that opens first, or null; the dialog closes it when it ends.
HKEY OpenNetscapeKey();
// The value's text; none when it is absent, empty, or does not fit the 260 bytes
// with its NUL.
std::optional<std::string> ReadNetscapeLocation(HKEY key);

}  // namespace quorvel::addressbook
