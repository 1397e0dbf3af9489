// The system colours come from the application's palette at each call.
#include "uitest.h"

#include "quorvel/ui/syscolor.h"

#include <QPalette>

#include <gtest/gtest.h>

using namespace quorvel::ui;

namespace {

// Each palette role gets three distinct bytes, so a swapped role or a swapped colour channel shows
// as a wrong number. A COLORREF holds red in its lowest byte: QColor(1, 2, 3) becomes 0x030201.
// The index 99 names no colour here and gives 0.
TEST(UiSysColor, ReadFromThePaletteAtEachCall)
{
    uitest::App();
    const QPalette saved = QApplication::palette();
    QPalette p = saved;
    p.setColor(QPalette::Button, QColor(1, 2, 3));
    p.setColor(QPalette::ButtonText, QColor(4, 5, 6));
    p.setColor(QPalette::Dark, QColor(7, 8, 9));
    p.setColor(QPalette::Light, QColor(10, 11, 12));
    p.setColor(QPalette::Shadow, QColor(13, 14, 15));
    p.setColor(QPalette::Window, QColor(16, 17, 18));
    p.setColor(QPalette::Base, QColor(19, 20, 21));
    QApplication::setPalette(p);
    struct Case {
        int index;
        COLORREF colour;
    } cases[] = {
        {COLOR_BTNFACE, 0x030201},     {COLOR_BTNTEXT, 0x060504},
        {COLOR_BTNSHADOW, 0x090807},   {COLOR_BTNHIGHLIGHT, 0x0C0B0A},
        {COLOR_WINDOWFRAME, 0x0F0E0D}, {COLOR_MENU, 0x121110},
        {COLOR_WINDOW, 0x151413},      {99, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(GetSysColor(c.index), c.colour);
    }
    EXPECT_EQ(ToQColor(Rgb(0xC0, 0x10, 0x20)), QColor(0xC0, 0x10, 0x20));
    // The palette belongs to the whole application, so it is put back for later tests. The next
    // check also shows that the changed button colour was not kept.
    QApplication::setPalette(saved);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), FromQColor(saved.color(QPalette::Button)));
}

}  // namespace
