// Whole files as the programs and hosts read and write them: one reader whose
// errors are values naming the file and the cause (never an exception), one
// writer through the atomic save that keeps the old file on any failure, and
// the checked end of standard output. A message reads as coreutils' do:
// "PATH: No such file or directory", so a program prints "NAME: " before it.
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::file {

// What the reader takes at most unless told otherwise: more is no input of ours.
inline constexpr std::uint64_t kReadLimit = std::uint64_t(1) << 30;

// From here on the reader takes plain files only: a pipe or a device is
// refused at once, as a file that cannot be read, and never waited on. A
// program with a window calls it as it starts (its documents are files; a
// tool goes on reading a pipe to its end).
QUORVEL_EXPORT void ReadPlainFilesOnly();

// A file's bytes by host path (a device or a pipe is read to its end, up to
// the limit and at most 64 MB: one may never end, as /dev/zero does). nullopt
// with *error set when it is missing, a folder, unreadable, fails half-way
// (an I/O error) or holds more than `limit` bytes. An empty file is read (its
// meaning is the caller's). *error names the path as given.
QUORVEL_EXPORT std::optional<std::string> ReadHostFile(const std::filesystem::path& host, std::string* error,
                                                       std::uint64_t limit = kReadLimit);

// The same, where nothing at the path (not even a link) reads as empty: a
// file of ours that is not made yet.
QUORVEL_EXPORT std::optional<std::string> ReadHostFileIfAny(const std::filesystem::path& host, std::string* error,
                                                            std::uint64_t limit = kReadLimit);

// The same by Windows path (through the resolver); *error names the Windows path.
QUORVEL_EXPORT std::optional<std::string> ReadWindowsFile(std::string_view windowsPath, std::string* error,
                                                          std::uint64_t limit = kReadLimit);

// Replaces an output whole: the atomic save for a plain file (or none), the
// old file byte for byte on any failure; a device (/dev/full, a terminal) or
// a pipe is written in place, each write checked. false with *error naming the
// path and the cause: a folder in its place, a folder that cannot be written,
// a full disk, the file-size limit.
QUORVEL_EXPORT bool WriteHostFile(const std::filesystem::path& host, std::string_view bytes, std::string* error);

// Adds bytes at the end of a file, made when missing (a log's lines); each
// write is checked; empty bytes only check that the file takes them. false with
// *error (when given) naming the path and the cause.
QUORVEL_EXPORT bool AppendHostFile(const std::filesystem::path& host, std::string_view bytes, std::string* error);

// An output written in pieces (a print job as it is made): the pieces go to a
// temporary beside the target and Commit puts it in place, so a failure on
// the way (a full disk, an end without Commit) leaves the old file as it was
// and no temporary. A device or a pipe is written in place.
class QUORVEL_EXPORT OutputFile {
public:
    OutputFile();
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // false with *error when the output cannot be made (a folder in its place, a folder that cannot be written).
    bool Open(const std::filesystem::path& host, std::string* error);
    // Adds bytes; the first failure is kept and reported by Commit (false from here on).
    bool Write(std::string_view bytes);
    // Flushes and renames the output into place; false with *error, the old file kept.
    bool Commit(std::string* error);
    // Drops what was written; the old file stays.
    void Discard();

private:
    struct State;
    State* state_;
};

// The cause alone of a message above that names `path` first ("PATH: cause"),
// for a caller that names the file its own way; any other message whole.
inline std::string CauseAfter(std::string_view error, std::string_view path)
{
    if (error.size() >= path.size() + 2 && error.substr(0, path.size()) == path && error.substr(path.size(), 2) == ": ")
        return std::string(error.substr(path.size() + 2));
    return std::string(error);
}

// The text of an errno value as the messages above give it ("No space left on device").
QUORVEL_EXPORT std::string ErrnoText(int error);
// The same for a platform error code (a last error): the host's text for the
// codes that stand for one, "in use by another process" for a sharing
// conflict, else "error N".
QUORVEL_EXPORT std::string ErrorText(DWORD error);

// The end of a program's standard output: std::cout and stdout flushed and
// checked. Answers status when all was written; else it says
// "PROGRAM: standard output: CAUSE" on stderr and answers `failed` (or status
// when that already says a failure).
QUORVEL_EXPORT int FinishStandardOutput(const char* program, int status, int failed = 1);

}  // namespace quorvel::file
