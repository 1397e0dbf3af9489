// Command-line hosts that load a program's windows (spoolhost, spool95,
// setuphost) without a display: a command that shows no window runs on Qt's
// offscreen platform, and one that shows a window says that it needs a
// display and ends with exit code 2, as the demos do.
#pragma once

#include "quorvel/core/types.h"

#include <string>

namespace quorvel::ui {

// Before the host's QApplication. With no display set (DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM all unset or empty) Qt's offscreen
// platform is chosen and any top-level window shown later ends the program
// with NeedsDisplay's refusal; answers whether a display is set. A platform
// that is set (offscreen for a script's run, say) is left as it stands.
QUORVEL_EXPORT bool PrepareHostDisplay(const char* program);

// Whether PrepareHostDisplay found a display (true when it was never called).
QUORVEL_EXPORT bool HostHasDisplay();

// Before a windowed program's QApplication (the address book, the
// administration program, the console, the installer, Program Manager):
// without a display it says that the program needs one and how to give it one
// (a display, or QT_QPA_PLATFORM=offscreen with a script), and answers false;
// the program then ends with 2. A display that is set but cannot be reached
// ends the program the same way, when Qt finds no platform to start on.
QUORVEL_EXPORT bool RequireDisplay(const char* program);

// The refusal of a command that shows a window: "PROGRAM: WHAT shows a window
// and needs a display ..." on stderr; answers 2, the hosts' usage exit code.
QUORVEL_EXPORT int NeedsDisplay(const char* program, const std::string& what);

}  // namespace quorvel::ui
