// Timing of the address store against its anchors, each from the same run:
//  - the three indexes of a book (a tenth empty keys, a tenth case-equal keys)
//    against std::stable_sort of the same keys under the same compare;
//  - loading 65,536 persons and 1,000 groups of 50 members against reading
//    both files whole;
//  - one new person in that book (indexes brought up to date, then the save
//    of personal.inf) against SaveAtomically of the same bytes;
//  - the address list's fills of the 65,536-person book against the index
//    rebuild of the same run;
//  - an import of a Netscape file of 10,000 links, half of them service names
//    the book has (parsed, merged, committed, the new rows put on top of the
//    list's rows) against one new person in the same book.
//   addressbook_bench [--quick] [--keep] [--load RUNS]   (under a machine root of
//   its own in /tmp; --keep leaves it there and says where; --load times only
//   the load, RUNS pairs, for a profiler)
#include "bench/options.h"
#include "quorvel/addressbook/address_files.h"
#include "quorvel/addressbook/import.h"
#include "quorvel/addressbook/rows.h"
#include "quorvel/addressbook/sorted_index.h"
#include "quorvel/addressbook/store.h"
#include "quorvel/addressbook/text_rules.h"
#include "quorvel/core/file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <optional>
#include <functional>
#include <random>
#include <utility>
#include <string>
#include <vector>

using namespace quorvel::addressbook;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kCodePage = 1252;

double Median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double Time(const std::function<void()>& f)
{
    auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median of several runs, in milliseconds.
double Ms(int runs, const std::function<void()>& f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(Time(f));
    return Median(t);
}

// A row and its anchor in turns, so both meet the caches and the machine's
// load alike (a run of one alone keeps its data hot for the next); medians.
// `between` runs untimed after each run of ours.
std::pair<double, double> Paired(int runs, const std::function<void()>& ours, const std::function<void()>& anchor,
                                 const std::function<void()>& between = {})
{
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(Time(ours));
        if (between) between();
        b.push_back(Time(anchor));
    }
    return {Median(a), Median(b)};
}

std::string Word(std::mt19937& rng, int min, int max)
{
    std::string w;
    for (int i = 0, n = min + int(rng() % unsigned(max - min + 1)); i < n; ++i) w += char('a' + rng() % 26);
    return w;
}

// A book of n persons in random order: a tenth with empty keys, a tenth whose
// keys equal an earlier person's but for case.
void Fill(AddressBook& b, int persons, int groups, int members)
{
    std::mt19937 rng(7);
    std::vector<std::string> services;
    for (int i = 0; i < persons; ++i) {
        AddressEntry e;
        int kind = int(rng() % 10);
        if (kind == 0) {
            // empty service name and e-mail address
        } else if (kind == 1 && !services.empty()) {
            e.serviceName = services[rng() % services.size()];
            for (char& c : e.serviceName) c = char(std::toupper(static_cast<unsigned char>(c)));
            e.email = e.serviceName + "@EXAMPLE.COM";
        } else {
            e.serviceName = Word(rng, 4, 12);
            e.email = e.serviceName + "@" + Word(rng, 3, 8) + ".example.com";
            services.push_back(e.serviceName);
        }
        e.name = Word(rng, 3, 8) + ";" + Word(rng, 0, 1) + ";" + Word(rng, 4, 10);
        e.memo = rng() % 2 ? "" : "memo " + Word(rng, 2, 10);
        b.AppendPerson(std::move(e));
    }
    for (int g = 0; g < groups; ++g) {
        AddressGroup group;
        group.name = g % 10 == 0 ? std::string() : "group " + Word(rng, 3, 10);
        for (int m = 0; m < members; ++m) group.members.push_back(std::uint32_t(rng() % unsigned(persons)));
        b.AppendGroup(std::move(group));
    }
}

// A Netscape address book of `links` links: every other one a live person's
// service name from the book, the rest names it does not have.
std::string NetscapeFile(const AddressBook& b, int links)
{
    std::mt19937 rng(11);
    std::vector<std::string> known;
    const PersonBlock& persons = *b.Persons();
    for (std::uint32_t p = 0; p < persons.count() && int(known.size()) < links / 2; p += 3)
        if (!persons.deleted(p) && !persons.serviceName(p).empty()) known.emplace_back(persons.serviceName(p));
    std::string out = "<!DOCTYPE NETSCAPE-Addressbook-file-1>\r\n<TITLE>Address book</TITLE>\r\n<DL><p>\r\n";
    for (int i = 0; i < links; ++i) {
        const std::string name =
            i % 2 ? known[std::size_t(i / 2) % known.size()] : "Imported " + Word(rng, 3, 9) + " " + std::to_string(i);
        out += "<DT><A HREF=\"mailto:" + Word(rng, 3, 10) + "@" + Word(rng, 3, 8) + ".example.com\" NICKNAME=\"" +
               Word(rng, 2, 6) + "\">" + name + "</A>\r\n<DD>" + Word(rng, 0, 20) + "\r\n";
    }
    return out + "</DL><p>\r\n";
}

struct Keys {
    std::vector<std::string_view> service, email, group;
};
Keys KeysOf(const AddressBook& b)
{
    Keys k;
    const PersonBlock& persons = *b.Persons();
    for (std::uint32_t p = 0; p < persons.count(); ++p) {
        k.service.push_back(persons.serviceName(p));
        k.email.push_back(persons.email(p));
    }
    if (b.Groups())
        for (const AddressGroup& g : b.Groups()->records) k.group.push_back(g.name);
    return k;
}

void StableSort(const std::vector<std::string_view>& keys)
{
    std::vector<std::uint32_t> order(keys.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](std::uint32_t a, std::uint32_t b) {
        return CompareNames(keys[a], keys[b], kCodePage) < 0;
    });
}

// The insertion rule's order without its quadratic cost, by the rule's own
// comparison: ascending, a later record before an earlier one of equal key;
// an empty key stands behind every key not greater than the greatest key
// before it in position order (before all of them when there is none), and
// empties among themselves in position order. The full run holds it to the
// rule itself on the 10,000-person book.
std::vector<std::uint32_t> RuleOrder(const std::vector<std::string_view>& keys)
{
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> greatest(keys.size(), kNone);  // for an empty key
    std::uint32_t g = kNone;
    for (std::uint32_t p = 0; p < keys.size(); ++p) {
        if (keys[p].empty())
            greatest[p] = g;
        else if (g == kNone || CompareNames(keys[p], keys[g], kCodePage) > 0)
            g = p;
    }
    // a before b, for a non-empty key and an empty one.
    auto keyBeforeEmpty = [&](std::uint32_t a, std::uint32_t b) {
        return greatest[b] != kNone && CompareNames(keys[a], keys[greatest[b]], kCodePage) <= 0;
    };
    std::vector<std::uint32_t> order(keys.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        bool ea = keys[a].empty(), eb = keys[b].empty();
        if (ea && eb) return a < b;
        if (!ea && eb) return keyBeforeEmpty(a, b);
        if (ea && !eb) return !keyBeforeEmpty(b, a);
        int c = CompareNames(keys[a], keys[b], kCodePage);
        return c != 0 ? c < 0 : a > b;
    });
    return order;
}

// The loaded book holds the orders of the insertion rule, and each group the
// persons its written member names find one by one.
bool LoadedAsWritten(AddressBook& loaded, const AddressBook& written)
{
    Keys k = KeysOf(loaded);
    const std::pair<const char*, bool> orders[] = {
        {"service", loaded.ServiceIndex().positions == RuleOrder(k.service)},
        {"e-mail", loaded.EmailIndex().positions == RuleOrder(k.email)},
        {"group name", loaded.GroupNameIndex().positions == SortKeysByInsertion(k.group, kCodePage).positions},
    };
    for (const auto& [what, same] : orders)
        if (!same) {
            std::fprintf(stderr, "the loaded %s order is not the insertion rule's\n", what);
            return false;
        }
    const PersonBlock& persons = *written.Persons();
    const auto& groups = written.Groups()->records;
    if (!loaded.Groups() || loaded.Groups()->count() != groups.size()) return false;
    for (std::uint32_t g = 0; g < groups.size(); ++g) {
        std::vector<std::uint32_t> want;
        for (std::uint32_t m : groups[g].members) {
            int found = loaded.FindPersonByService(persons.serviceName(m));
            if (found != kNoRecord) want.push_back(std::uint32_t(found));
        }
        if (loaded.Group(int(g))->members != want) {
            std::fprintf(stderr, "group %u's members are not the persons their names find\n", g);
            return false;
        }
    }
    return true;
}

void Row(const char* what, double ms, const char* anchor, double anchorMs, double goal)
{
    double ratio = ms / anchorMs;
    std::printf("%-44s %9.2f ms   %-30s %9.2f ms   ratio %5.2f (goal <= %.0f)%s\n", what, ms, anchor, anchorMs, ratio,
                goal, ratio <= goal ? "" : "  MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false, keep = false;
    int loadRuns = 0;
    if (!bench::ReadOptions(argc, argv, {{"--quick", &quick}, {"--keep", &keep}, {"--load", &loadRuns}}) ||
        loadRuns < 0) {
        std::fprintf(stderr, "usage: addressbook_bench [--quick] [--keep] [--load RUNS]\n");
        return 2;
    }
    const bool loadOnly = loadRuns > 0;
    int runs = quick ? 3 : 15;
    if (!loadOnly) loadRuns = runs;
    // The allocator keeps what it got between runs, so a run measures the
    // work and not the kernel's first touch of pages the last run gave back.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    std::string tmpl = (fs::temp_directory_path() / "addressbook_bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    fs::path root = tmpl;
    setenv("QUORVEL_ROOT", root.c_str(), 1);
    fs::create_directories(root / "c" / "book");
    const AddressFiles files = AddressFiles::In("C:\\book");

    for (int persons : {10000, 65536}) {
        if (loadOnly) break;
        AddressBook b(files, kCodePage);
        Fill(b, persons, 1000, 50);
        Keys k = KeysOf(b);
        // From scratch: without the release, a build with no change is only a copy.
        auto [ours, anchor] = Paired(
            runs,
            [&] {
                b.FreeSortedIndexes();
                b.BuildSortedIndexes();
            },
            [&] {
                StableSort(k.service);
                StableSort(k.email);
                StableSort(k.group);
            });
        char what[64];
        std::snprintf(what, sizeof what, "three indexes, %d persons", persons);
        Row(what, ours, "stable_sort of the same keys", anchor, 2);
        if (persons == 65536) {
            // The list's fills against the index rebuild of the same book: a sort
            // click costs about as much as a change.
            auto rebuild = [&] {
                b.FreeSortedIndexes();
                b.BuildSortedIndexes();
            };
            std::size_t sink = 0;
            const std::pair<const char*, std::function<void()>> fills[] = {
                {"  stored fill, 65536 persons", [&] { sink += FillMainListStored(b).size(); }},
                {"  name order, 65536 persons", [&] { sink += FillMainList(b, 2)->size(); }},
                {"  e-mail order, 65536 persons", [&] { sink += FillMainListByEmail(b, 1)->size(); }},
            };
            for (const auto& [label, fill] : fills) {
                auto [f, r] = Paired(runs, fill, rebuild);
                Row(label, f, "the index rebuild", r, 3);
            }
            if (sink == 0) std::abort();
        }
        if (persons == 10000 && !quick) {
            std::vector<SortedIndex> byRule;
            double rule = Ms(1, [&] {
                for (const auto* keys : {&k.service, &k.email, &k.group})
                    byRule.push_back(SortKeysByInsertion(*keys, kCodePage));
            });
            std::printf("%-44s %9.2f ms   (the insertion rule, for the record)\n", "  insertion rule, 10000 persons",
                        rule);
            if (byRule[0].positions != b.ServiceIndex().positions || byRule[1].positions != b.EmailIndex().positions ||
                byRule[2].positions != b.GroupNameIndex().positions || byRule[0].positions != RuleOrder(k.service) ||
                byRule[1].positions != RuleOrder(k.email)) {
                std::fprintf(stderr, "the 10000-person book's orders are not the insertion rule's\n");
                return 1;
            }
        }
    }

    AddressBook written(files, kCodePage);
    Fill(written, 65536, 1000, 50);
    if (!written.Commit(Change::Deleted)) return 1;
    std::printf("book files: personal.inf %ju bytes, group.inf %ju bytes\n",
                std::uintmax_t(fs::file_size(root / "c/book/personal.inf")),
                std::uintmax_t(fs::file_size(root / "c/book/group.inf")));
    AddressBook book(files, kCodePage);
    auto [load, read] = Paired(
        loadRuns, [&] { book.LoadAddressBook(); },
        [&] {
            auto p = AddressBook::ReadWholeFile(files.personal.c_str());
            auto g = AddressBook::ReadWholeFile(files.group.c_str());
            if (!p || !g) std::abort();
        });
    if (!LoadedAsWritten(book, written)) return 1;
    Row("load, 65536 persons and 1000 groups of 50", load, "reading both files whole", read, 10);
    // The machine root goes unless it was asked to stay.
    auto finish = [&] {
        std::error_code ec;
        if (keep)
            std::printf("machine root kept: %s\n", root.c_str());
        else
            fs::remove_all(root, ec);
        return 0;
    };
    if (loadOnly) return finish();

    int n = 0;
    std::string bytes;
    auto [add, save] = Paired(
        runs,
        [&] {
            book.AppendPerson({0, "new" + std::to_string(n++), "new@example.com", "New;;Person", ""});
            if (!book.Commit(Change::NewPerson)) std::abort();
        },
        [&] {
            if (!quorvel::file::SaveAtomically(files.personal.c_str(), bytes)) std::abort();
        },
        [&] { bytes = FormatPersonalFile(*book.Persons()); });
    Row("one new person (indexes and save)", add, "SaveAtomically of the bytes", save, 2);

    // The import starts each time from the book as saved above, so every run
    // adds the same 5,000 persons; the anchor's person comes on top of that.
    const std::optional<std::string> saved = AddressBook::ReadWholeFile(files.personal.c_str());
    if (!saved) return 1;
    const std::string netscape = NetscapeFile(book, 10000);
    Rows rows;
    auto restore = [&] {
        if (!quorvel::file::SaveAtomically(files.personal.c_str(), *saved)) std::abort();
        book.LoadAddressBook();
        rows = FillMainListStored(book);
    };
    restore();
    std::size_t imported = 0;
    auto [import, one] = Paired(
        runs,
        [&] {
            const std::vector<int> added = MergeImportedEntries(book, ParseNetscapeBook(netscape));
            if (!book.Commit(Change::Imported)) std::abort();
            InsertPersonRowsOnTop(rows, added);
            imported = added.size();
        },
        [&] {
            book.AppendPerson({0, "new" + std::to_string(n++), "new@example.com", "New;;Person", ""});
            if (!book.Commit(Change::NewPerson)) std::abort();
        },
        restore);
    if (imported != 5000) {
        std::fprintf(stderr, "the import added %zu persons, not 5000\n", imported);
        return 1;
    }
    Row("import of 10000 links, 5000 new", import, "one new person in that book", one, 3);

    return finish();
}
