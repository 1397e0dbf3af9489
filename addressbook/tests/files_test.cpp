// The two files: their bytes for a fixture, reading them back, damaged files
// read in part, and the rule that groups come only with persons.
#include "book_fixture.h"

#include "address_files_private.h"
#include "quorvel/addressbook/address_files.h"
#include "text_private.h"

#include <cstdio>

using namespace quorvel::addressbook;

namespace {

// xxd's dump of a file, as the stored dumps were made.
std::string Xxd(const std::filesystem::path& file)
{
    std::string cmd = "xxd < '" + file.string() + "'";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

std::string Stored(const char* name)
{
    std::ifstream in(std::string(ADDRESSBOOK_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The service names of the live persons, and each live group as
// "name:member,member".
std::vector<std::string> Persons(const AddressBook& b)
{
    std::vector<std::string> out;
    if (b.Persons())
        for (std::uint32_t p = 0; p < b.Persons()->count(); ++p)
            if (!b.Persons()->deleted(p)) out.push_back(std::string(b.Persons()->serviceName(p)));
    return out;
}
std::vector<std::string> Groups(const AddressBook& b)
{
    std::vector<std::string> out;
    if (!b.Groups()) return out;
    for (const AddressGroup& g : b.Groups()->records) {
        if (g.deleted) continue;
        std::string s = g.name + ":";
        for (std::size_t i = 0; i < g.members.size(); ++i)
            s += (i ? "," : "") + std::string(b.Person(int(g.members[i]))->serviceName);
        out.push_back(s);
    }
    return out;
}

// Two persons, a deleted one, a group with the deleted one among its members
// and an empty group.
void Fixture(AddressBook& b)
{
    b.AppendPerson({0, "alice", "alice@example.com", "Alice;;Smith", "friend"});
    b.AppendPerson({0, "carol", "carol@example.com", "Carol;;", "gone"});
    b.AppendPerson({0, "bob", "bob@example.com", "Bob;J;Jones", ""});
    b.AppendGroup({0, "team", "work", {0, 1, 2}});
    b.AppendGroup({0, "empty", "", {}});
    b.MarkPersonDeleted(1);
}

class BookFiles : public BookTest {};

TEST_F(BookFiles, FixtureBytesAndReadingBack)
{
    {
        AddressBook b(Files());
        b.LoadAddressBook();
        Fixture(b);
        ASSERT_TRUE(b.Commit(Change::Deleted));  // writes both
    }
    EXPECT_EQ(Xxd(Host("personal.inf")), Stored("personal.inf.xxd"));
    EXPECT_EQ(Xxd(Host("group.inf")), Stored("group.inf.xxd"));

    AddressBook b(Files());
    b.LoadAddressBook();
    EXPECT_TRUE(Boxes().empty());
    ASSERT_TRUE(b.Persons());
    ASSERT_EQ(b.Persons()->count(), 2u);
    EXPECT_EQ(b.Persons()->capacity, 2u);
    EXPECT_EQ(*b.Person(0), (AddressEntry{0, "alice", "alice@example.com", "Alice;;Smith", "friend"}));
    EXPECT_EQ(*b.Person(1), (AddressEntry{0, "bob", "bob@example.com", "Bob;J;Jones", ""}));
    ASSERT_TRUE(b.Groups());
    EXPECT_EQ(*b.Group(0), (AddressGroup{0, "team", "work", {0, 1}}));
    EXPECT_EQ(*b.Group(1), (AddressGroup{0, "empty", "", {}}));
    EXPECT_EQ(b.ServiceIndex().positions, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(b.GroupNameIndex().positions, (std::vector<std::uint32_t>{1, 0}));

    // A renamed person keeps his group through a write and a new load.
    AddressEntry bob = b.Person(1)->Own();
    bob.serviceName = "Robert";
    b.ReplacePerson(1, bob);
    ASSERT_TRUE(b.Commit(Change::ChangedPerson));
    AddressBook again(Files());
    again.LoadAddressBook();
    EXPECT_EQ(Groups(again), (std::vector<std::string>{"team:alice,Robert", "empty:"}));
}

TEST_F(BookFiles, GroupsComeOnlyWithPersons)
{
    Put("group.inf", U32(1) + Z("team") + Z("") + U32(1) + U32(6) + Z("alice"));
    AddressBook b(Files());
    b.LoadAddressBook();
    EXPECT_FALSE(b.Persons());
    EXPECT_FALSE(b.Groups());
    EXPECT_TRUE(Boxes().empty());  // not damaged, only not read
    EXPECT_EQ(b.FindPersonByService("alice"), kNoRecord);

    // An empty personal.inf with a count of 0 is a person block: the group
    // loads, its unknown member dropped.
    Put("personal.inf", U32(0));
    b.LoadAddressBook();
    ASSERT_TRUE(b.Persons());
    EXPECT_EQ(Groups(b), std::vector<std::string>{"team:"});
    EXPECT_TRUE(b.Group(0)->members.empty());
    EXPECT_FALSE(b.groupDamaged());
}

// Damaged files read in part: what was whole is kept.
TEST_F(BookFiles, DamagedFilesReadInPart)
{
    const std::string two = Person("alice", "a@x", "A;;") + Person("bob", "b@x", "B;;");
    const std::string longName(300, 's');
    const std::string members = Z("alice") + Z("bob");
    const std::string persons = U32(2) + two;
    struct Case {
        const char* what;
        std::string personal, group;  // group empty: no group.inf
        std::vector<std::string> persons, groups;
        bool personalDamaged, groupDamaged;
    } cases[] = {
        {"whole, with a stale tail", U32(2) + two + "old tail\0x", "", {"alice", "bob"}, {}, false, false},
        {"short N", U32(3) + two, "", {"alice", "bob"}, {}, true, false},
        {"huge N", U32(0xFFFFFFFF) + two, "", {"alice", "bob"}, {}, true, false},
        {"missing NUL",
         U32(2) + Person("alice") + std::string("bob\0b@x\0;;\0memo", 15),
         "",
         {"alice"},
         {},
         true,
         false},
        {"300-byte service name cut to 259",
         U32(2) + Person(longName) + Person("bob"),
         "",
         {std::string(259, 's'), "bob"},
         {},
         true,
         false},
        {"zero length", "", "", {}, {}, true, false},
        {"three bytes", std::string("\x01\0\0", 3), "", {}, {}, true, false},
        {"groups whole",
         persons,
         U32(1) + Z("team") + Z("m") + U32(2) + U32(10) + members,
         {"alice", "bob"},
         {"team:alice,bob"},
         false,
         false},
        {"group tail after the last group",
         persons,
         U32(1) + Z("team") + Z("") + U32(0) + U32(0) + "junk",
         {"alice", "bob"},
         {"team:"},
         false,
         false},
        {"G beyond the data",
         persons,
         U32(2) + Z("team") + Z("") + U32(0) + U32(0),
         {"alice", "bob"},
         {"team:"},
         false,
         true},
        {"L past the end",
         persons,
         U32(2) + Z("one") + Z("") + U32(1) + U32(6) + Z("alice") + Z("two") + Z("") + U32(1) + U32(99) + Z("bob"),
         {"alice", "bob"},
         {"one:alice"},
         false,
         true},
        {"names shorter than L",
         persons,
         U32(2) + Z("one") + Z("") + U32(1) + U32(10) + members + Z("two") + Z("") + U32(1) + U32(4) + Z("bob"),
         {"alice", "bob"},
         {"one:alice", "two:bob"},
         false,
         true},
        {"names longer than L",
         persons,
         U32(2) + Z("one") + Z("") + U32(2) + U32(6) + members + Z("") + U32(0) + U32(0),
         {"alice", "bob"},
         {"one:alice", "bob:"},
         false,
         true},
        {"a name without its NUL inside L",
         persons,
         U32(1) + Z("one") + Z("") + U32(1) + U32(3) + "bob",
         {"alice", "bob"},
         {"one:"},
         false,
         true},
        {"group name without NUL",
         persons,
         U32(2) + Z("one") + Z("") + U32(0) + U32(0) + "two",
         {"alice", "bob"},
         {"one:"},
         false,
         true},
        {"counts cut", persons, U32(1) + Z("one") + Z("") + U32(0), {"alice", "bob"}, {}, false, true},
        {"M zero with names",
         persons,
         U32(1) + Z("one") + Z("") + U32(0) + U32(6) + Z("alice"),
         {"alice", "bob"},
         {"one:"},
         false,
         true},
        {"unknown and repeated members",
         persons,
         U32(1) + Z("one") + Z("") + U32(3) + U32(12) + Z("BOB") + Z("zed") + Z("bob"),
         {"alice", "bob"},
         {"one:bob,bob"},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("personal.inf", c.personal);
        std::filesystem::remove(Host("group.inf"));
        if (!c.group.empty()) Put("group.inf", c.group);
        AddressBook b(Files());
        b.ParseAddressFiles();
        EXPECT_EQ(Persons(b), c.persons);
        EXPECT_EQ(Groups(b), c.groups);
        EXPECT_EQ(b.personalDamaged(), c.personalDamaged);
        EXPECT_EQ(b.groupDamaged(), c.groupDamaged);
    }
}

// What the load takes of each person while it parses: views of the block's
// own texts (a file short enough to lie inside its string moves with it),
// and the keys' words as the texts fold them, at every length and at the end
// of the file, where fewer than 8 bytes follow a key.
TEST(BookFileFormat, TheLoadsKeysAreTheBlocksOwn)
{
    std::string longer = U32(40);
    for (std::size_t len = 0; len < 20; ++len) {
        const std::string service = std::string("aB\xC9zZ@.-QqRrSsTtUuVv").substr(0, len);
        longer += Person(service, service + "@Example.COM") + Person("\x83\x41" + service, std::string(len, 'E'));
    }
    const std::string files[] = {
        U32(1) + Person("A", "b"),                     // short: the bytes move with their string
        U32(2) + Person("", "Ab") + Person("aB", ""),  // the last keys end the file
        longer, longer.substr(0, longer.size() - 1),   // the last person's memo unended
    };
    for (unsigned cp : {1252u, 932u}) {
        const auto& lead = text_private::LeadBytesOf(cp);
        const bool doubleByte = text_private::HasLeadBytes(lead);
        for (const std::string& bytes : files) {
            LoadedKeys keys;
            const PersonalFile f = ParsePersonalFile(bytes, cp, keys);
            const PersonBlock& block = f.block;
            ASSERT_EQ(keys.service.size(), block.count());
            ASSERT_EQ(keys.probes.size(), block.count());
            std::vector<std::uint32_t> services, emails;
            for (std::uint32_t p = 0; p < block.count(); ++p) {
                SCOPED_TRACE(::testing::Message() << "code page " << cp << ", person " << p);
                EXPECT_EQ(keys.service[p].data(), block.serviceName(p).data());
                EXPECT_EQ(keys.service[p].size(), block.serviceName(p).size());
                EXPECT_EQ(keys.email[p].data(), block.email(p).data());
                const NameLookup::Probe want = NameLookup::Of(block.serviceName(p), lead);
                EXPECT_EQ(keys.probes[p].hash, want.hash);
                EXPECT_EQ(keys.probes[p].length, want.length);
                EXPECT_EQ(keys.probes[p].prefix, want.prefix);
                EXPECT_EQ(keys.probes[p].second, want.second);
                EXPECT_EQ(keys.serviceSecond[p], want.second);
                EXPECT_EQ(keys.emailSecond[p], text_private::FoldedWord(block.email(p), lead, doubleByte, 8));
                if (!block.serviceName(p).empty()) services.push_back(p);
                if (!block.email(p).empty()) emails.push_back(p);
            }
            // The non-empty keys' items, in position order.
            auto itemsAre = [&](const std::vector<sorted_private::Item>& items, const std::vector<std::uint32_t>& at,
                                auto field) {
                ASSERT_EQ(items.size(), at.size());
                for (std::size_t i = 0; i < items.size(); ++i) {
                    EXPECT_EQ(items[i].pos, at[i]);
                    EXPECT_EQ(items[i].length, (block.*field)(at[i]).size());
                    EXPECT_EQ(items[i].prefix, text_private::FoldedPrefix((block.*field)(at[i]), lead));
                }
            };
            itemsAre(keys.serviceItems, services, &PersonBlock::serviceName);
            itemsAre(keys.emailItems, emails, &PersonBlock::email);
        }
    }
}

// The parsers alone, for a file of another's writer: cuts on a double-byte code
// page, and writing what was read reads back the same, undamaged.
TEST(BookFileFormat, CutsKeepCharactersAndWritingRoundTrips)
{
    // 258 single bytes, then a double-byte character across the 259th and 260th.
    std::string name = std::string(258, 'a') + "\x83\x41" + std::string(40, 'b');
    std::string bytes = U32(1) + Person(name, std::string(200, 'e'), "F;M;L", "memo");
    PersonalFile f932 = ParsePersonalFile(bytes, 932);
    ASSERT_EQ(f932.block.count(), 1u);
    EXPECT_TRUE(f932.damaged);
    EXPECT_EQ(f932.block[0].serviceName, std::string(258, 'a'));
    EXPECT_EQ(f932.block[0].email, std::string(127, 'e'));
    EXPECT_EQ(f932.block[0].name, "F;M;L");
    PersonalFile f1252 = ParsePersonalFile(bytes, 1252);
    EXPECT_EQ(f1252.block[0].serviceName, std::string(258, 'a') + "\x83");

    std::string again = FormatPersonalFile(f932.block);
    PersonalFile back = ParsePersonalFile(again, 932);
    EXPECT_FALSE(back.damaged);
    EXPECT_TRUE(back.block == f932.block);
    EXPECT_EQ(FormatPersonalFile(back.block), again);
    // A changed record keeps its position; the old strings stay out of the file.
    back.block.Replace(0, {0, "new", "n@x", ";;", ""});
    EXPECT_EQ(FormatPersonalFile(back.block), U32(1) + Person("new", "n@x"));

    // A group without a person block is written without members.
    std::vector<AddressGroup> groups{{0, "g", "m", {0}}};
    EXPECT_EQ(FormatGroupFile(groups, nullptr), U32(1) + Z("g") + Z("m") + U32(0) + U32(0));
    PersonBlock persons;
    persons.Append({1, "gone", "", ";;", ""});
    EXPECT_EQ(FormatGroupFile(groups, &persons), U32(1) + Z("g") + Z("m") + U32(0) + U32(0));
}

}  // namespace
