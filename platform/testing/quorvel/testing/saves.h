// Checks every writer's save shares: a fault at each step, links planted at
// the temporary names, saves killed or still at work beside the target, and
// the order of the flushes and the rename as strace sees them.
#pragma once

#include "quorvel/core/file.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quorvel::testing {

// Fails the first call of one kind on files of one name with one error.
struct SaveFault {
    static inline file::FileOp op = file::FileOp::Open;
    static inline std::string name;
    static inline DWORD error = 0;
    static inline int calls = 0;
    static DWORD Hook(file::FileOp o, const std::filesystem::path& host)
    {
        if (o != op || host.filename() != name) return 0;
        return ++calls == 1 ? error : DWORD{0};
    }
    static void Arm(file::FileOp o, const std::string& file, DWORD e)
    {
        op = o;
        name = file;
        error = e;
        calls = 0;
        file::SetFaultHook(&Hook);
    }
    static void Disarm() { file::SetFaultHook(nullptr); }
};

// Each step of a save with the error it is failed with (a write: a full disk).
struct StepFault {
    file::FileOp op;
    DWORD error;
    const char* step;
};
inline const StepFault kStepFaults[] = {{file::FileOp::Open, ERROR_ACCESS_DENIED, "open"},
                                        {file::FileOp::Write, ERROR_DISK_FULL, "write"},
                                        {file::FileOp::Flush, ERROR_WRITE_FAULT, "flush"},
                                        {file::FileOp::Rename, ERROR_SHARING_VIOLATION, "rename"}};

// A file's whole contents (empty when it cannot be read).
inline std::string Contents(const std::filesystem::path& p) { return ReadFile(p); }

// The names in dir that are not in keep, sorted.
inline std::vector<std::string> Others(const std::filesystem::path& dir, std::initializer_list<std::string> keep)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (std::find(keep.begin(), keep.end(), n) == keep.end()) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The temporary a save of `target` makes: "." name ".tmp-" and six characters.
std::string TempName(const std::string& target, const std::string& six);

// Gives a save's temporaries the names "link00", "link01", ... in turn, so a
// test knows every name the save will try.
struct KnownTempNames {
    static std::string Hook(const std::filesystem::path&, int attempt)
    {
        char six[8];
        std::snprintf(six, sizeof six, "link%02d", attempt % 100);
        return six;
    }
    static std::string Name(const std::string& target, int attempt) { return TempName(target, Hook({}, attempt)); }
};

// Symbolic links at the first names a save of dir/target will try: a link to
// a victim file (whose content must stay) and a dangling one into a victim
// folder (where nothing may appear). Removing the links is the test's.
struct PlantedLinks {
    std::filesystem::path victim, victimDir;
    std::vector<std::filesystem::path> links;

    PlantedLinks(const std::filesystem::path& dir, const std::string& target, const std::filesystem::path& victimFolder,
                 int count, const std::vector<std::string>& moreNames = {})
        : victim(victimFolder / "victim"), victimDir(victimFolder / "empty")
    {
        std::filesystem::create_directories(victimDir);
        std::ofstream(victim, std::ios::binary) << "victim content";
        std::vector<std::string> names = moreNames;
        for (int i = 0; i < count; ++i) names.push_back(KnownTempNames::Name(target, i));
        for (std::size_t i = 0; i < names.size(); ++i) {
            links.push_back(dir / names[i]);
            std::filesystem::create_symlink(i % 2 ? victimDir / ("made" + std::to_string(i)) : victim, links.back());
        }
        file::SetTempNameHook(&KnownTempNames::Hook);
    }
    ~PlantedLinks() { file::SetTempNameHook(nullptr); }

    // Every link is still a link to where it pointed, the victim unchanged, nothing made.
    void ExpectUntouched() const
    {
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(links[i]))) << links[i];
            EXPECT_EQ(std::filesystem::read_symlink(links[i]),
                      i % 2 ? victimDir / ("made" + std::to_string(i)) : victim)
                << links[i];
        }
        EXPECT_EQ(Contents(victim), "victim content");
        EXPECT_TRUE(std::filesystem::is_empty(victimDir));
    }
};

// A save run in a child process that stops before its rename: its temporary
// written, flushed and held open, until the test resumes or kills it. With a
// machine root of its own the child takes another lock than the test's saves,
// as a program of another user of the folder would.
class PausedSave {
public:
    PausedSave(const std::function<bool()>& save, const std::string& targetName, const std::filesystem::path& root = {})
    {
        int ready[2], resume[2];
        if (::pipe(ready) != 0 || ::pipe(resume) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(resume[1]);
            Child::readyFd = ready[1];
            Child::resumeFd = resume[0];
            Child::name = targetName;
            if (!root.empty()) ::setenv("QUORVEL_ROOT", root.c_str(), 1);
            file::SetFaultHook(&Child::Hook);
            ::_exit(save() ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(resume[0]);
        ready_ = ready[0];
        resume_ = resume[1];
        // The limit only catches a hang.
        pollfd p{ready_, POLLIN, 0};
        char c = 0;
        paused_ = pid_ > 0 && ::poll(&p, 1, 60000) == 1 && ::read(ready_, &c, 1) == 1;
    }
    ~PausedSave()
    {
        if (pid_ > 0 && !status_) Kill();
        if (ready_ >= 0) ::close(ready_);
        if (resume_ >= 0) ::close(resume_);
    }
    PausedSave(const PausedSave&) = delete;
    PausedSave& operator=(const PausedSave&) = delete;

    bool paused() const { return paused_; }
    // The child's exit code, or 128 + the signal that ended it.
    int Resume()
    {
        if (::write(resume_, "r", 1) != 1) return -1;
        return Reap();
    }
    int Kill()
    {
        ::kill(pid_, SIGKILL);
        return Reap();
    }

private:
    struct Child {
        static inline int readyFd = -1, resumeFd = -1;
        static inline std::string name;
        static DWORD Hook(file::FileOp op, const std::filesystem::path& host)
        {
            if (op != file::FileOp::Rename || host.filename() != name) return 0;
            char c = 0;
            if (::write(readyFd, "p", 1) != 1 || ::read(resumeFd, &c, 1) != 1) return ERROR_OPERATION_ABORTED;
            return 0;
        }
    };
    int Reap()
    {
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return *status_;
    }

    pid_t pid_ = -1;
    int ready_ = -1, resume_ = -1;
    bool paused_ = false;
    std::optional<int> status_;
};

// The temporaries of saves of targetName left in its folder.
inline std::vector<std::string> TemporariesOf(const std::filesystem::path& target)
{
    std::vector<std::string> out;
    const std::string prefix = TempName(target.filename().string(), "");
    for (const auto& e : std::filesystem::directory_iterator(target.parent_path())) {
        std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) == 0) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A writer's save under every step's fault and killed before its rename: the
// target keeps `old` whole and no temporary of the failed saves stays (a
// killed writer's is swept by the next save). Then a save goes through and
// the target holds `written`. The target must exist, holding `old`.
inline void ExpectSaveWholeUnderFaults(const std::function<bool()>& save, const std::filesystem::path& target,
                                       const std::string& old, const std::string& written)
{
    ASSERT_EQ(Contents(target), old);
    for (const StepFault& f : kStepFaults) {
        SCOPED_TRACE(f.step);
        SaveFault::Arm(f.op, target.filename().string(), f.error);
        EXPECT_FALSE(save());
        SaveFault::Disarm();
        EXPECT_EQ(Contents(target), old);
        EXPECT_EQ(TemporariesOf(target), std::vector<std::string>{});
    }
    {
        PausedSave killed(save, target.filename().string());
        ASSERT_TRUE(killed.paused());
        EXPECT_EQ(killed.Kill(), 128 + SIGKILL);
    }
    EXPECT_EQ(Contents(target), old);
    ASSERT_TRUE(save());
    EXPECT_EQ(Contents(target), written);
    EXPECT_EQ(TemporariesOf(target), std::vector<std::string>{});
}

// One run of a program under strace, watching the flushes and renames.
struct SaveTrace {
    std::string skip;                // why nothing could be traced here (ptrace not permitted)
    int exitCode = -1;               // the traced program's
    std::vector<std::string> lines;  // strace's lines
};

namespace saves_detail {

// Runs argv with its output to a file; the exit code (-1 when it could not start).
inline int Run(const std::vector<std::string>& argv, const std::filesystem::path& errFile)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        // The leak checker of the sanitizer builds cannot run under ptrace.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        std::FILE* err = std::fopen(errFile.c_str(), "w");
        if (err) {
            ::dup2(::fileno(err), 1);
            ::dup2(::fileno(err), 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0) return -1;
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A file's lines, without their ends.
inline std::vector<std::string> Lines(const std::filesystem::path& file)
{
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace saves_detail

// Runs program (a path) with args under strace -f, tracing fsync, fdatasync,
// rename and renameat2 with the paths of descriptors shown. work is a folder
// for strace's files.
inline SaveTrace TraceSaves(const std::string& program, const std::vector<std::string>& args,
                            const std::filesystem::path& work)
{
    SaveTrace t;
    const auto errFile = work / "strace.err", out = work / "strace.out";
    // ptrace may be refused (a container's seccomp profile, yama): then there is nothing to check.
    int probe = saves_detail::Run({"strace", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"}, errFile);
    if (probe != 0) {
        std::string why = Contents(errFile);
        t.skip = probe == 127 ? "strace is not installed (tools/packages.txt lists it)"
                              : "strace cannot trace here: " + why.substr(0, why.find('\n'));
        return t;
    }
    std::vector<std::string> argv = {
        "strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,rename,renameat2", "-o", out.string(), program};
    argv.insert(argv.end(), args.begin(), args.end());
    t.exitCode = saves_detail::Run(argv, errFile);
    t.lines = saves_detail::Lines(out);
    return t;
}

// Empty when the trace shows, for a save of a file named targetName: fsync of
// its temporary, then the rename of that temporary over it, then fsync of its
// folder; otherwise what is missing, with the trace.
std::string SaveOrder(const std::vector<std::string>& lines, const std::string& targetName);

// The running test program, to run one of its own tests again under strace.
inline std::string ThisProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace quorvel::testing
