// The console's message boxes: its texts are ANSI (code page 1252), as its
// string table holds them; the boxes are platform/ui's, so a box asked on a
// worker is shown (or answered by the script) on the GUI thread.
#pragma once

#include "quorvel/core/types.h"
#include "quorvel/ui/services.h"

#include <string>

namespace quorvel::console {

int MessageBoxAnsi(const std::string& text, UINT type);

}  // namespace quorvel::console
