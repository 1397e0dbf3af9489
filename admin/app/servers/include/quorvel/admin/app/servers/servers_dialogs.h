// The windows of the search and of the set-up of print servers: "Searching for
// Print Servers" (130), "Configure TCP/IP Address" (187), "Configure New Print
// Servers" (188) and the two "New Print Server" dialogs (195 IP, 196 IPX).
// Each dialog's objectName is its template id and each control's its control
// id. The conversations live in the model; these windows only show them.
#pragma once

#include "quorvel/admin/model/new_address.h"
#include "quorvel/admin/model/parameters.h"
#include "quorvel/admin/model/snmp/searcher.h"
#include "quorvel/admin/model/snmp/setup_new_server.h"
#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/ui/dialog.h"

namespace quorvel::admin::app {

// Runs one search of the family; records it finds go into the document's map.
class SearchingDialog : public ui::CDialog {
public:
    SearchingDialog(QWidget* parent, int family, TelvarDoc& doc);
    ~SearchingDialog() override;

    // IDOK when the time ran out or Stop was pressed, IDCANCEL for any other close.
    int Run() { return DoModal(); }
    Searching& Logic() { return logic_; }

    void done(int result) override;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void OnOK() override { logic_.OnStop(); }
    void OnCancel() override { logic_.OnClose(); }
    void OnTimer(ui::UINT_PTR id) override { logic_.OnTimer(int(id)); }

private:
    Searching logic_;
};

// Asks for the address, mask and gateway of one new server. Every text must
// parse, and the address must name a single host.
class SetupIp : public ui::CDialog {
public:
    // The template's controls.
    enum : int { kAddress = 1018, kMask = 1019, kGateway = 1020 };

    explicit SetupIp(QWidget* parent = nullptr);

    // The three texts as typed, for the set-up's SET.
    SetupAddresses Addresses() const { return {address_.GetText(), gateway_.GetText(), mask_.GetText()}; }

protected:
    void BuildControls() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    IpAddressParameter address_;
    IpAddressParameter gateway_;
    IpAddressParameter mask_;
};

// Lists the unconfigured servers by MAC and gives the chosen one its address.
class SetupNewServerDialog : public ui::CDialog, private SetupNewServerView {
public:
    explicit SetupNewServerDialog(TelvarDoc& doc, QWidget* parent = nullptr);

    // The list's rules and the set-up's conversation, behind the window.
    SetupNewServer& Logic() { return logic_; }

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void OnTimer(ui::UINT_PTR id) override { logic_.OnTimer(int(id)); }
    // Double-click and Configure run the same code.
    void OnListDoubleClick() { logic_.OnConfigure(); }

private:
    std::optional<SetupAddresses> AskAddresses() override;

    SetupNewServer logic_;
};

// The one-edit dialogs of Add Device; the parameter is the caller's and is
// filled only when the dialog ends with IDOK.
class NewAddressDialog : public ui::CDialog {
protected:
    NewAddressDialog(int templateId, const char* prompt, QWidget* parent);

    void BuildControls() override;

private:
    const char* prompt_;
};

// 195 for an IP address, 196 for an IPX one.
template <class Parameter>
class NewAddressDialogFor : public NewAddressDialog {
public:
    explicit NewAddressDialogFor(Parameter& parameter, QWidget* parent = nullptr);

protected:
    BOOL OnInitDialog() override { return logic_.OnInitDialog(); }
    void OnOK() override { logic_.OnOK(); }
    void OnCancel() override { logic_.OnCancel(); }

private:
    NewAddress<Parameter> logic_;
};

// Add Device's two dialogs.
using NewIpAddressDialog = NewAddressDialogFor<IpAddressParameter>;
using NewNwAddressDialog = NewAddressDialogFor<NwAddressParameter>;

}  // namespace quorvel::admin::app
