// The administration program's start: where its Windows working folder is and
// which device list it opens.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::admin {

// The list the first start opens.
inline constexpr const char* kDefaultListFile = "pservers.psl";

// The Windows current directory of a start: the host's current folder when it
// lies under the machine root, else "C:\".
std::string StartDirectory(const std::filesystem::path& hostFolder);

// The list a start opens: the file named on the command line, else
// "pservers.psl" of the Windows current directory (any letter case) when it is there.
std::optional<std::filesystem::path> StartListFile(const std::optional<std::filesystem::path>& named);

}  // namespace quorvel::admin
