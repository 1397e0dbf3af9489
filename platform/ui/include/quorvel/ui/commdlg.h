// The platform's open-file dialog as a program binds it at run time
// ("comdlg32.dll", GetOpenFileNameW): over the FileDialog service, so scripts
// answer it with "answer file". The chosen file comes back as a Windows path.
#pragma once

#include "quorvel/core/types.h"
#include "quorvel/ui/window.h"

namespace quorvel::ui {

// The file dialog's flags.
enum : DWORD {
    OFN_READONLY = 0x00000001,
    OFN_HIDEREADONLY = 0x00000004,
    OFN_PATHMUSTEXIST = 0x00000800,
    OFN_FILEMUSTEXIST = 0x00001000,
};

// Our record of the call: the fields the programs fill.
struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    const WCHAR* lpstrFilter;  // pairs of texts, "BMP\0*.bmp\0\0"
    DWORD nFilterIndex;        // from 1
    WCHAR* lpstrFile;          // in: the name shown first; out: the path
    DWORD nMaxFile;            // characters, the terminator included
    DWORD Flags;
    const WCHAR* lpstrTitle;
};

// The open dialog's entry, as a program finds it in the common-dialog library.
using PFNGETOPENFILENAMEW = BOOL (*)(OPENFILENAMEW* ofn);

}  // namespace quorvel::ui

// TRUE with the chosen file's Windows path in lpstrFile: a host path under the
// machine root in its Windows form, a Windows path as it is. FALSE for Cancel,
// a host path outside the root, a buffer too small or a record of another size.
extern "C" QUORVEL_EXPORT BOOL GetOpenFileNameW(quorvel::ui::OPENFILENAMEW* ofn);
