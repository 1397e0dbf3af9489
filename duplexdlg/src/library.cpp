#include "library.h"

#include <dlfcn.h>

namespace quorvel::duplexdlg {

Library& TheLibrary()
{
    static Library* lib = new Library;  // lives as long as the process, like the module's data
    return *lib;
}

void Attach(Library& lib, HINSTANCE module)
{
    lib.instance = module;
    lib.settings = LoadDialogSettings();
    const void* self = reinterpret_cast<const void*>(&Attach);
    lib.strings.SetLanguage(kStringLanguage);
    lib.strings.LoadBeside(self, kStringFile);
    Dl_info info{};
    std::filesystem::path file;
    if (dladdr(self, &info) && info.dli_fname) file = info.dli_fname;
    if (file.empty() || file.is_relative()) {
        std::error_code ec;
        file = std::filesystem::read_symlink("/proc/self/exe", ec);  // linked into a program
    }
    lib.pictures = file.parent_path() / kPictureFolder;
}

}  // namespace quorvel::duplexdlg
