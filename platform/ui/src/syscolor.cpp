/*
 * Maps Windows colour indices to roles of the Qt palette, read afresh on each call so that a
 * changed palette shows at the next one. The Active group is used throughout, so a colour does not
 * depend on which window is active.
 */
#include "quorvel/ui/syscolor.h"

#include <QApplication>
#include <QPalette>

namespace quorvel::ui {

COLORREF GetSysColor(int index)
{
    // Without an application the palette is Qt's default one.
    const QPalette p = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::palette() : QPalette();
    switch (index) {
        case COLOR_MENU: return FromQColor(p.color(QPalette::Active, QPalette::Window));
        case COLOR_WINDOW: return FromQColor(p.color(QPalette::Active, QPalette::Base));
        case COLOR_WINDOWFRAME: return FromQColor(p.color(QPalette::Active, QPalette::Shadow));
        case COLOR_BTNFACE: return FromQColor(p.color(QPalette::Active, QPalette::Button));
        case COLOR_BTNSHADOW: return FromQColor(p.color(QPalette::Active, QPalette::Dark));
        case COLOR_BTNTEXT: return FromQColor(p.color(QPalette::Active, QPalette::ButtonText));
        case COLOR_BTNHIGHLIGHT: return FromQColor(p.color(QPalette::Active, QPalette::Light));
        // An index not listed gives 0, the same value as black.
        default: return 0;
    }
}

}  // namespace quorvel::ui
