// The firmware pull's dialogs and its run beside the device list.

#include "firmware_templates.h"

#include "quorvel/admin/app/firmware/firmware.h"
#include "quorvel/admin/app/firmware/firmware_pull.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

namespace quorvel::admin::app {

// ---- LoadTftpGet / LoadNetwareGet ---------------------------------------------------

LoadPullDialog::LoadPullDialog(ui::DlgTemplate t, const std::vector<TftpAddress>* records, FirmwareParams* params,
                               QWidget* parent)
    : CDialog(QString::fromStdString(t.name), parent), records_(records), params_(params), template_(std::move(t))
{
    SetSwallowHelp(true);
}

void LoadPullDialog::BuildControls()
{
    // The template creates the list that AddServerColumns then looks up by id, so it must be built
    // first.
    ui::BuildTemplate(this, template_);
    AddServerColumns(this, kList);
}

BOOL LoadPullDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    ShowServers(this, kList, *records_);
    if (QWidget* pw = GetDlgItem(kPassword)) pw->setFocus();
    return FALSE;
}

void LoadPullDialog::DoDataExchange(ui::CDataExchange* dx)
{
    params_->ServerPassword.ExchangeEdit(dx, kPassword);
    // Only the field that this dialog's template contains is exchanged: the host name for NetWare,
    // the server address for TFTP.
    if (ByHost())
        params_->NwHost.ExchangeEdit(dx, kHost);
    else
        params_->TftpServer.Exchange(dx, kServer);
    params_->FileName.ExchangeEdit(dx, kFile);
}

LoadTftpGet::LoadTftpGet(const std::vector<TftpAddress>* records, TftpGetParams* params, QWidget* parent)
    : LoadPullDialog(LoadTftpGetTemplate(), records, params, parent)
{}

LoadNetwareGet::LoadNetwareGet(const std::vector<TftpAddress>* records, NwGetParams* params, QWidget* parent)
    : LoadPullDialog(LoadNetwareGetTemplate(), records, params, parent)
{}

// ---- FirmwarePull ---------------------------------------------------------------

FirmwarePull::FirmwarePull(ui::CWnd& timers, QWidget* parent) : timers_(timers), parent_(parent) {}

FirmwarePull::~FirmwarePull()
{
    // The timers belong to the list's window, not to this object, so they would go on ticking
    // after it is gone.
    if (snmp_) timers_.KillTimer(kSnmpTimer);
    if (nw_) timers_.KillTimer(kNwTimer);
}

int FirmwarePull::Start(const std::vector<TftpAddress>& records, int method, int family)
{
    // The empty check also protects records.front() below.
    if (Running() || (method != kTftpGet && method != kNetwareGet) || records.empty()) return ui::IDCANCEL;
    std::unique_ptr<FirmwareParams> params;
    int result = ui::IDCANCEL;
    if (method == kTftpGet) {
        auto p = std::make_unique<TftpGetParams>();
        // The dialog needs the derived parameter type; afterwards the object is moved into the
        // base pointer that both methods share.
        result = LoadTftpGet(&records, p.get(), parent_).Run();
        params = std::move(p);
    } else {
        auto p = std::make_unique<NwGetParams>();
        result = LoadNetwareGet(&records, p.get(), parent_).Run();
        params = std::move(p);
    }
    if (result != ui::IDOK) return result;
    // Parameters are saved only after OK, so a cancelled dialog leaves the stored ones alone.
    params->Save();

    // One pair of messages serves every device, so the first record's hardware type decides about
    // the reset for all of them.
    PullMessages messages =
        BuildPullMessages(*params, records.front().hardwareType, GlobalOptions().SnmpCommunity.Get());
    if (!messages.password || !messages.command) {
        // Only a name or host too long for one message gets here: nothing is sent.
        ui::AfxMessageBox(QStringLiteral("The file name or host name is too long."), ui::MB_OK);
        return ui::IDCANCEL;
    }
    // The run works on its own copy, since it goes on after the caller's list may have changed.
    // The pointers below refer into this copy, so it must stay untouched until the senders are
    // gone.
    records_ = records;
    log_ = std::make_unique<Log>();
    std::vector<const TftpAddress*> pointers;
    for (const TftpAddress& r : records_) pointers.push_back(&r);
    snmp_ = std::make_unique<SnmpSender>(*log_, pointers, std::move(messages.password), std::move(messages.command));
    // The first pass goes out at once instead of waiting 500 ms for the timer.
    snmp_->Send();
    snmpPasses_ = 0;
    timers_.SetTimer(kSnmpTimer, kSnmpTimerMs);
    if (family == kFamilyIpx) {
        nw_ = std::make_unique<NwLoadSender>(*log_, records_, params->ServerPassword.Get(), params->NwHost.Get(),
                                             params->TftpServer, params->FileName.Get());
        nw_->Step();
        nwPasses_ = 0;
        timers_.SetTimer(kNwTimer, kNwTimerMs);
    }
    return result;
}

void FirmwarePull::OnTimer(int id)
{
    if (id == kSnmpTimer) {
        if (!snmp_) {
            timers_.KillTimer(kSnmpTimer);
            return;
        }
        // A pass that returns 0 ends the run at once. Otherwise ticks 1 to 3 return here, and tick
        // 4 still sends but raises the count to 4 and falls through to the results, about two
        // seconds after the start.
        if (snmp_->Send() != 0 && ++snmpPasses_ <= kSnmpPasses) return;
        timers_.KillTimer(kSnmpTimer);
        snmp_->ReportResults();
        // Running() tests this pointer, so it must be cleared before ShowIfEnded.
        snmp_.reset();
        ShowIfEnded();
    } else if (id == kNwTimer) {
        if (!nw_) {
            timers_.KillTimer(kNwTimer);
            return;
        }
        // The same scheme with more passes: up to 600 ticks return here and the next one ends the
        // reload, after about 60 seconds at 100 ms each.
        if (nw_->Step() != 0 && ++nwPasses_ <= kNwPasses) return;
        timers_.KillTimer(kNwTimer);
        nw_->ReportUnfinished();
        nw_.reset();
        ShowIfEnded();
    }
}

void FirmwarePull::ShowIfEnded()
{
    // Both senders write to one log, so the one that ends first returns here and the second shows
    // the results.
    if (Running() || !log_) return;
    // The run is over before its results show: a new pull may start from here on.
    std::unique_ptr<Log> log = std::move(log_);
    records_.clear();
    if (showResults) {
        // The log is destroyed when this function returns, so the callback must not keep the
        // reference.
        showResults(*log);
        return;
    }
    LogDisplay shown(log.get(), parent_);
    shown.DoModal();
}

}  // namespace quorvel::admin::app
