// Giving a factory-fresh print server its IP address: the logic of the
// "Configure New Print Servers" dialog, which a thin window drives.
#pragma once

#include "quorvel/admin/model/snmp/snmp_sender.h"
#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/ui/dialog_view.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::admin {

// The three texts the user typed for a new server.
struct SetupAddresses {
    std::string ip;
    std::string gateway;
    std::string mask;
};

// The dialog, with its list of unconfigured servers (kList), and the step it opens.
class SetupNewServerView : public virtual ui::DialogView {
public:
    // The "Configure TCP/IP Address" dialog; none unless it ended with OK.
    virtual std::optional<SetupAddresses> AskAddresses() = 0;
};

// The set-up dialog's logic: the list of unconfigured servers and the SET that configures one.
class SetupNewServer {
public:
    // The set-up's timer and the template's controls.
    enum : int { kTimer = 4, kList = 1188, kConfigure = 1192 };

    SetupNewServer(SetupNewServerView& view, TelvarDoc& doc);

    // The dialog's events, and whether a set-up is under way.
    bool OnInitDialog();
    void OnConfigure();
    void OnTimer(int id);
    bool IsSettingUp() const { return setter_ != nullptr; }

    // The set-up SET: address, mask, gateway, method 7, then the MAC that names the server.
    static std::unique_ptr<snmp::SnmpMessage> BuildSet(const SetupAddresses& a, const std::string& mac);
    // False, with "Please enter a valid IP address.", for texts that cannot be a server's address.
    static bool CheckAddress(const std::string& ip);

private:
    void Finish(bool success);

    SetupNewServerView& view_;
    TelvarDoc& doc_;
    int timer_ = 0;
    int ticks_ = 0;
    std::unique_ptr<SnmpSetter> setter_;
    // The set-up in flight: its row, MAC and new record, applied only once the server answers.
    std::string mac_;
    std::unique_ptr<TftpAddress> record_;
};

}  // namespace quorvel::admin
