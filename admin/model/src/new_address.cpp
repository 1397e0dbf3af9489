// The address a user adds by hand: parsed into a copy, so a refused text leaves
// the caller's parameter as it was (the IPX parser may half-change its address).

#include "quorvel/admin/new_address.h"

#include "quorvel/ui/services.h"

namespace quorvel::admin {

bool IsDeviceAddress(std::string_view text, IpNetAddress& out)
{
    IpNetAddress a;
    if (!a.Parse(text)) return false;
    const std::string dotted = a.ToString();
    if (dotted == "0.0.0.0" || dotted == "255.255.255.255") return false;
    out = a;
    return true;
}

bool IsDeviceAddress(std::string_view text, NwNetAddress& out)
{
    NwNetAddress a;
    if (!a.Parse(text)) return false;
    const std::string node = a.GetHostText();
    if (node == "000000000000" || node == "ffffffffffff") return false;
    out = a;
    return true;
}

bool NewIpAddress::OnInitDialog()
{
    view_.SetControlText(kEdit, parameter_.GetText());
    return true;
}

void NewIpAddress::OnOK()
{
    IpNetAddress entered;
    if (!IsDeviceAddress(view_.GetControlText(kEdit), entered)) {
        ui::AfxMessageBox(QStringLiteral("Please enter a valid IP address."));
        view_.FocusControl(kEdit);
        return;
    }
    parameter_.Address() = entered;
    view_.EndDialog(ui::IDOK);
}

bool NewNwAddress::OnInitDialog()
{
    view_.SetControlText(kEdit, parameter_.GetText());
    return true;
}

void NewNwAddress::OnOK()
{
    NwNetAddress entered;
    if (!IsDeviceAddress(view_.GetControlText(kEdit), entered)) {
        ui::AfxMessageBox(QStringLiteral("Please enter a valid Netware address."));
        view_.FocusControl(kEdit);
        return;
    }
    parameter_.Address() = entered;
    view_.EndDialog(ui::IDOK);
}

}  // namespace quorvel::admin
