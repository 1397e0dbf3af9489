/*
 * Turns spooler records into text files and back, and answers record reads from a cache held per
 * process. The Format functions build a header line and escaped values for WriteFile; Load passes
 * the text from ReadFile to a Parse function, which refuses the whole text for one bad line. A
 * Snapshot takes one look at the folder watch, and its reads go through Through, which uses an
 * entry of the mutex-guarded RecordCache only while folder count and stamp equal the snapshot's.
 * WriteFile takes no lock itself, so a caller making a change holds a Lock and tests held() first.
 */
#include "nt_store.h"

#include "quorvel/core/codepage.h"
#include "quorvel/core/file.h"
#include "quorvel/core/hex.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/watch.h"

#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unordered_map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quorvel::spooler::nt::store {
namespace {

// Both constants go into the header line that Body compares in full, so changing either one makes
// the files already on disk read as damaged (ERROR_BADDB).
constexpr std::string_view kMagic = "quorvel-spooler";
constexpr std::string_view kFormatVersion = "1";
// No store file of ours comes near this; a bigger one is not ours.
constexpr std::size_t kMaxFileBytes = 16u << 20;

void PutEscaped(std::string& out, unsigned char c)
{
    out += '%';
    AppendHex(out, c);
}

// Values keep the printable ASCII they have, so the files stay readable.
std::string Escape(std::u16string_view text)
{
    // The space is escaped as well, because Line, FormatForms and FormatDriver use it as their
    // separator: "Fax 1" becomes "Fax%201", and "100%" becomes "100%25".
    std::string out;
    for (unsigned char c : codepage::Utf16ToUtf8(text)) {
        if (c > ' ' && c < 0x7F && c != '%')
            out += char(c);
        else
            PutEscaped(out, c);
    }
    return out;
}

// Reverses Escape. Raw bytes that Escape would have escaped are refused, and *out is set only once
// the whole text has proved good. An empty text is valid and gives an empty string.
bool Unescape(std::string_view s, std::u16string* out)
{
    std::string bytes;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c <= ' ' || c >= 0x7F) return false;
        if (c != '%') {
            bytes += char(c);
            continue;
        }
        // Both hex digits must lie inside the text: in "a%4" the sign is at 1 and 1 + 2 reaches
        // the size 3, so the cut escape is refused before s[i + 2] is read.
        if (i + 2 >= s.size()) return false;
        std::uint8_t b;
        if (!HexByte(s[i + 1], s[i + 2], b)) return false;
        bytes += char(b);
        i += 2;
    }
    *out = codepage::Utf8ToUtf16(bytes);
    return true;
}

std::string Hex(const std::vector<BYTE>& data) { return HexString(data.data(), data.size()); }

bool Unhex(std::string_view s, std::vector<BYTE>* out)
{
    // Two digits make one byte, so an odd length means a cut value. An empty text passes and gives
    // no bytes, which is how a record without a devmode reads back.
    if (s.size() % 2) return false;
    out->clear();
    out->reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        std::uint8_t b;
        if (!HexByte(s[i], s[i + 1], b)) return false;
        out->push_back(b);
    }
    return true;
}

// Accepts one spelling per value: "0" and "42" pass, while "", "007", "+5" and "-5" fail on the
// first character test. A number too large for T fails through ec, and trailing text such as "12x"
// fails because end stops early.
template <class T>
bool Number(std::string_view s, T* v)
{
    // Plain decimal digits, as the writer writes them.
    if (s.empty() || s[0] < '0' || s[0] > '9' || (s.size() > 1 && s[0] == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
    return ec == std::errc() && end == s.data() + s.size();
}

// Keeps empty parts, so two separators in a row show up as an empty part that callers can refuse.
// An empty text gives one empty part, not zero. The parts are views into s and are valid only as
// long as its characters are.
std::vector<std::string_view> Split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t cut = s.find(sep, start);
        parts.push_back(s.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) return parts;
        start = cut + 1;
    }
}

std::string Header(std::string_view kind)
{
    return std::string(kMagic) + ' ' + std::string(kind) + ' ' + std::string(kFormatVersion) + '\n';
}

// The lines after the header of `kind`; false when the header is another's
// or a line is empty or holds bytes the writer never writes.
bool Body(std::string_view text, std::string_view kind, std::vector<std::string_view>* lines)
{
    std::string header = Header(kind);
    // The header ends in its newline, so a version that merely begins with "1", such as "10", does
    // not match.
    if (text.substr(0, header.size()) != header) return false;
    text.remove_prefix(header.size());
    lines->clear();
    if (text.empty()) return true;
    // The writer ends each line with a newline, so a text without one at its end was cut short.
    // The last newline is then dropped, or Split would give an empty line after it.
    if (text.back() != '\n') return false;
    text.remove_suffix(1);
    for (std::string_view line : Split(text, '\n')) {
        if (line.empty()) return false;
        for (unsigned char c : line)
            if (c < ' ' || c >= 0x7F) return false;
        lines->push_back(line);
    }
    return true;
}

// "key value" lines, each key once and from the record's list.
class Fields {
public:
    // Reads the lines in whatever order they come. The stored keys and values are views into text,
    // which must outlive this object. Meant for one Read per object, as values_ is not emptied
    // first.
    bool Read(std::string_view text, std::string_view kind, std::initializer_list<std::string_view> keys)
    {
        std::vector<std::string_view> lines;
        if (!Body(text, kind, &lines)) return false;
        for (std::string_view line : lines) {
            std::size_t space = line.find(' ');
            std::string_view key = line.substr(0, space);
            std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
            // Line writes no space after the key of an empty value, so "port" alone is an empty
            // port and "port " with nothing behind it is damage.
            if (space != std::string_view::npos && value.empty()) return false;
            bool known = false;
            for (std::string_view k : keys) known = known || k == key;
            if (!known || !values_.emplace(key, value).second) return false;
        }
        // Unknown and repeated keys were refused above, so equal counts mean that no key is
        // missing. The at() in operator[] relies on this: it would throw for a key that is absent.
        return values_.size() == keys.size();
    }
    std::string_view operator[](std::string_view key) const { return values_.at(key); }
    bool Text(std::string_view key, std::u16string* out) const { return Unescape((*this)[key], out); }
    template <class T>
    bool Num(std::string_view key, T* out) const
    {
        return Number((*this)[key], out);
    }
    bool Bytes(std::string_view key, std::vector<BYTE>* out) const { return Unhex((*this)[key], out); }

private:
    std::map<std::string_view, std::string_view> values_;
};

void Line(std::string& out, std::string_view key, const std::string& value)
{
    out += key;
    if (!value.empty()) {
        out += ' ';
        out += value;
    }
    out += '\n';
}

fs::path Under(const fs::path& dir, const char* folder, std::u16string_view name)
{
    return dir / folder / (FileKey(name) + ".txt");
}

// The records this process has read, by file, all from one look at the watch.
struct RecordCache {
    // Guards the other members. Through lets go of it while it reads a file, so a slow disk does
    // not hold up hits in other threads.
    std::mutex m;
    std::string rootVar, homeVar;  // what the store's folder was made from
    fs::path dir;
    std::unique_ptr<watch::Folders> watch;  // dir, its printers and its drivers
    // Raised whenever dir changes. A Snapshot keeps the count it saw, so records read from the
    // former folder cannot be taken for those of the new one.
    std::uint64_t dirCount = 0;             // changes of dir
    // The watch stamp that entries belong to; 0 until a Snapshot has set one for the present
    // folder.
    std::uint64_t stamp = 0;
    struct Entry {
        DWORD error;
        // Untyped, since the kinds of record differ. The kind letter that starts the key fixes the
        // type, and Through casts back by it, so one letter must not serve two record types.
        std::shared_ptr<const void> record;  // null with an error
    };
    std::unordered_map<std::u16string, Entry> entries;  // by kind and folded name
};

// The store's folder as Dir() gives it, made again only when the variables it comes from change.
const fs::path& CurrentDir(RecordCache& c)
{
    // The caller must hold c.m, both for the members changed here and for the reference returned.
    const char* root = std::getenv("QUORVEL_ROOT");
    const char* home = std::getenv("HOME");
    root = root ? root : "";
    home = home ? home : "";
    if (c.dir.empty() || c.rootVar != root || c.homeVar != home) {
        c.rootVar = root;
        c.homeVar = home;
        fs::path dir = Dir();
        // A changed variable may still lead to the same folder; then the watch and the entries
        // stay. With another folder the watch is made anew, and the stamp returns to 0 because
        // stamps of two watches cannot be compared.
        if (dir != c.dir) {
            c.dir = dir;
            c.watch = std::make_unique<watch::Folders>(std::vector<fs::path>{dir, dir / "printers", dir / "drivers"});
            ++c.dirCount;
            c.entries.clear();
            c.stamp = 0;
        }
    }
    return c.dir;
}

RecordCache& TheCache()
{
    static auto* cache = new RecordCache;  // never destroyed: read while the process exits
    return *cache;
}

char16_t FoldChar(char16_t c)
{
    // Upper and lower case lie 32 apart in both ranges: 'A' 0x41 gives 0x61, and 0xC0 gives 0xE0.
    // 0xD7 is the multiplication sign, which has no lower case. One unit stays one unit, so
    // folding keeps the length.
    return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? char16_t(c + 32) : c;
}

// A record through the cache: the kind's letter and the folded name key it among the store's
// records, `file` makes its path in the store's folder on a miss.
template <class Record, class File>
DWORD Through(std::uint64_t dirCount, std::uint64_t stamp, char16_t kind, std::u16string_view name, File&& file,
              bool (*parse)(std::string_view, Record*), std::shared_ptr<const Record>* out)
{
    // Made in place each call: a hit allocates nothing.
    thread_local std::u16string key;
    key.assign(1, kind);
    for (char16_t ch : name) key += FoldChar(ch);
    RecordCache& c = TheCache();
    fs::path dir;
    {
        std::lock_guard g(c.m);
        // Stamp 0 means there is no usable watch, so the cache is neither read nor filled. A
        // snapshot with an older stamp or folder count than the cache misses here as well.
        const bool current = stamp != 0 && c.stamp == stamp && c.dirCount == dirCount;
        if (current)
            if (auto it = c.entries.find(key); it != c.entries.end()) {
                *out = std::static_pointer_cast<const Record>(it->second.record);
                // Failures are kept as entries too, so a missing file is not looked for again
                // until the stamp moves; *out is then null.
                return it->second.error;
            }
        // When the folder has changed since the look, c.dir belongs to another count, so the path
        // is worked out afresh.
        dir = c.dirCount == dirCount ? c.dir : Dir();
    }
    auto read = std::make_shared<Record>();
    // Runs without the mutex, so two threads may read the same file at once; the later one just
    // replaces the entry with its own result.
    const DWORD e = Load(file(dir), parse, read.get());
    std::shared_ptr<const Record> record;
    if (e == ERROR_SUCCESS) record = std::move(read);
    if (stamp != 0) {
        // Only while no change has been seen since the look: else the file may be older than the cache.
        std::lock_guard g(c.m);
        if (c.stamp == stamp && c.dirCount == dirCount) c.entries[key] = RecordCache::Entry{e, record};
    }
    *out = std::move(record);
    return e;
}

}  // namespace

std::string FormatPrinter(const PrinterRecord& r)
{
    std::string out = Header("printer");
    Line(out, "name", Escape(r.name));
    Line(out, "port", Escape(r.port));
    Line(out, "driver", Escape(r.driver));
    Line(out, "processor", Escape(r.processor));
    Line(out, "datatype", Escape(r.datatype));
    Line(out, "attributes", std::to_string(r.attributes));
    Line(out, "devmode", Hex(r.devmode));
    return out;
}

// The checks stop at the first failure and may leave *r partly filled, so use it only after true.
// A printer without a name is refused, while the other texts may be empty.
bool ParsePrinter(std::string_view text, PrinterRecord* r)
{
    Fields f;
    return f.Read(text, "printer", {"name", "port", "driver", "processor", "datatype", "attributes", "devmode"}) &&
           f.Text("name", &r->name) && !r->name.empty() && f.Text("port", &r->port) && f.Text("driver", &r->driver) &&
           f.Text("processor", &r->processor) && f.Text("datatype", &r->datatype) &&
           f.Num("attributes", &r->attributes) && f.Bytes("devmode", &r->devmode);
}

std::string FormatDriver(const DriverRecord& r)
{
    std::string out = Header("driver");
    Line(out, "name", Escape(r.name));
    Line(out, "version", std::to_string(r.version));
    Line(out, "environment", Escape(r.environment));
    Line(out, "driver", Escape(r.driverPath));
    Line(out, "data", Escape(r.dataFile));
    Line(out, "config", Escape(r.configFile));
    Line(out, "help", Escape(r.helpFile));
    std::string deps;
    // The space between names cannot be confused with one inside a name, which is escaped: "a
    // b.dll" and "c.dll" give "a%20b.dll c.dll".
    for (const auto& d : r.dependentFiles) deps += (deps.empty() ? "" : " ") + Escape(d);
    Line(out, "dependent", deps);
    Line(out, "monitor", Escape(r.monitor));
    Line(out, "datatype", Escape(r.datatype));
    return out;
}

bool ParseDriver(std::string_view text, DriverRecord* r)
{
    Fields f;
    if (!f.Read(text, "driver",
                {"name", "version", "environment", "driver", "data", "config", "help", "dependent", "monitor",
                 "datatype"}) ||
        !f.Text("name", &r->name) || r->name.empty() || !f.Num("version", &r->version) ||
        !f.Text("environment", &r->environment) || !f.Text("driver", &r->driverPath) || !f.Text("data", &r->dataFile) ||
        !f.Text("config", &r->configFile) || !f.Text("help", &r->helpFile) || !f.Text("monitor", &r->monitor) ||
        !f.Text("datatype", &r->datatype))
        return false;
    r->dependentFiles.clear();
    // Tested before splitting, because Split would turn an empty list into one empty name and the
    // loop would refuse it.
    if (f["dependent"].empty()) return true;
    for (std::string_view part : Split(f["dependent"], ' ')) {
        std::u16string name;
        if (part.empty() || !Unescape(part, &name) || name.empty()) return false;
        r->dependentFiles.push_back(name);
    }
    return true;
}

std::string FormatForms(const std::vector<FormRecord>& forms)
{
    std::string out = Header("forms");
    for (const FormRecord& f : forms) {
        out += "form " + Escape(f.name) + ' ' + std::to_string(f.flags);
        for (LONG v : {f.cx, f.cy, f.left, f.top, f.right, f.bottom}) out += ' ' + std::to_string(v);
        out += '\n';
    }
    return out;
}

bool ParseForms(std::string_view text, std::vector<FormRecord>* forms)
{
    std::vector<std::string_view> lines;
    if (!Body(text, "forms", &lines)) return false;
    forms->clear();
    for (std::string_view line : lines) {
        auto p = Split(line, ' ');
        FormRecord f;
        // Nine parts are the word, the name, the flags and six measures, as in "form A4 0 210000
        // 297000 0 0 210000 297000". The array below must keep the order in which FormatForms
        // writes the measures.
        if (p.size() != 9 || p[0] != "form" || !Unescape(p[1], &f.name) || f.name.empty() || !Number(p[2], &f.flags))
            return false;
        LONG* v[] = {&f.cx, &f.cy, &f.left, &f.top, &f.right, &f.bottom};
        for (int i = 0; i < 6; ++i)
            if (!Number(p[3 + i], v[i])) return false;
        forms->push_back(f);
    }
    return true;
}

std::string FormatProcessors(const std::vector<ProcessorRecord>& processors)
{
    std::string out = Header("processors");
    for (const ProcessorRecord& p : processors) out += "processor " + Escape(p.name) + ' ' + Escape(p.file) + '\n';
    return out;
}

bool ParseProcessors(std::string_view text, std::vector<ProcessorRecord>* processors)
{
    std::vector<std::string_view> lines;
    if (!Body(text, "processors", &lines)) return false;
    processors->clear();
    for (std::string_view line : lines) {
        auto p = Split(line, ' ');
        ProcessorRecord r;
        // The file part may be empty: the line then ends in a space, from which Split still makes
        // a third part.
        if (p.size() != 3 || p[0] != "processor" || !Unescape(p[1], &r.name) || r.name.empty() ||
            !Unescape(p[2], &r.file))
            return false;
        processors->push_back(r);
    }
    return true;
}

std::string FormatJob(const JobRecord& r)
{
    std::string out = Header("job");
    Line(out, "id", std::to_string(r.id));
    Line(out, "printer", Escape(r.printer));
    Line(out, "document", Escape(r.document));
    Line(out, "status", Escape(r.status));
    Line(out, "devmode", Hex(r.devmode));
    return out;
}

bool ParseJob(std::string_view text, JobRecord* r)
{
    Fields f;
    return f.Read(text, "job", {"id", "printer", "document", "status", "devmode"}) && f.Num("id", &r->id) &&
           r->id != 0 && f.Text("printer", &r->printer) && f.Text("document", &r->document) &&
           f.Text("status", &r->status) && f.Bytes("devmode", &r->devmode);
}

std::string FormatCounter(DWORD next)
{
    std::string out = Header("jobids");
    Line(out, "next", std::to_string(next));
    return out;
}

bool ParseCounter(std::string_view text, DWORD* next)
{
    Fields f;
    // A counter of 0 is refused, just as ParseJob refuses a job with id 0, so 0 cannot be handed
    // on as a job id.
    return f.Read(text, "jobids", {"next"}) && f.Num("next", next) && *next != 0;
}

std::u16string Fold(std::u16string_view name)
{
    std::u16string out(name);
    for (char16_t& c : out) c = FoldChar(c);
    return out;
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    // Folding maps unit to unit, so names of different length cannot match, and no folded copies
    // are needed.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
}

std::string FileKey(std::u16string_view name)
{
    std::string out;
    // Folding comes first, so names differing only in case share one file: "HP 4" and "hp 4" both
    // give "hp%204". Dots and slashes are escaped, so a key cannot be ".." or hold a path.
    for (unsigned char c : codepage::Utf16ToUtf8(Fold(name))) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out += char(c);
        else
            PutEscaped(out, c);
    }
    return out;
}

fs::path Dir() { return machine::Root() / "spool" / "nt"; }
fs::path PrinterFile(std::u16string_view name) { return Under(Dir(), "printers", name); }
fs::path DriverFile(std::u16string_view name) { return Under(Dir(), "drivers", name); }
fs::path FormsFile() { return Dir() / "forms.txt"; }
fs::path ProcessorsFile() { return Dir() / "processors.txt"; }
// A printer's job folder lies beside this file but cannot collide with it, since FileKey escapes
// the dot of a printer called "next.txt".
fs::path JobIdFile() { return Dir() / "jobs" / "next.txt"; }
fs::path JobDir(std::u16string_view printer) { return Dir() / "jobs" / FileKey(printer); }

DWORD ReadFile(const fs::path& path, std::string* text)
{
    text->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing folder or file is the plain answer that there is no such record; other causes are
    // kept apart as read errors.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_CANTREAD;
    struct stat st {};
    DWORD result = ERROR_SUCCESS;
    // Opening a folder for reading can succeed, so the type is checked on the open descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = ERROR_CANTREAD;
    } else if (std::size_t(st.st_size) > kMaxFileBytes) {
        result = ERROR_BADDB;
    } else {
        text->resize(std::size_t(st.st_size));
        std::size_t got = 0;
        while (got < text->size()) {
            ssize_t n = ::read(fd, text->data() + got, text->size() - got);
            // A signal may interrupt the read before data arrives, which is no failure. A read of
            // 0 bytes ends the loop early, and the size check below reports it.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        // Files are replaced whole, never grown in place: its size is all there is.
        if (got != text->size()) result = ERROR_CANTREAD;
    }
    ::close(fd);
    return result;
}

DWORD WriteFile(const fs::path& path, std::string_view text)
{
    std::error_code ec;
    // The error code is not looked at; what the caller gets is decided by the save alone.
    fs::create_directories(path.parent_path(), ec);
    return quorvel::file::SaveHostFileAtomically(path, text) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

Snapshot::Snapshot()
{
    RecordCache& c = TheCache();
    std::lock_guard g(c.m);
    CurrentDir(c);
    dirCount_ = c.dirCount;
    // Taken under the cache's lock, so the cache's stamp only grows.
    stamp_ = c.watch ? c.watch->Stamp() : 0;
    // A newer stamp means that something in the folders changed, not what, so all entries go. If
    // the cache is at 5 and this look gives 7, it moves to 7, and a snapshot still holding 5 reads
    // from files without storing.
    if (stamp_ > c.stamp) {
        c.entries.clear();
        c.stamp = stamp_;
    }
}

// Keys: a letter for the kind, then the folded name.
DWORD Snapshot::Printer(std::u16string_view name, std::shared_ptr<const PrinterRecord>* r)
{
    return Through(
        dirCount_, stamp_, u'p', name, [&](const fs::path& dir) { return Under(dir, "printers", name); }, ParsePrinter,
        r);
}

DWORD Snapshot::Driver(std::u16string_view name, std::shared_ptr<const DriverRecord>* r)
{
    return Through(
        dirCount_, stamp_, u'd', name, [&](const fs::path& dir) { return Under(dir, "drivers", name); }, ParseDriver,
        r);
}

DWORD Snapshot::Forms(std::shared_ptr<const std::vector<FormRecord>>* forms)
{
    return Through(
        dirCount_, stamp_, u'f', {}, [](const fs::path& dir) { return dir / "forms.txt"; }, ParseForms, forms);
}

DWORD Snapshot::Processors(std::shared_ptr<const std::vector<ProcessorRecord>>* processors)
{
    return Through(
        dirCount_, stamp_, u'r', {}, [](const fs::path& dir) { return dir / "processors.txt"; }, ParseProcessors,
        processors);
}

Lock::Lock() : StoreLock(Dir() / "lock")
{
    // The base has already tried to take the lock. Failure does not throw, so the owner has to ask
    // held() before it changes a file.
    if (!held()) std::fprintf(stderr, "spooler: %s\n", error().c_str());
}

}  // namespace quorvel::spooler::nt::store
