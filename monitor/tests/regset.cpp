// Test helper: sets a REG_SZ (or, with -d, a REG_DWORD) under HKEY_LOCAL_MACHINE,
// or with -p a win.ini value.
#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "-p") == 0) return WriteProfileString(argv[2], argv[3], argv[4]) ? 0 : 1;
    // -d counts only with exactly three arguments after it; otherwise the usage line is printed
    // and the exit code is 2.
    bool dword = argc == 5 && std::strcmp(argv[1], "-d") == 0;
    if (argc != 4 && !dword) {
        std::fprintf(stderr, "usage: monitor_regset [-d] KEY NAME VALUE | -p SECTION KEY VALUE\n");
        return 2;
    }
    // Skips the program name, and -d if given, so KEY, NAME and VALUE sit at a[0] to a[2] in both
    // forms.
    char** a = argv + (dword ? 2 : 1);
    // Base 0 lets the prefix choose the radix: "0x10" stores 16, "010" stores 8. Text that is no
    // number stores 0.
    LONG rc = dword ? quorvel::registry::SetDword(HKEY_LOCAL_MACHINE, a[0], a[1],
                                                  static_cast<DWORD>(std::strtoul(a[2], nullptr, 0)))
                    : quorvel::registry::SetString(HKEY_LOCAL_MACHINE, a[0], a[1], a[2]);
    if (rc != ERROR_SUCCESS) std::fprintf(stderr, "monitor_regset: error %d\n", static_cast<int>(rc));
    return rc == ERROR_SUCCESS ? 0 : 1;
}
