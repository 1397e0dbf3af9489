// Sinks of the printer data: a counter, and faults in front of another sink.
#include <quorvel/gdi/host.h>

namespace quorvel::gdi {

// Accepts printer data while counting calls and bytes, or passes it to an inner sink with a chosen
// fault: a failed call, a write one byte short, or a full disk past a byte limit.
BOOL CountingSink::Write(const BYTE*, DWORD size, DWORD* written)
{
    ++calls_;
    bytes_ += size;
    *written = size;
    return TRUE;
}

BOOL FaultySink::Write(const BYTE* data, DWORD size, DWORD* written)
{
    ++calls_;
    *written = 0;
    if (broken_) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    if (faults_.failCall == calls_) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    DWORD take = size;
    bool answer = true;
    if (faults_.shortCall == calls_ && take > 0) --take;
    // With failAfter 100 and bytes_ 90, a 20-byte write forwards 10 and fails, and broken_ fails
    // later calls at once. A negative failAfter sets no limit.
    if (faults_.failAfter >= 0 && bytes_ + take > faults_.failAfter) {
        take = DWORD(faults_.failAfter - bytes_);
        broken_ = true;
        answer = false;
    }
    DWORD done = 0;
    BOOL ok = take ? inner_.Write(data, take, &done) : TRUE;
    bytes_ += done;
    *written = done;
    if (!answer) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return ok;
}

}  // namespace quorvel::gdi
