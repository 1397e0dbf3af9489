// The process's command line as one text, the way the platform hands it over:
// the program and its arguments, an argument with blanks or quotes quoted.
// Built from the process's own arguments unless a test or host sets it.
#pragma once

#include "quorvel/core/types.h"

#include <string>
#include <vector>

namespace quorvel::cmdline {

// The process's command line, as one text or from main's arguments.
QUORVEL_EXPORT void Set(const std::string& commandLine);
QUORVEL_EXPORT void SetFromArgs(int argc, char** argv);
// Joins arguments into one command line (quoting as the platform does).
QUORVEL_EXPORT std::string Join(const std::vector<std::string>& args);
// Splits a command line by the platform's rules (quotes, backslashes before quotes).
QUORVEL_EXPORT std::vector<std::string> Split(const std::string& commandLine);

}  // namespace quorvel::cmdline

// The command line as the platform gives it to a program.
QUORVEL_EXPORT const char* GetCommandLine();
