// The console target: the printer the console was started for.
#pragma once

#include <string>

namespace quorvel::console {

// Parses the command-line text (the arguments joined by single blanks).
// 0 accepted, 99 accepted with the fifth word "1", 1 refused after a message.
int ParseConsoleArguments(const std::string& commandLine);

// The same over the process's own command line, its program name left out.
int ParseConsoleArguments();

std::string GetConsoleIp();
std::string GetConsoleIpx();
std::string GetConsoleNode();
std::string GetConsoleFamily();

// Sets the target directly (start-up paths other than the command line, tests).
void SetConsoleTarget(const std::string& family, const std::string& ip, const std::string& ipx,
                      const std::string& node);

}  // namespace quorvel::console
