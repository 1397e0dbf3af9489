/*
 * Implements the registry calls over three hives, each kept as a REGEDIT4 file and cached in
 * memory. A call takes g_mutex, resolves its handle through Access, and sees the hive through
 * Fresh, which reads the file again when its identity has changed. Changes go through Change,
 * which adds a file lock around reload, edit and save, so that other processes' saves are not
 * overwritten. Handles hold a path instead of a pointer into a hive, because a reload replaces the
 * hive's keys. The quorvel::registry helpers at the end are built on the public calls.
 */
#include "quorvel/core/registry.h"

#include "fileutil.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/wholefile.h"
#include "regfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace fs = std::filesystem;
using namespace quorvel::core_private;

// An open handle: the hive's index, the key's path in its stored spelling, and the rights asked
// for when it was opened.
struct HKEY__ {
    int hive;
    std::string path;
    REGSAM sam;
};

namespace {

constexpr int kHives = 3;
// These numbers index kRootNames, kFiles and g_hives, so the order of all three must match.
constexpr int kMachineHive = 0, kUserHive = 1, kUsersHive = 2;
const char* const kRootNames[kHives] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"};
const char* const kFiles[kHives] = {"hklm.reg", "hkcu.reg", "hku.reg"};

// The cached content of one hive file, with what is needed to tell whether it is still current and
// whether it may be saved over.
struct HiveState {
    RegHive hive;
    FileIdentity id;
    fs::path file;  // the root this was read under (tests switch roots)
    bool loaded = false;
    std::vector<std::string> errors;
    LONG unread = ERROR_SUCCESS;  // the file is there but did not read: no change is saved over it
};

// Guards g_hives and g_open. It is not recursive, so code that holds it must not call a public Reg
// function.
std::mutex g_mutex;
HiveState g_hives[kHives];
// The handles that are open now. Lookup tests membership here before it reads through a handle, so
// a closed one is refused without being dereferenced.
std::set<HKEY__*> g_open;

fs::path FileOf(int h) { return quorvel::machine::Root() / "registry" / kFiles[h]; }

// Brings the hive up to the file's newest saved content (g_mutex held). Only
// a hive that is not there is an empty one; one that does not read is empty
// for its readers and refuses every change with the read's cause.
HiveState& Fresh(int h)
{
    HiveState& s = g_hives[h];
    fs::path file = FileOf(h);
    FileIdentity now = Identify(file);
    // The file is compared as well as its identity, since FileOf may answer another path when the
    // root changes.
    if (s.loaded && s.file == file && now == s.id) return s;
    std::string text;
    FileIdentity read;
    s.errors.clear();
    s.unread = ERROR_SUCCESS;
    if (ReadWhole(file, text, &read)) {
        s.hive = ParseRegedit4(text, kRootNames[h], file.string(), s.errors);
        for (const std::string& e : s.errors) std::fprintf(stderr, "registry: %s\n", e.c_str());
    } else {
        // Saved at once, because the calls that follow may change errno.
        const int err = errno;
        s.hive = RegHive();
        // Keeps the root key present, so that opening a root works on a machine without hive
        // files.
        s.hive.Ensure("");
        if (err != ENOENT) {
            s.unread = err == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
            s.errors.push_back(file.string() + ": " + quorvel::file::ErrnoText(err));
            std::fprintf(stderr, "registry: %s\n", s.errors.back().c_str());
            read = now;  // told once per version of what stands there
        }
    }
    s.id = read;
    s.file = file;
    s.loaded = true;
    return s;
}

// What a handle stands for: hive, path and rights. The default hive -1 marks an invalid handle.
struct Resolved {
    int hive = -1;
    std::string path;
    REGSAM sam = KEY_ALL_ACCESS;
    bool predefined = true;
    // The key's own path missing means it was deleted (a predefined key's
    // path, SOFTWARE\Classes, may simply not exist yet).
    LONG Missing() const { return predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED; }
};

// Joins a subkey to a base after stripping its outer backslashes: "SOFTWARE" and "\App\" give
// "SOFTWARE\App". A null or empty subkey gives the base itself.
std::string Join(const std::string& base, const char* sub)
{
    std::string s = sub ? sub : "";
    while (!s.empty() && s.front() == '\\') s.erase(s.begin());
    while (!s.empty() && s.back() == '\\') s.pop_back();
    if (s.empty()) return base;
    return base.empty() ? s : base + "\\" + s;
}

// Refuses a doubled backslash, which would mean a key without a name, and characters including
// line breaks that would upset the line-based file.
bool ValidKeyPath(const std::string& p)
{
    if (p.find("\\\\") != std::string::npos) return false;
    for (char c : p)
        if (c == '\0' || c == '\r' || c == '\n' || c == '[') return false;
    return true;
}

// The hive and path a handle stands for (g_mutex held); hive -1 when invalid.
Resolved Lookup(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE) return {kMachineHive, "", KEY_ALL_ACCESS, true};
    if (key == HKEY_CURRENT_USER) return {kUserHive, "", KEY_ALL_ACCESS, true};
    if (key == HKEY_USERS) return {kUsersHive, "", KEY_ALL_ACCESS, true};
    // Classes root has no file of its own; it is a view into the machine hive.
    if (key == HKEY_CLASSES_ROOT) return {kMachineHive, "SOFTWARE\\Classes", KEY_ALL_ACCESS, true};
    if (!key || !g_open.count(key)) return {};
    return {key->hive, key->path, key->sam, false};
}

// The handle belongs to the caller until RegCloseKey removes it from g_open and frees it.
HKEY NewHandle(int hive, const std::string& path, REGSAM sam)
{
    auto* k = new HKEY__{hive, path, sam};
    g_open.insert(k);
    return k;
}

// The key a handle stands for, with the access a call needs (g_mutex held;
// need 0: any handle will do).
LONG Access(HKEY key, REGSAM need, Resolved* r)
{
    *r = Lookup(key);
    if (r->hive < 0) return ERROR_INVALID_HANDLE;
    // One shared bit is enough to pass, so need should name a single right.
    if (need && !(r->sam & need)) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// That key in the hive's newest content (g_mutex held); none, with the
// error to answer, when it is gone.
RegKey* Current(const Resolved& r, LONG* rc)
{
    // Fresh may replace the whole hive, so the pointer returned below is good only while g_mutex
    // is held and until Fresh runs again.
    HiveState& s = Fresh(r.hive);
    auto it = s.hive.keys.find(r.path);
    if (it == s.hive.keys.end()) {
        *rc = r.Missing();
        return nullptr;
    }
    return &it->second;
}

// Saves the hive (g_mutex and the file lock held).
LONG Save(int h)
{
    HiveState& s = g_hives[h];
    std::error_code ec;
    fs::create_directories(s.file.parent_path(), ec);
    DWORD stopped = AskFault(quorvel::file::FileOp::Open, s.file);
    if (stopped || !AtomicWrite(s.file, WriteRegedit4(s.hive, kRootNames[h]), FaultSteps(s.file), &stopped)) {
        // The memory now holds a change that the file lacks; clearing loaded makes the next Fresh
        // read the file again.
        s.loaded = false;
        if (stopped) return static_cast<LONG>(stopped);
        return errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_CANTWRITE;
    }
    // Takes the identity of the file just written, so that this save does not cause a reload.
    s.id = Identify(s.file);
    return ERROR_SUCCESS;
}

// Runs a change on the newest content under the lock and saves it when change
// answers ERROR_SUCCESS and says it changed something.
template <class F>
LONG Change(int h, F&& change)
{
    fs::path file = FileOf(h);
    FileLock lock(file, true);
    if (!lock.held()) {
        std::fprintf(stderr, "registry: %s\n", lock.error().c_str());
        return ERROR_CANTWRITE;
    }
    // Must come after the lock is taken, so that the change builds on the last content another
    // process saved.
    HiveState& s = Fresh(h);
    if (s.unread != ERROR_SUCCESS) return s.unread;
    // Lines that did not parse are absent from memory, and saving would erase them from the file.
    // A hive with faults is therefore read-only.
    if (!s.errors.empty()) return ERROR_BADDB;
    bool changed = false;
    LONG rc = change(s.hive, changed);
    // Nothing is reloaded on this path, so a change that answers an error or leaves changed false
    // must not have touched the hive.
    if (rc != ERROR_SUCCESS || !changed) return rc;
    rc = Save(h);
    if (rc != ERROR_SUCCESS) s.loaded = false;  // drop what was not saved
    return rc;
}

std::string Tail(const std::string& path)
{
    auto slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Collects the direct subkeys in map order. For "A" among "A\B", "A\B\C" and "A\D" it gives A\B
// and A\D. The pointers go into the hive and share its lifetime.
std::vector<const RegKey*> Children(const RegHive& hive, const std::string& path)
{
    std::vector<const RegKey*> out;
    std::string prefix = path.empty() ? std::string() : path + "\\";
    // The map is ordered without regard to case, so the keys under one prefix stand together and
    // the walk can stop at the first that does not match. With an empty prefix only the root
    // itself is passed over.
    for (auto it = hive.keys.lower_bound(prefix); it != hive.keys.end(); ++it) {
        const std::string& p = it->first;
        if (p.size() <= prefix.size() || !quorvel::path::EqualNoCase(p.substr(0, prefix.size()), prefix)) {
            if (prefix.empty()) continue;
            break;
        }
        if (p.find('\\', prefix.size()) == std::string::npos) out.push_back(&it->second);
    }
    return out;
}

// With a null buffer this only reports the size. A buffer that is too small is left untouched and
// the needed size is reported with ERROR_MORE_DATA, so the caller can try again.
LONG CopyData(const std::string& data, BYTE* out, DWORD* size)
{
    if (!size) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    auto need = static_cast<DWORD>(data.size());
    if (!out) {
        *size = need;
        return ERROR_SUCCESS;
    }
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    std::memcpy(out, data.data(), data.size());
    *size = need;
    return ERROR_SUCCESS;
}

// The size going in counts the closing zero and the size coming out does not: "App" needs at least
// 4 and answers 3. When the name does not fit, the size is left as it was.
LONG CopyName(const std::string& name, char* out, DWORD* size)
{
    if (!out || !size) return ERROR_INVALID_PARAMETER;
    if (*size <= name.size()) return ERROR_MORE_DATA;
    std::memcpy(out, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

}  // namespace

// Opens a key that already exists and never makes one. The handle takes the stored spelling of the
// path, and a null or empty subkey gives a second handle to the same key.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM sam, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard g(g_mutex);
    Resolved r;
    if (LONG rc = Access(key, 0, &r); rc != ERROR_SUCCESS) return rc;
    std::string path = Join(r.path, subKey);
    HiveState& s = Fresh(r.hive);
    auto it = s.hive.keys.find(path);
    if (it == s.hive.keys.end()) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(r.hive, it->second.path, sam);
    return ERROR_SUCCESS;
}

LONG RegOpenKey(HKEY key, const char* subKey, PHKEY result)
{
    return RegOpenKeyEx(key, subKey, 0, KEY_ALL_ACCESS, result);
}

// Opens the key or makes it together with its missing ancestors, and tells which through
// disposition. An existing key leaves changed false, so opening one this way writes nothing.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM sam, void*, PHKEY result,
                    DWORD* disposition)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard g(g_mutex);
    Resolved r;
    if (LONG rc = Access(key, 0, &r); rc != ERROR_SUCCESS) return rc;
    std::string path = Join(r.path, subKey);
    if (!ValidKeyPath(path)) return ERROR_INVALID_PARAMETER;
    std::string stored;
    bool created = false;
    LONG rc = Change(r.hive, [&](RegHive& hive, bool& changed) -> LONG {
        // Nothing may be made below a deleted key. Predefined keys are exempt because their path
        // may not exist yet, and the loop below then makes it.
        if (!r.predefined && !hive.keys.count(r.path)) return ERROR_KEY_DELETED;
        auto it = hive.keys.find(path);
        if (it == hive.keys.end()) {
            // The right to create is needed only when the key is missing; opening an existing one
            // does not ask for it.
            if (!(r.sam & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
            // Existing ancestors keep their case.
            std::string built;
            // Walks the path one name at a time and takes the stored spelling wherever a key
            // exists. If the hive has "Software", then "SOFTWARE\App" is built as "Software\App",
            // so the path kept in the new key agrees with its parent's.
            std::size_t start = 0;
            while (start <= path.size()) {
                std::size_t slash = path.find('\\', start);
                std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
                std::string next = built.empty() ? part : built + "\\" + part;
                auto found = hive.keys.find(next);
                built = found != hive.keys.end() ? found->second.path : next;
                hive.Ensure(built);
                if (slash == std::string::npos) break;
                start = slash + 1;
            }
            stored = built;
            created = changed = true;
        } else {
            stored = it->second.path;
        }
        return ERROR_SUCCESS;
    });
    // Change answers ERROR_BADDB before it runs the lambda, so stored is still empty and the key
    // must be looked up here.
    if (rc == ERROR_BADDB && !created) {
        // A damaged hive still opens the keys it has.
        auto it = g_hives[r.hive].hive.keys.find(path);
        if (it == g_hives[r.hive].hive.keys.end()) return rc;
        stored = it->second.path;
        rc = ERROR_SUCCESS;
    }
    if (rc != ERROR_SUCCESS) return rc;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(r.hive, stored, sam);
    return ERROR_SUCCESS;
}

LONG RegCreateKey(HKEY key, const char* subKey, PHKEY result)
{
    return RegCreateKeyEx(key, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LONG RegCloseKey(HKEY key)
{
    // Predefined keys are never in g_open, and closing them does nothing.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_USERS || key == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    std::lock_guard g(g_mutex);
    // The erase shows whether the handle was open, so a second close answers an error instead of
    // freeing it twice.
    if (!g_open.erase(key)) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

// A size query passes null data. The type is stored before the copy, so the caller learns it even
// when the buffer turns out too small.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    std::lock_guard g(g_mutex);
    Resolved r;
    LONG rc = Access(key, KEY_QUERY_VALUE, &r);
    RegKey* k = rc == ERROR_SUCCESS ? Current(r, &rc) : nullptr;
    if (!k) return rc;
    RegValue* v = k->Find(name ? name : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    return CopyData(v->data, data, size);
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    std::string n = name ? name : "";
    // A line break in a name would split its line in the hive file. Null data is accepted only
    // with size 0.
    if (n.find_first_of("\r\n") != std::string::npos || (!data && size)) return ERROR_INVALID_PARAMETER;
    std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const BYTE*>("")), size);
    // Text values get the closing zero if the caller left it out: "abc" with size 3 is stored as 4
    // bytes.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && (bytes.empty() || bytes.back() != '\0')) bytes += '\0';
    std::lock_guard g(g_mutex);
    Resolved r;
    if (LONG rc = Access(key, KEY_SET_VALUE, &r); rc != ERROR_SUCCESS) return rc;
    return Change(r.hive, [&](RegHive& hive, bool& changed) -> LONG {
        auto it = hive.keys.find(r.path);
        if (it == hive.keys.end()) return r.Missing();
        RegValue* v = it->second.Find(n);
        // Setting what is already there leaves changed false and spares a write of the whole hive.
        if (v && v->type == type && v->data == bytes) return ERROR_SUCCESS;
        if (v) {
            v->type = type;
            v->data = bytes;
        } else {
            // New values go to the end, so RegEnumValue indexes follow the order in which values
            // were added.
            it->second.values.push_back({n, type, bytes});
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValue(HKEY key, const char* name)
{
    std::string n = name ? name : "";
    std::lock_guard g(g_mutex);
    Resolved r;
    if (LONG rc = Access(key, KEY_SET_VALUE, &r); rc != ERROR_SUCCESS) return rc;
    return Change(r.hive, [&](RegHive& hive, bool& changed) -> LONG {
        auto it = hive.keys.find(r.path);
        if (it == hive.keys.end()) return r.Missing();
        auto& vals = it->second.values;
        for (auto v = vals.begin(); v != vals.end(); ++v) {
            if (quorvel::path::EqualNoCase(v->name, n)) {
                // Later values move down by one, which shifts their RegEnumValue indexes. The
                // return must follow, because the erase invalidates the loop's iterator.
                vals.erase(v);
                changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

namespace {
// Shared by RegDeleteKey, which refuses a key with subkeys, and RegDeleteTree, which removes them
// too. Open handles to a deleted key stay in g_open, and using one to reach its values answers
// ERROR_KEY_DELETED.
LONG DeleteKey(HKEY key, const char* subKey, bool tree)
{
    std::lock_guard g(g_mutex);
    Resolved r;
    if (LONG rc = Access(key, 0, &r); rc != ERROR_SUCCESS) return rc;
    std::string path = Join(r.path, subKey);
    // A hive's root cannot be deleted. An empty subkey means the handle's own key, which only the
    // tree form accepts.
    if (path.empty() || (!tree && (!subKey || !*subKey))) return ERROR_ACCESS_DENIED;
    return Change(r.hive, [&](RegHive& hive, bool& changed) -> LONG {
        auto it = hive.keys.find(path);
        if (it == hive.keys.end()) return ERROR_FILE_NOT_FOUND;
        bool hasChildren = !Children(hive, path).empty();
        if (hasChildren && !tree) return ERROR_ACCESS_DENIED;
        // The backslash at the end keeps neighbours apart: deleting "App" must not touch "App2".
        std::string prefix = path + "\\";
        for (auto c = hive.keys.lower_bound(prefix); c != hive.keys.end();) {
            if (c->first.size() < prefix.size() ||
                !quorvel::path::EqualNoCase(c->first.substr(0, prefix.size()), prefix))
                break;
            // erase returns the next entry, because the erased iterator can no longer be advanced.
            c = hive.keys.erase(c);
        }
        hive.keys.erase(path);
        changed = true;
        return ERROR_SUCCESS;
    });
}
}  // namespace

LONG RegDeleteKey(HKEY key, const char* subKey) { return DeleteKey(key, subKey, false); }
LONG RegDeleteTree(HKEY key, const char* subKey) { return DeleteKey(key, subKey, true); }

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char* keyClass, DWORD* classSize,
                  FILETIME* lastWrite)
{
    std::lock_guard g(g_mutex);
    Resolved r;
    LONG rc = Access(key, 0, &r);
    // Current also refreshes the hive, which is why g_hives can be read directly afterwards.
    if (rc != ERROR_SUCCESS || !Current(r, &rc)) return rc;
    // The list is built again on each call, so adding or deleting subkeys during an enumeration
    // shifts the indexes.
    auto kids = Children(g_hives[r.hive].hive, r.path);
    if (index >= kids.size()) return ERROR_NO_MORE_ITEMS;
    if (keyClass && classSize && *classSize) keyClass[0] = '\0';
    // Classes and write times are not stored, so they are answered as empty and zero.
    if (classSize) *classSize = 0;
    if (lastWrite) *lastWrite = FILETIME{0, 0};
    return CopyName(Tail(kids[index]->path), name, nameSize);
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD nameSize)
{
    // The size goes in as a local copy, so the caller does not get the name's length back and must
    // rely on the closing zero.
    return RegEnumKeyEx(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    std::lock_guard g(g_mutex);
    Resolved r;
    LONG rc = Access(key, KEY_QUERY_VALUE, &r);
    RegKey* k = rc == ERROR_SUCCESS ? Current(r, &rc) : nullptr;
    if (!k) return rc;
    const auto& vals = k->values;
    if (index >= vals.size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& v = vals[index];
    // The name is copied first; if it does not fit, type and data are left untouched.
    rc = CopyName(v.name, name, nameSize);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    return CopyData(v.data, data, dataSize);
}

LONG RegQueryInfoKey(HKEY key, char* keyClass, DWORD* classSize, DWORD*, DWORD* subKeys, DWORD* maxSubKeyLen,
                     DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen, DWORD* maxValueLen, DWORD* securitySize,
                     FILETIME* lastWrite)
{
    std::lock_guard g(g_mutex);
    Resolved r;
    LONG rc = Access(key, 0, &r);
    RegKey* k = rc == ERROR_SUCCESS ? Current(r, &rc) : nullptr;
    if (!k) return rc;
    auto kids = Children(g_hives[r.hive].hive, r.path);
    // Name lengths leave out the closing zero, so a caller needs one more character for a buffer.
    // Data lengths are the stored bytes, which for text set through RegSetValueEx include the
    // zero.
    DWORD maxKid = 0, maxName = 0, maxData = 0;
    for (const RegKey* k : kids) maxKid = std::max<DWORD>(maxKid, static_cast<DWORD>(Tail(k->path).size()));
    for (const RegValue& v : k->values) {
        maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
        maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
    }
    if (keyClass && classSize && *classSize) keyClass[0] = '\0';
    if (classSize) *classSize = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(kids.size());
    if (maxSubKeyLen) *maxSubKeyLen = maxKid;
    if (maxClassLen) *maxClassLen = 0;
    if (values) *values = static_cast<DWORD>(k->values.size());
    if (maxValueNameLen) *maxValueNameLen = maxName;
    if (maxValueLen) *maxValueLen = maxData;
    if (securitySize) *securitySize = 0;
    if (lastWrite) *lastWrite = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

// Only checks the handle: Change saves before it returns, so there is nothing left to write.
LONG RegFlushKey(HKEY key)
{
    std::lock_guard g(g_mutex);
    Resolved r;
    return Access(key, 0, &r);
}

namespace quorvel::registry {

namespace {
int HiveOf(HKEY predefined)
{
    if (predefined == HKEY_CURRENT_USER) return kUserHive;
    if (predefined == HKEY_USERS) return kUsersHive;
    // Whatever is not the user or users root answers the machine hive, which is also where
    // HKEY_CLASSES_ROOT lives.
    return kMachineHive;
}
}  // namespace

fs::path HivePath(HKEY predefined) { return FileOf(HiveOf(predefined)); }

std::vector<std::string> LoadErrors(HKEY predefined)
{
    std::lock_guard g(g_mutex);
    // The copy is made while the lock is held, so the caller's list is unaffected by a later
    // reload.
    return Fresh(HiveOf(predefined)).errors;
}

// Reads a text value in two calls, first for the size and then for the bytes. g_mutex is free in
// between, so a value that grows meanwhile fails the second call and gives false. On failure out
// keeps its old content.
bool GetString(HKEY root, const char* subKey, const char* name, std::string& out)
{
    HKEY k;
    if (RegOpenKeyEx(root, subKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool ok = false;
    if (RegQueryValueEx(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::string buf(size, '\0');
        if (RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) == ERROR_SUCCESS) {
            buf.resize(size);
            // Cuts at the first zero, which drops the stored terminator and whatever follows it.
            if (auto z = buf.find('\0'); z != std::string::npos) buf.resize(z);
            out = buf;
            ok = true;
        }
    }
    RegCloseKey(k);
    return ok;
}

bool GetDword(HKEY root, const char* subKey, const char* name, DWORD& out)
{
    HKEY k;
    if (RegOpenKeyEx(root, subKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    // size starts at 4, so longer data answers ERROR_MORE_DATA and fails; the check for size 4
    // then turns away shorter data.
    DWORD type = 0, v = 0, size = sizeof v;
    bool ok = RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
              type == REG_DWORD && size == 4;
    if (ok) out = v;
    RegCloseKey(k);
    return ok;
}

namespace {
// Makes the key if needed and then sets the value. These are two separate changes, each saved by
// itself, so the new key remains if setting the value fails.
LONG SetRaw(HKEY root, const char* subKey, const char* name, DWORD type, const BYTE* data, DWORD size)
{
    HKEY k;
    LONG rc = RegCreateKeyEx(root, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueEx(k, name, 0, type, data, size);
    RegCloseKey(k);
    return rc;
}
}  // namespace

LONG SetString(HKEY root, const char* subKey, const char* name, const std::string& value)
{
    // The extra byte is the zero that c_str() guarantees, so the stored text is closed.
    return SetRaw(root, subKey, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>(value.size() + 1));
}

LONG SetDword(HKEY root, const char* subKey, const char* name, DWORD value)
{
    return SetRaw(root, subKey, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace quorvel::registry
