/*
 * Exercises whole-file reading, appending and writing against real files, folders, FIFOs and
 * devices, checking both the bytes and the exact error text. A typical test lays out a small tree
 * under the fixture's root, makes its calls and compares the result with the message, which has
 * the form path, colon, cause. Writing tests also list the folder afterwards, so a temporary left
 * behind shows up as an extra name. Checks that change process-wide state run in a forked child,
 * whose exit code tells the parent which step failed. The fault hook is set in the test process
 * itself, so it has to be taken out again before the results are examined.
 */
#include "core_fixture.h"

#include "quorvel/core/file.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/testing/hostile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using quorvel::file::OutputFile;
using quorvel::file::ReadHostFile;
using quorvel::file::WriteHostFile;
namespace fs = std::filesystem;

class CoreWholeFile : public CoreRoot {
protected:
    // The names in a folder, so a test sees that no temporary was left.
    static std::vector<std::string> Names(const fs::path& dir)
    {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before tests compare
        // them with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Runs body in a child process (for process-wide settings: limits, standard
    // output) and answers its exit code; -1 for a signal.
    template <typename F>
    static int InChild(F body)
    {
        // Output still buffered at the fork would exist in both processes and could be written
        // twice, so every stdio stream is emptied first.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        // _exit ends the child without running exit handlers or returning into the test runner.
        // Only the low eight bits of the body's answer survive, so bodies must use codes from 0 to
        // 255.
        if (pid == 0) ::_exit(body());
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Exit codes lie between 0 and 255, so -1 cannot be mistaken for one.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(CoreWholeFile, ReadsOrSaysWhyNot)
{
    Touch("in/good.txt", "bytes\n");
    Touch("in/empty.txt");
    fs::create_directories(Host("in/folder"));
    struct Case {
        fs::path path;
        // good.txt holds 6 bytes, so a limit of 5 must fail the read, not cut it to the first 5
        // bytes.
        std::uint64_t limit;
        // No value means the read failed; an empty file gives a value that is an empty string.
        std::optional<std::string> bytes;
        std::string cause;  // empty: read
    } cases[] = {
        {Host("in/good.txt"), quorvel::file::kReadLimit, "bytes\n", ""},
        {Host("in/empty.txt"), quorvel::file::kReadLimit, "", ""},
        {Host("in/missing.txt"), quorvel::file::kReadLimit, std::nullopt, "No such file or directory"},
        {Host("nofolder/x.txt"), quorvel::file::kReadLimit, std::nullopt, "No such file or directory"},
        {Host("in/folder"), quorvel::file::kReadLimit, std::nullopt, "Is a directory"},
        // Opens, then every read fails.
        {"/proc/self/mem", quorvel::file::kReadLimit, std::nullopt, "Input/output error"},
        {Host("in/good.txt"), 5, std::nullopt, "File too large"},
        {"", quorvel::file::kReadLimit, std::nullopt, "No such file or directory"},
    };
    for (const Case& c : cases) {
        // A successful read must leave the caller's message alone, and this marker shows whether
        // it did.
        std::string error = "untouched";
        auto bytes = ReadHostFile(c.path, &error, c.limit);
        EXPECT_EQ(bytes, c.bytes) << c.path;
        if (c.cause.empty()) {
            EXPECT_EQ(error, "untouched") << c.path;
        } else {
            // The path is written as given, so the empty path is expected to give ": No such file
            // or directory".
            EXPECT_EQ(error, c.path.string() + ": " + c.cause);
            EXPECT_EQ(quorvel::file::CauseAfter(error, c.path.string()), c.cause) << c.path;
        }
    }
    // A message that does not name the path first is the cause whole.
    for (const char* other : {"/a/b: gone", "/ab: gone", "/a:x", "/a", ""})
        EXPECT_EQ(quorvel::file::CauseAfter(other, "/a"), other) << other;
    // Only the leading path and its separator are taken off; a later colon belongs to the cause.
    // The separator is a colon with a space, which is why "/a:x" above comes back whole.
    EXPECT_EQ(quorvel::file::CauseAfter("/a: b: c", "/a"), "b: c");
}

// Nothing at the path is a file not made yet; anything there is read as ReadHostFile reads it.
TEST_F(CoreWholeFile, ReadsAFileNotMadeYetAsEmpty)
{
    Touch("in/good.txt", "bytes\n");
    fs::create_directories(Host("in/folder"));
    // Opening this link fails with the same cause as opening a missing name, so the function has
    // to tell the two apart by more than that error.
    fs::create_symlink(Host("in/gone.txt"), Host("in/dangling"));
    struct Case {
        fs::path path;
        std::optional<std::string> bytes;
        std::string cause;  // empty: read
    } cases[] = {
        {Host("in/good.txt"), "bytes\n", ""},
        {Host("in/missing.txt"), "", ""},
        {Host("nofolder/x.txt"), "", ""},
        // A link to nothing is something the user made, not a file we have yet to make.
        {Host("in/dangling"), std::nullopt, "No such file or directory"},
        {Host("in/folder"), std::nullopt, "Is a directory"},
    };
    for (const Case& c : cases) {
        std::string error = "untouched";
        EXPECT_EQ(quorvel::file::ReadHostFileIfAny(c.path, &error), c.bytes) << c.path;
        EXPECT_EQ(error, c.cause.empty() ? "untouched" : c.path.string() + ": " + c.cause) << c.path;
    }
    std::string error;
    // The limit still holds here: 6 bytes against 5. EXPECT_FALSE asks whether there is a value,
    // so an empty string would not pass as a failure.
    EXPECT_FALSE(quorvel::file::ReadHostFileIfAny(Host("in/good.txt"), &error, 5));
    EXPECT_EQ(error, Host("in/good.txt").string() + ": File too large");
}

// A tool reads a pipe to its end, waiting for a writer that comes later, and a device up to its
// limit; once a program takes plain files only, both are refused at once, never waited on.
TEST_F(CoreWholeFile, APipeIsReadToItsEndOrRefusedAtOnce)
{
    const fs::path fifo = Host("in/fifo");
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::optional<std::string> read;
    std::string error;
    // Opening a FIFO for reading waits for a writer, and opening it for writing waits for a
    // reader, so the two ends need separate threads.
    std::thread reader([&] { read = ReadHostFile(fifo, &error); });
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // the reader is there once this returns
    ASSERT_GE(writer, 0);
    // The text comes in two writes to show that the reader goes on after the first piece and stops
    // only when the writer's end is closed.
    EXPECT_EQ(::write(writer, "late ", 5), 5);
    EXPECT_EQ(::write(writer, "bytes", 5), 5);
    ::close(writer);
    // The reader thread fills read and error, so they may be looked at only after the join.
    reader.join();
    EXPECT_EQ(read, "late bytes") << error;
    // A device that never ends is read to the streams' own limit, far below the reader's.
    EXPECT_FALSE(ReadHostFile("/dev/zero", &error));
    EXPECT_EQ(error, "/dev/zero: File too large");

    Touch("in/plain.txt", "plain");
    fs::create_directories(Host("in/folder"));
    // A feed at the FIFO's other end: a reader that waited in open would read it, not hang.
    quorvel::testing::FifoFeed feed(fifo);
    // The plain-files setting holds for the whole process, so it is made in a child and cannot
    // reach the other tests. Codes 10 to 14 name the check that failed.
    const int rc = InChild([&] {
        quorvel::file::ReadPlainFilesOnly();
        std::string why;
        const std::string refused = ": Not a regular file (a pipe or a device)";
        if (ReadHostFile(fifo, &why) || why != fifo.string() + refused) return 10;
        if (ReadHostFile("/dev/zero", &why) || why != "/dev/zero" + refused) return 11;
        if (ReadHostFile(Host("in/plain.txt"), &why) != "plain") return 12;
        // A folder is no regular file either, but it must keep its own cause.
        if (ReadHostFile(Host("in/folder"), &why) || why.find("Is a directory") == std::string::npos) return 13;
        // The handle-based open must refuse the FIFO too, and reports it through GetLastError
        // instead of a message.
        const HANDLE h = quorvel::file::CreateHostFile(fifo, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return 14;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(CoreWholeFile, AppendsOrSaysWhyNot)
{
    using quorvel::file::AppendHostFile;
    fs::create_directories(Host("log"));
    std::string error;
    // The folder exists but the file does not, so the first append also has to create it.
    ASSERT_TRUE(AppendHostFile(Host("log/file"), "one\n", &error)) << error;
    ASSERT_TRUE(AppendHostFile(Host("log/file"), "", &error)) << error;
    ASSERT_TRUE(AppendHostFile(Host("log/file"), "two\n", &error)) << error;
    EXPECT_EQ(Slurp(Host("log/file")), "one\ntwo\n");
    // An empty append still says whether the file takes writes.
    EXPECT_FALSE(AppendHostFile(Host("log"), "", &error));
    EXPECT_EQ(error, Host("log").string() + ": Is a directory");
    EXPECT_FALSE(AppendHostFile(Host("none/file"), "x", &error));
    EXPECT_EQ(error, Host("none/file").string() + ": No such file or directory");
    // /dev/full can be opened and fails only when written, so this covers an error from the write
    // step.
    EXPECT_FALSE(AppendHostFile("/dev/full", "x", &error));
    EXPECT_EQ(error, "/dev/full: No space left on device");
    EXPECT_EQ(Names(Host("log")), std::vector<std::string>{"file"});
}

TEST_F(CoreWholeFile, ReadsByWindowsPathAndNamesIt)
{
    Touch("c/windows/win.ini", "[windows]\n");
    std::string error;
    // The file was made in lower case under c/windows, so the read must map the drive to that
    // folder and match names without regard to case.
    EXPECT_EQ(quorvel::file::ReadWindowsFile("C:\\WINDOWS\\WIN.INI", &error), "[windows]\n");
    EXPECT_FALSE(quorvel::file::ReadWindowsFile("C:\\WINDOWS\\SYSTEM.INI", &error));
    // The message carries the Windows path the caller gave, not the host path it was mapped to.
    EXPECT_EQ(error, "C:\\WINDOWS\\SYSTEM.INI: No such file or directory");
    fs::create_directories(Host("c/windows/fonts"));
    EXPECT_FALSE(quorvel::file::ReadWindowsFile("C:\\WINDOWS\\FONTS", &error));
    EXPECT_EQ(error, "C:\\WINDOWS\\FONTS: Is a directory");
}

TEST_F(CoreWholeFile, WritesWholeOrKeepsTheOldFile)
{
    Touch("out/keep.txt", "old");
    std::string error;
    ASSERT_TRUE(WriteHostFile(Host("out/keep.txt"), "new bytes", &error)) << error;
    EXPECT_EQ(Slurp(Host("out/keep.txt")), "new bytes");
    // Empty content still has to produce a file.
    ASSERT_TRUE(WriteHostFile(Host("out/fresh.txt"), "", &error)) << error;
    EXPECT_TRUE(fs::exists(Host("out/fresh.txt")));

    // A folder in the output's place stays a folder, with what it holds.
    Touch("out/place/inside.txt", "x");
    EXPECT_FALSE(WriteHostFile(Host("out/place"), "bytes", &error));
    EXPECT_EQ(error, Host("out/place").string() + ": Is a directory");
    EXPECT_EQ(Slurp(Host("out/place/inside.txt")), "x");
    EXPECT_FALSE(WriteHostFile(Host("none/x.txt"), "bytes", &error));
    EXPECT_EQ(error, Host("none/x.txt").string() + ": No such file or directory");

    // A device is written in place, never replaced.
    EXPECT_FALSE(WriteHostFile("/dev/full", "bytes", &error));
    EXPECT_EQ(error, "/dev/full: No space left on device");
    // Looking at the device after the failed write shows that no regular file was put in its
    // place.
    struct stat st;
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(WriteHostFile("/dev/null", "bytes", &error)) << error;
    EXPECT_EQ(Names(Host("out")), (std::vector<std::string>{"fresh.txt", "keep.txt", "place"}));
}

TEST_F(CoreWholeFile, AFailedStepKeepsTheOldFile)
{
    // The hook below captures nothing, so the target and the step to fail reach it through
    // statics.
    static fs::path target;
    static quorvel::file::FileOp failAt;
    target = Host("out/job.prn");
    Touch("out/job.prn", "the old job");
    for (auto op : {quorvel::file::FileOp::Open, quorvel::file::FileOp::Write, quorvel::file::FileOp::Flush,
                    quorvel::file::FileOp::Rename}) {
        failAt = op;
        // A nonzero answer makes the step fail with that Windows error, and 0 lets it run.
        // ERROR_DISK_FULL is expected to come out as "No space left on device".
        quorvel::file::SetFaultHook([](quorvel::file::FileOp o, const fs::path& host) -> DWORD {
            return o == failAt && host == target ? DWORD(ERROR_DISK_FULL) : DWORD(0);
        });
        OutputFile out;
        std::string error;
        bool ok = out.Open(target, &error);
        if (ok) {
            // The writes are not checked one by one; a failure in either must come out of Commit
            // with its message.
            out.Write("a cut ");
            out.Write("job");
            ok = out.Commit(&error);
        }
        quorvel::file::SetFaultHook(nullptr);
        EXPECT_FALSE(ok) << static_cast<int>(op);
        EXPECT_EQ(error, target.string() + ": No space left on device");
        EXPECT_EQ(Slurp(target), "the old job");
        // The OutputFile is still alive here, so a failed Open or Commit must itself have removed
        // the temporary, without waiting for the destructor.
        EXPECT_EQ(Names(Host("out")), std::vector<std::string>{"job.prn"});
    }
    // Without a commit nothing lands.
    {
        // The inner block ends the object's life before the checks, so here it is the destructor
        // that must clean up.
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.Open(target, &error));
        out.Write("never committed");
    }
    EXPECT_EQ(Slurp(target), "the old job");
    EXPECT_EQ(Names(Host("out")), std::vector<std::string>{"job.prn"});
}

TEST_F(CoreWholeFile, TheFileSizeLimitFailsTheWriteWithoutASignal)
{
    Touch("out/big.prn", "old");
    const fs::path target = Host("out/big.prn");
    const int rc = InChild([&] {
        // A lowered hard limit cannot be raised again by an ordinary process, so it is set in the
        // child. By default a write beyond it raises a signal that ends the process, which InChild
        // would answer as -1.
        struct rlimit lim {
            1024, 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::string error;
        // 4096 bytes against a limit of 1024, so the write cannot be completed.
        if (WriteHostFile(target, std::string(4096, 'x'), &error)) return 10;
        return error == target.string() + ": File too large" ? 0 : 11;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(Names(Host("out")), std::vector<std::string>{"big.prn"});
}

TEST_F(CoreWholeFile, StandardOutputThatCannotBeWrittenFailsTheProgram)
{
    const fs::path err = Host("stderr.txt");
    struct Case {
        const char* out;
        // A failed output turns status 0 into 1 but leaves an earlier failure as it is: 2 stays 2.
        int status, want;
    } cases[] = {{"/dev/full", 0, 1}, {"/dev/full", 2, 2}, {"/dev/null", 0, 0}, {"/dev/null", 3, 3}};
    for (const Case& c : cases) {
        const int rc = InChild([&] {
            const int fd = ::open(c.out, O_WRONLY);
            // Truncating gives each case an empty error file, so the text read below belongs to
            // that case alone.
            const int efd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(efd, 2);
            // Both output layers are used, and their bytes may still be buffered here, so the
            // failure may not show until the output is flushed.
            std::cout << "a listing\n";
            std::printf("and more\n");
            return quorvel::file::FinishStandardOutput("prog", c.status);
        });
        EXPECT_EQ(rc, c.want) << c.out << " " << c.status;
        const std::string said = Slurp(err);
        if (std::string(c.out) == "/dev/full")
            EXPECT_EQ(said, "prog: standard output: No space left on device\n");
        else
            EXPECT_EQ(said, "");
    }
}

}  // namespace
