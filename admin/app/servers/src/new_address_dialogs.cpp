// The two "New Print Server" dialogs of Add Device.

#include "quorvel/admin/app/servers/servers_dialogs.h"

#include "quorvel/ui/commctrl.h"

namespace quorvel::admin::app {

using namespace ui;

// Keeps the prompt as a bare pointer, so callers must pass text that outlives the dialog, as the
// literals below do.
NewAddressDialog::NewAddressDialog(int templateId, const char* prompt, QWidget* parent)
    : CDialog(QString::number(templateId), parent), prompt_(prompt)

{
    SetSwallowHelp(true);
}

// The template's name is the object name the constructor made from the id, 195 or 196. Both
// dialogs share one edit id.
void NewAddressDialog::BuildControls()
{
    DlgTemplate t = ui::Dialog(objectName().toStdString(), "New Print Server", 220, 55,
                               {
                                   LText(-1, prompt_, {7, 6, 147, 22}),
                                   EditText(NewIpAddress::kEdit, {7, 33, 147, 14}),
                               });
    Append(t.items, OkCancelButtons({160, 6, 53, 15}, 0, 19));
    BuildTemplate(this, t);
}

template <>
NewAddressDialogFor<IpAddressParameter>::NewAddressDialogFor(IpAddressParameter& parameter, QWidget* parent)
    : NewAddressDialog(195, "Enter the IP address of the Print Server you wish to add.", parent),
      logic_(*this, parameter)
{}

template <>
NewAddressDialogFor<NwAddressParameter>::NewAddressDialogFor(NwAddressParameter& parameter, QWidget* parent)
    : NewAddressDialog(196, "Enter the Netware address of the Print Server you wish to add.", parent),
      logic_(*this, parameter)
{}

// The constructors are defined in this file alone, so both versions are instantiated here for
// other files to link to. The specializations must come before these lines.
template class NewAddressDialogFor<IpAddressParameter>;
template class NewAddressDialogFor<NwAddressParameter>;

}  // namespace quorvel::admin::app
