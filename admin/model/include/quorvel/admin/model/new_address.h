// The "New Print Server" dialogs: one edit for the address of a device the user
// adds by hand, IP or IPX. A thin window drives this logic through its view.
#pragma once

#include "quorvel/admin/model/parameters.h"
#include "quorvel/ui/dialog_view.h"

#include <string>
#include <string_view>

namespace quorvel::admin {

// Whether the text names one device: it must parse, and neither the empty text
// (which parses as the wildcard) nor a broadcast address will do. `out` is set
// only when the answer is true.
bool IsDeviceAddress(std::string_view text, IpNetAddress& out);
bool IsDeviceAddress(std::string_view text, NwNetAddress& out);

// Both dialogs, for an IP address (IpAddressParameter) or an IPX one
// (NwAddressParameter): the parameter is the caller's, and changes only when
// the dialog ends with OK. A refused text keeps the dialog open with the focus
// on its edit.
template <class Parameter>
class NewAddress {
public:
    // The dialog's one edit.
    enum : int { kEdit = 1015 };

    NewAddress(ui::DialogView& view, Parameter& parameter) : view_(view), parameter_(parameter) {}

    // The dialog's events: the edit starts with the parameter's text; OK checks and stores it.
    bool OnInitDialog()
    {
        view_.SetControlText(kEdit, parameter_.GetText());
        return true;
    }
    void OnOK();
    void OnCancel() { view_.EndDialog(ui::IDCANCEL); }

private:
    ui::DialogView& view_;
    Parameter& parameter_;
};

// The two dialogs' logic.
using NewIpAddress = NewAddress<IpAddressParameter>;
using NewNwAddress = NewAddress<NwAddressParameter>;

}  // namespace quorvel::admin
