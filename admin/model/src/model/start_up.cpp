// Where a start works and which list it opens.

#include "quorvel/admin/model/start_up.h"

#include "quorvel/core/path.h"

#include <system_error>

namespace quorvel::admin {

std::string StartDirectory(const std::filesystem::path& hostFolder)
{
    std::optional<std::string> windows = path::ToWindows(hostFolder);
    return windows ? *windows : std::string("C:\\");
}

std::optional<std::filesystem::path> StartListFile(const std::optional<std::filesystem::path>& named)
{
    if (named) return named;
    std::optional<std::filesystem::path> host = path::Resolve(kDefaultListFile);
    // Anything of that name is opened: a folder or a file that will not read is said, not passed over.
    std::error_code ec;
    if (!host || !std::filesystem::exists(std::filesystem::symlink_status(*host, ec))) return std::nullopt;
    return host;
}

}  // namespace quorvel::admin
