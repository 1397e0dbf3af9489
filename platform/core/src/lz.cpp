// LZ expansion over libmspack, reading through the platform's own files.
#include "quorvel/core/lz.h"

#include <mspack.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// Handles are positive, so a caller can tell them from the negative LZERROR codes in the same INT.
constexpr INT kFirstHandle = 0x100;
constexpr DWORD kCopyChunk = 64 * 1024;
// A header's length is a claim; memory is reserved for at most this much up front.
constexpr size_t kMaxReserve = 1024 * 1024;

// Works in one of two ways. When compressed, reads and seeks use data and pos, and file is merely
// kept open; otherwise data stays empty and the file's own pointer is the position. There is no
// closing destructor, so whoever drops the last use must close file.
struct LzFile {
    bool compressed = false;
    std::vector<char> data;  // the expanded bytes
    size_t pos = 0;
    HANDLE file = INVALID_HANDLE_VALUE;  // the file itself (owned)
};

// Covers g_files and g_next, not the LzFile behind a handle.
std::mutex g_mutex;
std::map<INT, std::shared_ptr<LzFile>> g_files;
INT g_next = kFirstHandle;
std::atomic<quorvel::lz::PromptHook> g_prompt{nullptr};

INT Add(std::shared_ptr<LzFile> f)
{
    std::lock_guard lock(g_mutex);
    INT h = g_next++;
    if (g_next < kFirstHandle) g_next = kFirstHandle;
    g_files[h] = std::move(f);
    return h;
}

// The shared pointer keeps the LzFile in memory for the caller even if LZClose takes it out of the
// table meanwhile.
std::shared_ptr<LzFile> Find(INT h)
{
    std::lock_guard lock(g_mutex);
    auto it = g_files.find(h);
    return it == g_files.end() ? nullptr : it->second;
}

// ---- libmspack's view of our files ----------------------------------------

// The source is a platform file or bytes in memory; the sink is memory.
struct MsFile {
    // When this is set, reads and seeks go to the platform file; otherwise they use bytes and pos.
    // A file opened for writing has only sink.
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string_view bytes;
    size_t pos = 0;
    std::vector<char>* sink = nullptr;
};

struct MsSystem {
    // Must stay the first member: libmspack hands back a pointer to it, and MsOpen casts that to
    // the whole MsSystem.
    mspack_system base;
    HANDLE input = INVALID_HANDLE_VALUE;
    std::string_view inputBytes;
    bool fromMemory = false;
    std::vector<char>* output = nullptr;
    bool readFailed = false;
};

// The name is ignored; the mode alone picks the input or the output of the MsSystem. A platform
// file is read from where its pointer stands, so it has to be rewound before.
mspack_file* MsOpen(mspack_system* self, const char*, int mode)
{
    auto* sys = reinterpret_cast<MsSystem*>(self);
    auto* f = new (std::nothrow) MsFile;
    if (!f) return nullptr;
    if (mode == MSPACK_SYS_OPEN_READ) {
        if (sys->fromMemory)
            f->bytes = sys->inputBytes;
        else
            f->handle = sys->input;
    } else {
        f->sink = sys->output;
    }
    return reinterpret_cast<mspack_file*>(f);
}

// Frees the view only. The platform handle belongs to the LzFile and stays open.
void MsClose(mspack_file* file) { delete reinterpret_cast<MsFile*>(file); }

// Answers the bytes read, 0 at the end and -1 for a failure, as libmspack expects.
int MsRead(mspack_file* file, void* buf, int bytes)
{
    auto* f = reinterpret_cast<MsFile*>(file);
    if (bytes < 0) return -1;
    if (f->handle != INVALID_HANDLE_VALUE) {
        DWORD got = 0;
        if (!ReadFile(f->handle, buf, static_cast<DWORD>(bytes), &got, nullptr)) return -1;
        return static_cast<int>(got);
    }
    // The inner min keeps the subtraction from wrapping. With 10 bytes and pos 8, a request for 4
    // gets 2.
    size_t n = std::min(static_cast<size_t>(bytes), f->bytes.size() - std::min(f->pos, f->bytes.size()));
    std::memcpy(buf, f->bytes.data() + f->pos, n);
    f->pos += n;
    return static_cast<int>(n);
}

int MsWrite(mspack_file* file, void* buf, int bytes)
{
    auto* f = reinterpret_cast<MsFile*>(file);
    if (!f->sink || bytes < 0) return -1;
    try {
        const char* p = static_cast<const char*>(buf);
        f->sink->insert(f->sink->end(), p, p + bytes);
    } catch (const std::bad_alloc&) {
        // An exception must not pass through libmspack's C code, so running out of memory becomes
        // a failed write.
        return -1;
    }
    return bytes;
}

int MsSeek(mspack_file* file, off_t offset, int mode)
{
    auto* f = reinterpret_cast<MsFile*>(file);
    if (f->handle != INVALID_HANDLE_VALUE) {
        DWORD method = mode == MSPACK_SYS_SEEK_START ? FILE_BEGIN
                       : mode == MSPACK_SYS_SEEK_CUR ? FILE_CURRENT
                                                     : FILE_END;
        // SetFilePointer gets the distance as a 32-bit LONG here, so a larger one is refused
        // rather than cut.
        if (offset > 0x7FFFFFFF || offset < -0x7FFFFFFF) return -1;
        return SetFilePointer(f->handle, static_cast<LONG>(offset), nullptr, method) == INVALID_SET_FILE_POINTER ? -1
                                                                                                                 : 0;
    }
    off_t base = mode == MSPACK_SYS_SEEK_START ? 0
                 : mode == MSPACK_SYS_SEEK_CUR ? static_cast<off_t>(f->pos)
                                               : static_cast<off_t>(f->bytes.size());
    off_t to = base + offset;
    // The very end is a valid place, one byte past it is not; a refused seek leaves pos as it was.
    if (to < 0 || to > static_cast<off_t>(f->bytes.size())) return -1;
    f->pos = static_cast<size_t>(to);
    return 0;
}

off_t MsTell(mspack_file* file)
{
    auto* f = reinterpret_cast<MsFile*>(file);
    if (f->handle != INVALID_HANDLE_VALUE) return SetFilePointer(f->handle, 0, nullptr, FILE_CURRENT);
    return static_cast<off_t>(f->pos);
}

void MsMessage(mspack_file*, const char*, ...) {}
void* MsAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void MsFree(void* p) { std::free(p); }
// libmspack passes the source first, the reverse of memmove.
void MsCopy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }

constexpr char kSzddSignature[] = "SZDD\x88\xF0\x27\x33";
constexpr char kQbasicSignature[] = "SZ \x88\xF0\x27\x33\xD1";
// The arrays above also hold a terminating zero, so their sizeof would be one too many for the
// compare.
constexpr size_t kSignatureSize = 8;

// The length is tested first, because only n bytes of head have been filled.
bool HasSignature(const char* head, size_t n)
{
    return n >= kSignatureSize && (std::memcmp(head, kSzddSignature, kSignatureSize) == 0 ||
                                   std::memcmp(head, kQbasicSignature, kSignatureSize) == 0);
}

// Expands the input when it is an SZDD file: LZERROR_UNKNOWNALG when it is
// none (the input is then at an unknown place), 0 when `out` holds all of it.
INT ExpandInto(MsSystem& sys, std::vector<char>& out)
{
    sys.base =
        mspack_system{MsOpen, MsClose, MsRead, MsWrite, MsSeek, MsTell, MsMessage, MsAlloc, MsFree, MsCopy, nullptr};
    sys.output = &out;
    // Only a file that starts with a signature is compressed; anything else
    // (a short file too) is taken as it is.
    char head[kSignatureSize];
    size_t got = 0;
    if (sys.fromMemory) {
        got = std::min(sys.inputBytes.size(), kSignatureSize);
        std::memcpy(head, sys.inputBytes.data(), got);
    } else {
        DWORD n = 0;
        if (!ReadFile(sys.input, head, kSignatureSize, &n, nullptr)) return LZERROR_READ;
        got = n;
        // libmspack reads the header itself, so the bytes just looked at must be given back.
        if (SetFilePointer(sys.input, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return LZERROR_READ;
    }
    if (!HasSignature(head, got)) return LZERROR_UNKNOWNALG;
    msszdd_decompressor* szdd = mspack_create_szdd_decompressor(&sys.base);
    if (!szdd) return LZERROR_GLOBALLOC;
    INT result = 0;
    msszddd_header* hdr = szdd->open(szdd, "in");
    if (!hdr) {
        // Must be asked before the decompressor is destroyed below.
        int err = szdd->last_error(szdd);
        result = err == MSPACK_ERR_NOMEMORY ? LZERROR_GLOBALLOC : LZERROR_READ;
    } else {
        try {
            // The reserve only saves regrowth, so its failure is ignored: MsWrite grows the vector
            // and reports a real shortage. A header that claims 5 MB reserves 1 MB.
            out.reserve(std::min(static_cast<size_t>(std::max<off_t>(hdr->length, 0)), kMaxReserve));  // a claim
        } catch (const std::bad_alloc&) {
        }
        int err = szdd->extract(szdd, hdr, "out");
        // A cut file is padded and reported as fine: its length tells.
        if (err == MSPACK_ERR_NOMEMORY)
            result = LZERROR_GLOBALLOC;
        else if (err != MSPACK_ERR_OK || static_cast<off_t>(out.size()) != hdr->length)
            result = LZERROR_READ;
        // The header belongs to the decompressor, so it is closed before that is destroyed.
        szdd->close(szdd, hdr);
    }
    mspack_destroy_szdd_decompressor(szdd);
    return result;
}

// Takes over the handle: on success the new LzFile holds it, on failure it is closed here. A
// compressed file is expanded whole at this point, so a damaged one fails at open and not in a
// later read.
INT OpenOver(HANDLE file)
{
    auto f = std::make_shared<LzFile>();
    f->file = file;
    MsSystem sys{};
    sys.input = file;
    // The signature counts only at the start of the file, wherever the caller had left the
    // pointer.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    INT r = ExpandInto(sys, f->data);
    if (r == LZERROR_UNKNOWNALG) {
        f->data.clear();
        f->data.shrink_to_fit();
        // The signature check has moved the pointer; a plain file must start reading at its first
        // byte.
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        return Add(std::move(f));
    }
    if (r < 0) {
        CloseHandle(file);
        return r;
    }
    f->compressed = true;
    return Add(std::move(f));
}

// A drive's colon separates too: both "C:\a\b.tx_" and "C:b.tx_" give "b.tx_".
std::string_view FileName(std::string_view path)
{
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The folder a path names its file in: up to its last separator, a drive's
// root keeping its backslash ("" for a bare name).
std::string_view FolderName(std::string_view path)
{
    size_t cut = path.find_last_of("\\/:");
    if (cut == std::string_view::npos) return {};
    // "C:b" gives "C:" and "C:\b" gives "C:\", while "C:\a\b" goes on to the next line and gives
    // "C:\a".
    if (path[cut] == ':' || (cut == 2 && path[1] == ':')) return path.substr(0, cut + 1);
    return path.substr(0, cut);
}

}  // namespace

// Opens path and answers an LZ handle, or LZERROR_BADINHANDLE with the reason in the last error
// and in ofs->nErrCode. Only a file opened for reading alone is looked at for compression.
INT LZOpenFile(const char* path, OFSTRUCT* ofs, WORD style)
{
    if (ofs) {
        std::memset(ofs, 0, sizeof *ofs);
        ofs->cBytes = sizeof *ofs;
        // ofs gets the path as passed in, even when the open then fails.
        if (path) std::strncpy(ofs->szPathName, path, OFS_MAXPATHNAME - 1);
    }
    // Reads the last error, so nothing that may change it can come between the failure and this
    // call.
    auto failed = [ofs]() {
        if (ofs) ofs->nErrCode = static_cast<WORD>(GetLastError());
        return LZERROR_BADINHANDLE;
    };
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return failed();
    }
    // A new file is empty, so there is no signature to look for; it is a plain handle that LZCopy
    // can write to.
    if (style & OF_CREATE) {
        HANDLE h = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return failed();
        auto f = std::make_shared<LzFile>();
        f->file = h;
        return Add(std::move(f));
    }
    DWORD access = GENERIC_READ;
    if ((style & 3) == OF_WRITE) access = GENERIC_WRITE;
    if ((style & 3) == OF_READWRITE) access = GENERIC_READ | GENERIC_WRITE;
    DWORD share = (style & OF_SHARE_DENY_WRITE) ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    for (;;) {
        HANDLE h = CreateFile(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // A file open for writing is used as it stands: a compressed one is not expanded, and
            // reads give its stored bytes.
            if (access != GENERIC_READ) {
                auto f = std::make_shared<LzFile>();
                f->file = h;
                return Add(std::move(f));
            }
            return OpenOver(h);
        }
        DWORD err = GetLastError();
        quorvel::lz::PromptHook hook = g_prompt.load();
        // Only a missing file or folder leads to the prompt, and only when the style asks for it
        // and a hook is set. Other errors, such as denied access, fail at once.
        if (!(style & OF_PROMPT) || !hook || (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND))
            return failed();
        // A true answer tries the same path again, so the loop runs until the file opens, another
        // error comes or the hook declines.
        if (!hook(std::string(FileName(path)), std::string(FolderName(path)))) {
            // The hook may have changed the last error; the caller should see the one from the
            // open.
            SetLastError(err);
            return failed();
        }
    }
}

// On success the LZ handle owns file and LZClose closes it. If the expansion fails, OpenOver has
// already closed it, so the caller must not use it again.
INT LZInit(HANDLE file)
{
    if (file == INVALID_HANDLE_VALUE || !file) return LZERROR_BADINHANDLE;
    return OpenOver(file);
}

// Answers the bytes read, fewer than count near the end and 0 at it; negative values are errors. A
// null buf is accepted only with count 0.
INT LZRead(INT handle, char* buf, INT count)
{
    auto f = Find(handle);
    if (!f) return LZERROR_BADINHANDLE;
    if (count < 0 || (!buf && count)) return LZERROR_BADVALUE;
    if (f->compressed) {
        size_t n = std::min(static_cast<size_t>(count), f->data.size() - std::min(f->pos, f->data.size()));
        std::memcpy(buf, f->data.data() + f->pos, n);
        f->pos += n;
        return static_cast<INT>(n);
    }
    DWORD got = 0;
    if (!ReadFile(f->file, buf, static_cast<DWORD>(count), &got, nullptr)) return LZERROR_READ;
    return static_cast<INT>(got);
}

// Origin 0 is the start, 1 the current place and 2 the end, the same numbers SetFilePointer uses,
// so a plain file gets it passed straight on.
LONG LZSeek(INT handle, LONG offset, INT origin)
{
    auto f = Find(handle);
    if (!f) return LZERROR_BADINHANDLE;
    if (origin < 0 || origin > 2) return LZERROR_BADVALUE;
    if (f->compressed) {
        long long base = origin == 0   ? 0
                         : origin == 1 ? static_cast<long long>(f->pos)
                                       : static_cast<long long>(f->data.size());
        // Added in long long so a large offset cannot overflow. In 100 expanded bytes, offset -10
        // from the end gives 90; offset 1 from the end is refused and pos stays.
        long long to = base + offset;
        if (to < 0 || to > static_cast<long long>(f->data.size())) return LZERROR_BADVALUE;
        f->pos = static_cast<size_t>(to);
        return static_cast<LONG>(to);
    }
    DWORD r = SetFilePointer(f->file, offset, nullptr, static_cast<DWORD>(origin));
    return r == INVALID_SET_FILE_POINTER ? LZERROR_BADVALUE : static_cast<LONG>(r);
}

// Copies from the source's current position to its end and leaves it there; neither file is
// rewound. The target must be a plain handle, since an expanded one has no way to take writes.
LONG LZCopy(INT source, INT target)
{
    auto in = Find(source);
    if (!in) return LZERROR_BADINHANDLE;
    auto out = Find(target);
    if (!out || out->compressed) return LZERROR_BADOUTHANDLE;
    long long total = 0;
    auto put = [&](const char* p, DWORD n) {
        while (n) {
            DWORD wrote = 0;
            // A short write goes on with the rest; one that takes nothing counts as a failure, or
            // the loop would never end.
            if (!WriteFile(out->file, p, n, &wrote, nullptr) || wrote == 0) return false;
            p += wrote;
            n -= wrote;
            total += wrote;
        }
        return true;
    };
    if (in->compressed) {
        while (in->pos < in->data.size()) {
            // Cut to pieces of at most 1 GiB so the count fits a DWORD.
            DWORD n = static_cast<DWORD>(std::min<size_t>(in->data.size() - in->pos, 1u << 30));
            if (!put(in->data.data() + in->pos, n)) return LZERROR_WRITE;
            in->pos += n;
        }
    } else {
        std::vector<char> buf(kCopyChunk);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(in->file, buf.data(), kCopyChunk, &got, nullptr)) return LZERROR_READ;
            if (got == 0) break;
            if (!put(buf.data(), got)) return LZERROR_WRITE;
        }
    }
    // The answer is a LONG and negative values mean errors, so a larger total is reported as the
    // highest LONG.
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(total);
}

// Does nothing for an unknown handle. The entry leaves the table under the lock, so of two calls
// with one handle only the first closes the file; the close itself runs after the lock is
// released.
void LZClose(INT handle)
{
    std::shared_ptr<LzFile> f;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_files.find(handle);
        if (it == g_files.end()) return;
        f = std::move(it->second);
        g_files.erase(it);
    }
    if (f->file != INVALID_HANDLE_VALUE) CloseHandle(f->file);
}

namespace quorvel::lz {

// A null hook turns prompting off. An open already waiting in its loop picks up the new hook at
// its next failed try.
void SetPromptHook(PromptHook hook) { g_prompt.store(hook); }

bool IsCompressed(INT handle)
{
    auto f = Find(handle);
    return f && f->compressed;
}

// Expands bytes in memory without a handle. Input with no signature gives LZERROR_UNKNOWNALG and
// an empty out, not a copy. On other errors out holds whatever had been expanded, so check the
// result first. The bytes are gathered apart and out is assigned last, so in may be a view of out.
INT Expand(std::string_view in, std::string& out)
{
    MsSystem sys{};
    sys.fromMemory = true;
    sys.inputBytes = in;
    std::vector<char> bytes;
    INT r = ExpandInto(sys, bytes);
    out.assign(bytes.begin(), bytes.end());
    return r;
}

}  // namespace quorvel::lz
