// File-backed printer data. One text file per printer holds every value as
// "<type> <escaped name> <hex bytes>" lines; changes are made under an
// exclusive lock and saved whole by the platform's atomic save, so reads
// take no lock.
#include <quorvel/spooler/printerdata/printerdata.h>

#include <quorvel/core/machine.h>
#include <quorvel/core/codepage.h>
#include <quorvel/core/file.h>
#include <quorvel/core/hex.h>
#include <quorvel/core/storelock.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvel::spooler::printerdata {

struct Printer {
    std::u16string name;
    std::string folder;  // machine-root folder of this printer's data
};

namespace {

struct StoredValue {
    DWORD type = 0;
    std::string name;  // UTF-8
    std::vector<BYTE> data;
};

std::string ToUtf8(const WCHAR* s) { return quorvel::codepage::Utf16ToUtf8(std::u16string_view(s ? s : u"")); }

// Every byte outside a small safe set is escaped, so a printer or value name
// can never reach another folder or break a line of the file.
std::string Escape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out += char(c);
        } else {
            out += '%';
            AppendHex(out, c);
        }
    }
    return out;
}

bool Unescape(const std::string& s, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        int a = quorvel::HexDigit(s[i + 1]), b = quorvel::HexDigit(s[i + 2]);
        if (a < 0 || b < 0) return false;
        out += char(a * 16 + b);
        i += 2;
    }
    return true;
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

std::string MachineRoot() { return machine::Root().string(); }

bool MakeDirs(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

std::string DataFile(const Printer* p) { return p->folder + "/printerdata.txt"; }

// The printer's data lock: the platform's store lock that stands for the
// printer's folder (the save takes the one of its file), kept under the
// machine's state folder so that the folder can go with its last file while
// another process waits for the lock. One that cannot be taken says the lock
// file and the cause on stderr.
class DataLock {
public:
    explicit DataLock(const Printer* p) : lock_(quorvel::file::StoreLock::LockFileFor(p->folder))
    {
        if (!lock_.held()) std::fprintf(stderr, "printer data: %s\n", lock_.error().c_str());
    }
    bool held() const { return lock_.held(); }

private:
    quorvel::file::StoreLock lock_;
};

// Reads the whole file at once; a missing file is an empty store. Saves
// replace the file by a rename, so a read needs no lock: it sees the old file
// or the new one, whole.
bool LoadValues(const Printer* p, std::vector<StoredValue>& values)
{
    values.clear();
    int fd = ::open(DataFile(p).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
    std::string text;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        text.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        ok = got == text.size();
    }
    ::close(fd);
    auto take = [&](std::string_view l) {
        if (l.empty()) return;
        size_t a = l.find(' ');
        size_t b = a == std::string::npos ? a : l.find(' ', a + 1);
        if (b == std::string::npos) {
            ok = false;
            return;
        }
        StoredValue v;
        v.type = DWORD(std::strtoul(std::string(l.substr(0, a)).c_str(), nullptr, 10));
        std::string_view hexdata = l.substr(b + 1);
        if (!Unescape(std::string(l.substr(a + 1, b - a - 1)), v.name) || hexdata.size() % 2) {
            ok = false;
            return;
        }
        v.data.reserve(hexdata.size() / 2);
        for (size_t i = 0; i < hexdata.size(); i += 2) {
            std::uint8_t byte = 0;
            if (!quorvel::HexByte(hexdata[i], hexdata[i + 1], byte)) {
                ok = false;
                return;
            }
            v.data.push_back(BYTE(byte));
        }
        values.push_back(std::move(v));
    };
    std::string_view rest = text;
    while (ok && !rest.empty()) {
        size_t end = rest.find('\n');
        take(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return ok;
}

bool SaveValues(const Printer* p, const std::vector<StoredValue>& values)
{
    std::string text;
    for (const StoredValue& v : values)
        text += std::to_string(v.type) + ' ' + Escape(v.name) + ' ' + HexString(v.data.data(), v.data.size()) + '\n';
    return quorvel::file::SaveHostFileAtomically(DataFile(p), text);
}

}  // namespace

Printer* OpenPrinterData(const WCHAR* printerName)
{
    if (!printerName || !*printerName) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    auto* p = new Printer;
    p->name = printerName;
    p->folder = MachineRoot() + "/spool/printers/" + Escape(ToUtf8(printerName));
    return p;
}

void ClosePrinterData(Printer* printer) { delete printer; }

const WCHAR* PrinterDataName(const Printer* printer) { return printer ? printer->name.c_str() : nullptr; }

DWORD GetPrinterDataValue(const Printer* printer, const WCHAR* valueName, DWORD* type, BYTE* data, DWORD size,
                          DWORD* needed)
{
    if (!printer || !valueName) return ERROR_INVALID_PARAMETER;
    std::vector<StoredValue> values;
    if (!LoadValues(printer, values)) return ERROR_BADDB;
    std::string name = ToUtf8(valueName);
    for (const StoredValue& v : values) {
        if (!SameName(v.name, name)) continue;
        if (needed) *needed = DWORD(v.data.size());
        if (type) *type = v.type;
        if (size < v.data.size() || (!data && !v.data.empty())) return ERROR_MORE_DATA;
        if (!v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

DWORD SetPrinterDataValue(const Printer* printer, const WCHAR* valueName, DWORD type, const BYTE* data, DWORD size)
{
    if (!printer || !valueName || !*valueName || (size && !data)) return ERROR_INVALID_PARAMETER;
    if (type == kTypeDword && size != 4) return ERROR_INVALID_PARAMETER;
    if (!MakeDirs(printer->folder)) return ERROR_CANTWRITE;
    DataLock lock(printer);
    if (!lock.held()) return ERROR_CANTWRITE;
    std::vector<StoredValue> values;
    if (!LoadValues(printer, values)) return ERROR_BADDB;
    std::string name = ToUtf8(valueName);
    StoredValue* slot = nullptr;
    for (StoredValue& v : values)
        if (SameName(v.name, name)) slot = &v;
    if (!slot) {
        values.push_back({});
        slot = &values.back();
        slot->name = name;
    }
    slot->type = type;
    slot->data.assign(data, data + size);
    return SaveValues(printer, values) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

DWORD DeletePrinterDataValue(const Printer* printer, const WCHAR* valueName)
{
    if (!printer || !valueName) return ERROR_INVALID_PARAMETER;
    DataLock lock(printer);
    if (!lock.held()) return ERROR_CANTWRITE;
    std::vector<StoredValue> values;
    if (!LoadValues(printer, values)) return ERROR_BADDB;
    std::string name = ToUtf8(valueName);
    for (size_t i = 0; i < values.size(); ++i) {
        if (SameName(values[i].name, name)) {
            values.erase(values.begin() + long(i));
            return SaveValues(printer, values) ? ERROR_SUCCESS : ERROR_CANTWRITE;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

DWORD ListPrinterDataValues(const Printer* printer, std::vector<Value>* values)
{
    if (!printer || !values) return ERROR_INVALID_PARAMETER;
    values->clear();
    std::vector<StoredValue> stored;
    if (!LoadValues(printer, stored)) return ERROR_BADDB;
    for (StoredValue& v : stored)
        values->push_back({v.type, quorvel::codepage::Utf8ToUtf16(v.name), std::move(v.data)});
    return ERROR_SUCCESS;
}

DWORD DeletePrinterDataStore(const Printer* printer)
{
    if (!printer) return ERROR_INVALID_PARAMETER;
    DataLock lock(printer);
    if (!lock.held()) return ERROR_CANTWRITE;
    if (::unlink(DataFile(printer).c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return ERROR_CANTWRITE;
    // The lock file older stores kept beside the data.
    ::unlink((printer->folder + "/printerdata.lock").c_str());
    ::rmdir(printer->folder.c_str());
    return ERROR_SUCCESS;
}

}  // namespace quorvel::spooler::printerdata
