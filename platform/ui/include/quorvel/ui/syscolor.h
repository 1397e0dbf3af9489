// The system colours the controls draw with, read from the application's
// palette at every call, so every control that asks agrees with the others
// and with the style around them. Colours are 0x00BBGGRR, as the platform's.
#pragma once

#include "quorvel/core/types.h"

#include <QColor>

namespace quorvel::ui {

// A colour as 0x00BBGGRR.
using COLORREF = DWORD;

// A colour of its three parts, and to and from Qt's.
constexpr COLORREF Rgb(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
inline QColor ToQColor(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
inline COLORREF FromQColor(const QColor& c) { return Rgb(c.red(), c.green(), c.blue()); }

// The indexes these controls use; any other gives 0 (black).
enum : int {
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
};

// The colour of a system index.
QUORVEL_EXPORT COLORREF GetSysColor(int index);

}  // namespace quorvel::ui
