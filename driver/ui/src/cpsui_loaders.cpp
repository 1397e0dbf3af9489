// This library's strings and pictures as the property-sheet library asks for
// them: a text by id, a PNG file by icon id. The pictures lie in
// kelduin_icons/ beside the library (or beside the file a link in the driver
// folder points at).
#include "cpsui_loaders.h"

#include "entry.h"

#include <quorvel/core/codepage.h>

#include <dlfcn.h>
#include <filesystem>

namespace quorvel::driver::ui {

namespace {

namespace fs = std::filesystem;

constexpr const char* kIconFolder = "kelduin_icons";

const fs::path& IconFolder()
{
    static const fs::path folder = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<const void*>(&LoadLibraryIcon), &info) || !info.dli_fname) return fs::path();
        std::error_code ec;
        const fs::path beside = fs::absolute(info.dli_fname, ec).parent_path() / kIconFolder;
        if (fs::is_directory(beside, ec)) return beside;
        const fs::path real = fs::canonical(info.dli_fname, ec);
        if (!ec && fs::is_directory(real.parent_path() / kIconFolder, ec)) return real.parent_path() / kIconFolder;
        return fs::path();
    }();
    return folder;
}

}  // namespace

BOOL LoadLibraryIcon(HINSTANCE, DWORD id, WCHAR* path, int size)
{
    if (!path || size <= 0 || IconFolder().empty()) return FALSE;
    std::error_code ec;
    const fs::path file = IconFolder() / (std::to_string(id) + ".png");
    if (!fs::is_regular_file(file, ec)) return FALSE;
    const std::u16string wide = codepage::Utf8ToUtf16(file.string());
    if (wide.size() + 1 > size_t(size)) return FALSE;
    std::copy(wide.begin(), wide.end(), path);
    path[wide.size()] = 0;
    return TRUE;
}

int LoadLibraryString(HINSTANCE, UINT id, WCHAR* buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    const std::u16string text = LoadText(id);
    const int n = int(text.size()) < size - 1 ? int(text.size()) : size - 1;
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

}  // namespace quorvel::driver::ui
