// The firmware file check, apart from any window.

#include "quorvel/admin/app/firmware/firmware.h"

#include "quorvel/core/file.h"
#include "quorvel/core/types.h"

namespace quorvel::admin::app {

// Checks a chosen firmware file against the records it would be sent to, and words the outcome for
// the dialogs. A failed open goes from the Win32 error to a cause code to the text shown. An
// opened file is loaded for the first record, then for the later ones of the same hardware type.
// The kind found by the first load is what ConfirmationText turns into the question put before the
// reload.
int FileErrorCause(DWORD lastError)
{
    switch (lastError) {
        case ERROR_FILE_NOT_FOUND: return kCauseFileNotFound;
        case ERROR_PATH_NOT_FOUND: return kCauseBadPath;
        case ERROR_TOO_MANY_OPEN_FILES: return kCauseTooManyOpenFiles;
        case ERROR_ACCESS_DENIED: return kCauseAccessDenied;
        case ERROR_SHARING_VIOLATION: return kCauseSharingViolation;
        default: return kCauseGeneric;
    }
}

// Causes with no sentence of their own, such as a bad path or a sharing violation, are shown by
// their number.
std::string OpenFailureText(int cause)
{
    std::string text = "Could not open firmware file.\n";
    switch (cause) {
        case kCauseFileNotFound: return text + "No such file.";
        case kCauseAccessDenied: return text + "Access denied.";
        case kCauseTooManyOpenFiles: return text + "Too many open files.";
        default: return text + "unknown error " + std::to_string(cause);
    }
}

// A node is named by its node type, while both printer kinds show the record's printer model.
// Another kind gives an empty string.
std::string ConfirmationText(int kind, TftpAddress& first)
{
    const std::string head = "Start Reloading Firmware\r\nFirmware for: ";
    switch (kind) {
        case kKindNode: return head + "Network Node\r\nApplied Model: " + first.GetNodeTypeName();
        case kKindPrinter: return head + "Printer\r\nApplied Model: " + first.printerType;
        case kKindPrinterAndNode: return head + "Printer and Network Node\r\nApplied Model: " + first.printerType;
        default: return {};
    }
}

namespace {

class Held {
public:
    explicit Held(HANDLE h) : h_(h) {}
    ~Held()
    {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

}  // namespace

// The caller's file receives the first record's load and keeps it even when a later record refuses
// the image, so valid must be read before file is used.
Validation ValidateFirmwareFile(const std::filesystem::path& path, const std::vector<TftpAddress>& records,
                                TftpFile& file)
{
    Validation v;
    // With no path or no records the result has neither message nor clearPath, and front() below
    // is never called on an empty list.
    if (path.empty() || records.empty()) return v;
    // Held open while the file is read, so no writer changes it under the check.
    Held held(file::CreateHostFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    if (!held.ok()) {
        v.clearPath = true;
        // The error is read before any other system call can replace it.
        v.message = OpenFailureText(FileErrorCause(GetLastError()));
        return v;
    }
    const TftpAddress& first = records.front();
    int kind = 0;
    if (file.Load(path, first.printerType, first.hardwareType, &kind) != TftpFile::kLoaded) {
        v.message = "Not a valid download file.";
        return v;
    }
    // The file goes to every record, so each of the first's hardware type must
    // accept it for its own printer model.
    for (std::size_t i = 1; i < records.size(); ++i) {
        const TftpAddress& r = records[i];
        // Records of another hardware type are passed over unchecked. With types 0x401, 0x402,
        // 0x401 only the third is loaded here.
        if (r.hardwareType != first.hardwareType) continue;
        // A separate object, so the first record's load in file stays as it was.
        TftpFile other;
        int otherKind = 0;
        if (other.Load(path, r.printerType, r.hardwareType, &otherKind) != TftpFile::kLoaded) {
            v.message = "Not a valid download file.\n" + r.address +
                        (r.printerType.empty() ? std::string() : " (" + r.printerType + ")");
            return v;
        }
    }
    v.valid = true;
    v.kind = kind;
    return v;
}

}  // namespace quorvel::admin::app
