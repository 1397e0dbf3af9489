// The set-up of new print servers by one broadcast SET naming the server by its MAC.

#include "quorvel/admin/model/snmp/setup_new_server.h"

#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/ui/services.h"

#include <algorithm>
#include <cstdio>

namespace quorvel::admin {

namespace {

// Needs exactly six conversions. The closing %c catches leftover text: "00:11:22:33:44:55"
// converts six fields, while the same text with an "x" behind it converts seven and is refused. On
// failure out is left untouched.
bool ParseMac(const std::string& text, std::uint8_t out[6])
{
    unsigned v[6];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i) out[i] = std::uint8_t(v[i]);
    return true;
}

snmp::Vb IpVb(const char* oid, const std::string& text)
{
    snmp::Vb vb{snmp::Oid(oid)};
    vb.Set(snmp::IpAddress(text));
    return vb;
}

}  // namespace

SetupNewServer::SetupNewServer(SetupNewServerView& view, TelvarDoc& doc) : view_(view), doc_(doc) {}

bool SetupNewServer::OnInitDialog()
{
    // With another protocol or no unconfigured server there is nothing to pick, so the dialog ends
    // before the list is filled.
    if (GlobalOptions().GetNetworkProtocol() != kFamilyIp || doc_.Unconfigured().empty()) {
        view_.EndDialog(ui::IDCANCEL);
        return true;
    }
    view_.AddColumn(kList, "Ethernet Address", std::max(view_.ControlWidth(kList) - 10, 100));
    // Inserting at row 0 pushes earlier rows down, so the list shows the map in reverse.
    for (const auto& [mac, entry] : doc_.Unconfigured()) view_.InsertRow(kList, 0, mac);
    return true;
}

bool SetupNewServer::CheckAddress(const std::string& ip)
{
    IpNetAddress a;
    if (!a.Parse(ip) || a.ToString() == "0.0.0.0" || a.ToString() == "255.255.255.255") {
        ui::AfxMessageBox(QStringLiteral("Please enter a valid IP address."));
        return false;
    }
    return true;
}

// Returns null when the MAC does not parse or the message cannot be encoded. The MAC binding tells
// the servers that hear the broadcast which one is meant.
std::unique_ptr<snmp::SnmpMessage> SetupNewServer::BuildSet(const SetupAddresses& a, const std::string& mac)
{
    std::uint8_t bytes[6];
    if (!ParseMac(mac, bytes)) return nullptr;
    snmp::Pdu pdu(snmp::kSetRequest, 0);
    pdu.AddVb(IpVb("1.3.6.1.4.1.1240.2.3.4.5.2.3.0", a.ip));
    pdu.AddVb(IpVb("1.3.6.1.4.1.1240.2.3.4.5.2.4.0", a.mask));
    pdu.AddVb(IpVb("1.3.6.1.4.1.1240.2.3.4.5.2.5.0", a.gateway));
    snmp::Vb method{snmp::Oid("1.3.6.1.4.1.1240.2.3.4.5.2.6.0")};
    method.Set(std::int32_t(7));
    pdu.AddVb(method);
    snmp::Vb macVb{snmp::Oid("1.3.6.1.4.1.1240.2.3.4.5.2.12.0")};
    macVb.Set(snmp::MacAddress(bytes));
    pdu.AddVb(macVb);
    auto m = std::make_unique<snmp::SnmpMessage>();
    if (!m->Load(pdu, snmp::OctetStr(GlobalOptions().SnmpCommunity.Get()))) return nullptr;
    return m;
}

void SetupNewServer::OnConfigure()
{
    // setter_ lives from here until Finish, so a second click during a running set-up does
    // nothing.
    if (setter_) return;
    const int row = view_.SelectedRow(kList);
    if (row < 0) {
        ui::AfxMessageBox(QStringLiteral("Please select a server to setup."));
        return;
    }
    const std::string mac = view_.RowText(kList, row);
    auto addresses = view_.AskAddresses();
    // A dismissed address prompt ends here without a message. Of the three addresses just the new
    // IP is checked.
    if (!addresses || !CheckAddress(addresses->ip)) return;
    auto message = BuildSet(*addresses, mac);
    if (!message) return;
    IpNetAddress ip;
    ip.Parse(addresses->ip);
    // Only the factory addresses, or the new one, speak for the server being set up.
    setter_ =
        std::make_unique<SnmpSetter>("255.255.255.255", kFamilyIp, std::move(message),
                                     std::set<std::string>{"0.0.0.0", "192.0.0.192", "192.189.207.254", ip.ToString()});
    mac_ = mac;
    // Prepared now but added to the device list by Finish on success, so a failed set-up leaves
    // the document as it was.
    record_ = std::make_unique<TftpAddress>(ip.ToString(), kFamilyIp, mac, ip.ToSortableString(), "", 0, "", "", "", "",
                                            "", "", false, false, 0, 0);
    // A true result means the exchange is already over, and no timer is needed.
    if (setter_->Send()) {
        Finish(setter_->Succeeded());
        return;
    }
    timer_ = kTimer;
    ticks_ = 0;
    view_.StartTimer(kTimer, 500);
}

// Send is called again on each 500 ms tick. Three ticks without an end are let pass and the fourth
// gives up, about two seconds after the start.
void SetupNewServer::OnTimer(int id)
{
    // timer_ is zero once the set-up has ended, so a tick that was still queued is ignored.
    if (id != kTimer || id != timer_) return;
    if (setter_ && !setter_->Send()) {
        ++ticks_;
        if (ticks_ <= 3) return;
    }
    const bool success = setter_ && setter_->Succeeded();
    view_.StopTimer(kTimer);
    timer_ = 0;
    Finish(success);
    // Shown last, when the timer is stopped and the setter released. A refusal that arrived in
    // time leaves ticks_ at 3 or less and brings no box.
    if (!success && ticks_ > 3) ui::AfxMessageBox(QStringLiteral("Sorry, no response from Print Server."));
}

void SetupNewServer::Finish(bool success)
{
    setter_.reset();
    if (success) {
        // The row of this MAC: rows were inserted first, so search them rather than trust the selection.
        for (int row = 0;; ++row) {
            const std::string text = view_.RowText(kList, row);
            // Empty text marks the end of the list.
            if (text.empty()) break;
            if (text == mac_) {
                view_.DeleteRow(kList, row);
                break;
            }
        }
        doc_.Unconfigured().erase(mac_);
        if (record_) doc_.Devices().AddCopy(*record_);
    }
    record_.reset();
    mac_.clear();
}

}  // namespace quorvel::admin
