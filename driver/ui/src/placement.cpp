// Where the driver's own dialogs open: centred across and two fifths down
// over the widest window they belong to (the property sheet, not one of its
// pages), never off the screen.
#include "placement.h"

#include <quorvel/ui/screen.h>

#include <QWidget>

#include <algorithm>

namespace quorvel::driver::ui {

namespace {

constexpr int kMaxAncestors = 31;

}  // namespace

QWidget* FindWidestAncestor(QWidget* window)
{
    if (!window) return nullptr;
    QWidget* widest = window;
    int width = 0;
    int walked = 0;
    for (QWidget* w = window->parentWidget(); w; w = w->parentWidget()) {
        if (++walked >= kMaxAncestors) return window->parentWidget();  // too deep to trust: the direct parent
        const int wide = w->frameGeometry().width();
        if (wide > width) {
            width = wide;
            widest = w;
        }
    }
    return widest;
}

void CenterDialogOverSheet(QWidget* dialog)
{
    if (!dialog) return;
    QWidget* over = FindWidestAncestor(dialog);
    const QRect client(over->mapToGlobal(QPoint(0, 0)), over->size());
    const QSize size = dialog->frameGeometry().size();
    int x = client.left() + (client.width() - size.width()) / 2;
    int y = client.top() + 2 * (client.height() - size.height()) / 5;
    const quorvel::ui::HDC dc = quorvel::ui::GetDC(0);
    const int screenWidth = quorvel::ui::GetDeviceCaps(dc, quorvel::ui::HORZRES),
              screenHeight = quorvel::ui::GetDeviceCaps(dc, quorvel::ui::VERTRES);
    quorvel::ui::ReleaseDC(0, dc);
    x = std::max(0, std::min(x, screenWidth - size.width()));
    y = std::max(0, std::min(y, screenHeight - size.height()));
    dialog->move(x, y);
    if (dialog->isVisible()) dialog->update();
}

}  // namespace quorvel::driver::ui
