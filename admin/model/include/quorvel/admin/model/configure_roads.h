// The commands on the one selected device: Configure Print Server and Get
// Current Status, each by one of two roads (the SNMP conversation for servers
// with the private MIB, the command protocol over SPX for the others), with
// the logic of the "Contacting Print Server" (134) and "Status" (145) dialogs.
#pragma once

#include "quorvel/admin/model/spx/command_print_server.h"
#include "quorvel/admin/model/configurator_view.h"
#include "quorvel/admin/model/device_list.h"
#include "quorvel/admin/model/netware/nw_status.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::ui {
class CWnd;
}

namespace quorvel::admin {

// Results of the configure sheet besides IDOK: Restore Factory Defaults with
// the Reset check box clear, and with it set. Anything else is a cancel.
enum : int { kSheetRestoreDefaults = 1071, kSheetRestoreAndReset = 1184 };

// What the two roads need of windows.
class ConfigureRoadsView : public virtual ui::DialogView {
public:
    // A view for one road's "Configuring Print Server" conversation.
    virtual std::unique_ptr<ConfiguratorView> MakeConfiguratorView() = 0;
    // Dialog 134 for one server: 1 with its reply, 1462 when the address
    // will not do, 2 when the user cancelled.
    virtual int RunStatusQuery(const std::string& node, const std::string& address, int family,
                               std::vector<std::uint8_t>& reply) = 0;
    // Dialog 145 for the node and the model (null: empty fields).
    virtual int ShowStatusDisplay(const std::string& node, const PrintServer* model) = 0;
    // The configure sheet with this caption over the record copy, editing the server's model.
    virtual int RunConfigureSheet(const std::string& caption, TftpAddress& record, PrintServer& server) = 0;
};

// The two commands on the selected device, by the road its record takes.
class ConfigureRoads {
public:
    ConfigureRoads(ConfigureRoadsView& view, DeviceList& list) : view_(view), list_(list) {}

    // Configure (false) or show the status (true) of the selected device.
    void ConfigureOrShowStatus(bool statusOnly);
    // 1 for a run that ended well, 2 otherwise; the two addresses are the
    // server's TCP/IP address as read and as written.
    int ConfigureBySnmp(TftpAddress& record, bool statusOnly, IpNetAddress& after, IpNetAddress& before);
    int ConfigureByCommand(TftpAddress& record, bool statusOnly, IpNetAddress& after, IpNetAddress& before);
    // The road of a record: SNMP when its MIB version is known and UseSnmp is on.
    static bool UsesSnmp(const TftpAddress& record);

private:
    ConfigureRoadsView& view_;
    DeviceList& list_;
};

// The "Contacting Print Server" dialog (134) over one server's legacy status exchange.
class StatusQuery {
public:
    // The dialog's text, and the result of an address that will not do.
    enum : int { kText = 1016 };
    static constexpr int kInvalidAddress = 1462;

    explicit StatusQuery(ui::DialogView& view) : view_(view) {}

    // The server's address on its status socket: 0 when the dialog may run,
    // else kInvalidAddress after the message.
    int Prepare(const std::string& address, int family);
    // The dialog's window is up; its handle receives the reply's notice.
    bool OnInitDialog(const ui::CWnd* window);
    // kNwStatusMessage: the reply is in.
    void OnReply();
    void OnCancel() { view_.EndDialog(ui::IDCANCEL); }

    // The exchange under way.
    const NwStatusQuerier& Querier() const { return querier_; }
    // The reply as received (68 bytes when there is one).
    std::vector<std::uint8_t> Reply() const;

private:
    ui::DialogView& view_;
    NwStatusQuerier querier_;
    std::unique_ptr<NetAddress> address_;
};

// The "Status" dialog (145): name, the first port's front panel, job and queue.
class StatusDisplay {
public:
    // The template's texts.
    enum : int { kName = 1042, kFrontPanel = 1068, kCurrent = 1013, kWaiting = 1070 };

    StatusDisplay(ui::DialogView& view, std::string node, const PrintServer* model)
        : view_(view), node_(std::move(node)), model_(model)
    {}
    // Fills the texts from the model.
    bool OnInitDialog();

private:
    ui::DialogView& view_;
    std::string node_;
    const PrintServer* model_;
};

}  // namespace quorvel::admin
