/*
 * Starts programs as child processes and follows them to their end through waitpid. WinExec cuts a
 * command line into a program and its arguments and hands them to Start, which has ProgramPath
 * turn the name into a host path before it spawns. The Process that comes back keeps the exit
 * status once Wait has collected it, and Running and Kill go by that stored status.
 */
#include "quorvel/core/process.h"

#include "quorvel/core/path.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quorvel::process {

std::optional<int> Process::Wait(int ms)
{
    // The system hands out a child's status once, so later calls must be answered from the stored
    // copy.
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        int st = 0;
        // A negative ms blocks here until the child ends. Otherwise WNOHANG polls about every 2 ms
        // until the deadline, and even ms 0 asks once.
        pid_t r = ::waitpid(pid_, &st, ms < 0 ? 0 : WNOHANG);
        if (r == pid_) {
            // A child ended by a signal answers 128 plus its number, so signal 9 gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (ms >= 0 && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Process::Running() { return started() && !status_ && !Wait(0); }

void Process::Kill(int signal)
{
    // After the status is collected the system may give the pid to another process, so no signal
    // goes out then.
    if (started() && !status_) ::kill(pid_, signal);
}

std::optional<std::string> ProgramPath(const std::string& program)
{
    std::optional<std::filesystem::path> host;
    // A backslash or colon marks a path for path::Resolve and a leading slash a host path. A bare
    // name such as "tool" matches neither and is not searched for in PATH.
    if (program.find_first_of("\\:") != std::string::npos)
        host = path::Resolve(program);
    else if (!program.empty() && program[0] == '/')
        host = std::filesystem::path(program);
    struct stat st;
    if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(host->c_str(), X_OK) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    return host->string();
}

Process Start(const std::string& program, const std::vector<std::string>& args, const std::string& workDir)
{
    auto file = ProgramPath(program);
    if (!file) return Process();
    std::vector<std::string> all;
    all.push_back(*file);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must stay unchanged until posix_spawn has
    // returned.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    pid_t pid = -1;
    int rc = posix_spawn(&pid, file->c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : rc == ENOEXEC ? ERROR_BAD_FORMAT : ERROR_ACCESS_DENIED);
        return Process();
    }
    return Process(pid);
}

}  // namespace quorvel::process

UINT WinExec(const char* commandLine, UINT)
{
    std::string_view line = commandLine ? commandLine : "";
    size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    std::string program;
    // A quoted program may hold spaces: "C:\My App\a.exe" x y gives the program C:\My App\a.exe
    // and the arguments x and y. Without a closing quote the rest of the line is the program.
    if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        program = std::string(line.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
        i = end == std::string_view::npos ? line.size() : end + 1;
    } else {
        size_t end = line.find(' ', i);
        program = std::string(line.substr(i, end == std::string_view::npos ? end : end - i));
        i = end == std::string_view::npos ? line.size() : end;
    }
    std::vector<std::string> args;
    while (i < line.size()) {
        size_t start = line.find_first_not_of(' ', i);
        if (start == std::string_view::npos) break;
        size_t end = line.find(' ', start);
        args.emplace_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        i = end == std::string_view::npos ? line.size() : end;
    }
    quorvel::process::Process p = quorvel::process::Start(program, args);
    if (!p.started()) return ERROR_FILE_NOT_FOUND;
    return kWinExecStarted;
}
