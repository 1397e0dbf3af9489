// The configure windows' template build: the up-downs' first range, pages' buttons off Enter.

#include "template_setup.h"

#include "quorvel/ui/updown.h"

#include <QDialog>
#include <QPushButton>

namespace quorvel::admin::app {

namespace {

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
    return true;
}

}  // namespace quorvel::admin::app
