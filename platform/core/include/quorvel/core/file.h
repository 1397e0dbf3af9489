// Files opened the platform's way. Sharing modes are kept with open-file-
// description locks on bytes far beyond any data, so an open that conflicts
// with one in another process (or thread) fails with ERROR_SHARING_VIOLATION,
// and nothing is truncated before the sharing check passes.
// The device names COM1-COM9, LPT1-LPT9, PRN and AUX (with or without a
// trailing colon, in any folder) are files <root>/dev/<name>, so a test reads
// what was sent to a port; NUL is /dev/null.
#pragma once

#include "quorvel/core/file_hooks.h"
#include "quorvel/core/types.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// CreateFile's access, sharing, creation and attribute flags, with the platform's numbers.
enum : DWORD {
    GENERIC_READ = 0x80000000u,
    GENERIC_WRITE = 0x40000000u,
    FILE_SHARE_READ = 0x1,
    FILE_SHARE_WRITE = 0x2,
    FILE_SHARE_DELETE = 0x4,
    CREATE_NEW = 1,
    CREATE_ALWAYS = 2,
    OPEN_EXISTING = 3,
    OPEN_ALWAYS = 4,
    TRUNCATE_EXISTING = 5,
    FILE_ATTRIBUTE_READONLY = 0x1,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,
    INVALID_FILE_SIZE = 0xFFFFFFFFu,
    INVALID_SET_FILE_POINTER = 0xFFFFFFFFu,
    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    FILE_END = 2,
};

// path is a Windows path. security and templateFile are unused (pass nullptr/0).
// Answers INVALID_HANDLE_VALUE with the last error set (ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION). OPEN_ALWAYS and CREATE_ALWAYS on an existing file
// succeed with ERROR_ALREADY_EXISTS as last error.
QUORVEL_EXPORT HANDLE CreateFile(const char* path, DWORD access, DWORD share, void* security, DWORD creation,
                                 DWORD flags, HANDLE templateFile);
QUORVEL_EXPORT BOOL ReadFile(HANDLE file, void* buf, DWORD toRead, DWORD* read, void* overlapped);
QUORVEL_EXPORT BOOL WriteFile(HANDLE file, const void* buf, DWORD toWrite, DWORD* written, void* overlapped);
QUORVEL_EXPORT BOOL CloseHandle(HANDLE handle);
QUORVEL_EXPORT BOOL FlushFileBuffers(HANDLE file);
QUORVEL_EXPORT DWORD GetFileSize(HANDLE file, DWORD* high);
QUORVEL_EXPORT DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method);
QUORVEL_EXPORT BOOL SetEndOfFile(HANDLE file);
QUORVEL_EXPORT BOOL DeleteFile(const char* path);
QUORVEL_EXPORT BOOL CopyFile(const char* from, const char* to, BOOL failIfExists);
QUORVEL_EXPORT BOOL MoveFile(const char* from, const char* to);
QUORVEL_EXPORT BOOL CreateDirectory(const char* path, void* security);
QUORVEL_EXPORT BOOL RemoveDirectory(const char* path);
QUORVEL_EXPORT DWORD GetFileAttributes(const char* path);
// FILE_ATTRIBUTE_READONLY takes every write bit away; without it (NORMAL) the
// owner's comes back. Folders and missing files keep what they have (FALSE).
QUORVEL_EXPORT BOOL SetFileAttributes(const char* path, DWORD attributes);

// Drives: facts of <root>/machine.ini, section [Drives], let tests set what a
// drive reports (the tests run as root, which ignores mode bits):
//     C.FreeBytes=102400   the free space GetDiskFreeSpace reports
//     C.ReadOnly=1         creating, writing, deleting or renaming files or
//                          folders on the drive fails with ERROR_WRITE_PROTECT
// Without FreeBytes the free space is the host's under the drive's folder.
// Either way it is capped below 2 GB, as Windows 95 reports a large drive.
enum : DWORD {
    MOVEFILE_REPLACE_EXISTING = 0x1,
    MOVEFILE_COPY_ALLOWED = 0x2,
};
enum : UINT {
    SEM_FAILCRITICALERRORS = 0x0001,
    SEM_NOGPFAULTERRORBOX = 0x0002,
    SEM_NOOPENFILEERRORBOX = 0x8000,
};

// root is "C:\" (or any path on the drive). Clusters of 8 sectors of 512 bytes.
QUORVEL_EXPORT BOOL GetDiskFreeSpace(const char* root, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                                     DWORD* freeClusters, DWORD* totalClusters);
// Times of an open file (creation is the last status change on the host).
QUORVEL_EXPORT BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// Null leaves a time as it is; the creation time cannot be set and is ignored.
QUORVEL_EXPORT BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                                const FILETIME* lastWrite);
QUORVEL_EXPORT LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
// By the machine's time zone facts (locale.h: [TimeZone] Bias, DaylightBias, Daylight).
QUORVEL_EXPORT BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
QUORVEL_EXPORT BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out);
// A rename; with MOVEFILE_REPLACE_EXISTING over an existing file in one step
// (ERROR_SHARING_VIOLATION when another open of it forbids deleting), else
// ERROR_ALREADY_EXISTS for an existing target.
QUORVEL_EXPORT BOOL MoveFileEx(const char* from, const char* to, DWORD flags);
// Accepted and kept (nothing here shows critical-error boxes): the previous mode.
QUORVEL_EXPORT UINT SetErrorMode(UINT mode);

namespace quorvel::file {

// Whether machine.ini marks the drive of a Windows path read-only.
QUORVEL_EXPORT bool DriveReadOnly(std::string_view windowsPath);
// The FILETIME of a host time (seconds and nanoseconds since 1970).
QUORVEL_EXPORT FILETIME FromUnix(std::int64_t seconds, long nanoseconds);

// The host file a Windows path names, with the device names above mapped.
QUORVEL_EXPORT std::optional<std::filesystem::path> HostPath(std::string_view windowsPath);

// CreateFile on a host path, as a file dialog gives it: the same sharing check,
// creation rules and last errors, with no Windows path mapping.
QUORVEL_EXPORT HANDLE CreateHostFile(const std::filesystem::path& host, DWORD access, DWORD share, DWORD creation);

// The host descriptor behind a handle from CreateFile (-1 when it is none).
QUORVEL_EXPORT int Descriptor(HANDLE file);

// Replaces a file whole, the one way to save a user's data file: the bytes go
// to a new file beside the target (keeping the old file's mode; a new file
// gets 0666 less the umask), are flushed to disk and renamed over it, and the
// folder is flushed, so a reader or a crash (or a power cut) finds the old
// content or the new, never a mix, and nothing of the old content stays in a
// tail. An existing target is first opened for reading and
// writing with no sharing and held across the rename, so a file another
// process holds fails with ERROR_SHARING_VIOLATION and a read-only one with
// ERROR_ACCESS_DENIED, as the platform's own writer would. Saves of one file
// are ordered by a lock, under which temporaries a dead writer left beside it
// are removed (one a live writer holds is left alone). FALSE with the last error (ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL,
// ERROR_ACCESS_DENIED, ...) leaves the old file byte for byte and no temporary.
QUORVEL_EXPORT BOOL SaveAtomically(const char* windowsPath, std::string_view bytes);
// The same for a host path a program already holds (a file dialog's answer).
QUORVEL_EXPORT BOOL SaveHostFileAtomically(const std::filesystem::path& host, std::string_view bytes);

// Any kernel-object stand-in of ours (files here; processes, events elsewhere):
// NewHandle makes a HANDLE of it, CloseHandle deletes it, FromHandle checks it.
class QUORVEL_EXPORT HandleObject {
public:
    virtual ~HandleObject();
};
// A handle for an object, and the object of a handle (null when it is not one of ours).
QUORVEL_EXPORT HANDLE NewHandle(HandleObject* object);
QUORVEL_EXPORT HandleObject* FromHandle(HANDLE handle);

// RAII form for our own code.
class QUORVEL_EXPORT File {
public:
    File() = default;
    File(const char* path, DWORD access, DWORD share, DWORD creation)
        : h_(CreateFile(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr))
    {}
    ~File() { Close(); }
    File(File&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
    File& operator=(File&& o) noexcept
    {
        if (this != &o) {
            Close();
            h_ = o.h_;
            o.h_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Whether a file is open, its handle, and its close.
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return h_; }
    void Close()
    {
        if (ok()) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace quorvel::file
