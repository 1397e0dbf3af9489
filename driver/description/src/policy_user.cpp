// The user build: the run-time library, file mappings and the spooler's
// printer-data store.
#include "policy.h"

#include <quorvel/spooler/printerdata.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::desc::policy {

void* Alloc(size_t bytes, DWORD) { return std::malloc(bytes ? bytes : 1); }

void Free(void* p) { std::free(p); }

namespace {

std::string HostPath(const WCHAR* s) {
    std::string out;
    for (; s && *s; ++s) {
        char32_t c = *s;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

size_t Convert(const char* from, const char* to, const char* in, size_t inBytes, char* out, size_t outBytes) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return 0;
    char* ip = const_cast<char*>(in);
    char* op = out;
    size_t il = inBytes, ol = outBytes;
    while (il > 0) {
        if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // An unmappable unit becomes '?' and the conversion goes on.
        if (!std::strcmp(from, "UTF-16LE")) {
            ip += 2;
            il = il >= 2 ? il - 2 : 0;
        } else {
            ip += 1;
            il -= 1;
        }
        if (!std::strcmp(to, "UTF-16LE")) {
            if (ol < 2) break;
            *op++ = '?';
            *op++ = 0;
            ol -= 2;
        } else {
            if (ol < 1) break;
            *op++ = '?';
            ol -= 1;
        }
    }
    iconv_close(cd);
    return outBytes - ol;
}

}  // namespace

// The whole file read into a private buffer: a read-only view of its bytes.
// (Mapping and unmapping pages costs far more than reading a description.)
bool MapFile(const WCHAR* fileName, FileView* view) {
    *view = {};
    std::string path = HostPath(fileName);
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) {
        ::close(fd);
        return false;
    }
    size_t size = size_t(st.st_size);
    auto* buffer = static_cast<BYTE*>(std::malloc(size ? size : 1));
    size_t got = 0;
    while (buffer && got < size) {
        ssize_t n = ::pread(fd, buffer + got, size - got, off_t(got));
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (!buffer || got != size) {
        std::free(buffer);
        return false;
    }
    view->handle = buffer;
    view->base = buffer;
    view->size = DWORD(size);
    return true;
}

void UnmapFile(FileView* view) {
    std::free(view->handle);
    *view = {};
}

DWORD GetPrinterData(void* printer, const WCHAR* valueName, DWORD* type, BYTE* data, DWORD size, DWORD* needed) {
    return printerdata::GetPrinterDataValue(static_cast<const printerdata::Printer*>(printer), valueName, type,
                                            data, size, needed);
}

DWORD ScaleUnits(DWORD value, DWORD mul, DWORD div) {
    return div ? DWORD(std::uint64_t(value) * mul / div) : 0;
}

size_t AnsiToWideUnits(WCHAR* out, size_t outUnits, const char* in, size_t inBytes) {
    return Convert("CP1252", "UTF-16LE", in, inBytes, reinterpret_cast<char*>(out), outUnits * 2) / 2;
}

size_t WideToAnsiUnits(char* out, size_t outBytes, const WCHAR* in, size_t inUnits) {
    return Convert("UTF-16LE", "CP1252", reinterpret_cast<const char*>(in), inUnits * 2, out, outBytes);
}

}  // namespace quorvel::desc::policy
