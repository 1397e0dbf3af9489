// The configure pages' controls.

#include "page_layout.h"

#include "quorvel/ui/window.h"

#include <QHBoxLayout>

namespace quorvel::admin::app::layout {

namespace {

// Sets the control id only when the caller gave a real one, so a widget passed kNoId stays without
// an id. It hands back the same pointer, which lets the makers below create and name a widget in
// one expression.
template <class W>
W* Named(W* w, int id)
{
    if (id != kNoId) ui::SetControlId(w, id);
    return w;
}

}  // namespace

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
    // A push button inside a QDialog is auto-default, so Enter could press it when it has the
    // focus; this turns that off.
    b->setAutoDefault(false);
    return b;
}

QGroupBox* Group(const QString& title, int id) { return Named(new QGroupBox(title), id); }

UpDown::UpDown(QLineEdit* buddy, int id) : buddy_(buddy)
{
    ui::SetControlId(this, id);
    setRange(0, 32767);
    setFixedWidth(18);
    setFocusPolicy(Qt::NoFocus);
    // Only the arrows show; the number lives in the buddy.
    lineEdit()->setVisible(false);
}

// Steps from the number shown in the buddy, which the user may have typed over since the last
// step. With "40" in the edit, one step up sets the value to 40, steps to 41 and writes "41" back.
// Text that isn't a number is ignored, and the step starts from the last value held here. setValue
// clamps to the range: under 0..32767, "40000" stepped down gives 32766.
void UpDown::stepBy(int steps)
{
    bool ok = false;
    const int shown = buddy_->text().trimmed().toInt(&ok);
    if (ok) {
        // Taking over the typed number isn't a step, so it must not signal a value change; only
        // the step below does.
        const QSignalBlocker quiet(this);
        setValue(shown);
    }
    QSpinBox::stepBy(steps);
    buddy_->setText(QString::number(value()));
}

// Returns the edit, since the number lives there; the arrows can be reached only by spinId.
QLineEdit* AddSpinRow(QGridLayout* grid, int row, const QString& label, int editId, int spinId, const QString& unit,
                      int labelId, int unitId)
{
    QLineEdit* edit = Edit(editId);
    edit->setMaximumWidth(80);
    auto* box = new QHBoxLayout;
    box->setSpacing(0);
    box->addWidget(edit);
    box->addWidget(new UpDown(edit, spinId));
    if (!unit.isEmpty()) {
        box->addSpacing(6);
        box->addWidget(Label(unit, nullptr, unitId));
    }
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
