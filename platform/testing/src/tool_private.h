// The one child-process run under RunTool and RunHostile.
#pragma once

#include "quorvel/testing/tool.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvel::testing {

// How a child process ended: whether it started, hung (killed at the time-out) or ended by a
// signal, its exit code and what it wrote.
struct ProcessEnd {
    bool started = false;
    bool hung = false;
    bool crashed = false;
    int exitCode = -1;
    std::string out, err;
};

// What a run adds to ToolOptions: variables taken out of the environment, a file in place of
// standard output, and what the child does before it starts the program.
struct ProcessExtras {
    std::vector<std::string> unset;
    std::string outputFile;
    std::function<void()> prepare;
};

// Runs program with args under options, waiting timeoutMs for its start and again for its end.
ProcessEnd RunProcess(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options,
                      int timeoutMs, const ProcessExtras& extras = {});

}  // namespace quorvel::testing
