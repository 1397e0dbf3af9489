// The end of the desktop session, for every program: the desktop's query
// (Qt's commitDataRequest) reaches the main window as WM_QUERYENDSESSION; a
// FALSE answer refuses the end (the session manager's cancel), TRUE is followed
// by WM_ENDSESSION with TRUE, the window's end-of-session close. Offscreen has
// no session manager, so tests ask with QueryEndSession as the desktop would.
#pragma once

#include "quorvel/ui/window.h"

namespace quorvel::ui {

// The session end's two messages.
enum : UINT {
    WM_QUERYENDSESSION = 0x0011,
    WM_ENDSESSION = 0x0016,
};

// The window that answers the desktop's query; null stops answering. Call it
// once the main window exists; it follows the window's end by itself.
QUORVEL_EXPORT void SetSessionWindow(CWnd* mainWindow);

// What the desktop does at its end: asks the session window, and when it
// agrees, tells it the session ends. TRUE when the end may go on (no window: TRUE).
QUORVEL_EXPORT BOOL QueryEndSession();

}  // namespace quorvel::ui
