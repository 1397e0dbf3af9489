/*
 * Turns an icon id into a pixmap of the asked size, from the built-in table or from an image file
 * that the caller's loader names. Ids from CPSUI_ICONID_FIRST up, and 0, go to the table, and
 * other ids go to the loader. An id that yields no image gets the plain icon instead.
 */
#include "icons.h"

#include "texts.h"

#include <QPainter>
#include <QPixmapCache>

namespace quorvel::cpsui {

namespace {

QImage OwnImage(DWORD id)
{
    for (const IconPng& icon : IconTable())
        if (DWORD(icon.id) == id) return QImage::fromData(icon.data, int(icon.size), "PNG");
    return {};
}

QImage CallerImage(DWORD id, const COMPROPSHEETUI* set)
{
    if (!set || !set->pfnLoadIcon) return {};
    WCHAR path[MAX_PATH + 1] = {};
    if (!set->pfnLoadIcon(set->hInstCaller, id, path, MAX_PATH)) return {};
    // The array has one element more than the loader is told of, so a name that fills all MAX_PATH
    // characters still ends here.
    path[MAX_PATH] = 0;
    return QImage(Wide(path, MAX_PATH));
}

}  // namespace

bool HaveOwnIcon(DWORD id)
{
    for (const IconPng& icon : IconTable())
        if (DWORD(icon.id) == id) return true;
    return false;
}

QPixmap IconPixmap(DWORD id, const COMPROPSHEETUI* set, int size, bool warning)
{
    // Our icons are cached by id; the caller's are read each time (its files may differ per set).
    const bool own = id >= CPSUI_ICONID_FIRST || id == 0;
    const QString key = QStringLiteral("cpsui-%1-%2-%3").arg(id).arg(size).arg(warning);
    QPixmap pixmap;
    if (own && QPixmapCache::find(key, &pixmap)) return pixmap;
    QImage image = own ? OwnImage(id) : CallerImage(id, set);
    if (image.isNull()) image = OwnImage(kIconPlain);
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (warning) {
        // At size 32 the sign is scaled to 20 pixels and, being square, lands at 12,12 in the
        // lower right corner.
        const QImage sign =
            OwnImage(kIconWarning).scaled(size * 5 / 8, size * 5 / 8, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        p.drawImage(size - sign.width(), size - sign.height(), sign);
    }
    pixmap = QPixmap::fromImage(image);
    if (own) QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace quorvel::cpsui
