// A window's picture and the dump of its widgets, for the script's shots.
#include "quorvel/ui/script.h"

#include "quorvel/ui/controls.h"
#include "quorvel/ui/ddx.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPixmap>
#include <QSaveFile>
#include <QTabWidget>
#include <QWidget>

namespace quorvel::ui {
namespace {

// The position is relative to the window's top left corner, so nested widgets share one origin
// with the picture. mapTo needs the window to be an ancestor, which findChildren in WriteShot
// ensures.
QJsonArray Geometry(const QWidget* w, const QWidget* window)
{
    const QPoint at = w == window ? QPoint(0, 0) : w->mapTo(window, QPoint(0, 0));
    return QJsonArray{at.x(), at.y(), w->width(), w->height()};
}

// An item view's rows (its top level, every column) and which are selected.
void AddRows(QJsonObject& o, const QWidget* w)
{
    QJsonArray rows, selected, icons;
    bool anyIcon = false;
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) rows.append(QJsonArray{combo->itemText(i)});
        // An index of -1 means no current item and leaves the selected list empty.
        if (combo->currentIndex() >= 0) selected.append(combo->currentIndex());
    } else if (auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()) {
        const QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
            QJsonArray cells;
            for (int c = 0; c < m->columnCount(view->rootIndex()); ++c)
                cells.append(m->index(r, c, view->rootIndex()).data().toString());
            rows.append(cells);
            const QVariant icon = m->index(r, 0, view->rootIndex()).data(kIconPositionRole);
            // One icon anywhere is enough to write the list: rows with positions 2, none and 0
            // give [2, -1, 0], while a view without icons gets no such key.
            anyIcon = anyIcon || icon.isValid();
            icons.append(icon.isValid() ? icon.toInt() : -1);
            // Qt calls a row selected only when all its items are, so one picked cell in a row of
            // several does not count.
            if (view->selectionModel() && view->selectionModel()->isRowSelected(r, view->rootIndex()))
                selected.append(r);
        }
    } else if (auto* tabs = qobject_cast<const QTabWidget*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) rows.append(QJsonArray{tabs->tabText(i)});
        selected.append(tabs->currentIndex());
    } else {
        // Other widgets get no row keys at all, which tells them apart from a list that is empty.
        return;
    }
    o["rows"] = rows;
    o["selected"] = selected;
    // The image-list position of each row's icon, -1 for a row without one.
    if (anyIcon) o["icons"] = icons;
}

QJsonObject Describe(const QWidget* w, const QWidget* window)
{
    QJsonObject o{{"objectName", w->objectName()},
                  {"class", QString::fromLatin1(w->metaObject()->className())},
                  {"enabled", w->isEnabled()},
                  {"geometry", Geometry(w, window)}};
    auto* edit = qobject_cast<const QLineEdit*>(w);
    // Password and other masked fields keep their content out of the dump.
    o["text"] = edit && edit->echoMode() != QLineEdit::Normal ? QStringLiteral("(hidden)") : ReadControlText(w);
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && b->isCheckable()) o["checked"] = b->isChecked();
    AddRows(o, w);
    return o;
}

}  // namespace

bool WriteShot(QWidget* window, const QString& base, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!window) return fail(QStringLiteral("no window"));
    // The picture goes first, so a failure further down can leave a new PNG beside an old JSON or
    // none.
    if (!window->grab().save(base + ".png", "PNG")) return fail(QStringLiteral("cannot write %1.png").arg(base));
    QJsonArray widgets;
    // The search is recursive and its result flat. Each widget is tested by itself, so controls
    // inside a skipped viewport are still listed.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        // The parts Qt builds inside its widgets (viewports, scroll bars) name themselves qt_*.
        if (!w->isVisible() || w->isWindow() || w->objectName().startsWith("qt_")) continue;
        widgets.append(Describe(w, window));
    }
    QJsonObject dump{{"window", window->objectName()},
                     {"class", QString::fromLatin1(window->metaObject()->className())},
                     {"title", window->windowTitle()},
                     {"geometry", Geometry(window, window)},
                     {"widgets", widgets}};
    QSaveFile f(base + ".json");
    if (!f.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write %1.json").arg(base));
    f.write(QJsonDocument(dump).toJson(QJsonDocument::Indented));
    // The data sits in a temporary file until commit, which also reports an earlier failed write;
    // on failure a previous dump stays as it was.
    if (!f.commit()) return fail(QStringLiteral("cannot write %1.json").arg(base));
    return true;
}

}  // namespace quorvel::ui
