// The dialogs behind the exports, over a library object.
#pragma once

#include "center.h"
#include "choose.h"
#include "library.h"

#include "quorvel/ui/window.h"

class QWidget;

namespace quorvel::duplexdlg {

using quorvel::ui::HWND;

int OpenDuplex(Library& lib, HWND owner, WORD flags, DWORD step, DWORD language, HLOCAL devmode, DWORD value,
               const BYTE* record);
int OpenManualFeed(Library& lib, HWND owner, WORD flags, DWORD language, HLOCAL devmode, DWORD value);
// Runs until the button, the time-out or the end of the application's loop; 0.
int ShowWarning(Library& lib, Warning which, HWND owner, DWORD language, const char* title);

// The dialog parameter: the owner's low word, with bit 16 = bit 15 of the flags.
LPARAM DialogParameter(HWND owner, WORD flags);
// The active window, else the given owner.
HWND DialogOwner(HWND given);
// The devmode's bytes under a lock (a missing or short block reads as zeros).
DEVMODEA ReadDevmode(HLOCAL devmode);
// Fills the second style's texts from the table (caption, 5100, 5101, buttons).
void FillDuplexTexts(QWidget* dialog, const quorvel::strings::Table& table, const DuplexChoice& choice);
// Moves a dialog over the widest window of its chain (CenterDialogOnOwner).
void CentreDialog(QWidget* dialog);

}  // namespace quorvel::duplexdlg
