// Outside programs the tests compare with (tshark, net-snmp's tools, a Python reader):
// started with an argument list, never through a shell, so no text is ever parsed as a command.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvel::testing {

// How a run of an outside program ended, and what it wrote.
struct ToolRun {
    bool finished = false;  // found, started, and ended by itself within the time
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// What a run is started with.
struct ToolOptions {
    std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
    std::string input;                       // standard input, then closed
    std::filesystem::path workdir;           // empty: the test's own
    int timeoutMs = 120000;                  // real time; a hang ends as not finished
};

// Runs program (a name looked up on PATH, or a path) with these arguments.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options = {});

// The program's full path, or empty when it is not installed.
std::string FindTool(const std::string& name);

}  // namespace quorvel::testing
