// The configure windows' template build: group box mnemonics and the up-downs' first range.

#include "template_setup.h"

#include "quorvel/ui/updown.h"

#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QKeySequence>
#include <QPushButton>
#include <QRadioButton>

namespace quorvel::admin::app {

namespace {

bool Takes(const QWidget* w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// The box's own shortcut looks for the focus among its children, and the template's controls
// are the window's: this looks among the controls it surrounds.
class GroupMnemonic : public QObject {
public:
    GroupMnemonic(QGroupBox* box, QWidget* window) : QObject(box), box_(box), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != box_ || event->type() != QEvent::Shortcut) return false;
        QWidget* first = nullptr;
        for (QObject* o : window_->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w == box_ || !box_->geometry().contains(w->geometry()) || !Takes(w)) continue;
            if (auto* radio = qobject_cast<QRadioButton*>(w); radio && radio->isChecked()) {
                first = w;
                break;
            }
            if (!first) first = w;
        }
        if (first) first->setFocus(Qt::ShortcutFocusReason);
        return true;
    }

private:
    QGroupBox* box_;
    QWidget* window_;
};

void JoinGroupMnemonics(QWidget* window)
{
    for (QGroupBox* box : window->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        if (!QKeySequence::mnemonic(box->title()).isEmpty()) box->installEventFilter(new GroupMnemonic(box, window));
}

void SetDefaultSpinRanges(QWidget* window)
{
    // The up-down is no meta-object class of its own: qobject_cast would take any widget.
    for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* spin = dynamic_cast<ui::UpDown*>(w)) spin->SetRange(0, 32767);
}

}  // namespace

bool BuildConfigureTemplate(QWidget* window, const ui::DlgTemplate& t, std::function<void(int)> command,
                            std::function<void(int, UINT)> notify)
{
    if (!ui::BuildTemplate(window, t, std::move(command), std::move(notify))) return false;
    SetDefaultSpinRanges(window);
    // A page's buttons leave Enter to the sheet's default button.
    if (!qobject_cast<QDialog*>(window))
        for (auto* button : window->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            button->setAutoDefault(false);
    JoinGroupMnemonics(window);
    return true;
}

}  // namespace quorvel::admin::app
