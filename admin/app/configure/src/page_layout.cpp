// The configure pages' controls.

#include "page_layout.h"

#include "quorvel/ui/window.h"

#include <QHBoxLayout>

namespace quorvel::admin::app::layout {

namespace {

// Gives back the widget in its own type, so the makers below can name and return it in one
// expression. With kNoId no id is set at all.
template <class W>
W* Named(W* w, int id)
{
    if (id != kNoId) ui::SetControlId(w, id);
    return w;
}

}  // namespace

// Made without a parent, like the other controls here: it belongs to the caller until a layout or
// widget takes it in.
QLineEdit* Edit(int id, bool readOnly)
{
    auto* e = Named(new QLineEdit, id);
    e->setReadOnly(readOnly);
    return e;
}

QLabel* Label(const QString& text, QWidget* buddy, int id)
{
    auto* l = Named(new QLabel(text), id);
    if (buddy) l->setBuddy(buddy);
    return l;
}

QCheckBox* Check(const QString& text, int id) { return Named(new QCheckBox(text), id); }

QRadioButton* Radio(const QString& text, int id) { return Named(new QRadioButton(text), id); }

QPushButton* Button(const QString& text, int id)
{
    auto* b = Named(new QPushButton(text), id);
    // Inside a dialog Qt makes push buttons auto-default, and Enter could then press this one.
    b->setAutoDefault(false);
    return b;
}

QGroupBox* Group(const QString& title, int id) { return Named(new QGroupBox(title), id); }

ui::UpDown* SpinOf(QLineEdit* buddy, int id)
{
    // The buddy flag lets the up-down write its number into the edit.
    auto* spin = new ui::UpDown(buddy, nullptr, ui::UDS_SETBUDDYINT);
    ui::SetControlId(spin, id);
    spin->SetRange(0, 32767);
    spin->setFixedWidth(18);
    return spin;
}

QLineEdit* AddSpinRow(QGridLayout* grid, int row, const QString& label, int editId, int spinId, const QString& unit,
                      int labelId, int unitId)
{
    QLineEdit* edit = Edit(editId);
    edit->setMaximumWidth(80);
    auto* box = new QHBoxLayout;
    // No gap, so the up-down sits right against its edit; the 6 pixels below only set the unit
    // apart.
    box->setSpacing(0);
    box->addWidget(edit);
    box->addWidget(SpinOf(edit, spinId));
    if (!unit.isEmpty()) {
        box->addSpacing(6);
        box->addWidget(Label(unit, nullptr, unitId));
    }
    // Takes up the spare width, keeping the edit and its up-down at the left of the column.
    box->addStretch();
    grid->addWidget(Label(label, edit, labelId), row, 0);
    grid->addLayout(box, row, 1);
    return edit;
}

void AddRow(QGridLayout* grid, int row, const QString& label, QWidget* control, int labelId)
{
    grid->addWidget(Label(label, control, labelId), row, 0);
    grid->addWidget(control, row, 1);
}

}  // namespace quorvel::admin::app::layout
