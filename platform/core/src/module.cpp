/*
 * Implements the Windows module calls on top of dlopen and dlsym. A handle points to a heap record
 * in g_modules, and the calls that take a handle accept it while it is in that list. LoadLibrary
 * turns a name into a host file, through the path resolver if it holds a separator or colon and
 * through kPlatformNames otherwise, then reuses the record for that file or opens a new one.
 * Records made for the program or for an address have a count of 0 and stay in the list for good.
 */
#include "quorvel/core/module.h"

#include "quorvel/core/path.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

struct HINSTANCE__ {
    void* dl = nullptr;
    std::string host;     // the host file
    std::string windows;  // the name it was loaded by, as the module's own path
    int refs = 0;         // 0: not ours to unload (the program, a linked library)
};

namespace {

// Bare platform names and the library of ours that plays each.
struct PlatformName {
    const char* name;
    const char* library;
};
constexpr PlatformName kPlatformNames[] = {
    {"compstui.dll", "libquorvel_cpsui.so"},
    {"comdlg32.dll", "libquorvel_ui.so"},
    {"spoolss.dll", "libquorvel_spooler.so"},
    {"winspool.drv", "libquorvel_spooler.so"},
};

// Guards g_modules and the reference counts. It is not recursive: FindHost and Program do not lock
// and expect the caller to hold it.
std::mutex g_mutex;
std::vector<HINSTANCE__*> g_modules;

std::string BaseName(const std::string& name)
{
    std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Tells whether QUORVEL_ABSENT_MODULES, a comma-separated list, hides this module. An item may be
// the name as passed, its base name or the host file name, so "libquorvel_spooler.so" hides both
// spoolss.dll and winspool.drv. Blanks around an item are not trimmed.
bool Absent(const std::string& name, const std::string& host)
{
    const char* env = std::getenv("QUORVEL_ABSENT_MODULES");
    if (!env || !*env) return false;
    std::string list = env;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty() &&
            (quorvel::path::EqualNoCase(item, name) || quorvel::path::EqualNoCase(item, BaseName(name)) ||
             quorvel::path::EqualNoCase(item, fs::path(host).filename().string())))
            return true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return false;
}

std::string SelfDir()
{
    Dl_info info{};
    // The address of a function in this binary makes dladdr report the binary itself, so the
    // platform libraries are looked for beside it.
    dladdr(reinterpret_cast<const void*>(&BaseName), &info);
    return info.dli_fname ? fs::path(info.dli_fname).parent_path().string() : std::string();
}

HINSTANCE__* FindHost(const std::string& host)
{
    for (HINSTANCE__* m : g_modules)
        if (m->host == host) return m;
    return nullptr;
}

HINSTANCE__* Program()
{
    std::error_code ec;
    std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
    if (HINSTANCE__* m = FindHost(exe)) return m;
    // dlopen of null gives the program's own handle. A program outside the machine root has no
    // Windows path and keeps its host path as its name.
    auto* m = new HINSTANCE__{dlopen(nullptr, RTLD_LAZY), exe, quorvel::path::ToWindows(exe).value_or(exe), 0};
    g_modules.push_back(m);
    return m;
}

using DllMainFn = BOOL (*)(HMODULE, DWORD, void*);

}  // namespace

namespace quorvel::module {

// Accepts the name with or without its extension, in either case: "WINSPOOL" and "winspool.drv"
// both give libquorvel_spooler.so. The file is not checked for existence.
std::optional<std::string> PlatformLibrary(const std::string& name)
{
    std::string n = name;
    for (const PlatformName& p : kPlatformNames) {
        std::string bare = p.name;
        bare = bare.substr(0, bare.rfind('.'));
        if (path::EqualNoCase(n, p.name) || path::EqualNoCase(n, bare))
            return (fs::path(SelfDir()) / p.library).string();
    }
    return std::nullopt;
}

HMODULE ModuleOf(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return nullptr;
    std::lock_guard g(g_mutex);
    std::error_code ec;
    fs::path f = info.dli_fname;
    std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
    // dladdr can report the main program by the name it was started with, which may be relative,
    // so a name that is not absolute is taken for the program. equivalent compares the files
    // themselves, so a link to the program matches too.
    if (f.empty() || f.is_relative() || fs::equivalent(f, exe, ec)) return Program();
    std::string host = f.string();
    if (HINSTANCE__* m = FindHost(host)) return m;
    // The library is already mapped, so RTLD_NOLOAD just fetches its handle. With a count of 0,
    // FreeLibrary will leave it loaded.
    auto* m =
        new HINSTANCE__{dlopen(host.c_str(), RTLD_LAZY | RTLD_NOLOAD), host, path::ToWindows(host).value_or(host), 0};
    g_modules.push_back(m);
    return m;
}

}  // namespace quorvel::module

HMODULE LoadLibrary(const char* name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string n = name;
    std::optional<std::string> host;
    if (n.find_first_of("\\/:") != std::string::npos) {
        auto p = quorvel::path::Resolve(n);
        std::error_code ec;
        // The canonical path is the key for FindHost, so different spellings of one file share a
        // record.
        if (p && fs::is_regular_file(*p, ec)) host = fs::canonical(*p, ec).string();
    } else {
        host = quorvel::module::PlatformLibrary(n);
    }
    if (!host || Absent(n, *host)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::unique_lock g(g_mutex);
    if (HINSTANCE__* m = FindHost(*host)) {
        // A count of 0 must stay 0, or a later FreeLibrary would unload something this call did
        // not load.
        if (m->refs > 0) ++m->refs;
        return m;
    }
    void* dl = dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        std::fprintf(stderr, "LoadLibrary %s: %s\n", name, dlerror());
        SetLastError(fs::exists(*host) ? ERROR_BAD_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto* m = new HINSTANCE__{dl, *host, n, 1};
    g_modules.push_back(m);
    // DllMain may call back into these functions, which take g_mutex, so it runs unlocked. The
    // record is listed by then, so the library can already use its own handle.
    g.unlock();
    if (auto entry = reinterpret_cast<DllMainFn>(dlsym(dl, "DllMain"))) {
        if (!entry(m, DLL_PROCESS_ATTACH, nullptr)) {
            g.lock();
            // A refused attach is undone in order: the record leaves the list before the library
            // is unmapped and the record freed.
            std::erase(g_modules, m);
            g.unlock();
            dlclose(dl);
            delete m;
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
    }
    return m;
}

BOOL FreeLibrary(HMODULE module)
{
    std::unique_lock g(g_mutex);
    // The pointer is looked up before it is dereferenced, so null or an unknown handle ends in
    // ERROR_INVALID_HANDLE.
    auto it = std::find(g_modules.begin(), g_modules.end(), module);
    if (it == g_modules.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (module->refs == 0) return TRUE;
    if (--module->refs > 0) return TRUE;
    // Reached when the last reference goes. Leaving the list first keeps other calls from finding
    // the module while DllMain detaches, again without the lock.
    g_modules.erase(it);
    g.unlock();
    if (auto entry = reinterpret_cast<DllMainFn>(dlsym(module->dl, "DllMain")))
        entry(module, DLL_PROCESS_DETACH, nullptr);
    dlclose(module->dl);
    delete module;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    // Windows passes ordinals as pointer values below 0x10000, so this must come before the name
    // is read as a string. It catches null as well.
    if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);  // no ordinals here
        return nullptr;
    }
    void* dl;
    {
        std::lock_guard g(g_mutex);
        if (!module) module = Program();
        if (std::find(g_modules.begin(), g_modules.end(), module) == g_modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        dl = module->dl;
    }
    void* sym = dl ? dlsym(dl, name) : nullptr;
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

DWORD GetModuleFileName(HMODULE module, char* buf, DWORD size)
{
    std::string path;
    {
        std::lock_guard g(g_mutex);
        if (!module) module = Program();
        if (std::find(g_modules.begin(), g_modules.end(), module) == g_modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        path = module->windows;
    }
    if (!buf || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A 10-character path with size 10 gives 9 characters and a terminator and returns 10; size 11
    // gives the full path and also returns 10, without the error.
    if (path.size() >= size) {
        std::memcpy(buf, path.data(), size - 1);
        buf[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandle(const char* name)
{
    std::string n = name ? name : "";
    std::optional<std::string> platform;
    // Lets "winspool" find a module loaded as "spoolss.dll", since both names stand for one
    // library. The reference count is not touched.
    if (name && n.find_first_of("\\/:") == std::string::npos) platform = quorvel::module::PlatformLibrary(n);
    std::lock_guard g(g_mutex);
    if (!name) return Program();
    for (HINSTANCE__* m : g_modules) {
        if (quorvel::path::EqualNoCase(m->windows, n) || quorvel::path::EqualNoCase(BaseName(m->windows), n) ||
            (platform && m->host == fs::weakly_canonical(*platform).string()))
            return m;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
