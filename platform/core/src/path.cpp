/*
 * Translates between Windows paths and host paths below the machine root, following Windows habits
 * for case, separators, trailing dots and short names. Resolve splits a path, picks the drive,
 * folds the dot parts as text and then matches what remains against the real folders through
 * Lookup; ToWindows goes the other way. Short names are not stored anywhere: ShortAmong works them
 * out from the sorted folder listing when they are needed. The current directory is one Windows
 * path for the whole process, and the API call replaces it after Absolute and Resolve have
 * accepted the new one and it proves to be a folder.
 */
#include "quorvel/core/path.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/machine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace quorvel::path {
namespace {

// Null until SetUncMapper is called; until then Resolve answers a well-formed network path with
// ERROR_BAD_NETPATH.
std::atomic<UncMapper> g_unc{nullptr};
std::mutex g_cwdMutex;
std::string g_cwd = "C:\\";

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Runs of separators and those at either end leave no empty parts: "\a\\b/" gives "a" and "b".
std::vector<std::string> Split(std::string_view s)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (IsSep(c)) {
            if (!cur.empty()) parts.push_back(std::move(cur));
            // cur may have just been moved from; clearing it gives it a known state again.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

// Characters a short name may hold.
bool ShortChar(unsigned char c)
{
    // Bytes above ASCII are accepted here, so isalnum below sees plain ASCII.
    if (c >= 0x80) return true;
    if (std::isalnum(c)) return true;
    // strchr also finds the terminating zero of its string, hence the separate test of c.
    return std::strchr("$%'-_@~`!(){}^#&", c) != nullptr && c != 0;
}

// Tells whether a name is already a valid 8.3 name. Case does not matter, so "readme.txt" fits;
// "page.html", "a.b.c", "my file.txt" and "name." do not.
bool FitsShort(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return false;
    auto dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;
    for (char c : base)
        if (!ShortChar(static_cast<unsigned char>(c))) return false;
    for (char c : ext)
        if (!ShortChar(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string Upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// The basis of a generated short name: up to six valid characters of the base
// and three of the last extension, uppercase.
std::pair<std::string, std::string> ShortBasis(std::string_view name)
{
    auto dot = name.rfind('.');
    // A leading dot does not start an extension: ".profile" has the basis "PROFIL" and no
    // extension.
    if (dot == 0) dot = std::string_view::npos;
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    std::string b, e;
    for (char c : base) {
        if (c == '.' || c == ' ') continue;
        // An invalid character becomes an underscore while dots and blanks vanish, so "a+b.html"
        // gives "A_B" and "HTM".
        b += ShortChar(static_cast<unsigned char>(c)) ? c : '_';
        if (b.size() == 6) break;
    }
    for (char c : ext) {
        if (c == ' ') continue;
        e += ShortChar(static_cast<unsigned char>(c)) ? c : '_';
        if (e.size() == 3) break;
    }
    // A base made of dots and blanks leaves nothing, and a short name needs something before its
    // "~".
    if (b.empty()) b = "_";
    return {Upper(b), Upper(e)};
}

std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory iteration has no defined order, but the numbering in ShortAmong and the choice
    // between names differing in case depend on it.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the short name of longName within a folder listing, which must be sorted. With "Long name
// one.txt" and "Long name two.txt" both have the basis LONGNA and TXT, so the second counts to 2
// and becomes "LONGNA~2.TXT".
std::string ShortAmong(const std::vector<std::string>& entries, std::string_view longName)
{
    if (FitsShort(longName)) return Upper(longName);
    auto [b, e] = ShortBasis(longName);
    // Entries that need a generated name with the same basis are numbered in
    // name order, so the answer is the same in every process.
    int n = 0;
    for (const std::string& other : entries) {
        if (FitsShort(other)) continue;
        if (ShortBasis(other) != std::make_pair(b, e)) continue;
        ++n;
        if (other == longName) break;
    }
    // A name not in the listing, with no entry sharing its basis, still gets number 1.
    if (n == 0) n = 1;
    std::string tail = "~" + std::to_string(n);
    // Head and tail together hold at most 8 characters: "~2" leaves room for six of the basis,
    // "~10" for five, as in "LONGN~10".
    std::string head = b.substr(0, std::min<std::size_t>(b.size(), 8 - tail.size()));
    std::string r = head + tail;
    if (!e.empty()) r += "." + e;
    return r;
}

// The entry of folder that name stands for, or empty when there is none.
std::string Lookup(const fs::path& folder, const std::string& name, unsigned flags)
{
    std::error_code ec;
    // An exact match saves listing the folder. symlink_status does not follow links, so a dangling
    // link counts as an entry.
    if (fs::symlink_status(folder / name, ec).type() != fs::file_type::not_found && !ec) return name;
    std::vector<std::string> entries = Entries(folder);
    // Where a folder holds both "README" and "readme", another spelling such as "Readme" gets the
    // first in byte order, "README".
    for (const std::string& e : entries)
        if (EqualNoCase(e, name)) return e;
    // Generated names contain a "~", so other names skip this costly search, which works out a
    // short name for the entries in turn.
    if ((flags & kShortNames) && name.find('~') != std::string::npos) {
        for (const std::string& e : entries)
            if (!FitsShort(e) && EqualNoCase(ShortAmong(entries, e), name)) return e;
    }
    return {};
}

}  // namespace

// Lowercases a single byte without using the locale. 0xC0 to 0xDE move up by 0x20 like ASCII
// letters, with 0xD7 left alone; the switch holds the pairs that lie at another distance.
char FoldCase(char ch)
{
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 0x20);
    switch (c) {
        case 0x8A: return static_cast<char>(0x9A);
        case 0x8C: return static_cast<char>(0x9C);
        case 0x8E: return static_cast<char>(0x9E);
        case 0x9F: return static_cast<char>(0xFF);
        default: return ch;
    }
}

// Bytes compare as unsigned, so those above ASCII sort last, and a prefix sorts before the longer
// name. The result is -1, 0 or 1.
int CompareNoCase(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(FoldCase(a[i]));
        auto y = static_cast<unsigned char>(FoldCase(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A leading slash does not count, so an absolute host path is not taken for a Windows one.
bool IsWindowsPath(std::string_view name)
{
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return drive || (!name.empty() && name[0] == '\\');
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

void SetUncMapper(UncMapper mapper) { g_unc.store(mapper); }

// Stores the text as given, without checks; the API function of the same name does the checking
// first.
void SetCurrentDirectory(std::string_view windowsPath)
{
    std::lock_guard lock(g_cwdMutex);
    g_cwd = std::string(windowsPath);
}

std::string CurrentDirectory()
{
    std::lock_guard lock(g_cwdMutex);
    return g_cwd;
}

// Turns a Windows path into a host path. The target need not exist: parts that are found take
// their spelling on disk, the rest stay as written. If drive c holds "windows" but no new.txt in
// it, "C:\WINDOWS\New.txt" ends in "c/windows/New.txt".
std::optional<fs::path> Resolve(std::string_view p, unsigned flags)
{
    // An embedded zero would cut the path short in host calls that take C strings.
    if (p.empty() || p.find('\0') != std::string_view::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    // Long-path prefix "\\?\" carries an ordinary path.
    if (p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && p[2] == '?' && IsSep(p[3])) p.remove_prefix(4);
    if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
        std::vector<std::string> parts = Split(p);
        UncMapper m = g_unc.load();
        // A network path needs both a server and a share, so "\\srv" alone is an invalid name.
        if (parts.size() < 2 || !m) {
            SetLastError(parts.size() < 2 ? ERROR_INVALID_NAME : ERROR_BAD_NETPATH);
            return std::nullopt;
        }
        std::string rest;
        // For "\\srv\share\a\b" the mapper gets "srv", "share" and "a\b"; dot parts and case reach
        // it as written.
        for (std::size_t i = 2; i < parts.size(); ++i) rest += (i > 2 ? "\\" : "") + parts[i];
        return m(parts[0], parts[1], rest);
    }
    // Used when the path starts with a single separator, or is relative while the current
    // directory has no drive letter.
    char drive = 'c';
    std::string_view tail = p;
    std::vector<std::string> parts;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (p.size() >= 2 && p[1] == ':') {
        if (!letter(p[0])) {
            SetLastError(ERROR_INVALID_NAME);
            return std::nullopt;
        }
        drive = p[0];
        // What follows the colon starts at the drive's root, with or without a separator: "d:x"
        // means "d:\x", whatever the current directory is.
        tail = p.substr(2);
    } else if (!IsSep(p[0])) {
        // Relative: below the current directory.
        std::string cwd = CurrentDirectory();
        if (cwd.size() >= 2 && cwd[1] == ':' && letter(cwd[0])) {
            drive = cwd[0];
            parts = Split(std::string_view(cwd).substr(2));
        }
    }
    // The drive's colon has been cut off by now, so another one makes the name invalid.
    if (tail.find(':') != std::string_view::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    for (std::string& s : Split(tail)) parts.push_back(std::move(s));

    fs::path host = machine::Drive(drive);
    std::vector<std::string> kept;
    for (std::string& part : parts) {
        // Trailing dots and blanks are not part of a Windows name.
        while (!part.empty() && (part.back() == ' ' || (part.back() == '.' && part != "." && part != "..")))
            part.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == ".." || part.find_first_not_of('.') == std::string::npos) {
            // With nothing left to drop, ".." is ignored: "c:\..\x" ends as x in the folder of
            // drive c. This happens before the disk is looked at, so the folder that ".." cancels
            // need not exist.
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    // Once a part is missing nothing can exist below it, so later parts are appended without a
    // lookup.
    bool exists = true;
    for (const std::string& part : kept) {
        if (exists) {
            std::string found = Lookup(host, part, flags);
            if (!found.empty()) {
                host /= found;
                continue;
            }
            exists = false;
        }
        host /= part;
    }
    return host;
}

// Gives the Windows form of a host path: "c/windows/temp" below the root becomes
// "C:\windows\temp". Paths outside the root give no value, and the last error is not set.
std::optional<std::string> ToWindows(const fs::path& hostPath)
{
    std::error_code ec;
    fs::path root = fs::weakly_canonical(machine::Root(), ec);
    fs::path abs = hostPath.is_absolute() ? hostPath : fs::absolute(hostPath, ec);
    fs::path rel = abs.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty() || *rel.begin() == "..") {
        // The path may be spelled through a link that the canonical root has resolved, so the root
        // as configured gets a second try.
        rel = abs.lexically_normal().lexically_relative(machine::Root().lexically_normal());
        if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    }
    auto it = rel.begin();
    std::string d = it->string();
    // The first folder below the root must be a drive letter; this turns away the ".quorvel" state
    // folder, for example.
    if (d.size() != 1 || !std::isalpha(static_cast<unsigned char>(d[0]))) return std::nullopt;
    std::string out(1, quorvel::ascii::ToUpper(d[0]));
    out += ":";
    bool any = false;
    for (++it; it != rel.end(); ++it) {
        if (it->empty() || *it == ".") continue;
        out += "\\" + it->string();
        any = true;
    }
    // A bare drive is written "C:\", since "C:" alone does not name its root folder.
    if (!any) out += "\\";
    return out;
}

std::string ShortName(const fs::path& folder, std::string_view longName)
{
    if (FitsShort(longName)) return Upper(longName);
    return ShortAmong(Entries(folder), longName);
}

// Shortens the parts of an existing path one by one, so "C:\Long name one.txt" can become
// "C:\LONGNA~1.TXT". A missing target gives no value, and the error tells whether its parent
// folder exists.
std::optional<std::string> ShortPath(std::string_view windowsPath)
{
    auto host = Resolve(windowsPath);
    if (!host) return std::nullopt;
    std::error_code ec;
    if (!fs::exists(*host, ec)) {
        SetLastError(fs::exists(host->parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    // Resolve builds drive paths on machine::Root() as it stands, so the same spelling is used
    // here and the first element is the drive folder.
    fs::path rel = host->lexically_relative(machine::Root());
    auto it = rel.begin();
    std::string out = Upper(it->string()) + ":";
    fs::path folder = machine::Root() / *it;
    bool any = false;
    for (++it; it != rel.end(); ++it) {
        // The number in a short name depends on the neighbours, so folder must still be the parent
        // here and moves down afterwards.
        out += "\\" + ShortName(folder, it->string());
        folder /= *it;
        any = true;
    }
    if (!any) out += "\\";
    return out;
}

}  // namespace quorvel::path

DWORD GetShortPathName(const char* longPath, char* buf, DWORD size)
{
    if (!longPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto s = quorvel::path::ShortPath(longPath);
    if (!s) return 0;
    // For "C:\TEMP", 7 characters, size 7 returns 8, the room needed with the terminator; size 8
    // copies and returns 7.
    if (!buf || size <= s->size()) return static_cast<DWORD>(s->size() + 1);
    std::memcpy(buf, s->c_str(), s->size() + 1);
    return static_cast<DWORD>(s->size());
}

namespace {

// The absolute Windows form of a path against the current directory.
std::string Absolute(std::string_view p)
{
    // Works on text alone and keeps the case as typed. With "C:\windows" current, "..\temp" gives
    // the rest "\windows\..\temp", where ".." drops "windows", and the result is "C:\temp".
    std::string cwd = quorvel::path::CurrentDirectory();
    std::string drive = cwd.size() >= 2 && cwd[1] == ':' ? cwd.substr(0, 2) : "C:";
    std::string rest;
    if (p.size() >= 2 && p[1] == ':') {
        drive = std::string(p.substr(0, 2));
        rest = std::string(p.substr(2));
        // "X:name" is relative to the drive's root here: one current folder per process.
        if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) rest = "\\" + rest;
    } else if (!p.empty() && (p[0] == '\\' || p[0] == '/')) {
        rest = std::string(p);
    } else {
        // If the current directory is a drive root this doubles the separator; the loop below
        // skips the empty part.
        rest = (cwd.size() > 2 ? cwd.substr(2) : std::string("\\")) + "\\" + std::string(p);
    }
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= rest.size()) {
        size_t next = rest.find_first_of("\\/", at);
        std::string part = rest.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (next == std::string::npos) break;
        at = next + 1;
    }
    std::string out = drive;
    for (const auto& part : parts) out += "\\" + part;
    if (parts.empty()) out += "\\";
    return out;
}

}  // namespace

BOOL SetCurrentDirectory(const char* path)
{
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string full = Absolute(path);
    auto host = quorvel::path::Resolve(full);
    if (!host) return FALSE;
    std::error_code ec;
    auto st = fs::status(*host, ec);
    if (!fs::exists(st)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!fs::is_directory(st)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    // The Windows path is kept as typed, not in its spelling on disk. Failures return before this
    // line, so the old directory stays in force.
    quorvel::path::SetCurrentDirectory(full);
    return TRUE;
}

DWORD GetCurrentDirectory(DWORD size, char* buf)
{
    std::string cwd = quorvel::path::CurrentDirectory();
    // Same convention as GetShortPathName: the full size with terminator if the text does not fit,
    // otherwise its length.
    if (!buf || size <= cwd.size()) return static_cast<DWORD>(cwd.size() + 1);
    std::memcpy(buf, cwd.c_str(), cwd.size() + 1);
    return static_cast<DWORD>(cwd.size());
}
