// The rules: the indexes' order, the lookups, the name rules and the dialogs'
// checks with their messages, on single- and double-byte code pages.
#include "book_fixture.h"

#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/addressbook/sorted_index.h"
#include "quorvel/addressbook/text_rules.h"

#include <random>

using namespace quorvel::addressbook;
using quorvel::ui::RecordEntry;

namespace {

using Positions = std::vector<std::uint32_t>;

// The views point into the strings of keys, so keys must outlive them and stay unchanged while
// they are used.
std::vector<std::string_view> Views(const std::vector<std::string>& keys)
{
    return std::vector<std::string_view>(keys.begin(), keys.end());
}

// The expected orders are written out by hand, and both sorts must meet them. This ties
// SortKeysByInsertion to the rule itself; the random tests below then use it as their reference.
TEST(BookIndexes, TheInsertionRuleCases)
{
    // Each order lists positions in keys, lowest key first. The keys go in one at a time: a key
    // goes before the first non-empty key that is not lower, or else to the end, and an empty key
    // goes to the end as it stands at that moment. For "b", "", "a", "c" the list grows as 0; 0 1;
    // 2 0 1; 2 0 1 3.
    struct Case {
        std::vector<std::string> keys;
        Positions order;
    } cases[] = {
        {{"b", "a"}, {1, 0}},
        {{"x@y", "x@y"}, {1, 0}},  // equal keys: the later first
        {{"b", "", "a", "c"}, {2, 0, 1, 3}},
        {{"Bob", "bob", "BOB"}, {2, 1, 0}},  // only A-Z fold
        {{"", "b", "a"}, {0, 2, 1}},
        {{"a", "", "", "a", "b"}, {3, 0, 1, 2, 4}},
        {{"ab", "a", "abc", "\xE9", "Z"}, {1, 0, 2, 4, 3}},  // shorter lower; bytes unsigned
        {{"c", "", "b", "", "d", "c"}, {2, 5, 0, 1, 3, 4}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SortKeysByInsertion(Views(c.keys), 1252).positions, c.order) << ::testing::PrintToString(c.keys);
        EXPECT_EQ(SortKeys(Views(c.keys), 1252).positions, c.order) << ::testing::PrintToString(c.keys);
    }
}

// Random books with empty and case-equal keys, double-byte characters on 932.
TEST(BookIndexes, TheFastOrderIsTheInsertionRule)
{
    // 0x83 leads a double-byte character on 932, so 83 41 and 83 61 differ there, while on 1252
    // the second bytes are the letters A and a and fold together. The run of eight letters makes
    // long keys with equal beginnings.
    const std::vector<std::string> parts = {"a",        "A",        "b", "B",    "ab",      "",
                                            "\x83\x41", "\x83\x61", "z", "\xFF", "aaaaaaaa"};
    for (unsigned cp : {1252u, 932u}) {
        for (unsigned seed = 1; seed <= 60; ++seed) {
            // A fixed seed gives the same keys on every run, so the code page and seed in a
            // failure message are enough to repeat it.
            std::mt19937 rng(seed);
            // The size runs from 0 to 299, so a seed may also give an empty book.
            std::size_t n = rng() % 300;
            std::vector<std::string> keys(n);
            for (std::string& k : keys) {
                if (rng() % 10 == 0) continue;  // a tenth empty
                // The length is drawn once per key, and i <= len gives one to four parts. One of
                // the parts is itself empty, so a key can still come out empty here.
                for (unsigned i = 0, len = rng() % 4; i <= len; ++i) k += parts[rng() % parts.size()];
            }
            auto views = Views(keys);
            ASSERT_EQ(SortKeys(views, cp).positions, SortKeysByInsertion(views, cp).positions)
                << "code page " << cp << " seed " << seed;
        }
    }
}

// Records appended after a build are placed one by one; a rename sorts anew:
// either way the order is the rule's.
TEST_F(BookTest, TheStoresIndexesFollowTheRuleThroughChanges)
{
    const std::vector<std::string> parts = {"a", "A", "b", "", "aaaaaaaa", "c"};
    std::mt19937 rng(3);
    // Joins zero to three parts, so empty keys turn up often, both in new records and in renames.
    auto word = [&] {
        std::string k;
        for (unsigned i = 0, len = rng() % 4; i < len; ++i) k += parts[rng() % parts.size()];
        return k;
    };
    AddressBook b(Files(), 1252);
    for (int step = 0; step < 150; ++step) {
        // Steps 6, 13, 20 and so on change a record instead of adding one. Step 0 has already
        // added 40 persons, so the remainders by count() never divide by zero.
        if (step % 7 == 6 && b.Persons()) {
            // The entry comes from one random person and goes over another, so the email key of
            // the replaced record can change as well as its service name.
            AddressEntry e = b.Person(int(rng() % b.Persons()->count()))->Own();
            e.serviceName = word();
            b.ReplacePerson(int(rng() % b.Persons()->count()), e);
        } else {
            // Most steps add one person; a multiple of 20 adds 40, so that both small and large
            // additions meet an existing index. Step 20 itself renames, since 20 % 7 is 6. Within
            // the braces the two words are drawn from left to right, which keeps the run
            // repeatable.
            for (unsigned i = 0, n = step % 20 == 0 ? 40 : 1; i < n; ++i) b.AppendPerson({0, word(), word(), ";;", ""});
        }
        // Deletions must not alter the order: the expected keys below are gathered from every
        // record, deleted or not.
        if (step % 11 == 0) b.MarkPersonDeleted(int(rng() % b.Persons()->count()));
        b.BuildSortedIndexes();
        // The keys are gathered anew after each step's changes, so the reference sorts the records
        // as they now stand and owes nothing to the store's earlier indexes.
        std::vector<std::string_view> service, email;
        for (std::uint32_t p = 0; p < b.Persons()->count(); ++p) {
            service.push_back(b.Persons()->serviceName(p));
            email.push_back(b.Persons()->email(p));
        }
        ASSERT_EQ(b.ServiceIndex().positions, SortKeysByInsertion(service, 1252).positions) << "step " << step;
        ASSERT_EQ(b.EmailIndex().positions, SortKeysByInsertion(email, 1252).positions) << "step " << step;
    }
}

// Batches appended between builds, as an import brings them, over a book
// with empty, case-equal and long keys that share their first 8 bytes.
TEST_F(BookTest, BatchesOfAppendsFollowTheRule)
{
    const std::vector<std::string> parts = {"a", "A", "b", "", "aaaaaaaa", "aaaaaaaab", "c", "\xE9"};
    std::mt19937 rng(5);
    // When no empty key is allowed, the loop draws again until the key has text.
    auto word = [&](bool mayBeEmpty) {
        std::string k;
        do {
            k.clear();
            for (unsigned i = 0, len = rng() % 4; i < len; ++i) k += parts[rng() % parts.size()];
        } while (k.empty() && !mayBeEmpty);
        return k;
    };
    AddressBook b(Files(), 1252);
    for (int step = 0; step < 40; ++step) {
        // Every fourth batch holds empty keys too.
        const bool empties = step % 4 == 3;
        // A batch has 1 to 120 persons. Step 0 may bring empty keys as well, so the batches of
        // steps 1 and 2, which have none, are placed in an index that can already hold some.
        for (unsigned i = 0, n = 1 + rng() % 120; i < n; ++i)
            b.AppendPerson({0, word(empties || step == 0), word(empties || step == 0), ";;", ""});
        // The same book is kept through all 40 steps, so each build starts from the index the last
        // one left.
        b.BuildSortedIndexes();
        std::vector<std::string_view> service, email;
        for (std::uint32_t p = 0; p < b.Persons()->count(); ++p) {
            service.push_back(b.Persons()->serviceName(p));
            email.push_back(b.Persons()->email(p));
        }
        ASSERT_EQ(b.ServiceIndex().positions, SortKeysByInsertion(service, 1252).positions) << "step " << step;
        ASSERT_EQ(b.EmailIndex().positions, SortKeysByInsertion(email, 1252).positions) << "step " << step;
    }
}

// A book read from its files: its orders are the rule's and each member is
// the first person of that name, for names that agree in their first 8 or 16
// bytes and differ after, with double-byte characters across those bounds.
TEST_F(BookTest, ALoadedBookIsInTheRulesOrderWithItsMembersFound)
{
    // Seven letters followed by a double-byte character put its two bytes on either side of the
    // 8-byte bound; eight and seven letters followed by one do the same at 16.
    const std::vector<std::string> parts = {"a", "A", "b", "", "aaaaaaa", "aaaaaaaa", "\x83\x41", "\x83\x61", "\xE9"};
    for (unsigned cp : {1252u, 932u}) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            std::mt19937 rng(seed);
            auto word = [&] {
                std::string k;
                for (unsigned i = 0, len = rng() % 6; i < len; ++i) k += parts[rng() % parts.size()];
                return k;
            };
            // The size of email is read from service, which is declared before it, so both lists
            // have the same 0 to 599 entries.
            std::vector<std::string> service(rng() % 600), email(service.size());
            std::string personal = U32(std::uint32_t(service.size()));
            for (std::size_t p = 0; p < service.size(); ++p) {
                service[p] = word();
                email[p] = word();
                personal += Person(service[p], email[p]);
            }
            std::vector<std::vector<std::string>> members(1 + rng() % 5);
            std::string group = U32(std::uint32_t(members.size()));
            for (auto& names : members) {
                std::string list;
                for (unsigned m = 0, count = rng() % 60; m < count; ++m) {
                    // About half the names are taken from the book so that they surely match. The
                    // check for an empty book also guards the remainder by service.size().
                    names.push_back(rng() % 2 && !service.empty() ? service[rng() % service.size()] : word());
                    // On 932 the capitals can turn 83 61 into 83 41, which is another character
                    // and so another name. The expected match is worked out from the changed name,
                    // so the test holds either way. The cast is needed because toupper takes no
                    // negative char values.
                    if (rng() % 3 == 0)  // the same name in other capitals
                        for (char& c : names.back()) c = char(std::toupper(static_cast<unsigned char>(c)));
                    list += Z(names.back());
                }
                // A group record holds the name, the memo, the number of members, the length of
                // the list in bytes and then the list. Anna and carl in SmallBook give a count of
                // 2 and a length of 10.
                group += Z("g") + Z("") + U32(std::uint32_t(names.size())) + U32(std::uint32_t(list.size())) + list;
            }
            Put("personal.inf", personal);
            Put("group.inf", group);

            AddressBook b(Files(), cp);
            // BuildSortedIndexes is not called here: loading alone must leave both indexes in
            // order.
            b.LoadAddressBook();
            const std::string at = "code page " + std::to_string(cp) + " seed " + std::to_string(seed);
            ASSERT_EQ(b.ServiceIndex().positions, SortKeysByInsertion(Views(service), cp).positions) << at;
            ASSERT_EQ(b.EmailIndex().positions, SortKeysByInsertion(Views(email), cp).positions) << at;
            // The plain scan from the front is the reference: among equal names the lowest
            // position wins, whatever their order in the index.
            auto first = [&](const std::string& name) {
                for (std::size_t p = 0; p < service.size(); ++p)
                    if (EqualNames(service[p], name, cp)) return int(p);
                return kNoRecord;
            };
            ASSERT_EQ(b.Groups()->count(), members.size()) << at;
            for (std::size_t g = 0; g < members.size(); ++g) {
                std::vector<std::uint32_t> want;
                // A name without a person is left out of the group, while order and repeats stay.
                // If only "a" exists, at position 3, the names "a", "zz", "A" give 3, 3.
                for (const std::string& name : members[g])
                    if (int p = first(name); p != kNoRecord) want.push_back(std::uint32_t(p));
                ASSERT_EQ(b.Group(int(g))->members, want) << at << " group " << g;
                // The single lookup must agree with the members found at loading, and must give
                // kNoRecord for the names that were left out.
                for (const std::string& name : members[g]) ASSERT_EQ(b.FindPersonByService(name), first(name)) << at;
            }
        }
    }
}

// The lookup of all members at once answers as one FindPersonByService each.
TEST(BookIndexes, FirstMatchesAreTheFirstLiveEqualKeys)
{
    const std::vector<std::string> parts = {"a", "B", "b", "", "\x83\x41", "\x83\x61", "aaaaaaaa", "x"};
    for (unsigned cp : {1252u, 932u}) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            std::mt19937 rng(seed);
            auto word = [&] {
                std::string k;
                for (unsigned i = 0, len = rng() % 4; i < len; ++i) k += parts[rng() % parts.size()];
                return k;
            };
            // Either list may be empty, from 0 to 199 entries each, so no keys at all and no names
            // at all are both possible inputs.
            std::vector<std::string> keys(rng() % 200), names(rng() % 200);
            std::vector<bool> deleted(keys.size());
            for (std::size_t p = 0; p < keys.size(); ++p) {
                keys[p] = word();
                deleted[p] = rng() % 5 == 0;
            }
            for (std::string& n : names) n = word();
            // FirstMatches asks this for a position in keys. A deleted key must be passed over in
            // favour of a later equal one, not end the search.
            auto live = [&](std::uint32_t p) { return !deleted[p]; };
            std::vector<int> got = FirstMatches(Views(keys), Views(names), cp, live);
            // There is one answer for each name, matched or not; the loop below indexes got by
            // name and depends on it.
            ASSERT_EQ(got.size(), names.size());
            for (std::size_t i = 0; i < names.size(); ++i) {
                // The scan stops at the first live equal key; -1 remains when there is none.
                int want = -1;
                for (std::size_t p = 0; p < keys.size() && want < 0; ++p)
                    if (live(std::uint32_t(p)) && EqualNames(keys[p], names[i], cp)) want = int(p);
                ASSERT_EQ(got[i], want) << "code page " << cp << " seed " << seed << " name " << names[i];
            }
        }
    }
}

TEST(BookText, NameRulesByCharacters)
{
    // Each refused character is tried last after single bytes and first before a double-byte
    // character, so neither end of a name may be skipped.
    for (char c : std::string(";\\/*:?\"<>|()")) {
        EXPECT_FALSE(IsValidName(std::string("ab") + c, 1252)) << c;
        EXPECT_FALSE(IsValidName(std::string(1, c) + "\x83\x41", 932)) << c;
    }
    // An empty name passes here, as this rule looks only at characters. CheckPersonFields and
    // CheckGroupFields refuse an empty name with a message of their own.
    for (const char* ok : {"", "Bob Smith", "a.b-c_d@e!#$%&'+,=[]^`{}~", "\xE9t\xE9"})
        EXPECT_TRUE(IsValidName(ok, 1252)) << ok;
    // A second byte of 0x5C or 0x7C belongs to its character on 932.
    EXPECT_TRUE(IsValidName("\x83\x5C", 932));
    EXPECT_TRUE(IsValidName("\x95\x7C", 932));
    // On 1252 the byte 0x5C stands for itself, a backslash, so the name that passed on 932 is
    // refused.
    EXPECT_FALSE(IsValidName("\x83\x5C", 1252));
    // The first 0x5C belongs to the pair, but the one after it stands alone and is refused.
    EXPECT_FALSE(IsValidName("\x83\x5C\\", 932));
    EXPECT_TRUE(IsValidName("\xC4\x5C", 936));

    struct Compare {
        const char *a, *b;
        unsigned cp;
        int sign;
    } compares[] = {
        {"\x83\x41", "\x83\x61", 932, -1},  // two characters, not one folded
        {"\x83\x41", "\x83\x61", 1252, 0},
        {"Bob", "bOB", 932, 0},
        {"\x83\x41Z", "\x83\x41z", 932, 0},  // single bytes after the pair still fold
        {"ab", "abc", 1252, -1},
        {"\xE9", "\xC9", 1252, 1},  // Latin-1 letters do not fold
        {"", "a", 1252, -1},
    };
    // Only the sign of CompareNames counts, so it is reduced to -1, 0 or 1. EqualNames and
    // FoldName must agree with it: names are equal exactly when their folded forms are the same.
    for (const Compare& c : compares) {
        int r = CompareNames(c.a, c.b, c.cp);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b << " on " << c.cp;
        EXPECT_EQ(EqualNames(c.a, c.b, c.cp), c.sign == 0);
        EXPECT_EQ(FoldName(c.a, c.cp) == FoldName(c.b, c.cp), c.sign == 0);
    }

    // The text has 260 bytes and the field takes 259. A cut there would split the last character,
    // so on 932 the whole pair goes and 258 remain; on 1252 the first of the two bytes is kept.
    EXPECT_EQ(CutToField(std::string(258, 'a') + "\x83\x41", 259, 932).size(), 258u);
    EXPECT_EQ(CutToField(std::string(258, 'a') + "\x83\x41", 259, 1252).size(), 259u);
    // Here the pair ends exactly at byte 259, so it stays and only the x is lost.
    EXPECT_EQ(CutToField(std::string(257, 'a') + "\x83\x41x", 259, 932).size(), 259u);
    EXPECT_EQ(CutToField("short", 259, 932), "short");

    EXPECT_EQ(JoinName("First", "", "Last", 1252), "First;;Last");
    // Only the first two semicolons separate; any later one belongs to the last name.
    NameParts p = SplitName("a;b;c;d");
    EXPECT_EQ(p.first + "|" + p.middle + "|" + p.last, "a|b|c;d");
    p = SplitName("only");
    EXPECT_EQ(p.first + "|" + p.middle + "|" + p.last, "only||");
    // A name over its field loses the end of its last parts, never a separator.
    std::string joined = JoinName(std::string(200, 'f'), std::string(100, 'm'), "last", 1252);
    // 200 + 1 + 57 + 1 makes 259 bytes: the last name is gone, the middle name is cut from 100 to
    // 57, and both separators remain so that SplitName still finds three parts.
    EXPECT_EQ(joined, std::string(200, 'f') + ";" + std::string(57, 'm') + ";");
}

// Tests of checks that report through a message box. Shown turns the box back into its string id,
// and relies on Boxes() giving only what was shown since the previous call, so each check's box
// must be read before the next check.
class BookRules : public BookTest {
protected:
    // The message a check showed (its id by text), or 0 for none.
    unsigned Shown(AddressBook& b)
    {
        auto boxes = Boxes();
        if (boxes.empty()) return 0;
        EXPECT_EQ(boxes.size(), 1u);
        const RecordEntry& r = boxes[0];
        EXPECT_EQ(r.caption, "Address Book");
        EXPECT_EQ(r.type, 0x10010u);  // stop icon, brought to the foreground
        // The ids of the check messages must be consecutive for this search. The text comes from
        // the same book that showed the box.
        for (unsigned id = kStrServiceNameEmpty; id <= kStrGroupNameTaken; ++id)
            if (r.text == QString::fromStdString(b.Text(id))) return id;
        ADD_FAILURE() << "unknown text " << r.text.toStdString();
        // The failure is already recorded; a value other than 0 keeps the caller from taking the
        // box for no message.
        return 1;
    }
};

TEST_F(BookRules, IndexesAndLookupsOfTheStore)
{
    AddressBook b(Files());
    EXPECT_EQ(b.FindPersonByService("b"), kNoRecord);  // no block
    b.AppendPerson({0, "b", "same@x", ";;", ""});
    b.AppendPerson({0, "a", "same@x", ";;", ""});
    b.AppendPerson({0, "A", "", ";;", ""});
    b.BuildSortedIndexes();
    EXPECT_EQ(b.ServiceIndex().positions, (Positions{2, 1, 0}));
    EXPECT_EQ(b.EmailIndex().positions, (Positions{1, 0, 2}));  // the empty key where its turn put it
    // Position 2 comes first in the index, yet the lookup gives 1: it goes by the order of the
    // records, not by that of the index.
    EXPECT_EQ(b.FindPersonByService("a"), 1);                   // the first live match
    b.MarkPersonDeleted(1);
    EXPECT_EQ(b.FindPersonByService("A"), 2);
    b.BuildSortedIndexes();
    EXPECT_EQ(b.ServiceIndex().count(), 3u);  // deleted records stay in the index
    AddressEntry renamed = b.Person(0)->Own();
    renamed.serviceName = "c";
    b.ReplacePerson(0, renamed);
    // The lookups follow the rename at once, with no new build in between.
    EXPECT_EQ(b.FindPersonByService("b"), kNoRecord);
    EXPECT_EQ(b.FindPersonByService("C"), 0);
    b.FreeSortedIndexes();
    EXPECT_EQ(b.ServiceIndex().count(), 0u);

    // The growth rule: room for 10 at a time; the import's by its count.
    EXPECT_EQ(b.Persons()->capacity, 10u);
    // Eight more make 11 persons, one over the room for 10, so another 10 are added.
    for (int i = 0; i < 8; ++i) b.AppendPerson({0, "p" + std::to_string(i), "", ";;", ""});
    EXPECT_EQ(b.Persons()->capacity, 20u);
    // The 25 are added to the capacity of 20, not to the 11 persons in use.
    b.ReservePersons(25);
    EXPECT_EQ(b.Persons()->capacity, 45u);
    b.AppendGroup({0, "g", "", {0}});
    EXPECT_EQ(b.Groups()->capacity, 10u);
    EXPECT_EQ(b.FindGroupByName("G"), 0);
    // Freeing drops persons and groups together, and a lookup afterwards finds nothing rather than
    // failing.
    b.FreeAddressData();
    EXPECT_FALSE(b.Persons());
    EXPECT_EQ(b.FindGroupByName("g"), kNoRecord);
}

TEST_F(BookRules, PersonAndGroupChecks)
{
    AddressBook b(Files());
    b.AppendPerson({0, "bob", "", ";;", ""});
    b.AppendPerson({0, "carol", "", ";;", ""});
    b.MarkPersonDeleted(1);
    b.AppendGroup({0, "team", "", {}});

    // editing is the position of the record being changed, which may keep its own name, or
    // kNoRecord for a new one. message is the expected string id, 0 when the fields pass.
    struct Case {
        PersonFields fields;
        bool duplicates;
        int editing;
        unsigned message;
    } persons[] = {
        {{"", "", "", "", "", ""}, true, kNoRecord, kStrServiceNameEmpty},
        {{"Bob", "", "", "", "", ""}, true, kNoRecord, kStrServiceNameTaken},
        {{"Bob", "", "", "", "", ""}, true, 0, 0},                                // the own record passes
        {{"Bob", "", "", "", "", ""}, false, kNoRecord, 0},                       // no duplicate test asked
        {{"bob ", "", "", "", "", ""}, true, kNoRecord, 0},                       // a trailing blank is no duplicate
        {{"carol", "", "", "", "", ""}, true, kNoRecord, 0},                      // a deleted person is no duplicate
        {{"a:b", "", "x;y", "", "", ""}, true, kNoRecord, kStrServiceNameChars},  // in order
        {{"ann", "", "A\"n", "", "", ""}, true, kNoRecord, kStrFirstNameChars},
        {{"ann", "", "", "(m", "", ""}, true, kNoRecord, kStrMiddleNameChars},
        {{"ann", "", "", "", "l)", ""}, true, kNoRecord, kStrLastNameChars},
        {{"ann", "not;validated", "", "", "", "<memo>"}, true, kNoRecord, 0},
    };
    for (const Case& c : persons) {
        SCOPED_TRACE(c.fields.service + " / " + c.fields.first + c.fields.middle + c.fields.last);
        // A check returns true exactly when it shows no message. The next line then reads the box,
        // which also clears the way for the next case.
        EXPECT_EQ(b.CheckPersonFields(c.fields, c.duplicates, c.editing), c.message == 0);
        EXPECT_EQ(Shown(b), c.message);
    }
    // The quote is among these twelve characters and gets the same message as the others.
    for (char ch : std::string(";\\/*:?\"<>|()")) {
        EXPECT_FALSE(b.CheckPersonFields({std::string("x") + ch, "", "", "", "", ""}, true, kNoRecord)) << ch;
        EXPECT_EQ(Shown(b), kStrServiceNameChars) << ch;
    }
    // The messages list 11 characters: a quote is refused with one that does not list it.
    EXPECT_EQ(b.Text(kStrFirstNameChars),
              "A first name cannot contain any of the following characters.\n  ; \\ / : * ? < > | ( ) ");

    // "Team" equals the stored "team" because capitals fold; it passes only when group 0 itself is
    // being edited.
    struct GroupCase {
        GroupFields fields;
        int editing;
        unsigned message;
    } groups[] = {
        {{"", "memo"}, kNoRecord, kStrGroupNameEmpty},
        {{"a|b", ""}, kNoRecord, kStrGroupNameChars},
        {{"Team", ""}, kNoRecord, kStrGroupNameTaken},
        {{"Team", ""}, 0, 0},
        {{"team2", ""}, kNoRecord, 0},
    };
    for (const GroupCase& c : groups) {
        SCOPED_TRACE(c.fields.name);
        EXPECT_EQ(b.CheckGroupFields(c.fields, true, c.editing), c.message == 0);
        EXPECT_EQ(Shown(b), c.message);
    }

    // Shown compares with the book's own text, so one message is also checked here against its
    // literal words.
    b.CheckPersonFields({}, true, kNoRecord);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please type a service name.");
}

TEST_F(BookRules, DoubleByteRoot)
{
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // book below reads its code page from it.
    std::ofstream(root_ / "machine.ini") << "[Locale]\nAnsiCodePage=932\n";
    AddressBook b(Files());
    ASSERT_EQ(b.codePage(), 932u);
    // "ソ" ends in 0x5C, which is no backslash here.
    EXPECT_TRUE(b.CheckPersonFields({"\x83\x5C", "", "\x83\x5C", "", "", ""}, true, kNoRecord));
    b.AppendPerson({0, "\x83\x41", "", ";;", ""});
    // On 932 these are two different characters, so there is no match, and the check below does
    // not take the name for a duplicate.
    EXPECT_EQ(b.FindPersonByService("\x83\x61"), kNoRecord);
    EXPECT_TRUE(b.CheckPersonFields({"\x83\x61", "", "", "", "", ""}, true, kNoRecord));
    EXPECT_TRUE(Boxes().empty());
    // The name has 300 bytes. The field's 259 would end between the two bytes of the pair, so the
    // stored name stops at 258.
    int at = b.AppendPerson({0, std::string(258, 'k') + "\x83\x41" + std::string(40, 'k'), "", ";;", ""});
    EXPECT_EQ(b.Person(at)->serviceName, std::string(258, 'k'));

    // The same bytes on a single-byte root.
    std::ofstream(root_ / "machine.ini") << "[Locale]\nAnsiCodePage=1252\n";
    // A new book is needed to pick up the changed code page.
    AddressBook w(Files());
    EXPECT_FALSE(w.CheckPersonFields({"\x83\x5C", "", "", "", "", ""}, true, kNoRecord));
    EXPECT_EQ(Shown(w), kStrServiceNameChars);
    // The bytes that were two names on 932 are one here, since 0x41 and 0x61 fold as A and a.
    w.AppendPerson({0, "\x83\x41", "", ";;", ""});
    EXPECT_EQ(w.FindPersonByService("\x83\x61"), 0);
}

}  // namespace
