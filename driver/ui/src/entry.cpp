// Process attach and detach, and the library's texts.
#include "entry.h"

#include "loaded_description.h"
#include "spin.h"

#include <quorvel/core/codepage.h>
#include <quorvel/core/module.h>
#include <quorvel/core/strings.h>

#include <dlfcn.h>
#include <filesystem>

namespace quorvel::driver::ui {

namespace {

HANDLE g_module = nullptr;

constexpr const char* kStringFile = "kelduin.str";

// The table beside this library; the spooler may load it through a link in
// the driver folder, so the link's target folder is tried as well.
const strings::Table& Table()
{
    static const strings::Table table = [] {
        strings::Table t;
        const void* self = reinterpret_cast<const void*>(&LoadText);
        if (t.LoadBeside(self, kStringFile)) return t;
        Dl_info info{};
        std::error_code ec;
        if (dladdr(self, &info) && info.dli_fname) {
            auto real = std::filesystem::canonical(info.dli_fname, ec);
            strings::Table again;
            if (!ec && again.Load(real.parent_path() / kStringFile)) return again;
        }
        return t;
    }();
    return table;
}

}  // namespace

std::u16string LoadText(UINT id)
{
    auto text = Table().Find(id);
    return text ? codepage::Utf8ToUtf16(codepage::ToUtf8(1252, *text)) : std::u16string();
}

bool HasText(UINT id) { return Table().Find(id).has_value(); }

std::u16string FillMarkers(std::u16string_view text, std::u16string_view marker,
                           std::initializer_list<std::u16string_view> values)
{
    std::u16string out;
    auto next = values.begin();
    std::size_t at = 0;
    while (next != values.end() && !marker.empty()) {
        const std::size_t found = text.find(marker, at);
        if (found == std::u16string_view::npos) break;
        out.append(text.substr(at, found - at)).append(*next++);
        at = found + marker.size();
    }
    return out.append(text.substr(at));
}

DWORD GetLanguageMask()
{
    DWORD mask = 0;
    for (UINT k = 0; k <= 11; ++k)
        if (HasText(k * 1000 + kLanguageNameId)) mask |= 1u << k;
    return mask;
}

WORD GetDefaultLanguageIndex() { return kDefaultLanguageIndex; }

HANDLE ModuleHandle() { return g_module; }

BOOL ProcessAttach(HANDLE module)
{
    g_module = module;
    // One more reference by our own path keeps the code in the process
    // until it ends, whoever frees the spooler's reference.
    char path[260];
    DWORD n = GetModuleFileName(static_cast<HMODULE>(module), path, sizeof path);
    if (n > 0 && n < sizeof path) LoadLibrary(path);
    ConfigLock();  // made now, not on a first call racing another
    ResetDescriptionCache();
    RegisterSpinClass(module);
    return TRUE;
}

BOOL ProcessDetach()
{
    UnregisterSpinClass(g_module);
    FreeDescriptionCache();
    return TRUE;
}

}  // namespace quorvel::driver::ui
