// The framework's named codes that Qt-free code needs too: the window handle's
// type, dialog results (the answers of EndDialog and of message boxes) and
// message-box styles.
#pragma once

#include "quorvel/core/types.h"

namespace quorvel::ui {

// A window's handle (0 is no window; no handle has a low word of 0), and a timer's id.
using HWND = std::uintptr_t;
using UINT_PTR = std::uintptr_t;

// Dialog results and the buttons of a message box; a button's id is its result.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDHELP = 9,
    ID_APPLY_NOW = 0x3021,
};

// MessageBox's buttons, icons and modes.
enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_TYPEMASK = 0xf,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONMASK = 0xf0,
    MB_ICONERROR = MB_ICONHAND,
    MB_ICONWARNING = MB_ICONEXCLAMATION,
    MB_ICONINFORMATION = MB_ICONASTERISK,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_SYSTEMMODAL = 0x1000,  // kept in the record's type; the box is modal either way here
    MB_TASKMODAL = 0x2000,
    MB_SETFOREGROUND = 0x10000,  // the product form raises and activates the box
};

}  // namespace quorvel::ui
