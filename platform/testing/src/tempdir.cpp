/*
 * File helpers for tests: a temporary folder that can be kept for inspection, whole-file reading
 * and writing in binary, and a walk that gives the owner full access to a folder tree.
 */
#include "quorvel/testing/tempdir.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace quorvel::testing {

// path_ is computed from dir_, so the class must declare dir_ first; it stays empty if the folder
// could not be made.
TempDir::TempDir(const std::string& prefix)
    : dir_(QDir::tempPath() + "/" + QString::fromStdString(prefix) + "-XXXXXX"),
      path_(dir_.isValid() ? std::filesystem::path(dir_.path().toStdString()) : std::filesystem::path())
{
    const char* keep = std::getenv("QUORVEL_KEEP_TEMP");
    if (dir_.isValid() && keep && std::strcmp(keep, "1") == 0) {
        dir_.setAutoRemove(false);
        std::fprintf(stderr, "kept: %s\n", path_.c_str());
    }
    if (!dir_.isValid()) std::fprintf(stderr, "no temporary folder: %s\n", dir_.errorString().toLocal8Bit().data());
}

std::string ReadFile(const std::filesystem::path& path)
{
    // Opened at the end so that tellg gives the size. An unreadable file and an empty one both
    // return an empty string.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return {};
    return bytes;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void MakeWritable(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator enters a folder on increment, after the body has opened its permissions.
    // Symlinks are passed over because the change would follow them to their target.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_symlink(ec) && it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
}

}  // namespace quorvel::testing
