// Sinks of the printer data: a file, a counter, and faults in front of either.
#include <quorvel/gdi/host.h>

#include <cerrno>
#include <unistd.h>

namespace quorvel::gdi {

BOOL FileSink::Write(const BYTE* data, DWORD size, DWORD* written)
{
    DWORD done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            SetLastError(ERROR_WRITE_FAULT);
            break;
        }
        done += DWORD(n);
    }
    bytes_ += done;
    *written = done;
    return done == size;
}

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
