/*
 * Saves a document and, on failure, turns the cause into a Win32 error code and a message.
 * SaveDocumentFile picks one of two ways to write from what already stands at the path, then
 * leaves the code as the last error and the wording in the caller's string, if one was given.
 * SaveErrorText builds the common wording, and ReportSaveError shows it in a box.
 */
#include "quorvel/ui/file_error.h"

#include "quorvel/core/file.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/services.h"

#include <cerrno>
#include <sys/stat.h>

namespace quorvel::ui {

namespace {

constexpr const char* kCouldNotSave = "Could not save ";
constexpr const char* kDiskFull = "The disk is full.";
constexpr const char* kDenied = "The file is read-only or in use by another program.";
constexpr const char* kBadPath = "The folder does not exist or the name is not valid.";
constexpr const char* kWriteFault = "The disk could not be written.";

const char* Reason(DWORD error)
{
    switch (error) {
        case ERROR_DISK_FULL: return kDiskFull;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return kDenied;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return kBadPath;
        case ERROR_WRITE_FAULT: return kWriteFault;
        default: return nullptr;
    }
}

}  // namespace

std::string SaveErrorText(DWORD error, const std::string& path)
{
    std::string text = kCouldNotSave + path + ".";
    // A code that Reason does not map adds no second line. ERROR_DISK_FULL for a.txt gives "Could
    // not save a.txt." and below it "The disk is full."
    if (const char* reason = Reason(error)) text += std::string("\n") + reason;
    return text;
}

void ReportSaveError(DWORD error, const std::string& path)
{
    AfxMessageBox(QString::fromStdString(SaveErrorText(error, path)), MB_OK | MB_ICONEXCLAMATION);
}

bool SaveDocumentFile(const std::filesystem::path& host, std::string_view bytes, std::string* text)
{
    const std::string path = host.string();
    struct stat st;
    // When stat fails, as it does for a file that does not exist yet, the atomic save below is
    // used.
    if (::stat(host.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        std::string error;
        if (file::WriteHostFile(host, bytes, &error)) return true;
        const bool full = error.size() >= 2 && error.ends_with(file::ErrnoText(ENOSPC));
        const DWORD code = full ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
        if (text) *text = full ? SaveErrorText(code, path) : kCouldNotSave + path + ".\n" + error;
        SetLastError(code);
        return false;
    }
    if (file::SaveHostFileAtomically(host, bytes)) return true;
    // Fetched before the calls below, which may change the last error; it is set again on the way
    // out for the same reason.
    const DWORD code = GetLastError();
    std::error_code ec;
    std::string why;
    // Reason has no text for this code, so the errno wording fills the second line.
    if (code == ERROR_FILE_TOO_LARGE)
        why = file::ErrnoText(EFBIG);
    else if (code == ERROR_ACCESS_DENIED && std::filesystem::is_directory(host, ec))
        why = file::ErrnoText(EISDIR);
    if (text) *text = why.empty() ? SaveErrorText(code, path) : kCouldNotSave + path + ".\n" + why;
    SetLastError(code);
    return false;
}

}  // namespace quorvel::ui
