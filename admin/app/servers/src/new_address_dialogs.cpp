// The two "New Print Server" dialogs of Add Device.

#include "quorvel/admin/app/servers_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvel::admin::app {

using ui::SetControlId;

NewAddressDialog::NewAddressDialog(int templateId, const char* prompt, QWidget* parent)
    : CDialog(QString::number(templateId), parent), prompt_(prompt)

{
    SetSwallowHelp(true);
}

void NewAddressDialog::BuildControls()
{
    setWindowTitle(QStringLiteral("New Print Server"));
    setFixedSize(330, 90);
    auto* text = new QLabel(QString::fromLatin1(prompt_), this);
    text->setWordWrap(true);
    text->setGeometry(10, 10, 220, 36);
    auto* edit = new QLineEdit(this);
    SetControlId(edit, NewIpAddress::kEdit);
    edit->setGeometry(10, 54, 220, 22);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(ok, ui::IDOK);
    ok->setDefault(true);
    ok->setGeometry(240, 10, 80, 24);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetControlId(cancel, ui::IDCANCEL);
    cancel->setGeometry(240, 40, 80, 24);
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

template class NewAddressDialogFor<IpAddressParameter>;
template class NewAddressDialogFor<NwAddressParameter>;

}  // namespace quorvel::admin::app
