#include "quorvel/ui/file_error.h"

#include "quorvel/ui/services.h"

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
    if (const char* reason = Reason(error)) text += std::string("\n") + reason;
    return text;
}

void ReportSaveError(DWORD error, const std::string& path)
{
    AfxMessageBox(QString::fromStdString(SaveErrorText(error, path)), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace quorvel::ui
