// The screen's device context as the dialogs ask it (its size), and the
// drive and folder list a dialog fills from a folder.
#pragma once

#include "quorvel/core/types.h"
#include "quorvel/ui/window.h"

#include <cstdint>

class QWidget;

namespace quorvel::ui {

using HDC = std::uintptr_t;  // 0 is none
enum : int { HORZRES = 8, VERTRES = 10 };

// The screen's context (every window shares it); release is a no-op.
QUORVEL_EXPORT HDC GetDC(HWND window);
QUORVEL_EXPORT int ReleaseDC(HWND window, HDC dc);
// HORZRES and VERTRES of the primary screen in pixels; 0 for any other index
// or no context.
QUORVEL_EXPORT int GetDeviceCaps(HDC dc, int index);

// What DlgDirList lists.
enum : UINT { DDL_DIRECTORY = 0x0010, DDL_DRIVES = 0x4000, DDL_EXCLUSIVE = 0x8000 };
// Fills the dialog's list `listId` from a Windows folder path: "[..]" and
// "[NAME]" for its folders with DDL_DIRECTORY, "[-c-]" for every drive with
// DDL_DRIVES, its files too unless DDL_EXCLUSIVE; the static `staticId` (0:
// none) shows the folder. False, the list left as it was, for a folder that
// does not exist or cannot be listed.
QUORVEL_EXPORT BOOL DlgDirList(QWidget* dialog, const char* path, int listId, int staticId, UINT type);

}  // namespace quorvel::ui
