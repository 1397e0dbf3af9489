// Private helpers shared by the registry, the profiles and the locale facts:
// cross-process locks and atomic saves.
#pragma once

#include "quorvel/core/file_hooks.h"
#include "quorvel/core/storelock.h"
#include "quorvel/core/types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace quorvel::core_private {

// The store lock that stands for one file (a lock file of our own under the
// machine's state folder), so the file itself can be replaced by rename.
// flock conflicts between open file descriptions, so it also orders threads.
class FileLock : public file::StoreLock {
public:
    FileLock(const std::filesystem::path& file, bool exclusive) : StoreLock(LockFileFor(file), exclusive) {}
};

// What identifies one saved version of a file (a save renames a new inode in).
struct FileIdentity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The errno of a read refused because the file is a pipe or a device where
// only plain files are read (out of the system's range; ErrnoText says it).
inline constexpr int kNotPlainFile = 4096;

// The most a pipe or a device is read to (one may never end, as /dev/zero).
inline constexpr std::uint64_t kStreamLimit = std::uint64_t(64) << 20;

// Whether the reader takes plain files only (set by a program with a window).
void SetPlainFilesOnly(bool on);
bool PlainFilesOnly();

// Opens a file to read with flags (O_RDONLY and others), never waiting in
// open: a pipe is opened without blocking and then, unless flags ask for
// O_NONBLOCK, waited on for its writer's bytes or end as a tool does (the
// descriptor answered blocks again). With plainOnly anything but a plain file or a folder is refused
// at once (errno kNotPlainFile). -1 with errno set.
int OpenToRead(const std::filesystem::path& file, int flags, bool plainOnly);

// Reads a whole file (a device or a pipe to its end, at most kStreamLimit); false when it cannot be
// opened, a read fails or it holds more than `limit` bytes (errno kept, EFBIG
// for the limit; out empty). The identity is that of the opened file. Where
// PlainFilesOnly holds, a pipe or a device is refused at once (kNotPlainFile).
bool ReadWhole(const std::filesystem::path& file, std::string& out, FileIdentity* id, std::uint64_t limit = UINT64_MAX);
FileIdentity Identify(const std::filesystem::path& file);

// The steps of an atomic save that a caller may stop (the fault hook's).
enum class AtomicStep { Write, Flush, Rename };
// Asked before each step; a non-zero answer (a platform error) stops the save.
using StepCheck = std::function<DWORD(AtomicStep)>;

// Writes data to a new file beside `file` (with the old file's mode, or 0666
// less the umask for a new one), flushes it to disk, renames it over `file`
// and flushes the folder, so readers see the old or the new content and never
// a mix, and a crash leaves one of them. The new file is created exclusively
// under a random name (never through a planted link) and held with flock
// until the rename; left-over temporaries that no writer holds are removed
// first. Call under the file's FileLock, so saves of one file stay in order.
// False with errno set, or with *stoppedBy set to the check's answer; the new
// file is removed and the old one is untouched.
bool AtomicWrite(const std::filesystem::path& file, std::string_view data, const StepCheck& check = {},
                 DWORD* stoppedBy = nullptr);

// Writes all of data to fd (a short write is retried); false with errno set
// (ENOSPC for a write that took nothing).
bool WriteAll(int fd, std::string_view data);

// One atomic save written in pieces (AtomicWrite's steps, apart): Begin makes
// the temporary beside the target, Write adds to it, Commit flushes it and
// renames it over the target. A save not committed is removed, the target
// untouched. Only a plain file (or none) is replaced: Begin refuses a folder
// (EISDIR) or a device (EINVAL). False with errno set, as AtomicWrite.
class PendingSave {
public:
    PendingSave() = default;
    ~PendingSave();
    PendingSave(const PendingSave&) = delete;
    PendingSave& operator=(const PendingSave&) = delete;
    bool Begin(const std::filesystem::path& file);
    bool Write(std::string_view data);
    // Asks check before the Flush and Rename steps.
    bool Commit(const StepCheck& check = {}, DWORD* stoppedBy = nullptr);
    void Abandon();
    bool open() const { return fd_ >= 0; }

private:
    std::filesystem::path file_, dir_, temp_;
    int fd_ = -1;
};

// The file fault hook's answer for one call on a host file (0: go on), and
// the check that asks it before each step of a save of that file. Every save
// of the platform asks them, the registry's and the profiles' under their own
// locks, so a hook must not call into the registry or the profiles.
DWORD AskFault(file::FileOp op, const std::filesystem::path& host);
StepCheck FaultSteps(const std::filesystem::path& host);

// FNV-1a, stable across processes and builds.
unsigned long long Fnv1a(const std::string& s);

}  // namespace quorvel::core_private
