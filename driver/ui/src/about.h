// The About dialog (110) and its service settings (171).
#pragma once

#include "sheet_context.h"

#include <cstdint>

namespace quorvel::driver::ui {

// The About dialog (110), owned by the sheet window.
void ShowAboutDialog(SheetContext* context, std::uintptr_t owner);

}  // namespace quorvel::driver::ui
