/*
 * Holds what the spooler's calls share: the table of open handles, the identity of the process and
 * of each thread, the notes, the failure countdown and the live impersonation tokens. A handle's
 * value is its key in the table, and lookups give out copies. The load helpers read through a
 * store snapshot and turn a missing file into the error, or the empty list, that fits the record.
 * No function here holds two of the locks at once.
 */
#include "state.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/codepage.h"
#include "quorvel/spooler/printerdata/printerdata.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

namespace quorvel::spooler::nt {
namespace detail {
namespace {

// Standard rights a user's handle may carry besides use.
constexpr DWORD kReadControl = 0x20000;
// Notes kept until a host takes them; older ones go first.
constexpr std::size_t kMaxNotes = 1000;

std::mutex g_handlesLock;
// The map is allocated once and never deleted, so handles can still be closed while static objects
// are being destroyed at exit.
std::unordered_map<void*, std::unique_ptr<Handle>>& Handles()
{
    static auto* handles = new std::unordered_map<void*, std::unique_ptr<Handle>>;
    return *handles;
}

std::atomic<int> g_processIdentity{-1};  // -1: from the environment
thread_local int t_identity = -1;        // -1: the process's

std::atomic<long> g_failCountdown{0};

std::mutex g_notesLock;
std::deque<std::string> g_notes;

// Live impersonation tokens, so a stale or made-up one is refused.
std::mutex g_tokensLock;
std::unordered_set<int*> g_tokens;

}  // namespace

DWORD MostAccess(Identity identity, bool server)
{
    if (identity == Identity::kAdmin) return PRINTER_ALL_ACCESS;
    return server ? kReadControl | PRINTER_ACCESS_USE : PRINTER_ACCESS_USE;
}

bool Allowed(Identity identity, DWORD wanted)
{
    return identity == Identity::kAdmin || (wanted & ~(kReadControl | PRINTER_ACCESS_USE)) == 0;
}

HANDLE OpenHandle(const std::u16string* printer, DWORD access)
{
    auto h = std::make_unique<Handle>();
    h->access = access;
    void* key;
    if (printer) {
        h->printer = *printer;
        h->data = spooler::printerdata::OpenPrinterData(printer->c_str());
        if (!h->data) return nullptr;
        key = h->data;
    } else {
        h->server = true;
        // The server has no store handle, so the record's own address is the key; it stays put
        // when the pointer moves into the map.
        key = h.get();
    }
    std::lock_guard g(g_handlesLock);
    Handles()[key] = std::move(h);
    return key;
}

// An unknown value is ignored and sets no error. The entry leaves the table before the store
// closes its handle, so if the store reuses that address, the new entry cannot be the one erased.
void CloseHandle(HANDLE h)
{
    std::unique_ptr<Handle> gone;
    {
        std::lock_guard g(g_handlesLock);
        auto it = Handles().find(h);
        if (it == Handles().end()) return;
        gone = std::move(it->second);
        Handles().erase(it);
    }
    if (gone->data) spooler::printerdata::ClosePrinterData(static_cast<spooler::printerdata::Printer*>(gone->data));
}

// The copy outlives the lock, but its data pointer is good only until the handle is closed.
std::optional<Handle> Lookup(HANDLE h)
{
    std::lock_guard g(g_handlesLock);
    auto it = h ? Handles().find(h) : Handles().end();
    if (it == Handles().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    return *it->second;
}

// Counts one call. After FailCallAt(3) the calls see 3, 2 and 1: the first two pass, the third
// leaves 0 and fails, and later ones skip the loop.
bool Injected()
{
    long v = g_failCountdown.load();
    while (v > 0) {
        // A failed exchange reloads v, so two threads never use up the same count.
        if (g_failCountdown.compare_exchange_weak(v, v - 1)) {
            if (v != 1) return false;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return true;
        }
    }
    return false;
}

void Note(std::string line)
{
    std::lock_guard g(g_notesLock);
    if (g_notes.size() >= kMaxNotes) g_notes.pop_front();
    g_notes.push_back(std::move(line));
}

void Refused(std::string_view call, std::u16string_view subject, DWORD error)
{
    std::string line(call);
    if (!subject.empty()) line += ' ' + Utf8(subject);
    Note(line + ": " + std::to_string(error));
}

DWORD LoadPrinter(store::Snapshot& store, std::u16string_view name, std::shared_ptr<const store::PrinterRecord>* r)
{
    DWORD e = store.Printer(name, r);
    if (e == ERROR_SUCCESS && !store::SameName((*r)->name, name)) e = ERROR_BADDB;  // a file under another's key
    return e == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PRINTER_NAME : e;
}

DWORD LoadDriver(store::Snapshot& store, std::u16string_view name, std::shared_ptr<const store::DriverRecord>* r)
{
    DWORD e = store.Driver(name, r);
    if (e == ERROR_SUCCESS && !store::SameName((*r)->name, name)) e = ERROR_BADDB;
    return e == ERROR_FILE_NOT_FOUND ? ERROR_UNKNOWN_PRINTER_DRIVER : e;
}

DWORD LoadPrinter(std::u16string_view name, store::PrinterRecord* r)
{
    store::Snapshot store;
    std::shared_ptr<const store::PrinterRecord> shared;
    DWORD e = LoadPrinter(store, name, &shared);
    // A record under the wrong name is copied too, with ERROR_BADDB returned, so the return value
    // decides whether *r may be used.
    if (shared) *r = *shared;
    return e;
}

DWORD LoadDriver(std::u16string_view name, store::DriverRecord* r)
{
    store::Snapshot store;
    std::shared_ptr<const store::DriverRecord> shared;
    DWORD e = LoadDriver(store, name, &shared);
    if (shared) *r = *shared;
    return e;
}

DWORD LoadForms(std::vector<store::FormRecord>* forms)
{
    store::Snapshot store;
    std::shared_ptr<const std::vector<store::FormRecord>> shared;
    DWORD e = store.Forms(&shared);
    // No file means nothing was added, which is an empty list and not an error.
    if (e == ERROR_FILE_NOT_FOUND) {
        forms->clear();
        return ERROR_SUCCESS;
    }
    if (shared) *forms = *shared;
    return e;
}

DWORD LoadProcessors(std::vector<store::ProcessorRecord>* processors)
{
    store::Snapshot store;
    std::shared_ptr<const std::vector<store::ProcessorRecord>> shared;
    DWORD e = store.Processors(&shared);
    if (e == ERROR_FILE_NOT_FOUND) {
        processors->clear();
        return ERROR_SUCCESS;
    }
    if (shared) *processors = *shared;
    return e;
}

bool ProcessorExists(std::u16string_view name, DWORD* error)
{
    *error = ERROR_SUCCESS;
    // The built-in processor is answered before the store is read, so a damaged list cannot hide
    // it.
    if (store::SameName(name, kBuiltinProcessor)) return true;
    std::vector<store::ProcessorRecord> added;
    if ((*error = LoadProcessors(&added)) != ERROR_SUCCESS) return false;
    for (const auto& p : added)
        if (store::SameName(p.name, name)) return true;
    *error = ERROR_UNKNOWN_PRINTPROCESSOR;
    return false;
}

std::u16string Wide(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

std::u16string Wide(const char* ansi) { return codepage::Utf8ToUtf16(ansi ? ansi : ""); }

std::string Utf8(std::u16string_view s) { return codepage::Utf16ToUtf8(s); }

BYTE* Packer::Blob(const BYTE* data, std::size_t size, std::size_t at)
{
    std::memcpy(buffer_ + at, data, size);
    return buffer_ + at;
}

// Strings grow down from the end. With 101 bytes end_ starts at 100, and "RAW" takes 8 of them, so
// it lands at 92. Room is not checked here: the caller measures with WideBytes first.
WCHAR* Packer::String(std::u16string_view s)
{
    end_ -= DWORD(WideBytes(s));
    auto* out = reinterpret_cast<WCHAR*>(buffer_ + end_);
    std::memcpy(out, s.data(), s.size() * sizeof(WCHAR));
    out[s.size()] = 0;
    return out;
}

// "KEL.PPD" and "KEL.HLP" need 16 + 16 bytes and a closing zero of 2, so 34. An empty list takes
// two zeros, 4 bytes.
std::size_t MultiStringBytes(const std::vector<std::u16string>& list)
{
    std::size_t n = sizeof(WCHAR);
    for (const auto& s : list) n += WideBytes(s);
    return list.empty() ? 2 * sizeof(WCHAR) : n;
}

WCHAR* Packer::MultiString(const std::vector<std::u16string>& list)
{
    end_ -= DWORD(MultiStringBytes(list));
    auto* out = reinterpret_cast<WCHAR*>(buffer_ + end_);
    WCHAR* p = out;
    for (const auto& s : list) {
        std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
        p += s.size();
        *p++ = 0;
    }
    *p++ = 0;
    if (list.empty()) *p = 0;
    return out;
}

// The count is set before the size is compared, and a null buffer is judged last, so a size query
// with null and 0 learns the size and gets ERROR_INSUFFICIENT_BUFFER.
bool FitsBuffer(BYTE* buffer, DWORD size, std::size_t needed, DWORD* pcbNeeded)
{
    if (!pcbNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *pcbNeeded = DWORD(needed);
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The length comes from the structure itself, so dm must point to dmSize + dmDriverExtra readable
// bytes.
std::vector<BYTE> CopyDevmode(const DEVMODEW* dm)
{
    if (!dm) return {};
    const BYTE* bytes = reinterpret_cast<const BYTE*>(dm);
    return std::vector<BYTE>(bytes, bytes + std::size_t(dm->dmSize) + dm->dmDriverExtra);
}

std::u16string FolderOf(std::u16string_view windowsPath)
{
    std::size_t cut = windowsPath.find_last_of(u"\\/");
    return std::u16string(cut == std::u16string_view::npos ? std::u16string_view() : windowsPath.substr(0, cut));
}

}  // namespace detail

void SetProcessIdentity(Identity identity) { detail::g_processIdentity = identity == Identity::kAdmin ? 0 : 1; }

// The thread's identity wins over the process's, and the environment is asked only while neither
// is set.
Identity CurrentIdentity()
{
    if (detail::t_identity >= 0) return detail::t_identity == 0 ? Identity::kAdmin : Identity::kUser;
    int set = detail::g_processIdentity.load();
    if (set >= 0) return set == 0 ? Identity::kAdmin : Identity::kUser;
    const char* env = std::getenv("QUORVEL_SPOOL_IDENTITY");
    // Anything but a plain "admin" is a user: an unknown word never grants more.
    if (!env || !*env || quorvel::ascii::EqualNoCase(env, "admin")) return Identity::kAdmin;
    return Identity::kUser;
}

void FailCallAt(long k) { detail::g_failCountdown = k > 0 ? k : 0; }

std::vector<std::string> TakeNotes()
{
    std::lock_guard g(detail::g_notesLock);
    // Copying and clearing under one lock means no note is lost or taken twice.
    std::vector<std::string> out(detail::g_notes.begin(), detail::g_notes.end());
    detail::g_notes.clear();
    return out;
}

// Answers the bytes the devmode covers, which may be fewer than size, or 0 when it cannot be used.
// The fields are copied out with memcpy because bytes need not be aligned.
DWORD DevmodeBytes(const BYTE* bytes, size_t size)
{
    // dmSize and dmDriverExtra sit at 68 and 70; a public part ends after dmFields.
    constexpr std::size_t kSizeField = offsetof(DEVMODEW, dmSize);
    constexpr std::size_t kMinPublic = offsetof(DEVMODEW, dmOrientation);
    constexpr std::size_t kMaxPublic = 1024;
    if (!bytes || size < kMinPublic) return 0;
    WORD dmSize, extra;
    std::memcpy(&dmSize, bytes + kSizeField, 2);
    std::memcpy(&extra, bytes + kSizeField + 2, 2);
    std::size_t total = std::size_t(dmSize) + extra;
    if (dmSize < kMinPublic || dmSize > kMaxPublic || total > size) return 0;
    return DWORD(total);
}

}  // namespace quorvel::spooler::nt

using namespace quorvel::spooler::nt;

extern "C" {

// A nested call gets a token holding 0, since the thread is already admin. Tokens must then be
// given back in reverse order to end at the first identity.
HANDLE RevertToPrinterSelf()
{
    if (detail::Injected()) return nullptr;
    // The token remembers what the thread was, so impersonation restores it.
    auto* token = new int(detail::t_identity);
    {
        std::lock_guard g(detail::g_tokensLock);
        detail::g_tokens.insert(token);
    }
    detail::t_identity = 0;
    detail::Note("revert");
    return token;
}

// The pointer is followed only after it was found in the set. Erasing it there makes this call the
// token's owner, so a second use is refused and the delete runs once.
BOOL ImpersonatePrinterClient(HANDLE hToken)
{
    if (detail::Injected()) return FALSE;
    auto* token = static_cast<int*>(hToken);
    {
        std::lock_guard g(detail::g_tokensLock);
        if (!detail::g_tokens.erase(token)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    detail::t_identity = *token;
    delete token;
    detail::Note("impersonate");
    return TRUE;
}

}  // extern "C"
