// The import's parsers and merge on any file. Input: one byte choosing the
// parser (low two bits: vCard, Netscape, Eudora) and the code page (bit 2:
// 932), then the file. The merge goes into a book in memory that already
// holds a few persons, and nothing is saved. Every stored field must keep
// within its limit, hold no NUL, every name exactly two ';', and no two live
// persons share a service name (the
// double-byte cuts are the unit tests').
#include "quorvel/addressbook/import.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quorvel::addressbook;

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

void CheckField(std::string_view field, std::size_t max)
{
    Require(field.size() <= max);
    Require(field.find('\0') == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    static constexpr ImportParser kParsers[] = {ParseVCard, ParseNetscapeBook, ParseEudoraNicknames, ParseVCard};
    const ImportParser parse = kParsers[data[0] & 3];
    const unsigned cp = data[0] & 4 ? 932 : 1252;
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);

    const ImportEntries entries = parse(file);
    const std::size_t nul = file.find('\0');
    for (const ImportEntry& e : entries)
        for (const std::string& span : e.span) {
            Require(span.find('\0') == std::string::npos);
            Require(nul == std::string_view::npos || span.size() < nul);
        }
    if (parse == ParseVCard) Require(entries.size() <= 1);

    AddressBook book(AddressFiles::In("C:\\fuzz"), cp);
    book.AppendPerson({0, "alice", "alice@example.com", "Alice;;", ""});
    book.AppendPerson({0, "Bob", "bob@example.com", ";;", ""});
    const std::uint32_t before = book.Persons()->count();
    const std::vector<int> added = MergeImportedEntries(book, entries);
    Require(added.size() <= entries.size());
    const PersonBlock& persons = *book.Persons();
    Require(persons.count() == before + added.size());
    for (std::size_t i = 0; i < added.size(); ++i) Require(added[i] == int(before + i));

    for (std::uint32_t p = 0; p < persons.count(); ++p) {
        const PersonView v = persons[p];
        CheckField(v.serviceName, kServiceNameMax);
        CheckField(v.email, kEmailMax);
        CheckField(v.name, kNameMax);
        CheckField(v.memo, kMemoMax);
        std::size_t separators = 0;
        for (char c : v.name) separators += c == kNameSeparator;
        Require(separators == 2);
        // Each live person is the first of its service name.
        Require(book.FindPersonByService(v.serviceName) == int(p));
    }
    // The same entries again add nothing.
    Require(MergeImportedEntries(book, entries).empty());
    return 0;
}
