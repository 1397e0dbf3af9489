// The import's parsers, its merge into the book, and the helpers the main
// window's import command runs around them.

#include "quorvel/addressbook/import.h"

#include "quorvel/addressbook/frame_rules.h"
#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/addressbook/text_rules.h"
#include "quorvel/core/file.h"
#include "quorvel/core/path.h"
#include "quorvel/core/wholefile.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quorvel::addressbook {
namespace {

constexpr auto npos = std::string_view::npos;

// A card's markers begin a line: each follows the LF that ends the line
// before it, alone or after a CR.
constexpr std::string_view kCardStart = "BEGIN:VCARD";
constexpr std::string_view kCardEnd = "\nEND:VCARD";
constexpr std::string_view kNameMarker = "\nN:";
constexpr std::string_view kFullNameMarker = "\nFN:";
constexpr std::string_view kNoteMarker = "\nNOTE:";
constexpr std::string_view kPreferredEmailMarker = "\nEMAIL;PREF;INTERNET:";
constexpr std::string_view kEmailMarker = "\nEMAIL;INTERNET:";

constexpr std::string_view kLinkMarker = "<A HREF=\"mailto:";
constexpr std::string_view kLinkEnd = "</A>";

constexpr std::string_view kAliasMarker = "alias ";

// The text a parser sees: up to the first NUL.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

bool IsFoldBlank(char c) { return c == ' ' || c == '\t'; }

// A value from `start` to the end of its line (a CR or an LF) where the next
// line does not fold it, or to the card's end, with each fold (CR LF or LF,
// and its one blank or tab) dropped.
std::string CardValue(std::string_view card, std::size_t start)
{
    std::string out;
    for (std::size_t i = start;;) {
        const std::size_t end = card.find_first_of("\r\n", i);
        if (end == npos) {
            out.append(card.substr(i));
            return out;
        }
        out.append(card.substr(i, end - i));
        const std::size_t lf = card[end] == '\r' ? end + 1 : end;
        if (lf + 1 < card.size() && card[lf] == '\n' && IsFoldBlank(card[lf + 1])) {
            i = lf + 2;
            continue;
        }
        return out;
    }
}

// The value of the first occurrence of a marker in the card, or none.
std::optional<std::string> CardProperty(std::string_view card, std::string_view marker)
{
    const std::size_t at = card.find(marker);
    if (at == npos) return std::nullopt;
    return CardValue(card, at + marker.size());
}

// The middle part of N: each run of ';' one blank, no blanks at the ends, so
// the stored name keeps its three parts.
std::string MiddleName(std::string_view rest)
{
    std::string out;
    bool separator = false;
    for (char c : rest) {
        if (c == ';') {
            separator = true;
            continue;
        }
        if (separator) out += ' ';
        separator = false;
        out += c;
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

// "last", or "last;first", or "last;first;middle...".
void SplitCardName(std::string_view value, ImportEntry& e)
{
    const std::size_t semi = value.find(';');
    if (semi == npos) {
        e[kSpanLast] = value;
        return;
    }
    e[kSpanLast] = value.substr(0, semi);
    const std::string_view rest = value.substr(semi + 1);
    const std::size_t second = rest.find(';');
    e[kSpanFirst] = rest.substr(0, second);
    if (second != npos) e[kSpanMiddle] = MiddleName(rest.substr(second + 1));
}

}  // namespace

bool VCardIsCut(std::string_view text)
{
    text = UpToNul(text);
    std::size_t start = text.starts_with(kCardStart) ? 0 : text.find("\n" + std::string(kCardStart));
    if (start == npos) return false;
    return text.find(kCardEnd, start) == npos;
}

ImportEntries ParseVCard(std::string_view text)
{
    // A card cut short would give a value cut short (an address that looks whole).
    if (VCardIsCut(text)) return {};
    text = UpToNul(text);
    // Only the first card: markers of a later card never join its fields.
    const std::string_view card = text.substr(0, text.find(kCardEnd));
    ImportEntry e;
    if (auto n = CardProperty(card, kNameMarker)) SplitCardName(*n, e);
    const std::optional<std::string> service = CardProperty(card, kFullNameMarker);
    if (auto note = CardProperty(card, kNoteMarker)) e[kSpanMemo] = std::move(*note);
    std::optional<std::string> email = CardProperty(card, kPreferredEmailMarker);
    if (!email) email = CardProperty(card, kEmailMarker);
    if (!service || !email) return {};
    e[kSpanService] = *service;
    e[kSpanEmail] = *email;
    return {std::move(e)};
}

ImportEntries ParseNetscapeBook(std::string_view text)
{
    text = UpToNul(text);
    ImportEntries out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t link = text.find(kLinkMarker, pos);
        if (link == npos) break;
        const std::size_t start = link + kLinkMarker.size();
        const std::size_t quote = text.find('"', start);
        if (quote == npos) break;
        pos = quote + 1;
        const std::size_t gt = text.find('>', pos);
        if (gt == npos) continue;  // no entry; the next link, if any, from after the quote
        const std::size_t end = text.find(kLinkEnd, gt + 1);
        if (end == npos) break;
        ImportEntry e;
        e[kSpanEmail] = text.substr(start, quote - start);
        e[kSpanService] = text.substr(gt + 1, end - gt - 1);
        out.push_back(std::move(e));
        pos = end + 1;
    }
    return out;
}

ImportEntries ParseEudoraNicknames(std::string_view text)
{
    text = UpToNul(text);
    ImportEntries out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t eol = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.starts_with(kAliasMarker)) continue;
        const std::string_view rest = line.substr(kAliasMarker.size());
        const std::size_t blank = rest.find(' ');
        if (blank == npos) continue;  // a nickname with no address
        ImportEntry e;
        e[kSpanService] = rest.substr(0, blank);
        e[kSpanEmail] = rest.substr(blank + 1);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<int> MergeImportedEntries(AddressBook& book, const ImportEntries& entries)
{
    const unsigned cp = book.codePage();
    book.ReservePersons(
        static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), std::numeric_limits<std::uint32_t>::max())));
    std::vector<int> appended;
    appended.reserve(entries.size());
    for (const ImportEntry& e : entries) {
        const std::string_view service = CutToField(e[kSpanService], kServiceNameMax, cp);
        if (book.FindPersonByService(service) != kNoRecord) continue;
        AddressEntry person;
        person.serviceName = service;
        person.email = CutToField(e[kSpanEmail], kEmailMax, cp);
        person.memo = CutToField(e[kSpanMemo], kMemoMax, cp);
        person.name.reserve(e[kSpanFirst].size() + e[kSpanMiddle].size() + e[kSpanLast].size() + 2);
        person.name.append(e[kSpanFirst])
            .append(1, kNameSeparator)
            .append(e[kSpanMiddle])
            .append(1, kNameSeparator)
            .append(e[kSpanLast]);
        // A name that does not fit is dropped whole rather than cut into a wrong one.
        if (person.name.size() >= kNameMax) person.name = std::string(2, kNameSeparator);
        appended.push_back(book.AppendPerson(std::move(person)));
    }
    return appended;
}

const ImportSource* FindImportSource(int command)
{
    static const ImportSource sources[] = {
        {kCmdImportVCard, kStrImportVCardTitle, kStrImportVCardFilter, "vcf", ParseVCard, VCardIsCut,
         "the card has no END:VCARD line: the file is cut"},
        {kCmdImportNetscape, kStrImportNetscapeTitle, kStrImportNetscapeFilter, "htm", ParseNetscapeBook, nullptr,
         nullptr},
        {kCmdImportEudora, kStrImportEudoraTitle, kStrImportEudoraFilter, "txt", ParseEudoraNicknames, nullptr,
         nullptr},
    };
    for (const ImportSource& s : sources)
        if (s.command == command) return &s;
    return nullptr;
}

std::optional<std::string> ReadImportFile(const std::filesystem::path& host, const std::string& name,
                                          std::string* error)
{
    std::string cause;
    std::optional<std::string> bytes = file::ReadHostFile(host, &cause, kImportFileLimit);
    if (!bytes && error) {
        // Named as the user chose it.
        const std::string said = host.string();
        *error = cause.compare(0, said.size(), said) == 0 ? name + cause.substr(said.size()) : cause;
    }
    return bytes;
}

bool AdoptChosenFolder(const std::filesystem::path& hostFile)
{
    const std::optional<std::string> folder = path::ToWindows(hostFile.parent_path());
    if (!folder) return false;
    path::SetCurrentDirectory(*folder);
    return true;
}

HKEY OpenNetscapeKey()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kNetscapeUserKey, 0, KEY_READ, &key) == ERROR_SUCCESS) return key;
    if (RegOpenKeyEx(HKEY_USERS, kNetscapeDefaultKey, 0, KEY_READ, &key) == ERROR_SUCCESS) return key;
    return nullptr;
}

std::optional<std::string> ReadNetscapeLocation(HKEY key)
{
    char buf[kImportPathBytes] = {};
    DWORD size = sizeof buf, type = 0;
    if (RegQueryValueEx(key, kNetscapeLocationValue, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    const std::string_view text(buf, size);
    const std::size_t nul = text.find('\0');
    // A text that fills the buffer with no NUL left has been cut.
    if (nul == npos && size == sizeof buf) return std::nullopt;
    const std::string_view value = text.substr(0, nul);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

}  // namespace quorvel::addressbook
