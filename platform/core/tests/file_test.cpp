/*
 * Checks opens, sharing, attributes, ports and atomic saves by comparing what the Win32-style
 * calls answer with what lies on the host disk under the test's root. Paths go in as drive-letter
 * names, and the results are read back through Host and Slurp. A hold by another program comes
 * from a helper process that writes a marker file once it has the file open; the tests wait for
 * the marker before they act and kill the helper to end the hold. Faults keeps static state that
 * reaches the saves and file calls through an installed hook, so a test that arms it has to clear
 * it again.
 */
#include "core_fixture.h"

#include "quorvel/core/file.h"
#include "quorvel/core/process.h"
#include "quorvel/testing/saves.h"
#include "quorvel/testing/folder_watch.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

class CoreFile : public CoreRoot {};

HANDLE Open(const char* path, DWORD access, DWORD share, DWORD creation)
{
    return CreateFile(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Each row is tried with two handles to one file: the second open succeeds only if each side's
// sharing allows the other's access. W/SR then R/SR fails although the first allows readers,
// because the second does not allow the writer already there.
TEST_F(CoreFile, SharingModes)
{
    Touch("c/data/port.txt", "hello");
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool second;
    } cases[] = {
        {R, SR, R, SR, true},         {R, SR, W, SR | SW, false},  // first forbids writers
        {W, SR, R, SR | SW, true},    {W, SR, R, SR, false},       // second forbids the first's writing
        {W, 0, R, SR | SW, false},    {R | W, SR | SW, R | W, SR | SW, true},
        {0, 0, R | W, SR | SW, true},  // an open for attributes only conflicts with nothing
    };
    for (const Case& c : cases) {
        HANDLE a = Open("C:\\DATA\\PORT.TXT", c.access1, c.share1, OPEN_EXISTING);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        // The two spellings of the path differ in case, so the conflict must be found by file, not
        // by text.
        HANDLE b = Open("c:\\data\\port.txt", c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second)
            << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        if (b == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            CloseHandle(b);
        // An open left over would decide the next row.
        CloseHandle(a);
    }
    // A refused CREATE_ALWAYS does not truncate the file in use.
    HANDLE a = Open("C:\\DATA\\PORT.TXT", R, SR, OPEN_EXISTING);
    EXPECT_EQ(Open("C:\\DATA\\PORT.TXT", W, SR | SW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Slurp(Host("c/data/port.txt")), "hello");
    EXPECT_FALSE(DeleteFile("C:\\DATA\\PORT.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(a);
    EXPECT_TRUE(DeleteFile("C:\\DATA\\PORT.TXT"));
}

TEST_F(CoreFile, InUseAcrossProcesses)
{
    auto marker = Host("held");
    // The helper creates the file but not its folder.
    std::filesystem::create_directories(Host("c"));
    auto p = quorvel::process::Start(CORE_HELPER, {"hold", "C:\\SPOOL.DAT", marker.string()});
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(quorvel::testing::WaitForFile(marker));
    // Our side shares reading and writing; the refusal comes from the helper, which shares
    // nothing.
    EXPECT_EQ(Open("C:\\spool.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    p.Kill(SIGKILL);
    p.Wait();
    // The hold ends with the process even when it is killed, and nothing stays behind that would
    // block this open.
    HANDLE h = Open("C:\\spool.dat", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(CoreFile, CreationDispositionsAndData)
{
    std::filesystem::create_directories(Host("c/out"));
    HANDLE h = Open("C:\\OUT\\job.prn", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    // SetEndOfFile cuts at the file pointer, so moving to 4 leaves "0123", which the read further
    // down finds.
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_EQ(Open("C:\\OUT\\JOB.PRN", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Open("C:\\OUT\\none.prn", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing folder and a missing file give different errors.
    EXPECT_EQ(Open("C:\\NODIR\\x.prn", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    h = Open("C:\\OUT\\JOB.PRN", GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS);
    // OPEN_ALWAYS succeeds either way; the last error is how a caller learns that the file was
    // already there.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "0123");
    // At the end a read succeeds with a count of 0, so a read loop has to stop on the count and
    // not on FALSE.
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);  // end of file
    CloseHandle(h);

    {
        // Opened with no sharing, so the block ends its life before the copy below needs the file.
        quorvel::file::File f("C:\\OUT\\job.prn", GENERIC_WRITE, 0, TRUNCATE_EXISTING);
        EXPECT_TRUE(f.ok());
    }
    EXPECT_EQ(std::filesystem::file_size(Host("c/out/job.prn")), 0u);
    // TRUE means fail if the target exists: the first copy makes it, the second is refused.
    EXPECT_TRUE(CopyFile("C:\\OUT\\job.prn", "C:\\OUT\\copy.prn", TRUE));
    EXPECT_FALSE(CopyFile("C:\\OUT\\job.prn", "C:\\OUT\\copy.prn", TRUE));
    EXPECT_FALSE(MoveFile("C:\\OUT\\job.prn", "C:\\OUT\\copy.prn"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CreateDirectory("C:\\OUT\\Sub", nullptr));
    EXPECT_EQ(GetFileAttributes("C:\\out\\sub"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(RemoveDirectory("C:\\OUT"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(GetFileAttributes("C:\\OUT\\nothing"), INVALID_FILE_ATTRIBUTES);
}

// Read-only takes the write bits away, normal gives the owner's back; a
// folder or a missing file is refused.
TEST_F(CoreFile, SetFileAttributesReadOnlyAndNormal)
{
    Touch("c/OUT/A.BMP", "BM");
    struct Case {
        DWORD set;
        DWORD got;
        bool ownerWrites;
    } cases[] = {{FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY, false},
                 {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, true},
                 {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY, false},
                 {0, FILE_ATTRIBUTE_NORMAL, true}};
    // The rows run on one file in order, each from the state the last one left: read-only has to
    // be undone by normal, and 0 counts as normal. Read-only wins when both bits are set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_TRUE(SetFileAttributes("C:\\out\\a.bmp", c.set));
        EXPECT_EQ(GetFileAttributes("C:\\OUT\\A.BMP"), c.got);
        struct stat st;
        ASSERT_EQ(::stat(Host("c/OUT/A.BMP").c_str(), &st), 0);
        EXPECT_EQ((st.st_mode & S_IWUSR) != 0, c.ownerWrites);
        // Group and other write bits are held to 0 only while the file is read-only; otherwise
        // they are compared with themselves, as normal gives back the owner's bit alone.
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), c.ownerWrites ? st.st_mode & (S_IWGRP | S_IWOTH) : 0u);
    }
    EXPECT_FALSE(SetFileAttributes("C:\\OUT\\nothing", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetFileAttributes("C:\\OUT", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Names in a folder that are not `keep` (the temporaries a save leaves).
std::vector<std::string> Others(const std::filesystem::path& dir, std::initializer_list<std::string> keep)
{
    // Directory order is not fixed, so callers compare lists of at most one name, or else sizes
    // and counts.
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (std::find(keep.begin(), keep.end(), n) == keep.end()) out.push_back(n);
    }
    return out;
}

TEST_F(CoreFile, SaveAtomicallyReplacesWholeAndKeepsTheMode)
{
    using quorvel::file::SaveAtomically;
    Touch("c/book/Data.inf", "old content that is longer than the new");
    // 0640 differs from the mode a new file gets under the usual umask, so a save that forgot the
    // old mode would show.
    std::filesystem::permissions(Host("c/book/Data.inf"), std::filesystem::perms(0640));
    // A temporary a dead writer left is swept; a name that only looks alike stays.
    Touch("c/book/.Data.inf.tmp-AbC123", "stale");
    Touch("c/book/.Data.inf.tmp-kept-too", "not ours");
    ASSERT_TRUE(SaveAtomically("C:\\BOOK\\data.inf", "new"));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(Slurp(Host("c/book/Data.inf")), "new");  // the existing name, no tail
    EXPECT_EQ(std::filesystem::status(Host("c/book/Data.inf")).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(Others(Host("c/book"), {"Data.inf"}), std::vector<std::string>{".Data.inf.tmp-kept-too"});
    // The view carries its length, so the zero byte and the b behind it are saved too.
    ASSERT_TRUE(SaveAtomically("C:\\BOOK\\new.inf", std::string_view("a\0b", 3)));
    EXPECT_EQ(Slurp(Host("c/book/new.inf")), std::string("a\0b", 3));

    struct Case {
        const char* path;
        DWORD error;
    } refused[] = {{"C:\\NOFOLDER\\x.inf", ERROR_PATH_NOT_FOUND},
                   {"C:\\BOOK", ERROR_ACCESS_DENIED},
                   {"LPT1:", ERROR_ACCESS_DENIED},
                   {"", ERROR_INVALID_NAME}};
    for (const Case& c : refused) {
        EXPECT_FALSE(SaveAtomically(c.path, "x")) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST_F(CoreFile, SaveAtomicallyHoldsTheTarget)
{
    using quorvel::file::SaveAtomically;
    Touch("c/book/data.inf", "before");
    // Another open that shares nothing, in this process and in another.
    HANDLE h = Open("C:\\book\\data.inf", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SaveAtomically("C:\\book\\data.inf", "after"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(h);
    // Even one that shares everything: the save shares nothing. An open for
    // attributes only does not count.
    h = Open("C:\\book\\data.inf", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    EXPECT_FALSE(SaveAtomically("C:\\book\\data.inf", "after"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(h);
    h = Open("C:\\book\\data.inf", 0, 0, OPEN_EXISTING);
    EXPECT_TRUE(SaveAtomically("C:\\book\\data.inf", "shared"));
    CloseHandle(h);

    auto marker = Host("held");
    auto p = quorvel::process::Start(CORE_HELPER, {"hold", "C:\\book\\data.inf", marker.string()});
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(quorvel::testing::WaitForFile(marker));
    EXPECT_FALSE(SaveAtomically("C:\\book\\data.inf", "after"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    p.Kill(SIGKILL);
    p.Wait();
    EXPECT_EQ(Slurp(Host("c/book/data.inf")), "shared");

    // The read-only attribute refuses the save, whoever runs it.
    std::filesystem::permissions(Host("c/book/data.inf"), std::filesystem::perms(0444));
    EXPECT_FALSE(SaveAtomically("C:\\book\\data.inf", "after"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Slurp(Host("c/book/data.inf")), "shared");
    // None of the refused saves above may leave a temporary.
    EXPECT_EQ(Others(Host("c/book"), {"data.inf"}), std::vector<std::string>{});
}

// The fault hook fails the k-th call of one kind on one file.
struct Faults {
    // Static, because the hook is a plain function pointer and can carry no state of its own; Arm
    // has to be called before each use.
    static inline quorvel::file::FileOp op;
    static inline std::string name;
    static inline int calls = 0, failAt = 0;
    static DWORD Hook(quorvel::file::FileOp o, const std::filesystem::path& host)
    {
        // Other steps and other files return 0, no fault, and are not counted.
        if (o != op || host.filename() != name) return 0;
        // Only the one call fails: with failAt 2 the first returns 0, the second ERROR_DISK_FULL
        // and the third 0 again.
        return ++calls == failAt ? DWORD{ERROR_DISK_FULL} : DWORD{0};
    }
    static void Arm(quorvel::file::FileOp o, const char* file, int k)
    {
        op = o;
        name = file;
        // Counting starts at the arming, so calls made earlier do not shift k.
        calls = 0;
        failAt = k;
        quorvel::file::SetFaultHook(&Hook);
    }
};

TEST_F(CoreFile, FaultHookFailsEachStepAndEachCall)
{
    using quorvel::file::FileOp;
    using quorvel::file::SaveAtomically;
    Touch("c/book/data.inf", "before");
    for (FileOp op : {FileOp::Open, FileOp::Write, FileOp::Flush, FileOp::Rename}) {
        // The hook is asked with the target's name even though the save writes to a temporary,
        // which is why data.inf matches the write step as well.
        Faults::Arm(op, "data.inf", 1);
        EXPECT_FALSE(SaveAtomically("C:\\book\\data.inf", "after")) << int(op);
        EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << int(op);
        EXPECT_EQ(Faults::calls, 1) << int(op);  // each step is asked once
        EXPECT_EQ(Slurp(Host("c/book/data.inf")), "before") << int(op);
        // other.inf exists from the second round on, made by the save at the end of the loop.
        EXPECT_EQ(Others(Host("c/book"), {"data.inf", "other.inf"}), std::vector<std::string>{}) << int(op);
        // Another file is not touched by the hook.
        EXPECT_TRUE(SaveAtomically("C:\\book\\other.inf", "x")) << int(op);
    }

    // The file calls: the second write fails, the first went through.
    Faults::Arm(FileOp::Write, "log.txt", 2);
    HANDLE h = Open("C:\\book\\log.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 9;
    EXPECT_TRUE(WriteFile(h, "one", 3, &n, nullptr));
    EXPECT_FALSE(WriteFile(h, "two", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // n was 3 after the first write; a failed one resets it.
    EXPECT_EQ(n, 0u);
    Faults::Arm(FileOp::Flush, "log.txt", 1);
    EXPECT_FALSE(FlushFileBuffers(h));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    CloseHandle(h);
    EXPECT_EQ(Slurp(Host("c/book/log.txt")), "one");
    Faults::Arm(FileOp::Open, "log.txt", 1);
    EXPECT_EQ(Open("C:\\book\\log.txt", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // The hook outlives this test unless it is cleared; the same open then works again.
    quorvel::file::SetFaultHook(nullptr);
    h = Open("C:\\book\\log.txt", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(CoreFile, SaveNeverGoesThroughOrOverAPlantedLink)
{
    using quorvel::testing::PlantedLinks;
    Touch("c/book/data.inf", "before");
    Touch("outside/.keep");
    // Links at the first five names the save will try; it takes the sixth.
    PlantedLinks planted(Host("c/book"), "data.inf", Host("outside"), 5);
    ASSERT_TRUE(quorvel::file::SaveAtomically("C:\\book\\data.inf", "after")) << GetLastError();
    EXPECT_EQ(Slurp(Host("c/book/data.inf")), "after");
    // symlink_status does not follow links; status would report the target and miss a link.
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(Host("c/book/data.inf"))));
    planted.ExpectUntouched();
    // The sweep of stale temporaries leaves the links alone too.
    ASSERT_TRUE(quorvel::file::SaveAtomically("C:\\book\\data.inf", "again"));
    planted.ExpectUntouched();
    // The five links and nothing else: the save's own temporary is gone.
    EXPECT_EQ(Others(Host("c/book"), {"data.inf"}).size(), 5u);
}

TEST_F(CoreFile, SaveKeepsTheModeAndANewFileTakesTheUmask)
{
    // A new file gets 0666 without the umask's bits: 027 gives 0640, 002 gives 0664. An existing
    // one keeps its mode: kept2.inf stays 0644 under 077, where a new file would be 0600.
    struct Case {
        mode_t umask;
        const char* file;
        int before;  // -1: a new file
        int after;
    } cases[] = {{022, "kept.inf", 0604, 0604},
                 {077, "kept2.inf", 0644, 0644},
                 {022, "new1.inf", -1, 0644},
                 {027, "new2.inf", -1, 0640},
                 {002, "new3.inf", -1, 0664}};
    Touch("c/book/.keep");
    for (const Case& c : cases) {
        if (c.before >= 0) {
            Touch(std::string("c/book/") + c.file, "old");
            ::chmod(Host(std::string("c/book/") + c.file).c_str(), static_cast<mode_t>(c.before));
        }
        // The umask belongs to the whole process, so it is changed just around the save and put
        // back before ASSERT_TRUE can leave the test.
        mode_t was = ::umask(c.umask);
        bool ok = quorvel::file::SaveAtomically((std::string("C:\\book\\") + c.file).c_str(), "new");
        ::umask(was);
        ASSERT_TRUE(ok) << c.file;
        struct stat st;
        ASSERT_EQ(::stat(Host(std::string("c/book/") + c.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.after)) << c.file;
    }
}

TEST_F(CoreFile, StaleTemporariesAreSweptAndALiveOneIsLeftAlone)
{
    using quorvel::testing::PausedSave;
    Touch("c/book/.keep");
    const std::filesystem::path target = Host("c/book/data.inf");
    // The returned closure holds target by reference and text as a pointer; target is declared
    // before the saves and the texts are literals, so both outlast them.
    auto save = [&target](const char* text) {
        return [&target, text] { return quorvel::file::SaveHostFileAtomically(target, text) != FALSE; };
    };
    auto temporaries = [this] { return Others(Host("c/book"), {".keep", "data.inf"}); };
    // Four first saves at once (programs under machine roots of their own, so
    // under other locks), none sweeping another's temporary; three are killed
    // before their rename.
    std::vector<std::unique_ptr<PausedSave>> saves;
    for (int i = 0; i < 4; ++i) {
        Touch("other" + std::to_string(i) + "/.keep");
        saves.push_back(
            std::make_unique<PausedSave>(save(i ? "killed" : "live"), "data.inf", Host("other" + std::to_string(i))));
        // Each save has to be stopped before the next starts, so that four temporaries exist side
        // by side.
        ASSERT_TRUE(saves.back()->paused());
    }
    const std::vector<std::string> all = temporaries();
    ASSERT_EQ(all.size(), 4u);
    // A process ended by a signal is reported as 128 plus its number, here 137.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(saves[i]->Kill(), 128 + SIGKILL);

    // This save clears the three dead temporaries and leaves the live one, so four become one.
    ASSERT_TRUE(quorvel::file::SaveAtomically("C:\\book\\data.inf", "ours"));
    EXPECT_EQ(Slurp(target), "ours");
    const std::vector<std::string> left = temporaries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(std::count(all.begin(), all.end(), left[0]), 1);
    // The live save ends as it would have: its rename goes through.
    EXPECT_EQ(saves[0]->Resume(), 0);
    // The last rename wins: live replaces ours.
    EXPECT_EQ(Slurp(target), "live");
    EXPECT_EQ(temporaries(), std::vector<std::string>{});

    // A live save of an existing file holds it: ours is refused and touches nothing.
    {
        // Now data.inf exists, so the paused save has a file to hold, and the hold counts across
        // machine roots: this one runs under other1.
        PausedSave live(save("live again"), "data.inf", Host("other1"));
        ASSERT_TRUE(live.paused());
        const std::vector<std::string> held = temporaries();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_FALSE(quorvel::file::SaveAtomically("C:\\book\\data.inf", "ours"));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(temporaries(), held);
        EXPECT_EQ(Slurp(target), "live");
        EXPECT_EQ(live.Resume(), 0);
        EXPECT_EQ(Slurp(target), "live again");
    }
}

TEST_F(CoreFile, AFullDiskIsDiskFull)
{
    // On a small file system of the helper's own, filled to the last byte.
    auto helper = quorvel::process::Start(CORE_HELPER, {"full-disk", "file"});
    ASSERT_TRUE(helper.started());
    // -1 stands for a helper that gave no exit code in time, so that it fails the check below and
    // is not taken for a skip. 77 is the helper's code for having no mount namespace.
    const int rc = helper.Wait(60000).value_or(-1);
    if (rc == 77) GTEST_SKIP() << "no mount namespace here for a small file system";
    EXPECT_EQ(rc, 0) << "the helper's line above says what the save answered";
}

TEST_F(CoreFile, SaveFlushesTheFileRenamesThenFlushesTheFolder)
{
    Touch("c/book/traced.inf", "before");
    Touch("trace/.keep");
    // The save runs in the helper because the trace follows a process of its own, and the save
    // command does one save and nothing else.
    auto trace =
        quorvel::testing::TraceSaves(CORE_HELPER, {"save", Host("c/book/traced.inf").string(), "after"}, Host("trace"));
    if (!trace.skip.empty()) GTEST_SKIP() << trace.skip;
    EXPECT_EQ(trace.exitCode, 0);
    EXPECT_EQ(quorvel::testing::SaveOrder(trace.lines, "traced.inf"), "");
    EXPECT_EQ(Slurp(Host("c/book/traced.inf")), "after");
}

TEST_F(CoreFile, PortsAreFilesUnderTheRoot)
{
    // Three spellings of one port, opened with OPEN_EXISTING although the test has made no such
    // file.
    for (const char* port : {"LPT1:", "C:\\WINDOWS\\lpt1", "lpt1.prn"}) {
        HANDLE h = Open(port, GENERIC_WRITE, 0, OPEN_EXISTING);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << port;
        DWORD n;
        WriteFile(h, "x", 1, &n, nullptr);
        CloseHandle(h);
    }
    EXPECT_EQ(Slurp(Host("dev/lpt1")), "x");  // each open started at the beginning
    HANDLE h = Open("NUL", GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // The host name is lower case and has no colon.
    EXPECT_EQ(*quorvel::file::HostPath("COM2:"), root_ / "dev/com2");
}

}  // namespace
