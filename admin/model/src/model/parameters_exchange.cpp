// Parameters in dialog controls: loading, saving and the checks that keep a dialog open.

#include "quorvel/admin/model/parameters.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/dialog_view.h"
#include "quorvel/ui/services.h"

namespace quorvel::admin {

using namespace quorvel::ui;

namespace {

// Carries parameter values into dialog controls and back, the direction being given by
// m_bSaveAndValidate. On saving, a failed check shows a message and leaves the exchange through
// the DataExchange object, so the code after it does not run. Numbers and length-limited texts are
// checked before they are stored, because their Set methods keep even a value they report as bad.
// The StreetTalk and NDS fields store the text first and judge it afterwards.
[[noreturn]] void Refuse(DataExchange* dx, const char* message)
{
    AfxMessageBox(QString::fromLatin1(message), MB_OK);
    // Does not return, so the message has to come first.
    dx->Fail();
}

void FillCombo(DialogView& view, int id, const char* const (&texts)[5])
{
    // Clearing first keeps a second fill from doubling the rows. The row number equals the index
    // of the text, which is the value ExchangeCombo stores.
    view.ClearRows(id);
    for (int i = 0; i < 5; ++i) view.InsertRow(id, i, texts[i]);
}

}  // namespace

void BoolParameter::ExchangeCheck(DataExchange* dx, int id)
{
    int v = value_ ? 1 : 0;
    DDX_Check(dx, id, v);
    if (dx->m_bSaveAndValidate) value_ = v != 0;
}

void LoobParameter::ExchangeCheck(DataExchange* dx, int id)
{
    // Shown inverted: the box is ticked when value_ is false, and the save below turns it back.
    int v = value_ ? 0 : 1;
    DDX_Check(dx, id, v);
    if (dx->m_bSaveAndValidate) value_ = v == 0;
}

void IntParameter::ExchangeEdit(DataExchange* dx, int id)
{
    int v = Get();
    DDX_Text(dx, id, v);
    DDV_MinMaxInt(dx, v, minimum_, maximum_);
    if (dx->m_bSaveAndValidate) Set(v);
}

void IntParameter::ExchangeCombo(DataExchange* dx, int id)
{
    int v = Get();
    // The selected row's index is the value itself, so the rows must stay in the order of the
    // values.
    DDX_CBIndex(dx, id, v);
    DDV_MinMaxInt(dx, v, minimum_, maximum_);
    if (dx->m_bSaveAndValidate) Set(v);
}

void IntParameter::SetSpinRange(DialogView& view, int id) const { view.SetRange(id, minimum_, maximum_); }

void ControlParameter::FillComboBox(DialogView& view, int id) { FillCombo(view, id, kTexts); }

void NetwareFrameTypeParameter::FillComboBox(DialogView& view, int id) { FillCombo(view, id, kTexts); }

void StringParameter::ExchangeEdit(DataExchange* dx, int id)
{
    QString text = ToControl(Get());
    DDX_Text(dx, id, text);
    if (!dx->m_bSaveAndValidate) return;
    // A negative maximum_ means no limit.
    if (maximum_ >= 0) DDV_MaxChars(dx, text, maximum_);
    Set(FromControl(text));
}

void StringParameter::ExchangeCombo(DataExchange* dx, int id, ComboMatch match)
{
    QString text = ToControl(Get());
    if (dx->m_bSaveAndValidate && maximum_ >= 0) {
        // With a limit, saving reads the control's text directly so that its full length can be
        // checked; the match kind plays no part then.
        DDX_Text(dx, id, text);
        DDV_MaxChars(dx, text, maximum_);
    } else if (match == ComboMatch::kExact) {
        // Selects only a row equal to the whole text, whereas DDX_CBString accepts a row that
        // merely begins with it.
        DDX_CBStringExact(dx, id, text);
    } else {
        DDX_CBString(dx, id, text);
    }
    if (dx->m_bSaveAndValidate) Set(FromControl(text));
}

void StreetTalkNameParameter::ExchangeEdit(DataExchange* dx, int id)
{
    StringParameter::ExchangeEdit(dx, id);
    // The base method has already stored the text, so a refused name stays in the parameter while
    // the dialog is open.
    if (dx->m_bSaveAndValidate && !IsValidStreetTalkName(Get())) Refuse(dx, "Please enter a valid StreetTalk name.");
}

void NdsContextParameter::ExchangeEdit(DataExchange* dx, int id)
{
    StringParameter::ExchangeEdit(dx, id);
    if (dx->m_bSaveAndValidate && !IsValidNdsContext(Get())) Refuse(dx, "Please enter a valid NDS context.");
}

void IpAddressParameter::Exchange(DataExchange* dx, int id)
{
    QString text = ToControl(GetText());
    DDX_Text(dx, id, text);
    if (dx->m_bSaveAndValidate && !address_.Parse(FromControl(text))) Refuse(dx, "Please enter a valid IP address.");
}

void NwAddressParameter::Exchange(DataExchange* dx, int id)
{
    QString text = ToControl(GetText());
    DDX_Text(dx, id, text);
    if (dx->m_bSaveAndValidate && !address_.Parse(FromControl(text)))
        Refuse(dx, "Please enter a valid Netware address.");
}

void MacAddressParameter::Exchange(DataExchange* dx, int id)
{
    // Display only: saving leaves the stored address alone, whatever the control holds.
    if (dx->m_bSaveAndValidate) return;
    QString text = ToControl(GetText());
    DDX_Text(dx, id, text);
}

void NwNetworkParameter::Exchange(DataExchange* dx, int id)
{
    QString text = ToControl(Format());
    DDX_Text(dx, id, text);
    if (dx->m_bSaveAndValidate && !SetText(FromControl(text))) Refuse(dx, "Please enter up to 8 hex digits (0-f).");
}

}  // namespace quorvel::admin
