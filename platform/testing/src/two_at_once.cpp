/*
 * Checks that a program's store survives changes made by several processes at once. RunTwoAtOnce
 * runs the setup commands, then in each round starts all copies of the change before it waits for
 * them, and at last lists the store and looks for the mark of every change that exited with 0.
 * KeptEveryChange turns the collected result into a test assertion.
 */
#include "quorvel/testing/two_at_once.h"

#include "quorvel/testing/tempdir.h"
#include "quorvel/testing/tool.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace quorvel::testing {
namespace {

// Puts the copy number for {k} and the round number for {r}: "u{k}-{r}" with copy 1 in round 2
// becomes "u1-2". The search resumes after the inserted value.
std::string Filled(std::string text, int copy, int round)
{
    for (auto [key, value] :
         {std::pair{std::string("{k}"), std::to_string(copy)}, std::pair{std::string("{r}"), std::to_string(round)}})
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

// One started copy: its pid and where its standard error goes.
struct Child {
    pid_t pid = -1;
    std::filesystem::path err;
};

std::vector<std::string> Environment(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string one(*e);
        // An inherited variable is dropped if extra names it, so the new value appended below is
        // the only one for that name.
        if (!extra.count(one.substr(0, one.find('=')))) env.push_back(one);
    }
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

// The argument arrays point into the caller's strings, which must stay alive until posix_spawn
// returns. The program must be a path, since posix_spawn doesn't search PATH.
Child Start(const std::string& program, const std::vector<std::string>& words, const std::vector<std::string>& env,
            const std::filesystem::path& err)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Child c;
    c.err = err;
    // On failure posix_spawn leaves the pid unspecified, so it is set back to the value Wait takes
    // as no start.
    if (posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

// What a change may take at most before it counts as hung (and is killed):
// far more than any change of ours on a busy machine.
constexpr int kHungMs = 60000;
// Outside 0 to 255 and different from -1, so it can't be mistaken for an exit code or another
// failure.
constexpr int kHung = -2;

// The child's end: its exit code, -1 for a signal or no start, kHung.
int Wait(const Child& c)
{
    if (c.pid < 0) return -1;
    // waitpid has no time-out, but a pidfd becomes readable when the process ends, so poll can put
    // a limit on the wait.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, c.pid, 0));
    if (pidfd >= 0) {
        pollfd ready{pidfd, POLLIN, 0};
        int n;
        while ((n = ::poll(&ready, 1, kHungMs)) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        // Zero means the time ran out. The killed child is still collected by the waitpid below,
        // so no zombie remains.
        if (n == 0) ::kill(c.pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(c.pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return kHung;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Ended(int exit, const std::string& err)
{
    return (exit == kHung ? std::string("hung, killed") : "exit " + std::to_string(exit)) + ": " + err;
}

}  // namespace

TwoAtOnceResult RunTwoAtOnce(const TwoAtOnceRow& row, int copies, int rounds)
{
    TwoAtOnceResult result;
    ToolOptions options;
    options.env = row.env;
    for (const auto& words : row.setup) {
        ToolRun run = RunTool(row.program, words, options);
        if (!run.finished || run.exitCode != 0) {
            result.setupFailed = words.empty() ? "(none)" : words[0];
            // Stops at the first failed setup command, since the changes would otherwise run
            // against a store that isn't prepared.
            result.setupFailed += ": " + Ended(run.exitCode, run.err);
            return result;
        }
    }
    TempDir dir("quorvel-two-at-once");
    const std::vector<std::string> env = Environment(row.env);
    std::vector<std::string> marks;
    for (int r = 0; r < rounds; ++r) {
        std::vector<Child> children;
        for (int k = 0; k < copies; ++k) {
            std::vector<std::string> words;
            for (const std::string& w : row.change) words.push_back(Filled(w, k, r));
            // Each copy has its own error file. The next round truncates it, so it must be read
            // within this round.
            children.push_back(Start(row.program, words, env, dir / ("err-" + std::to_string(k))));
        }
        for (int k = 0; k < copies; ++k) {
            const int exit = Wait(children[std::size_t(k)]);
            // Only a change reported as made must appear in the listing; a refusal is recorded
            // apart and can't count as lost. With 2 copies and 3 rounds, made and refused add up
            // to 6.
            if (exit == 0) {
                ++result.made;
                marks.push_back(Filled(row.mark, k, r));
            } else {
                result.refused.push_back("round " + std::to_string(r) + " copy " + std::to_string(k) + ": " +
                                         Ended(exit, ReadFile(children[std::size_t(k)].err)));
            }
        }
    }
    ToolRun list = RunTool(row.program, row.list, options);
    result.listing = list.out;
    if (!list.finished || list.exitCode != 0) result.unread = Ended(list.exitCode, list.err);
    // The leading newline lets a mark that begins with "\n" match the first line too: "\nu1" is
    // found in "u1 ..." but not in "xu1".
    const std::string lines = "\n" + list.out;
    for (const std::string& m : marks)
        if (lines.find(m) == std::string::npos) result.lost.push_back(m);
    return result;
}

::testing::AssertionResult KeptEveryChange(const TwoAtOnceResult& result, bool allMade)
{
    // Reported alone, because no change has run at this point and the other fields say nothing.
    if (!result.setupFailed.empty()) return ::testing::AssertionFailure() << "setup failed: " << result.setupFailed;
    auto failure = ::testing::AssertionFailure();
    bool failed = false;
    if (!result.lost.empty()) {
        failed = true;
        failure << result.lost.size() << " of " << result.made
                << " changes made are lost (first: " << result.lost.front() << ")\n";
    }
    if (!result.unread.empty()) {
        failed = true;
        failure << "the store does not list: " << result.unread << "\n";
    }
    // Refusals fail the check only if the caller asked for all changes to be made; otherwise a
    // program may turn a copy away as long as it says so with its exit code.
    if (allMade && !result.refused.empty()) {
        failed = true;
        failure << result.refused.size() << " changes refused (first: " << result.refused.front() << ")\n";
    }
    // Without this, a run in which every copy was refused would pass when allMade is false, as
    // nothing could be lost.
    if (result.made == 0) {
        failed = true;
        failure << "no change was made\n";
    }
    if (failed) return failure;
    return ::testing::AssertionSuccess();
}

}  // namespace quorvel::testing
