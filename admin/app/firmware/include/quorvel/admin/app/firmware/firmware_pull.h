// The firmware pull: its two dialogs, the two SET requests it sends each device
// (the password, then where to fetch the file and the order to reload and
// reset), and the run in the background of the device list.
#pragma once

#include "quorvel/admin/model/firmware_params.h"
#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/netware/nw_load.h"
#include "quorvel/admin/model/snmp/snmp_sender.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/admin/model/snmp/snmp.h"
#include "quorvel/ui/dialog.h"
#include "quorvel/ui/dlgtemplate.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::admin::app {

// This node type resets itself after the reload: no reset binding for it.
inline constexpr int kSelfResettingHardware = 2184;

// The two SET requests of a pull.
struct PullMessages {
    std::unique_ptr<snmp::SnmpMessage> password;
    std::unique_ptr<snmp::SnmpMessage> command;
};

// SNMPv1 messages with the community; either is null when it cannot be encoded.
PullMessages BuildPullMessages(const FirmwareParams& params, int firstHardwareType, const std::string& community);

// Templates 182 (TFTP GET: the server's address in 1015) and 183 (NetWare GET:
// the host's name in 1040), over the parameters they fill.
class LoadPullDialog : public ui::CDialog {
public:
    // The controls both templates share.
    enum : int { kPassword = 1003, kFile = 1004, kList = 1006, kServer = 1015, kHost = 1040 };
    int Run() { return DoModal(); }

protected:
    LoadPullDialog(ui::DlgTemplate t, const std::vector<TftpAddress>* records, FirmwareParams* params, QWidget* parent);
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;
    virtual bool ByHost() const = 0;

    const std::vector<TftpAddress>* records_;
    FirmwareParams* params_;

private:
    ui::DlgTemplate template_;
};

// TFTP GET: the devices fetch the file from a TFTP server.
class LoadTftpGet : public LoadPullDialog {
public:
    LoadTftpGet(const std::vector<TftpAddress>* records, TftpGetParams* params, QWidget* parent = nullptr);

protected:
    bool ByHost() const override { return false; }
};

// NetWare GET: the devices fetch the file from a NetWare host.
class LoadNetwareGet : public LoadPullDialog {
public:
    LoadNetwareGet(const std::vector<TftpAddress>* records, NwGetParams* params, QWidget* parent = nullptr);

protected:
    bool ByHost() const override { return true; }
};

// A pull runs in the background of the device list after its dialogs close:
// the SNMP sender's passes on timer 3, the legacy NetWare reload's on timer 4
// (IPX list only), both on the list's window. Each run owns its log, so the
// list's refreshes never touch its lines; it is shown once both senders ended.
class FirmwarePull {
public:
    // The senders' timers, their periods and passes.
    enum : int {
        kSnmpTimer = 3,
        kSnmpTimerMs = 500,
        kSnmpPasses = 3,  // passes that sent, after the first, before the results
        kNwTimer = 4,
        kNwTimerMs = 100,
        kNwPasses = 600,
    };
    // The methods Start runs.
    enum : int { kTftpGet = 1, kNetwareGet = 2 };

    // timers: the window whose timers 3 and 4 reach OnTimer.
    FirmwarePull(ui::CWnd& timers, QWidget* parent = nullptr);
    ~FirmwarePull();
    FirmwarePull(const FirmwarePull&) = delete;
    FirmwarePull& operator=(const FirmwarePull&) = delete;

    // The dialog, then the senders; silently nothing while a pull runs or for
    // another method. The dialog's result (IDCANCEL when none was shown).
    int Start(const std::vector<TftpAddress>& records, int method, int family);
    void OnTimer(int id);
    bool Running() const { return snmp_ || nw_; }
    // The running pull's log; null between pulls.
    const Log* CurrentLog() const { return log_.get(); }
    // Shows the ended run's log (LogDisplay by default; a test may look instead).
    std::function<void(Log&)> showResults;

private:
    void ShowIfEnded();

    ui::CWnd& timers_;
    QWidget* parent_;
    std::vector<TftpAddress> records_;
    std::unique_ptr<Log> log_;
    std::unique_ptr<SnmpSender> snmp_;
    std::unique_ptr<NwLoadSender> nw_;
    int snmpPasses_ = 0;
    int nwPasses_ = 0;
};

}  // namespace quorvel::admin::app
