// Saves: each file replaced whole, failed saves that keep the old file and the
// change, damaged and held files, and a reader that never sees half a file.
#include "book_fixture.h"

#include "quorvel/addressbook/address_files.h"
#include "quorvel/core/process.h"
#include "quorvel/testing/folder_watch.h"

#include <csignal>

using namespace quorvel::addressbook;
using quorvel::file::FileOp;

namespace {

// The box of a save that failed, with its cause.
QString CouldNotSave(const char* cause)
{
    // The path is fixed, so this text fits only a failure on personal.inf. A test where group.inf
    // fails has to build its own text.
    return QString("Could not save C:\\book\\personal.inf: ") + cause +
           ".\nThe change is kept and will be saved with your next change.";
}

// Fails the k-th call of one kind on one file.
struct Faults {
    // Everything here is static because the hook is a plain function pointer with no object to
    // carry state. One fault can therefore be armed at a time, and arming another replaces it.
    static inline FileOp op;
    static inline std::string name;
    static inline int calls = 0, failAt = 0;
    static inline DWORD error = 0;
    // A return of 0 lets the call go on; any other value is the error it fails with. The host path
    // is compared by its last part alone, so the folder the book lies in does not matter.
    static DWORD Hook(FileOp o, const std::filesystem::path& host)
    {
        if (o != op || host.filename() != name) return 0;
        // The count goes up on each matching call, and only the call that makes it equal to failAt
        // fails. With failAt 1 the first call gets the error, the second makes the count 2 and
        // goes through, so a retry succeeds while the hook is still set.
        return ++calls == failAt ? error : DWORD{0};
    }
    // Starts the count from zero again, so a loop can arm once per round. The hook is installed
    // last, when the fields it reads are complete.
    static void Arm(FileOp o, const char* file, int k, DWORD e)
    {
        op = o;
        name = file;
        calls = 0;
        failAt = k;
        error = e;
        quorvel::file::SetFaultHook(&Hook);
    }
};

// Adds to the book fixture a known starting content and a way to read back what a save left on
// disk.
class BookSaves : public BookTest {
protected:
    // Two persons and a group of both, saved.
    void Seed()
    {
        AddressBook b(Files());
        b.LoadAddressBook();
        b.AppendPerson({0, "alice", "alice@example.com", "Alice;;", ""});
        b.AppendPerson({0, "bob", "bob@example.com", "Bob;;", ""});
        // Members are positions in the person list: 0 is alice and 1 is bob, in the order they
        // were appended.
        b.AppendGroup({0, "team", "", {0, 1}});
        // Change::Deleted is used because it writes both files, whereas NewPerson writes
        // personal.inf alone and NewGroup group.inf alone.
        ASSERT_TRUE(b.Commit(Change::Deleted));
    }
    // Reads with a book of its own, so the answer is what the files hold and not what the book
    // under test has in memory. A book without persons gives an empty list.
    std::vector<std::string> Services()
    {
        AddressBook b(Files());
        b.LoadAddressBook();
        std::vector<std::string> out;
        if (b.Persons())
            for (std::uint32_t p = 0; p < b.Persons()->count(); ++p)
                out.push_back(std::string(b.Persons()->serviceName(p)));
        return out;
    }
};

// The four cases follow a save through opening, writing, flushing and renaming. Each is given as a
// Windows error code, while the box is expected to carry the matching POSIX wording:
// ERROR_DISK_FULL becomes "No space left on device".
TEST_F(BookSaves, AFaultAtEachStepKeepsTheOldFileAndTheChange)
{
    Seed();
    const std::string personal = Slurp("personal.inf"), group = Slurp("group.inf");
    struct Case {
        FileOp op;
        DWORD error;
        const char* cause;
    } cases[] = {{FileOp::Open, ERROR_ACCESS_DENIED, "Permission denied"},
                 {FileOp::Write, ERROR_DISK_FULL, "No space left on device"},
                 {FileOp::Flush, ERROR_WRITE_FAULT, "Input/output error"},
                 {FileOp::Rename, ERROR_ACCESS_DENIED, "Permission denied"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.op));
        // The round before ended with a good save of carol and a new group, so both files are put
        // back to the seeded bytes first.
        Put("personal.inf", personal);
        Put("group.inf", group);
        AddressBook b(Files());
        b.LoadAddressBook();
        // Armed only after the load, so that nothing the load does with personal.inf can use up
        // the one failing call.
        Faults::Arm(c.op, "personal.inf", 1, c.error);
        b.AppendPerson({0, "carol", "", ";;", ""});
        EXPECT_FALSE(b.Commit(Change::NewPerson));
        // Taking the boxes also empties the list, which is why the check after the second commit
        // can ask for none.
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, CouldNotSave(c.cause));
        EXPECT_EQ(boxes[0].caption, "Address Book");
        EXPECT_EQ(boxes[0].type, static_cast<unsigned>(quorvel::ui::MB_ICONHAND));
        // The old bytes must still be there even when the failure comes as late as the rename,
        // when the new content is already written.
        EXPECT_EQ(Slurp("personal.inf"), personal);
        EXPECT_EQ(Listing(), (std::vector<std::string>{"group.inf", "personal.inf"}));  // no temporary left
        EXPECT_TRUE(b.HasUnsavedChanges());

        // The next change, though it touches only group.inf, saves both.
        quorvel::file::SetFaultHook(nullptr);
        // Member 2 is carol, who at this moment exists only in memory. Were group.inf saved alone,
        // it would name a person that personal.inf does not have.
        b.AppendGroup({0, "new", "", {2}});
        EXPECT_TRUE(b.Commit(Change::NewGroup));
        EXPECT_TRUE(Boxes().empty());
        EXPECT_FALSE(b.HasUnsavedChanges());
        EXPECT_EQ(Services(), (std::vector<std::string>{"alice", "bob", "carol"}));
        // The entry is the name, an empty second string, the member count 1, the byte length of
        // the member names and the names themselves. The length is 6 for "carol" and its zero. The
        // 5 given to std::string is needed, since a C string would end at the first zero.
        EXPECT_NE(Slurp("group.inf").find(std::string("new\0\0", 5) + U32(1) + U32(6) + Z("carol")), std::string::npos);
    }

    // At the end of the run a pending save is tried once more, without a box.
    AddressBook b(Files());
    b.LoadAddressBook();
    Faults::Arm(FileOp::Write, "personal.inf", 1, ERROR_DISK_FULL);
    b.AppendPerson({0, "dave", "", ";;", ""});
    EXPECT_FALSE(b.Commit(Change::NewPerson));
    // Called only to take away the box of the failed commit, so that the check below sees nothing
    // but what SavePending shows.
    Boxes();
    // The hook is still armed, but the failed write was call 1 and the writes of this attempt
    // count from 2, so none equals failAt.
    EXPECT_TRUE(b.SavePending());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Services().back(), "dave");
}

TEST_F(BookSaves, AfterDeletionsTheFileIsItsContent)
{
    // As the in-place writer left it: two persons over a tail that still
    // holds a deleted person's address.
    Put("personal.inf",
        U32(3) + Person("alice", "a@x") + Person("bob", "bob@secret.example") + Person("carol", "c@x") + "old tail");
    AddressBook b(Files());
    b.LoadAddressBook();
    // The count of 3 is met by three whole persons, and bytes after the last counted entry are not
    // taken for damage.
    EXPECT_FALSE(b.personalDamaged());
    b.MarkPersonDeleted(1);
    ASSERT_TRUE(b.Commit(Change::Deleted));
    // Two of three persons remain, so the count is 2. Neither bob's address nor "old tail" may
    // survive anywhere in the file, which comparing the whole content proves.
    const std::string expected = U32(2) + Person("alice", "a@x") + Person("carol", "c@x");
    EXPECT_EQ(Slurp("personal.inf"), expected);
    EXPECT_EQ(std::filesystem::file_size(Host("personal.inf")), expected.size());
}

// Damage goes through two stages: the load reports it and touches nothing, and the first save that
// replaces the file puts the old bytes into a .bad file beside it.
TEST_F(BookSaves, ADamagedFileIsReportedOnceAndKept)
{
    const std::string damaged = U32(3) + Person("alice") + Person("bob");  // a third entry was lost
    // The length 15 covers the three names with their zeros: 6 for alice, 4 for bob and 5 for
    // lost. The group file is whole in itself, but "lost" has no person to match.
    const std::string group = U32(1) + Z("team") + Z("") + U32(3) + U32(15) + Z("alice") + Z("bob") + Z("lost");
    Put("personal.inf", damaged);
    Put("group.inf", group);
    AddressBook b(Files());
    b.LoadAddressBook();
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "C:\\book\\personal.inf is damaged. Only the entries before the damage were read.\n"
              "The file is kept as C:\\book\\personal.inf.bad.");
    EXPECT_EQ(boxes[0].type, static_cast<unsigned>(quorvel::ui::MB_ICONHAND));
    // The box already names personal.inf.bad, yet loading has not made it. It comes with the first
    // save.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"group.inf", "personal.inf"}));

    b.AppendPerson({0, "carol", "", ";;", ""});
    ASSERT_TRUE(b.Commit(Change::NewPerson));
    EXPECT_EQ(Slurp("personal.inf.bad"), damaged);
    EXPECT_EQ(Slurp("group.inf"), group);  // not touched by a new person
    // The group lost a member with the damage: its old file is kept too.
    b.AppendGroup({0, "pair", "", {0, 1}});
    ASSERT_TRUE(b.Commit(Change::NewGroup));
    EXPECT_EQ(Slurp("group.inf.bad"), group);
    // Only before the first replacement.
    Put("personal.inf.bad", "mine");
    b.AppendPerson({0, "dave", "", ";;", ""});
    ASSERT_TRUE(b.Commit(Change::NewPerson));
    EXPECT_EQ(Slurp("personal.inf.bad"), "mine");

    AddressBook again(Files());
    again.LoadAddressBook();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(again.personalDamaged());
    // alice and bob were read before the damage, and carol and dave were added since. The
    // rewritten file counts exactly these 4, so the new load finds nothing to report.
    EXPECT_EQ(again.Persons()->count(), 4u);
}

// There is no personal.inf here, so the book starts empty although group.inf holds a group. That
// group must outlast the first save of group.inf, in the .bad file.
TEST_F(BookSaves, AGroupFileNotReadIsKeptWithoutABox)
{
    const std::string group = U32(1) + Z("team") + Z("") + U32(1) + U32(6) + Z("alice");
    Put("group.inf", group);
    AddressBook b(Files());
    b.LoadAddressBook();
    b.AppendPerson({0, "alice", "", ";;", ""});
    ASSERT_TRUE(b.Commit(Change::NewPerson));
    // A new person writes personal.inf alone, so the unread group file is still in place and
    // nothing had to be kept yet.
    EXPECT_EQ(Slurp("group.inf"), group);
    b.AppendGroup({0, "new", "", {0}});
    ASSERT_TRUE(b.Commit(Change::NewGroup));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Slurp("group.inf.bad"), group);
    // Only the new group is in the file: "team" was never read and is not merged in, though its
    // member alice exists again.
    EXPECT_EQ(Slurp("group.inf"), U32(1) + Z("new") + Z("") + U32(1) + U32(6) + Z("alice"));
}

TEST_F(BookSaves, AFileHeldAtLoadIsNeverReplaced)
{
    Seed();
    const std::string original = Slurp("personal.inf");
    auto marker = root_ / "held";
    auto holder = quorvel::process::Start(CORE_HELPER, {"hold", kPersonal, marker.string()});
    ASSERT_TRUE(holder.started());
    // The load must not begin before the helper has given its sign, or it might read the file
    // before it is held.
    ASSERT_TRUE(quorvel::testing::WaitForFile(marker));

    AddressBook b(Files());
    b.LoadAddressBook();
    EXPECT_FALSE(b.Persons());  // the empty book
    EXPECT_FALSE(b.Groups());
    EXPECT_TRUE(Boxes().empty());
    b.AppendPerson({0, "carol", "", ";;", ""});
    EXPECT_FALSE(b.Commit(Change::NewPerson));
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CouldNotSave("in use by another process"));

    // Killed and waited for, so that the file is free before the next commit. The refusal that
    // follows then comes from what the book remembers of its load and not from a hold still in
    // force.
    holder.Kill(SIGKILL);
    holder.Wait();
    b.AppendPerson({0, "dave", "", ";;", ""});
    EXPECT_FALSE(b.Commit(Change::NewPerson));
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The cause is the one met at load, word for word. Saving now would replace entries this book
    // never saw with carol and dave alone.
    EXPECT_EQ(boxes[0].text, CouldNotSave("in use by another process"));
    EXPECT_EQ(Slurp("personal.inf"), original);
}

TEST_F(BookSaves, AFileThatCannotBeReadIsToldAtLoadAndNeverReplaced)
{
    // Each case names the file in trouble, the cause both boxes must give, and a function that
    // builds the trouble at that path. The link to /proc/self/mem can be opened, but reading from
    // its start fails, which gives an error on reading instead of on opening.
    struct Case {
        const char* what;
        const char* name;
        const char* cause;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"a folder", "personal.inf", "Is a directory",
         [](const std::filesystem::path& p) { std::filesystem::create_directories(p / "inside"); }},
        {"a read that fails", "personal.inf", "Input/output error",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/proc/self/mem", p); }},
        {"group.inf a folder", "group.inf", "Is a directory",
         [](const std::filesystem::path& p) { std::filesystem::create_directories(p / "inside"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(BookDir());
        std::filesystem::create_directories(BookDir());
        const bool personal = std::string(c.name) == "personal.inf";
        // Persons are needed when group.inf is the bad file, so that the trouble is seen to stay
        // with the groups.
        if (!personal) Put("personal.inf", U32(1) + Person("alice"));
        c.make(Host(c.name));
        const std::vector<std::string> listing = Listing();
        const std::string file = std::string("C:\\book\\") + c.name + ": " + c.cause;
        AddressBook b(Files());
        b.LoadAddressBook();
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromStdString("Could not read " + file +
                                                        ".\nThe book shows none of its entries, and the file is "
                                                        "kept as it is."));
        EXPECT_EQ(boxes[0].type, static_cast<unsigned>(quorvel::ui::MB_ICONHAND));
        EXPECT_TRUE(b.troubled());
        EXPECT_EQ(bool(b.Persons()), !personal);
        EXPECT_FALSE(b.Groups());
        // Each save of it fails with the same cause; the other file saves.
        b.AppendPerson({0, "carol", "", ";;", ""});
        b.AppendGroup({0, "team", "", {0}});
        // Deleted saves both files. The commit as a whole fails, but the file without trouble is
        // written all the same.
        EXPECT_FALSE(b.Commit(Change::Deleted));
        boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromStdString("Could not save " + file +
                                                        ".\nThe change is kept and will be saved with your next "
                                                        "change."));
        std::vector<std::string> now = Listing();
        // In the personal.inf cases the commit has newly made group.inf, so it is taken out before
        // comparing. In the group.inf case personal.inf was there from the start and the listing
        // is unchanged.
        if (personal) now.erase(std::find(now.begin(), now.end(), "group.inf"));
        EXPECT_EQ(now, listing);
        if (personal)
            EXPECT_EQ(std::filesystem::is_symlink(Host(c.name)), std::string(c.cause) == "Input/output error");
        else
            EXPECT_NE(Slurp("personal.inf").find(Z("carol")), std::string::npos);
        EXPECT_TRUE(b.HasUnsavedChanges());
    }
}

TEST_F(BookSaves, AReaderSeesOnlyWholeFiles)
{
    Seed();
    auto stop = root_ / "stop";
    auto result = root_ / "reads";
    auto reader = quorvel::process::Start(
        STORE_READER, {Host("personal.inf").string(), Host("group.inf").string(), stop.string(), result.string()});
    ASSERT_TRUE(reader.started());
    // Waits until the reader has finished one whole read, so that the saves below run against a
    // reader already at work.
    ASSERT_TRUE(quorvel::testing::WaitForFile(result.string() + ".started"));

    AddressBook b(Files());
    b.LoadAddressBook();
    const std::string memo(100, 'm');
    for (int i = 0; i < 1000; ++i) {
        // Even rounds append a person and write personal.inf; odd rounds put that person into the
        // team and write group.inf. Both files so grow and are replaced 500 times each.
        if (i % 2 == 0) {
            b.AppendPerson({0, "p" + std::to_string(i), "p@example.com", "P;;" + std::to_string(i), memo});
            ASSERT_TRUE(b.Commit(Change::NewPerson)) << i;
        } else {
            // A copy is changed and handed back through ReplaceGroup; the book's own group stays
            // as it was until then.
            AddressGroup team = *b.Group(0);
            team.members.push_back(std::uint32_t(b.Persons()->count() - 1));
            b.ReplaceGroup(0, team);
            ASSERT_TRUE(b.Commit(Change::ChangedGroup)) << i;
        }
    }
    // The reader looks for this file before each read, so creating it ends the loop after the read
    // in progress.
    std::ofstream(stop) << "stop";
    auto code = reader.Wait(60000);
    std::ifstream in(result);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << said;
    EXPECT_GT(std::stol(said), 0);
    // The 2 seeded persons and the 500 from the even rounds 0 to 998.
    EXPECT_EQ(Services().size(), 502u);
}

}  // namespace
