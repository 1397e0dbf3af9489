// Driving a modal dialog inside the test process: a step runs once the dialog
// with a given objectName is the active modal window (a nested DoModal), and
// acts on its controls by id as a user would (signals fire, vetoes apply).
// Failures are the test's, reported where the helper was called.
#pragma once

#include "quorvel/testing/loop.h"
#include "quorvel/ui/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel::testing {

namespace detail {

// Hears modal windows show: a dialog that ends within one poll's period (a load
// that answers at once, on a loaded machine) is caught all the same, on the
// first turn of its own loop. One filter for all waits keeps their steps in the
// order they were asked for, as the polls had them.
class ModalShows : public QObject {
public:
    static void Watch(QObject* owner, QString name, std::function<void(QWidget*)> run)
    {
        static auto* shows = new ModalShows;  // the application's filter, for the process
        shows->waits_.push_back(Wait{owner, std::move(name), std::move(run)});
    }
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (e->type() != QEvent::Show || !obj->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(obj);
        if (!w->isWindow() || !w->isModal()) return false;
        std::erase_if(waits_, [](const Wait& x) { return !x.owner; });
        QPointer<QWidget> shown(w);
        for (const Wait& x : waits_)
            if (x.name == w->objectName())
                QMetaObject::invokeMethod(
                    x.owner.data(),
                    [shown, run = x.run] {
                        if (shown && shown->isVisible()) run(shown);
                    },
                    Qt::QueuedConnection);
        return false;
    }

private:
    ModalShows() : QObject(QCoreApplication::instance()) { QCoreApplication::instance()->installEventFilter(this); }
    struct Wait {
        QPointer<QObject> owner;
        QString name;
        std::function<void(QWidget*)> run;
    };
    std::vector<Wait> waits_;
};

}  // namespace detail

// Once a modal dialog with this objectName (its template id) is up, runs the step on it.
inline QTimer* WhenModal(const QString& objectName, std::function<void(QWidget*)> step)
{
    auto* poll = new QTimer(QCoreApplication::instance());
    auto ran = std::make_shared<bool>(false);
    auto run = [poll, ran, step](QWidget* w) {
        if (*ran) return;
        *ran = true;
        poll->stop();
        poll->deleteLater();
        step(w);
    };
    QObject::connect(poll, &QTimer::timeout, poll, [objectName, run] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->objectName() == objectName) run(w);
    });
    detail::ModalShows::Watch(poll, objectName, run);
    poll->start(5);
    return poll;
}

// An edit's text set as a user types it (its textEdited signal goes out).
inline void SetText(QWidget* dialog, int id, const QString& text)
{
    auto* edit = ui::FindControlAs<QLineEdit>(dialog, id);
    ASSERT_NE(edit, nullptr) << "edit " << id;
    edit->setText(text);
    emit edit->textEdited(text);
}

// An edit's text, or a text that names the missing edit.
inline QString Text(QWidget* dialog, int id)
{
    auto* edit = ui::FindControlAs<QLineEdit>(dialog, id);
    return edit ? edit->text() : QStringLiteral("<no edit %1>").arg(id);
}

// A button pressed as a user clicks it.
inline void Press(QWidget* dialog, int id)
{
    auto* b = ui::FindControlAs<QAbstractButton>(dialog, id);
    ASSERT_NE(b, nullptr) << "button " << id;
    ASSERT_TRUE(b->isEnabled()) << "button " << id << " is disabled";
    b->click();
}

// Checks or clears a check box or radio button by clicking it when it differs.
inline void Check(QWidget* dialog, int id, bool on)
{
    auto* b = ui::FindControlAs<QAbstractButton>(dialog, id);
    ASSERT_NE(b, nullptr) << "button " << id;
    ASSERT_TRUE(b->isCheckable()) << "button " << id << " is no check box";
    if (b->isChecked() != on) b->click();
}

// Selects the row of a list or tree (first column) holding the text, as a click does.
inline void Select(QWidget* dialog, int id, const QString& text)
{
    QWidget* w = ui::FindControl(dialog, id);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << "list " << id << " has no row " << text.toStdString();
        list->setCurrentItem(found.front(), QItemSelectionModel::ClearAndSelect);
        return;
    }
    auto* tree = qobject_cast<QTreeWidget*>(w);
    ASSERT_NE(tree, nullptr) << "list " << id;
    const auto found = tree->findItems(text, Qt::MatchExactly, 0);
    ASSERT_FALSE(found.isEmpty()) << "list " << id << " has no row " << text.toStdString();
    tree->setCurrentItem(found.front(), 0, QItemSelectionModel::ClearAndSelect);
}

// Picks the combo box's item with the text, as the user's choice does.
inline void Pick(QWidget* dialog, int id, const QString& text)
{
    auto* combo = ui::FindControlAs<QComboBox>(dialog, id);
    ASSERT_NE(combo, nullptr) << "combo " << id;
    const int index = combo->findText(text, Qt::MatchExactly);
    ASSERT_GE(index, 0) << "combo " << id << " has no item " << text.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

}  // namespace quorvel::testing
