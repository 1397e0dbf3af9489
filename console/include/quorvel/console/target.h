// The console target: the printer the console was started for.
#pragma once

#include <string>

namespace quorvel::console {

// The family words of the command line.
inline constexpr const char* kFamilyIp = "2";
inline constexpr const char* kFamilyIpx = "6";

// The printer the console talks to: its family, addresses and node name.
struct ConsoleTarget {
    std::string family;  // kFamilyIp selects UDP, any other IPX
    std::string ip;
    std::string ipx;  // empty for the IP family
    std::string node;
    bool IsUdp() const { return family == kFamilyIp; }
};

// Results of ParseConsoleArguments.
enum : int {
    kArgumentsAccepted = 0,
    kArgumentsRefused = 1,     // after a message
    kArgumentsNoPassword = 99  // accepted, the fifth word "1": connect without asking a password
};

// Parses the command-line text (the arguments joined by single blanks) into
// `target`, which a refusal leaves as it was.
int ParseConsoleArguments(const std::string& commandLine, ConsoleTarget& target);

// The same over the process's own command line, its program name left out.
int ParseConsoleArguments(ConsoleTarget& target);

// A target of the given family; the IPX text is dropped for the IP family.
ConsoleTarget MakeConsoleTarget(const std::string& family, const std::string& ip, const std::string& ipx,
                                const std::string& node);

}  // namespace quorvel::console
