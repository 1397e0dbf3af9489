// The property-sheet library's loaders of this library's icons and texts.
#pragma once

#include <quorvel/core/module.h>
#include <quorvel/core/types.h>

namespace quorvel::driver::ui {

// The icon loader: the path of the picture drawn for `id` beside the library.
BOOL LoadLibraryIcon(HINSTANCE caller, DWORD id, WCHAR* path, int size);
// The string loader: text `id` into the buffer; the characters copied.
int LoadLibraryString(HINSTANCE caller, UINT id, WCHAR* buffer, int size);

}  // namespace quorvel::driver::ui
