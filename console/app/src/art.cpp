/*
 * Loads the console's pictures from compiled-in resources by number. Each loader runs InitArt
 * before building a resource path, directly or through TreeBitmap, because the pictures can't be
 * found until they are registered.
 */
#include "quorvel/console/app/art.h"

#include <QBitmap>
#include <QImage>

// The resources live in this static library: registered once on first use.
static void InitArt()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(tessik_art);
        return true;
    }();
    (void)done;
}

namespace quorvel::console {

QPixmap TreeBitmap(int id)
{
    InitArt();
    QPixmap p(QStringLiteral(":/tessik/bitmap-%1.png").arg(id));
    // Dark red marks the transparent pixels; a picture that failed to load is left null.
    if (!p.isNull()) p.setMask(p.createMaskFromColor(QColor(128, 0, 0)));
    return p;
}

QIcon TreeIcon(int normal, int selected)
{
    QIcon icon(TreeBitmap(normal));
    icon.addPixmap(TreeBitmap(selected), QIcon::Selected);
    return icon;
}

QIcon ToolbarButton(int index)
{
    InitArt();
    const QPixmap strip(QStringLiteral(":/tessik/toolbar-128.png"));
    // Buttons are 16 pixels wide, so index 3 starts at x = 48.
    return QIcon(strip.copy(index * 16, 0, 16, 16));
}

QIcon ConsoleIcon(int id)
{
    InitArt();
    return QIcon(QStringLiteral(":/tessik/icon-%1.png").arg(id));
}

QImage StatusPicture(int id)
{
    InitArt();
    return QImage(QStringLiteral(":/tessik/status-%1.png").arg(id));
}

}  // namespace quorvel::console
