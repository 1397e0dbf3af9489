/*
 * Reads and writes INI profiles through the private-profile calls, with the win.ini calls as thin
 * wrappers over them. Each read resolves the name with ProfilePath and parses the file anew in
 * Load, so no parsed content is kept between calls. Writes check their text first and then go
 * through Edit, which locks, loads, changes and saves in that order. The state shared between
 * calls is the table of file versions whose faults have been printed.
 */
#include "quorvel/core/profile.h"

#include "fileutil.h"
#include "inifile.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/hex.h"
#include "quorvel/core/path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace fs = std::filesystem;
using namespace quorvel::core_private;

namespace {

// Guards g_reportedIds, which maps a file's path to the version whose faults were last printed.
std::mutex g_reported;
std::map<std::string, FileIdentity> g_reportedIds;

// Reads and parses a profile; reports its faults once per saved version.
// *unreadable: the file is there but could not be read (a folder, an I/O
// error, no right to read it), which no rewrite may replace.
IniFile Load(const fs::path& file, std::vector<std::string>* errorsOut = nullptr, bool* unreadable = nullptr)
{
    std::string text;
    FileIdentity id;
    IniFile ini;
    std::vector<std::string> errors;
    if (!ReadWhole(file, text, &id)) {
        // errno still holds the cause of the failed read here. A missing file is simply an empty
        // profile, while other causes are passed on so that Edit does not save over the file.
        if (unreadable) *unreadable = errno != ENOENT;
        return ini;
    }
    ini.Parse(text, file.string(), errors);
    if (!errors.empty()) {
        std::lock_guard g(g_reported);
        auto it = g_reportedIds.find(file.string());
        // The same faulty version is printed once however often it is read; a newly saved version
        // has another identity and is printed again.
        if (it == g_reportedIds.end() || !(it->second == id)) {
            for (const std::string& e : errors) std::fprintf(stderr, "profile: %s\n", e.c_str());
            g_reportedIds[file.string()] = id;
        }
    }
    if (errorsOut) *errorsOut = std::move(errors);
    return ini;
}

// Runs an edit on the newest content under the lock and saves when it changed something.
template <class F>
BOOL Edit(const char* name, F&& edit)
{
    fs::path file = quorvel::profile::ProfilePath(name);
    if (file.empty()) return FALSE;
    std::error_code ec;
    // Only the Windows directory is created on demand. For other files a missing parent folder is
    // an error, as the next check shows.
    if (file.parent_path() == quorvel::machine::WindowsDir()) quorvel::machine::EnsureLayout();
    if (!fs::is_directory(file.parent_path(), ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The lock must be held before Load. Otherwise a change saved by another process between the
    // read and the write would be lost.
    FileLock lock(file, true);
    if (!lock.held()) {
        std::fprintf(stderr, "profile: %s\n", lock.error().c_str());
        SetLastError(lock.code());
        return FALSE;
    }
    bool unreadable = false;
    IniFile ini = Load(file, nullptr, &unreadable);
    if (unreadable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // An edit that changes nothing counts as success and leaves the file untouched.
    if (!edit(ini)) return TRUE;
    DWORD stopped = AskFault(quorvel::file::FileOp::Open, file);
    if (stopped || !AtomicWrite(file, ini.Text(), FaultSteps(file), &stopped)) {
        // A code in stopped takes precedence; without one, errno from the failed write picks the
        // error.
        SetLastError(stopped                              ? stopped
                     : errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL
                     : errno == EFBIG                     ? ERROR_FILE_TOO_LARGE
                                                          : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// Copies a zero-separated list; cut lists end in two zeros and answer size-2.
DWORD CopyList(const std::vector<std::string>& items, char* buf, DWORD size)
{
    if (!buf || size == 0) return 0;
    // One byte has no room for the two closing zeros, and size - 2 further down would wrap round.
    if (size == 1) {
        buf[0] = '\0';
        return 0;
    }
    std::string all;
    for (const std::string& s : items) {
        all += s;
        all += '\0';
    }
    // The items "ab" and "c" make 5 bytes with their zeros, and the list's own end makes 6. With
    // size 6 all is copied and 5 is answered; with size 5 the first 3 bytes are kept, two zeros
    // follow and 3 is answered.
    if (all.size() + 1 <= size) {
        std::memcpy(buf, all.data(), all.size());
        buf[all.size()] = '\0';
        // An empty list also gets its second zero, so that a caller walking the list finds the
        // double end.
        if (all.empty() && size >= 2) buf[1] = '\0';
        return static_cast<DWORD>(all.size());
    }
    std::memcpy(buf, all.data(), size - 2);
    buf[size - 2] = '\0';
    buf[size - 1] = '\0';
    return size - 2;
}

// Copies what fits and always closes the text when there is a buffer: "hello" with size 4 leaves
// "hel" and answers 3, the length without the zero.
DWORD CopyText(const std::string& s, char* buf, DWORD size)
{
    if (!buf || size == 0) return 0;
    std::size_t n = std::min<std::size_t>(s.size(), size - 1);
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
    return static_cast<DWORD>(n);
}

// Reads leading digits and stops at the first character that does not fit: "12abc" gives 12,
// "0x1F" gives 31 and "abc" gives 0. The arithmetic is unsigned, so large numbers wrap round and
// "-5" gives the bit pattern of -5.
UINT ParseInt(const std::string& v)
{
    std::size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
    UINT n = 0;
    if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
        for (i += 2; i < v.size(); ++i) {
            const int d = quorvel::HexDigit(v[i]);
            if (d < 0) break;
            n = n * 16 + static_cast<UINT>(d);
        }
    } else {
        for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10 + static_cast<UINT>(v[i] - '0');
    }
    return neg ? 0u - n : n;
}

// An empty string ends the list, so the result never holds an empty line. A null pointer gives an
// empty list too; callers that must tell the two apart test the pointer themselves.
std::vector<std::string> SplitList(const char* lines)
{
    std::vector<std::string> out;
    if (!lines) return out;
    for (const char* p = lines; *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

}  // namespace

namespace quorvel::profile {

// Turns a profile name into a host path; null or "" means win.ini. A name without a slash,
// backslash or colon belongs to the Windows directory, and other names are resolved as paths. An
// empty result means the name could not be resolved, which callers must check before they use it.
fs::path ProfilePath(const char* file)
{
    std::string name = file && *file ? file : "win.ini";
    std::optional<fs::path> p;
    std::error_code ec;
    if (name.find_first_of("\\/:") == std::string::npos) {
        // The Windows directory is made in its own case on the first write.
        if (!fs::is_directory(machine::WindowsDir(), ec)) return machine::WindowsDir() / name;
        p = path::Resolve(std::string(machine::kWindowsDir) + "\\" + name);
    } else
        p = path::Resolve(name);
    return p ? *p : fs::path();
}

// Answers whether the file is gone afterwards, so a profile that was not there counts as deleted.
bool DeleteProfile(const char* file)
{
    fs::path p = ProfilePath(file);
    if (p.empty()) return false;
    FileLock lock(p, true);
    std::error_code ec;
    fs::remove(p, ec);
    return !fs::exists(p, ec);
}

// Leaves out as it was when the section or key is not found.
bool ReadValue(const fs::path& file, const std::string& section, const std::string& key, std::string& out)
{
    IniFile ini = Load(file);
    const IniLine* l = ini.Find(section, key);
    if (!l) return false;
    out = IniFile::Unquote(l->value);
    return true;
}

std::vector<std::string> LoadErrors(const fs::path& file)
{
    std::vector<std::string> errors;
    Load(file, &errors);
    return errors;
}

}  // namespace quorvel::profile

// A null section lists the section names and a null key lists the section's keys, both as
// zero-separated lists. An unresolved path acts as an empty profile, so the caller gets the
// default or an empty list.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf, DWORD size,
                              const char* file)
{
    fs::path p = quorvel::profile::ProfilePath(file);
    IniFile ini = p.empty() ? IniFile() : Load(p);
    if (!section) return CopyList(ini.SectionNames(), buf, size);
    if (!key) {
        std::vector<std::string> names;
        for (const IniLine* l : ini.Keys(section)) names.push_back(l->name);
        return CopyList(names, buf, size);
    }
    if (const IniLine* l = ini.Find(section, key)) return CopyText(IniFile::Unquote(l->value), buf, size);
    // Only the default loses its trailing blanks here; a found value goes through Unquote instead.
    std::string d = def ? def : "";
    while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.pop_back();
    return CopyText(d, buf, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int def, const char* file)
{
    if (!section || !key) return static_cast<UINT>(def);
    fs::path p = quorvel::profile::ProfilePath(file);
    if (p.empty()) return static_cast<UINT>(def);
    IniFile ini = Load(p);
    const IniLine* l = ini.Find(section, key);
    if (!l) return static_cast<UINT>(def);
    std::string v = IniFile::Unquote(l->value);
    // An empty value answers the default, but text without digits goes to ParseInt and gives 0.
    if (v.empty()) return static_cast<UINT>(def);
    return ParseInt(v);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file)
{
    if (!section) {
        // All nulls: flush; there is no cache to flush.
        if (!key && !value) return TRUE;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string v = value ? value : "";
    // The file is built of lines, so a line break in the text, an '=' in a key or a ']' in a
    // section name would be read back as something else.
    if (v.find_first_of("\r\n") != std::string::npos || (key && std::strpbrk(key, "\r\n=")) ||
        std::strpbrk(section, "\r\n]")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null key deletes the whole section and a null value deletes one key. The lambda's result
    // tells Edit whether there is something to save.
    return Edit(file, [&](IniFile& ini) {
        if (!key) return ini.DeleteSection(section);
        if (!value) return ini.DeleteKey(section, key);
        return ini.Set(section, key, v);
    });
}

DWORD GetPrivateProfileSection(const char* section, char* buf, DWORD size, const char* file)
{
    if (!section) return CopyList({}, buf, size);
    fs::path p = quorvel::profile::ProfilePath(file);
    IniFile ini = p.empty() ? IniFile() : Load(p);
    return CopyList(ini.SectionLines(section), buf, size);
}

BOOL WritePrivateProfileSection(const char* section, const char* lines, const char* file)
{
    if (!section || std::strpbrk(section, "\r\n]")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> body = SplitList(lines);
    for (const std::string& l : body) {
        // A line starting with '[' would open a new section when the file is read again.
        if (l.find_first_of("\r\n") != std::string::npos || (!l.empty() && l[0] == '[')) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    return Edit(file, [&](IniFile& ini) {
        // Null lines remove the section, while an empty list goes on to ReplaceSection with an
        // empty body.
        if (!lines) return ini.DeleteSection(section);
        return ini.ReplaceSection(section, body);
    });
}

DWORD GetPrivateProfileSectionNames(char* buf, DWORD size, const char* file)
{
    return GetPrivateProfileString(nullptr, nullptr, nullptr, buf, size, file);
}

DWORD GetProfileString(const char* section, const char* key, const char* def, char* buf, DWORD size)
{
    return GetPrivateProfileString(section, key, def, buf, size, "win.ini");
}

UINT GetProfileInt(const char* section, const char* key, int def)
{
    return GetPrivateProfileInt(section, key, def, "win.ini");
}

BOOL WriteProfileString(const char* section, const char* key, const char* value)
{
    return WritePrivateProfileString(section, key, value, "win.ini");
}

DWORD GetProfileSection(const char* section, char* buf, DWORD size)
{
    return GetPrivateProfileSection(section, buf, size, "win.ini");
}

BOOL WriteProfileSection(const char* section, const char* lines)
{
    return WritePrivateProfileSection(section, lines, "win.ini");
}
