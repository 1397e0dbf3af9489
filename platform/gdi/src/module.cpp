// A file mapped as a module image, read-only.
#include <quorvel/gdi/engine.h>
#include <quorvel/core/codepage.h>
#include <quorvel/core/path.h>

#include "context_private.h"
#include "module_private.h"

#include <fcntl.h>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loads plain files as read-only images and hands them out as handles, each handle being the
// address of one of these records. The bytes sit in a heap buffer, a private mapping or the shared
// empty image, and owned together with base tells EngFreeModule which release fits. LoadModule
// registers a finished record in gLive, and the handle functions look it up there before touching
// it. InModule goes the other way, from an address to the image that contains it.
struct Module {
    void* base = nullptr;
    size_t size = 0;
    bool owned = false;  // read into memory rather than mapped
};

// 4 MiB; a file of exactly this size is still read, not mapped.
constexpr size_t kReadLimit = 4 << 20;

// Null becomes an empty string, which LoadModule rejects as an invalid parameter.
std::string ToUtf8(const WCHAR* s) { return quorvel::codepage::Utf16ToUtf8(std::u16string_view(s ? s : u"")); }

// An empty file still maps: to a static empty image.
char gEmpty[1];

// Live modules: handles are looked up before use, and addresses are found in them.
std::mutex gLock;
std::set<Module*> gLive;

// Compares the handle only as a pointer value, so an unknown or null one gives null without being
// dereferenced.
Module* Live(HANDLE h)
{
    std::lock_guard<std::mutex> g(gLock);
    auto* m = static_cast<Module*>(h);
    return gLive.count(m) ? m : nullptr;
}

}  // namespace

namespace {

// Returns null on failure, releasing whatever it had acquired. The descriptor is closed on success
// too, as neither a buffer nor a mapping needs it.
HANDLE LoadModule(const WCHAR* fileName)
{
    std::string path = ToUtf8(fileName);
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only Windows-style paths go through Resolve; others are opened as given.
    if (quorvel::path::IsWindowsPath(path)) {
        auto host = quorvel::path::Resolve(path);
        if (!host) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        path = host->string();
    }
    // Opened without waiting (a FIFO with no writer): only a plain file is taken.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    struct stat st {};
    // Tests the opened descriptor rather than the path, so the answer concerns the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto* m = new (std::nothrow) Module;
    if (!m) {
        ::close(fd);
        return nullptr;
    }
    // Small files (descriptions, caches) are read whole: on this platform
    // that costs far less than mapping and unmapping their pages.
    m->size = size_t(st.st_size);
    // mmap refuses a length of zero, hence the static image.
    if (m->size == 0) {
        m->base = gEmpty;
    } else if (m->size <= kReadLimit) {
        auto* buffer = new (std::nothrow) char[m->size];
        size_t got = 0;
        // pread may return less than asked: if 6000 of 10000 bytes arrive, the next call asks for
        // 4000 at offset 6000. An error or early end of file leaves got short, and the load fails.
        while (buffer && got < m->size) {
            ssize_t n = ::pread(fd, buffer + got, m->size - got, off_t(got));
            if (n <= 0) break;
            got += size_t(n);
        }
        if (!buffer || got != m->size) {
            delete[] buffer;
            ::close(fd);
            delete m;
            SetLastError(ERROR_READ_FAULT);
            return nullptr;
        }
        m->base = buffer;
        m->owned = true;
    } else {
        m->base = ::mmap(nullptr, m->size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m->base == MAP_FAILED) {
            ::close(fd);
            delete m;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    ::close(fd);
    // Registered last, so a lookup never finds a record without its base and size.
    std::lock_guard<std::mutex> g(gLock);
    gLive.insert(m);
    return m;
}

}  // namespace

namespace quorvel::gdi::detail {

// On an unknown handle it returns false and leaves both outputs and the last error alone.
bool ModuleBytes(void* module, const BYTE** base, size_t* size)
{
    Module* m = Live(module);
    if (!m) return false;
    *base = static_cast<const BYTE*>(m->base);
    *size = m->size;
    return true;
}

// Stores the bytes from p to the end of its image: base 0x1000, size 0x200 and p 0x11F0 give 0x10.
// The end is exclusive, so an empty module matches nothing.
bool InModule(const void* p, size_t* rest)
{
    std::lock_guard<std::mutex> g(gLock);
    const auto* q = static_cast<const BYTE*>(p);
    for (Module* m : gLive) {
        const auto* b = static_cast<const BYTE*>(m->base);
        if (q >= b && q < b + m->size) {
            *rest = size_t(b + m->size - q);
            return true;
        }
    }
    return false;
}

}  // namespace quorvel::gdi::detail

HANDLE EngLoadModule(const WCHAR* fileName)
{
    quorvel::gdi::detail::EngineCall call("EngLoadModule");
    if (call.Logging()) call.Args().Wide("name", fileName);
    return call.Return(LoadModule(fileName));
}

// Returns the address fixed at load, so repeated calls agree and need no matching unmap; it is
// valid until EngFreeModule. size may be null.
void* EngMapModule(HANDLE module, ULONG* size)
{
    quorvel::gdi::detail::EngineCall call("EngMapModule");
    Module* m = Live(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return call.Return(static_cast<void*>(nullptr));
    }
    if (size) *size = ULONG(m->size);
    if (call.Logging()) call.Out().Int("size", static_cast<long long>(m->size));
    return call.Return(m->base);
}

void EngFreeModule(HANDLE module)
{
    quorvel::gdi::detail::EngineCall call("EngFreeModule");
    Module* m = Live(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return;
    }
    {
        // Unregistered before its memory goes, because InModule reads base and size of the
        // registered records under this lock.
        std::lock_guard<std::mutex> g(gLock);
        gLive.erase(m);
    }
    if (m->owned)
        delete[] static_cast<char*>(m->base);
    else if (m->base != gEmpty)
        ::munmap(m->base, m->size);
    delete m;
}
