// The console program as the Configure Printer page starts it: its path from the
// program's profile and the five words of its command line.
#pragma once

#include "quorvel/admin/model/tftp_address.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::admin::app {

// The console's Windows path (PrinterConsoleDir of section Tamberly); none when it is
// empty or names no ".exe".
std::optional<std::string> ConsolePath();

// "-family", "-IP", "-IPX", "-node" from the record (the defaults without one) and "-1",
// which tells the console not to ask for the device password. For family 6 the IP word
// is the record's TCP/IP address text, empty or not.
std::vector<std::string> SheetConsoleArguments(const TftpAddress* record);

// Starts the console at its Windows path, resolved under the machine root.
bool LaunchConsoleProgram(const std::string& path, const std::vector<std::string>& words);

}  // namespace quorvel::admin::app
