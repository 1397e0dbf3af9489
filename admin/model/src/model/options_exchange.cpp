// Settings in the preference pages' controls.

#include "quorvel/admin/model/options.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/dialog_view.h"

namespace quorvel::admin {

using namespace quorvel::ui;

// Moves each setting between value_ and a dialog control, in the direction m_bSaveAndValidate
// gives; a failed check leaves the method before value_ is assigned, so the old setting stands.
void StringOption::Exchange(CDataExchange* dx, int id)
{
    QString text = ToControl(value_);
    DDX_Text(dx, id, text);
    if (!dx->m_bSaveAndValidate) return;
    // A maxLength_ of 0 sets no limit.
    if (maxLength_ > 0) DDV_MaxChars(dx, text, maxLength_);
    value_ = FromControl(text);
}

void IntOption::Exchange(CDataExchange* dx, int id)
{
    int v = value_;
    DDX_Text(dx, id, v);
    // Must precede the assignment, which checks nothing itself.
    DDV_MinMaxInt(dx, v, minimum_, maximum_);
    if (dx->m_bSaveAndValidate) value_ = v;
}

void IntOption::SetSpinRange(DialogView& view, int id) const { view.SetRange(id, minimum_, maximum_); }

void BoolOption::Exchange(CDataExchange* dx, int id)
{
    int v = value_ ? 1 : 0;
    DDX_Check(dx, id, v);
    if (dx->m_bSaveAndValidate) value_ = v != 0;
}

}  // namespace quorvel::admin
