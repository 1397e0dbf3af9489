// The configure and status commands over SNMP or the command protocol.

#include "quorvel/admin/model/configure_roads.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/snmp_configurator.h"
#include "quorvel/admin/model/spx/command_configurator.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/window.h"

namespace quorvel::admin {

namespace {

constexpr unsigned kIdsInvalidReply = 1461;
constexpr unsigned kIdsUpgradeFirmware = 1488;
constexpr const char* kNoAddress = "0.0.0.0";
constexpr const char* kCannotCommunicate = "Sorry. Cannot communicate with Print Server.";
constexpr const char* kResetNotRestored = "The print server was reset; its factory settings were not restored.";
constexpr const char* kResetFailed = "The print server could not be reset.";

void Box(const std::string& text) { ui::AfxMessageBox(QString::fromStdString(text)); }

void CopyAddress(const IpAddressParameter& from, IpNetAddress& to) { to.Parse(from.GetText()); }

}  // namespace

bool ConfigureRoads::UsesSnmp(const TftpAddress& record)
{
    // Both must hold: the device's MIB version is known and the user's option allows SNMP.
    // Otherwise the command protocol is used, which ConfigureByCommand accepts for IPX records
    // only.
    return record.mibVersion.IsKnown() && GlobalOptions().UseSnmp.Get();
}

void ConfigureRoads::ConfigureOrShowStatus(bool statusOnly)
{
    const TftpAddress* selected = list_.GetSelectedRecord();
    if (!selected) return;
    // Both roads take a record they may change and run dialogs meanwhile; the copy keeps such
    // changes out of the list and stays valid if the list drops its own record.
    TftpAddress copy = *selected;
    IpNetAddress after, before;
    int result;
    {
        // The inner block ends the busy state before the refresh below starts.
        DeviceList::Working busy(list_);
        result = UsesSnmp(copy) ? ConfigureBySnmp(copy, statusOnly, after, before)
                                : ConfigureByCommand(copy, statusOnly, after, before);
    }
    // A status request or any result but OK leaves the list as it was.
    if (result != ui::IDOK || statusOnly) return;
    const std::string afterText = after.ToString(), beforeText = before.ToString();
    if (afterText != beforeText && afterText != kNoAddress) {
        // The old record stays until a refresh finds the device answering only at the new address.
        std::set<std::string>& replaced = list_.ReplacedAddresses();
        // A device may return to an address it left earlier, so the new address must stop counting
        // as replaced before the old one is added.
        replaced.erase(afterText);
        replaced.insert(beforeText);
        // Only the address, family, MAC address and sort key are known at this point; the other
        // fields start blank or zero.
        const TftpAddress moved(afterText, kFamilyIp, copy.macAddress, after.ToSortableString(), "", 0, "", "", "", "",
                                "", "", false, false, 0, 0);
        list_.Document().Devices().AddCopy(moved);
    }
    list_.StartFullRefresh();
}

int ConfigureRoads::ConfigureBySnmp(TftpAddress& record, bool statusOnly, IpNetAddress& after, IpNetAddress& before)
{
    // Declared before the configurator that uses it, so it is destroyed after it.
    std::unique_ptr<ConfiguratorView> conversation = view_.MakeConfiguratorView();
    SnmpConfigurator configurator(record, *conversation);
    if (statusOnly) {
        // The answer is OK even when the status could not be read, since the caller stops after a
        // status request either way.
        if (configurator.GetStatus() == ui::IDOK)
            view_.ShowStatusDisplay(record.nodeName, &configurator.GetReadModel());
        return ui::IDOK;
    }
    if (configurator.GetConfiguration() != ui::IDOK) return ui::IDCANCEL;
    SnmpPrintServer& edited = configurator.GetEditCopy();
    // The old address must be taken before the sheet runs, because the sheet edits this same
    // model.
    CopyAddress(edited.psTCPIPAddress, before);
    const int sheet = view_.RunConfigureSheet("Configure " + record.nodeName, record, edited);
    if (sheet == ui::IDOK) {
        if (configurator.Reconfigure() != ui::IDOK) return ui::IDCANCEL;
        // Filled only after a successful write. The restore paths below leave it as the caller
        // constructed it.
        CopyAddress(configurator.GetEditedModel().psTCPIPAddress, after);
        return ui::IDOK;
    }
    if (sheet == kSheetRestoreDefaults) return configurator.RestoreDefaults(false);
    if (sheet == kSheetRestoreAndReset) return configurator.RestoreDefaults(true);
    return ui::IDCANCEL;
}

int ConfigureRoads::ConfigureByCommand(TftpAddress& record, bool statusOnly, IpNetAddress& after, IpNetAddress& before)
{
    // An IP record that UsesSnmp turned down also arrives here, and it ends with a message instead
    // of a query.
    if (record.family != kFamilyIpx) {
        // A record the last refresh gave up on did not answer at all: its firmware is not the matter.
        Box(!record.found && record.queryLevel < 0 ? kCannotCommunicate : LoadAdminString(kIdsUpgradeFirmware));
        return ui::IDCANCEL;
    }
    std::vector<std::uint8_t> reply;
    if (view_.RunStatusQuery(record.nodeName, record.address, kFamilyIpx, reply) != ui::IDOK) return ui::IDCANCEL;
    CommandPrintServer status;
    // The one status reply serves both uses: it is what the display shows and what the
    // configurator is built from. A reply that does not parse ends the command before either.
    if (!status.ParseStatus(reply.data(), int(reply.size()), kFamilyIpx, 0)) {
        Box(LoadAdminString(kIdsInvalidReply));
        return ui::IDCANCEL;
    }
    if (statusOnly) {
        view_.ShowStatusDisplay(record.nodeName, &status);
        return ui::IDOK;
    }
    std::unique_ptr<ConfiguratorView> conversation = view_.MakeConfiguratorView();
    CommandConfigurator configurator(record, status, *conversation);
    if (configurator.ReadConfiguration() != ui::IDOK) return ui::IDCANCEL;
    CommandPrintServer& edited = configurator.GetEditedModel();
    // The name is a reference, so this assignment fills the configurator's own edited model. The
    // sheet then changes that model and the read one keeps the device's values.
    edited = configurator.GetReadModel();
    CopyAddress(edited.psTCPIPAddress, before);
    const int sheet = view_.RunConfigureSheet("Configure " + record.nodeName, record, edited);
    if (sheet == ui::IDOK) {
        if (configurator.WriteConfiguration() != ui::IDOK) return ui::IDCANCEL;
        CopyAddress(edited.psTCPIPAddress, after);
        return ui::IDOK;
    }
    if (sheet == kSheetRestoreDefaults || sheet == kSheetRestoreAndReset) {
        // The protocol has no request that restores the factory settings: only the reset is sent, and said so.
        const int reset = configurator.ResetPrintServer();
        Box(reset == ui::IDOK ? kResetNotRestored : kResetFailed);
        return reset;
    }
    return ui::IDCANCEL;
}

// ---- StatusQuery ------------------------------------------------------------

int StatusQuery::Prepare(const std::string& address, int family)
{
    address_ = NetAddress::CreateForFamily(family);
    if (!address_) {
        Box("Invalid protocol family.");
        return kInvalidAddress;
    }
    // The steps run in order: parse the text, set the status port, then insist on the IPX type. A
    // well-formed IP address is therefore refused with the same message, and the cast in
    // OnInitDialog succeeds once this has returned 0.
    if (!address_->Parse(address) || !address_->UseStatusPort() || !dynamic_cast<NwNetAddress*>(address_.get())) {
        char text[320];
        // The buffer bounds the message, so a very long address is cut off, not written past the
        // end.
        std::snprintf(text, sizeof text, "The address %s is not a valid address.", address.c_str());
        Box(text);
        return kInvalidAddress;
    }
    return 0;
}

bool StatusQuery::OnInitDialog(const ui::CWnd* window)
{
    auto* address = dynamic_cast<NwNetAddress*>(address_.get());
    // Without a prepared IPX address no query is started. That case and a failed start both leave
    // the dialog open with the failure text, and the method still answers true.
    const bool started = address && querier_.Query(ZuvNotify(window, kNwStatusMessage, 0), *address);
    view_.SetControlText(kText, started ? "Contacting Print Server." : kCannotCommunicate);
    return true;
}

void StatusQuery::OnReply()
{
    querier_.Close();
    view_.EndDialog(ui::IDOK);
}

// Copies the bytes out, so the result stays valid after the querier is gone. A length of 0 or less
// gives an empty vector, and the buffer is not touched.
std::vector<std::uint8_t> StatusQuery::Reply() const
{
    const int n = querier_.GetReplyLength();
    if (n <= 0) return {};
    return std::vector<std::uint8_t>(querier_.GetReply(), querier_.GetReply() + n);
}

// ---- StatusDisplay ----------------------------------------------------------

bool StatusDisplay::OnInitDialog()
{
    view_.SetControlText(kName, node_);
    // Without a model only the name and a waiting count of 0 are set; the other two controls keep
    // their present text.
    if (model_) {
        view_.SetControlText(kFrontPanel, model_->GetPortStatus());
        view_.SetControlText(kCurrent, model_->GetPortProtocol());
        view_.SetControlInt(kWaiting, model_->GetPortQueueSize());
    } else {
        view_.SetControlInt(kWaiting, 0);
    }
    return true;
}

}  // namespace quorvel::admin
