// Giving a factory-fresh print server its IP address: the logic of the
// "Configure New Print Servers" dialog, which a thin window drives.
#pragma once

#include "quorvel/admin/snmp_sender.h"
#include "quorvel/admin/telvar_doc.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::admin {

struct SetupAddresses {
    std::string ip;
    std::string gateway;
    std::string mask;
};

class SetupNewServerView {
public:
    virtual ~SetupNewServerView() = default;
    virtual int ListWidth() const = 0;
    virtual void AddColumn(const std::string& title, int width) = 0;
    virtual void InsertFirstRow(const std::string& text) = 0;
    virtual void DeleteRow(int row) = 0;
    virtual int SelectedRow() const = 0;  // -1 when none
    virtual std::string RowText(int row) const = 0;
    // The "Configure TCP/IP Address" dialog; none unless it ended with OK.
    virtual std::optional<SetupAddresses> AskAddresses() = 0;
    virtual void StartTimer(int id, int ms) = 0;
    virtual void StopTimer(int id) = 0;
    virtual void EndDialog(int result) = 0;
};

class SetupNewServer {
public:
    enum : int { kTimer = 4, kList = 1188, kConfigure = 1192 };

    SetupNewServer(SetupNewServerView& view, TelvarDoc& doc);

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
