// The "New Print Server" dialogs: one edit for the address of a device the user
// adds by hand, IP or IPX. A thin window drives this logic through its view.
#pragma once

#include "quorvel/admin/parameters.h"

#include <string>
#include <string_view>

namespace quorvel::admin {

class NewAddressView {
public:
    virtual ~NewAddressView() = default;
    virtual std::string GetControlText(int id) const = 0;
    virtual void SetControlText(int id, const std::string& text) = 0;
    // A refused text keeps the dialog open with the focus on its edit.
    virtual void FocusControl(int id) = 0;
    virtual void EndDialog(int result) = 0;
};

// Whether the text names one device: it must parse, and neither the empty text
// (which parses as the wildcard) nor a broadcast address will do. `out` is set
// only when the answer is true.
bool IsDeviceAddress(std::string_view text, IpNetAddress& out);
bool IsDeviceAddress(std::string_view text, NwNetAddress& out);

// Both dialogs: the parameter is the caller's, and changes only when the dialog ends with OK.
class NewIpAddress {
public:
    enum : int { kEdit = 1015 };

    NewIpAddress(NewAddressView& view, IpAddressParameter& parameter) : view_(view), parameter_(parameter) {}

    bool OnInitDialog();
    void OnOK();
    void OnCancel() { view_.EndDialog(2); }

private:
    NewAddressView& view_;
    IpAddressParameter& parameter_;
};

class NewNwAddress {
public:
    enum : int { kEdit = 1015 };

    NewNwAddress(NewAddressView& view, NwAddressParameter& parameter) : view_(view), parameter_(parameter) {}

    bool OnInitDialog();
    void OnOK();
    void OnCancel() { view_.EndDialog(2); }

private:
    NewAddressView& view_;
    NwAddressParameter& parameter_;
};

}  // namespace quorvel::admin
