/*
 * Turns the spooler's tables into text and back, and guards their files while they change. Parsing
 * splits text into lines, lines into fields, and hands each field list to a small reader per row
 * type; formatting joins fields in the same order, so the two sides must change together. Nothing
 * is escaped, so values have to pass the storable checks before they are formatted. A change
 * should hold the lock from its read to its save, or another process could save in between and
 * lose its rows.
 */
#include "win95_store.h"

#include "quorvel/core/file.h"

#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"
#include "quorvel/core/storelock.h"
#include "quorvel/core/wholefile.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <set>

namespace quorvel::spooler::win95::store {

namespace {

constexpr char kBar = '|';
constexpr char kListComma = ',';
constexpr size_t kPrinterOldFields = 2;
constexpr size_t kPrinterFields = 8;
constexpr size_t kDriverFields = 10;
constexpr size_t kThreeFields = 3;

// Makes the key for spotting duplicate names; the row itself keeps its spelling.
std::string Upper(std::string_view s)
{
    std::string u(s);
    for (char& c : u) c = quorvel::path::FoldCase(c);
    return u;
}

// The lines of a table; false for an empty line inside it (a row of nothing)
// or a last row without its line end (a table cut short).
bool Lines(std::string_view text, std::vector<std::string_view>& out)
{
    // Empty text passes and yields no lines, which makes an empty table valid, while a lone line
    // end is refused below as an empty row. The views in out point into text, so text must outlive
    // them.
    if (!text.empty() && text.back() != '\n') return false;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (line.empty()) return false;
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return true;
}

// Keeps empty fields, even at the end: "a||" gives "a" and two empty strings. The row readers can
// therefore insist on exact field counts.
std::vector<std::string> Fields(std::string_view line)
{
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
        size_t bar = line.find(kBar, at);
        f.emplace_back(line.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at));
        if (bar == std::string_view::npos) break;
        at = bar + 1;
    }
    return f;
}

bool Decimal(const std::string& t, DWORD& out)
{
    // Ten digits are enough for any DWORD and keep the 64-bit sum from overflowing. 4294967295 is
    // taken, while 4294967296 has as many digits and is refused by the range test below.
    if (t.empty() || t.size() > 10) return false;
    unsigned long long v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    out = static_cast<DWORD>(v);
    return true;
}

bool Hex(const std::string& t, DWORD& out)
{
    // Allows one to eight digits after "0x", so the shifts below cannot push bits out of a DWORD.
    // "0x1f" becomes 1, then 1 * 16 + 15 = 31.
    if (t.size() < 3 || t.size() > 10 || t[0] != '0' || t[1] != 'x') return false;
    DWORD v = 0;
    for (size_t i = 2; i < t.size(); ++i) {
        char c = t[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<DWORD>(d);
    }
    out = v;
    return true;
}

// Reads every row with `one`; a row it refuses, or a name seen twice, spoils the table.
template <class Row, class One>
bool ParseTable(std::string_view text, std::vector<Row>& out, One one)
{
    std::vector<std::string_view> lines;
    if (!Lines(text, lines)) return false;
    std::vector<Row> rows;
    std::set<std::string> names;
    for (std::string_view line : lines) {
        Row r;
        std::vector<std::string> f = Fields(line);
        // Only the name counts for duplicates, without regard to case, so two rows may not share
        // it even when their environments differ.
        if (!one(f, r) || r.name.empty() || !names.insert(Upper(r.name)).second) return false;
        rows.push_back(std::move(r));
    }
    // Rows reach the caller only once all have passed, so a bad last row leaves out untouched.
    out = std::move(rows);
    return true;
}

// Adds no escapes: a "|" inside a field would read back as one field too many.
std::string Join(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += kBar;
        line += fields[i];
    }
    return line + "\n";
}

std::string HexText(DWORD v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

}  // namespace

bool Storable(std::string_view field) { return field.find_first_of("|\r\n") == std::string_view::npos; }

// Refuses an empty name too, because the driver reader rejects an empty item in the list.
bool StorableName(std::string_view dependent)
{
    return !dependent.empty() && Storable(dependent) && dependent.find(kListComma) == std::string_view::npos;
}

bool ParseMonitors(std::string_view text, std::vector<MonitorRow>& out)
{
    return ParseTable(text, out, [](std::vector<std::string>& f, MonitorRow& r) {
        if (f.size() != kThreeFields) return false;
        r = {f[0], f[1], f[2]};
        return true;
    });
}

bool ParseProcessors(std::string_view text, std::vector<ProcessorRow>& out)
{
    return ParseTable(text, out, [](std::vector<std::string>& f, ProcessorRow& r) {
        if (f.size() != kThreeFields) return false;
        r = {f[0], f[1], f[2]};
        return true;
    });
}

bool ParsePrinters(std::string_view text, std::vector<PrinterRow>& out)
{
    return ParseTable(text, out, [](std::vector<std::string>& f, PrinterRow& r) {
        if (f.size() != kPrinterOldFields && f.size() != kPrinterFields) return false;
        r.name = f[0];
        r.port = f[1];
        if (r.port.empty()) return false;
        // The older row stops here and keeps the defaults set in PrinterRow. Formatting writes
        // eight fields, so such a row takes the longer form at the next save.
        if (f.size() == kPrinterOldFields) return true;
        r.driver = f[2];
        r.processor = f[3];
        r.datatype = f[4];
        return !r.processor.empty() && Hex(f[5], r.attributes) && Decimal(f[6], r.priority) &&
               Decimal(f[7], r.defaultPriority);
    });
}

bool ParseDrivers(std::string_view text, std::vector<DriverRow>& out)
{
    return ParseTable(text, out, [](std::vector<std::string>& f, DriverRow& r) {
        if (f.size() != kDriverFields || !Decimal(f[2], r.version)) return false;
        r.name = f[0];
        r.environment = f[1];
        r.driver = f[3];
        r.data = f[4];
        r.config = f[5];
        r.help = f[6];
        r.monitor = f[7];
        r.datatype = f[8];
        const std::string& list = f[9];
        size_t at = 0;
        // An empty field means no dependent files and skips the loop. "a,b" gives two names;
        // "a,,b" and "a," are refused, since each leaves an empty item.
        while (!list.empty()) {
            size_t comma = list.find(kListComma, at);
            std::string one = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            if (one.empty()) return false;
            r.dependent.push_back(one);
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        return true;
    });
}

std::string Format(const std::vector<MonitorRow>& rows)
{
    std::string t;
    for (const auto& r : rows) t += Join({r.name, r.environment, r.dll});
    return t;
}

std::string Format(const std::vector<ProcessorRow>& rows)
{
    std::string t;
    for (const auto& r : rows) t += Join({r.name, r.environment, r.dll});
    return t;
}

std::string Format(const std::vector<PrinterRow>& rows)
{
    std::string t;
    for (const auto& r : rows)
        t += Join({r.name, r.port, r.driver, r.processor, r.datatype, HexText(r.attributes), std::to_string(r.priority),
                   std::to_string(r.defaultPriority)});
    return t;
}

std::string Format(const std::vector<DriverRow>& rows)
{
    std::string t;
    for (const auto& r : rows) {
        std::string list;
        for (size_t i = 0; i < r.dependent.size(); ++i) list += (i ? "," : "") + r.dependent[i];
        t += Join({r.name, r.environment, std::to_string(r.version), r.driver, r.data, r.config, r.help, r.monitor,
                   r.datatype, list});
    }
    return t;
}

std::filesystem::path Dir()
{
    auto dir = quorvel::machine::Root() / "spool95";
    std::error_code ec;
    // The error code is dropped, so the path comes back even if the folder could not be made; a
    // caller cannot take the result as proof that it exists.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

bool ReadText(const char* table, std::string& text, std::string* error)
{
    const auto path = Dir() / table;
    // Cleared first, so a failed read does not leave an earlier table's text with the caller.
    text.clear();
    // A table is a few rows: more than this is no table of ours (a device read to no end).
    constexpr std::uint64_t kMostBytes = std::uint64_t(16) << 20;
    std::optional<std::string> bytes = quorvel::file::ReadHostFileIfAny(path, error, kMostBytes);
    if (!bytes) return false;
    text = std::move(*bytes);
    return true;
}

bool SaveText(const char* table, const std::string& text, std::string* error)
{
    return quorvel::file::WriteHostFile(Dir() / table, text, error);
}

namespace {
// One hold of the store's lock per process, taken again by nested changes (a
// monitor's entry may call the spooler while its registration runs).
std::recursive_mutex& ProcessLock()
{
    static auto* m = new std::recursive_mutex;
    return *m;
}
quorvel::file::StoreLock* g_lock = nullptr;
int g_lockDepth = 0;
}  // namespace

Lock::Lock()
{
    // Taken before the depth is touched, since this mutex guards both g_lock and g_lockDepth. It
    // also keeps other threads of the process waiting until the outermost Lock ends.
    ProcessLock().lock();
    // Only the outermost Lock creates the file lock. With two nested, the depth goes 0, 1, 2 and
    // the inner one shares the outer's result, so it is not held either if the outer failed.
    if (g_lockDepth++ == 0) g_lock = new quorvel::file::StoreLock(Dir() / "lock");
}

Lock::~Lock()
{
    // The file lock goes before the mutex is released; otherwise another thread could enter while
    // the old one still existed. A Lock must end on the thread that made it, as the mutex belongs
    // to that thread.
    if (--g_lockDepth == 0) {
        delete g_lock;
        g_lock = nullptr;
    }
    ProcessLock().unlock();
}

// Reads g_lock without locking, which relies on the calling thread being the one whose Lock is
// alive.
bool Lock::held() const { return g_lock && g_lock->held(); }

std::string Lock::error() const { return g_lock ? g_lock->error() : std::string(); }

DWORD Lock::code() const { return g_lock ? g_lock->code() : DWORD(ERROR_SUCCESS); }

}  // namespace quorvel::spooler::win95::store
