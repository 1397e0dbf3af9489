// The one lock of every store that is read, changed and written back (the
// registry's hives, the profiles, the spoolers' tables, the network's
// settings): an flock on a lock file, never on the store's own files, so
// those can be replaced by rename. A change takes it, reads the store again
// under it, changes and saves; one that cannot take it is refused, with
// the lock file and the cause, and changes nothing.
#pragma once

#include "quorvel/core/types.h"

#include <filesystem>
#include <string>

namespace quorvel::file {

// One hold of a store's lock, for the life of the object.
class QUORVEL_EXPORT StoreLock {
public:
    // The lock file that stands for `file`: one of the machine's own under
    // its state folder, named after the file's absolute path.
    static std::filesystem::path LockFileFor(const std::filesystem::path& file);

    // Takes the lock file (made when missing, never through a link), waiting
    // while another process or thread holds it.
    explicit StoreLock(const std::filesystem::path& lockFile, bool exclusive = true);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Not held: "LOCKFILE: cause" ("...: Is a directory") and the platform
    // error that stands for it (ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND,
    // ERROR_DISK_FULL).
    const std::string& error() const { return error_; }
    DWORD code() const { return code_; }

private:
    int fd_ = -1;
    std::string error_;
    DWORD code_ = ERROR_SUCCESS;
};

}  // namespace quorvel::file
