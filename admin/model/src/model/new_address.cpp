// The address a user adds by hand: parsed into a copy, so a refused text leaves
// the caller's parameter as it was (the IPX parser may half-change its address).

#include "quorvel/admin/model/new_address.h"

#include "quorvel/ui/services.h"

#include <type_traits>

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

namespace {

QString Refusal(const IpAddressParameter&) { return QStringLiteral("Please enter a valid IP address."); }
QString Refusal(const NwAddressParameter&) { return QStringLiteral("Please enter a valid Netware address."); }

}  // namespace

template <class Parameter>
void NewAddress<Parameter>::OnOK()
{
    std::decay_t<decltype(parameter_.Address())> entered;
    if (!IsDeviceAddress(view_.GetControlText(kEdit), entered)) {
        ui::AfxMessageBox(Refusal(parameter_));
        view_.FocusControl(kEdit);
        return;
    }
    parameter_.Address() = entered;
    view_.EndDialog(ui::IDOK);
}

template class NewAddress<IpAddressParameter>;
template class NewAddress<NwAddressParameter>;

}  // namespace quorvel::admin
