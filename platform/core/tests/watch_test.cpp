// Change stamps of folders and the locale facts kept by them: every kind of
// change, by this process or another, is seen by the next stamp, and a fact
// asked again reads no file.
#include "core_fixture.h"

#include "quorvel/core/locale.h"
#include "quorvel/core/watch.h"
#include "quorvel/testing/opens.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace fs = std::filesystem;
using quorvel::testing::Opens;
using quorvel::watch::Stamp;

namespace {

class CoreWatch : public CoreRoot {};

// Runs f in a child process and waits for it to end.
void InChild(const std::function<void()>& f)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        f();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CoreWatch, EveryChangeGivesANewStamp)
{
    const fs::path folder = root_ / "store";
    fs::create_directories(folder / "sub");
    Touch("store/a.txt", "attributes 1\n");
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        // The rewrite a stat cannot tell apart: same inode, same size, within one clock tick.
        {"rewritten in place, same size", [&] { Touch("store/a.txt", "attributes 2\n"); }},
        {"replaced by a rename",
         [&] {
             Touch("store/a.tmp", "attributes 3\n");
             fs::rename(folder / "a.tmp", folder / "a.txt");
         }},
        {"made", [&] { Touch("store/b.txt", "x"); }},
        {"removed", [&] { fs::remove(folder / "b.txt"); }},
        {"read-only", [&] { chmod((folder / "a.txt").c_str(), 0444); }},
        {"a folder in it made", [&] { fs::create_directory(folder / "sub2"); }},
        {"written by another process", [&] { InChild([&] { Touch("store/a.txt", "attributes 4\n"); }); }},
    };
    // A set resolved once answers as the look-up by path does, at every step.
    quorvel::watch::Folders set({folder});
    auto stamp = [&] {
        const std::uint64_t byPath = Stamp(folder);
        EXPECT_EQ(set.Stamp(), byPath);
        return byPath;
    };
    std::uint64_t last = stamp();
    ASSERT_NE(last, 0u);
    for (const Case& c : cases) {
        EXPECT_EQ(stamp(), last) << "unchanged before: " << c.what;
        c.change();
        const std::uint64_t now = stamp();
        EXPECT_NE(now, 0u) << c.what;
        EXPECT_NE(now, last) << c.what;
        last = now;
    }
    // A change inside a folder of the folder is not the folder's.
    Touch("store/sub/c.txt", "x");
    EXPECT_EQ(stamp(), last);
}

TEST_F(CoreWatch, SetsMissingFoldersAndFoldersMadeAgain)
{
    const fs::path a = root_ / "a", b = root_ / "b";
    // Made before its folders exist; each step answers as the look-up by path.
    quorvel::watch::Folders set({a, b});
    auto stamp = [&] {
        const std::uint64_t byPath = Stamp({&a, &b});
        EXPECT_EQ(set.Stamp(), byPath);
        return byPath;
    };
    EXPECT_EQ(Stamp(a), 0u);  // missing: the caller reads the file itself
    EXPECT_EQ(stamp(), 0u);
    fs::create_directory(a);
    fs::create_directory(b);
    const std::uint64_t both = stamp();
    ASSERT_NE(both, 0u);
    EXPECT_EQ(stamp(), both);
    Touch("b/x", "1");
    const std::uint64_t changed = stamp();
    EXPECT_NE(changed, both);
    EXPECT_EQ(stamp(), changed);
    // Removed and made again under the same path: never an earlier stamp.
    fs::remove_all(a);
    EXPECT_EQ(stamp(), 0u);
    fs::create_directory(a);
    const std::uint64_t again = stamp();
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, changed);
    EXPECT_NE(again, both);
    // Moved away: the path is another folder now.
    fs::rename(b, root_ / "b-old");
    fs::create_directory(b);
    const std::uint64_t moved = stamp();
    EXPECT_NE(moved, again);
    Touch("b-old/y", "1");
    EXPECT_EQ(stamp(), moved);
    Touch("b/y", "1");
    EXPECT_NE(stamp(), moved);
}

TEST_F(CoreWatch, ASetSeesItsFoldersMadeAgainWithoutBeingAskedByPath)
{
    // Only the set asks: its own look-ups must follow a folder removed and made again.
    const fs::path a = root_ / "only-a";
    fs::create_directory(a);
    quorvel::watch::Folders set({a});
    const std::uint64_t first = set.Stamp();
    ASSERT_NE(first, 0u);
    fs::remove_all(a);
    EXPECT_EQ(set.Stamp(), 0u);
    fs::create_directory(a);
    const std::uint64_t again = set.Stamp();
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, first);
    Touch("only-a/x", "1");
    const std::uint64_t changed = set.Stamp();
    EXPECT_NE(changed, again);
    EXPECT_EQ(set.Stamp(), changed);
    // Moved away and another made in its place: the new one is watched.
    fs::rename(a, root_ / "only-a-old");
    fs::create_directory(a);
    const std::uint64_t moved = set.Stamp();
    EXPECT_NE(moved, changed);
    Touch("only-a-old/y", "1");
    EXPECT_EQ(set.Stamp(), moved);
    Touch("only-a/y", "1");
    EXPECT_NE(set.Stamp(), moved);
}

TEST_F(CoreWatch, AForkedChildWatchesOnItsOwn)
{
    const fs::path folder = root_ / "f";
    fs::create_directory(folder);
    const std::uint64_t before = Stamp(folder);
    ASSERT_NE(before, 0u);
    // The child takes its stamps (and would drain the parent's queue, were it shared).
    InChild([&] {
        const std::uint64_t first = Stamp(folder);
        std::ofstream(folder / "from-child") << "1";
        if (first == 0 || Stamp(folder) == first) _exit(1);
    });
    EXPECT_NE(Stamp(folder), before);
}

TEST_F(CoreWatch, LocaleFactsAreReadOncePerChange)
{
    Touch("machine.ini", "[Locale]\nAnsiCodePage=932\n");
    Opens opens(root_ / "machine.ini");
    ASSERT_TRUE(opens.Valid());
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(opens.Take(), 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GetACP(), 932u);
    EXPECT_TRUE(quorvel::locale::DbcsEnabled());
    EXPECT_EQ(opens.Take(), 0);  // answered from what was read
    // Same size, at once, then from another process: each seen by the next answer.
    Touch("machine.ini", "[Locale]\nAnsiCodePage=936\n");
    EXPECT_EQ(GetACP(), 936u);
    InChild([&] { Touch("machine.ini", "[Locale]\nAnsiCodePage=949\n"); });
    EXPECT_EQ(GetACP(), 949u);
    fs::remove(root_ / "machine.ini");
    EXPECT_EQ(GetACP(), 1252u);
    // Another machine root answers its own file.
    quorvel::testing::TempDir other("quorvel-core-other");
    std::ofstream(other.Path() / "machine.ini") << "[Locale]\nAnsiCodePage=950\n";
    setenv("QUORVEL_ROOT", other.Path().c_str(), 1);
    EXPECT_EQ(GetACP(), 950u);
    setenv("QUORVEL_ROOT", root_.c_str(), 1);
    EXPECT_EQ(GetACP(), 1252u);
}

}  // namespace
