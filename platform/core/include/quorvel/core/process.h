// Starting programs: always from an argument list, never through a shell, so
// no text of the caller's can change what runs. A program named by a Windows
// path ("C:\\PROGRA~1\\Tessik.exe") is resolved under the machine root, where
// the set-up puts links to our programs; any other name must be a host path.
#pragma once

#include "quorvel/core/types.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvel::process {

// A started program, by its process id.
class QUORVEL_EXPORT Process {
public:
    Process() = default;
    explicit Process(pid_t pid) : pid_(pid) {}
    ~Process() = default;  // a process left running keeps running
    // The process id, and whether the start went.
    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Waits for the end: the exit code, 128+signal when killed, nullopt on
    // time-out (ms < 0 waits for ever).
    std::optional<int> Wait(int ms = -1);
    bool Running();
    void Kill(int signal = 9);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The host file a program name stands for (Windows path resolved, must exist
// and be executable); nullopt with ERROR_FILE_NOT_FOUND.
QUORVEL_EXPORT std::optional<std::string> ProgramPath(const std::string& program);

// Starts program with args (args[0] is NOT the program; it is added). The
// environment is inherited; workDir (a host path) is used when not empty.
// Not started: Process with started() false and the last error set.
QUORVEL_EXPORT Process Start(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workDir = {});

}  // namespace quorvel::process

// The platform's WinExec over Start: the first word of the command line
// (quotes allowed) is the program, through ProgramPath; the rest, split at
// blanks, are its arguments. Never a shell. 33 when started,
// ERROR_FILE_NOT_FOUND (2) when there is no such program.
enum : UINT { kWinExecStarted = 33, SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };
QUORVEL_EXPORT UINT WinExec(const char* commandLine, UINT show);
