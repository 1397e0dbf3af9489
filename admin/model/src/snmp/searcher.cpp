// The broadcast search: one GET of the vendor identity and the interface address.

#include "quorvel/admin/model/snmp/searcher.h"

#include "datagram.h"

#include "quorvel/admin/model/options.h"
#include "quorvel/ui/services.h"

#include <cstdio>
#include <cstring>

namespace quorvel::admin {

using namespace quorvel::net;

namespace {

// Tells whether an object identifier lies under 1.3.6.1.4.1 followed by the given number. Whole
// numbers are compared, so 1.3.6.1.4.1.11.2 matches 11 but 1.3.6.1.4.1.110 does not. The size
// check keeps id[6] in range.
bool UnderEnterprise(const snmp::Oid& id, std::uint32_t enterprise)
{
    static const std::uint32_t prefix[] = {1, 3, 6, 1, 4, 1};
    if (id.Size() < 7) return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (id[i] != prefix[i]) return false;
    return id[6] == enterprise;
}

}  // namespace

// Encodes the request once, and each broadcast sends the same bytes. The community is read here,
// so a later change of the option does not affect this object. Judge relies on the order of the
// two variables.
Searcher::Searcher(int family, TelvarDoc& doc) : family_(family), doc_(doc)
{
    snmp::Pdu pdu(snmp::kGetRequest, 0);
    for (const char* oid : {"1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.2.2.1.6.1"}) {
        snmp::Vb vb{snmp::Oid(oid)};
        vb.SetNull();
        pdu.AddVb(vb);
    }
    request_.Load(pdu, snmp::OctetStr(GlobalOptions().SnmpCommunity.Get()));
}

Searcher::~Searcher() { Close(); }

void Searcher::Close()
{
    CAsyncSocket::Close();
    // Start takes a set address_ as a search already begun, so it must be released here before the
    // object can start again.
    address_.reset();
}

bool Searcher::Start()
{
    if (address_) return false;
    address_ = NetAddress::CreateForFamily(family_);
    if (!address_) {
        SetError("This host cannot use this protocol.");
        return false;
    }
    if (!Socket(WS_SOCK_DGRAM, 0, address_->GetSocketProtocol(kSockDgram), family_)) {
        SetError("Could not create SNMP socket.");
        return false;
    }
    SOCKADDR local{};
    int localLength = sizeof local;
    // Cleared for binding to a local address; the SNMP port is set later, for the destinations.
    address_->Clear();
    if (!address_->CopySockAddr(&local, &localLength) || !Bind(&local, localLength)) {
        CAsyncSocket::Close();
        SetError("Could not bind SNMP socket.");
        return false;
    }
    if (!AsyncSelect(FD_READ)) {
        CAsyncSocket::Close();
        SetError("Could not attach to socket.");
        return false;
    }
    // Many servers may answer a broadcast at the same moment. The result is not checked because
    // the search also works with the default buffer.
    const int room = kReceiveBuffer;
    SetSockOpt(WS_SO_RCVBUF, &room, sizeof room);
    const BOOL one = 1;
    // Without this option the system refuses to send to a broadcast address, so a failure here
    // ends the start.
    if (!SetSockOpt(WS_SO_BROADCAST, &one, sizeof one)) {
        SetError("Could not set broadcast option for SNMP socket.");
        return false;
    }
    if (!address_->UseSnmpPort()) {
        SetError("Could not set port for SNMP socket.");
        return false;
    }
    // Must be reset before Broadcast, which already takes in replies and may raise the count.
    found_ = 0;
    // The result is ignored on purpose: one unusable entry in the list must not stop the search on
    // the other networks.
    Broadcast();
    return true;
}

// Sends the request to each network in the options. An entry that fails is recorded and skipped,
// and the result is true only if all entries were sent.
bool Searcher::Broadcast()
{
    // Takes in waiting replies before new ones are provoked.
    OnReceive(0);
    if (!address_ || m_hSocket == INVALID_SOCKET || !request_.IsValid()) return false;
    bool ok = true;
    for (const std::string& entry : GlobalOptions().GetBroadcastList()) {
        if (!address_->ParseNetwork(entry)) {
            SetError("Could not use Address '" + entry + "'");
            ok = false;
            continue;
        }
        SOCKADDR to{};
        int toLength = sizeof to;
        const int length = static_cast<int>(request_.Length());
        if (!address_->CopySockAddr(&to, &toLength) || SendTo(request_.Data(), length, &to, toLength) != length) {
            SetError("Could not broadcast to SNMP port.");
            ok = false;
        }
    }
    return ok;
}

void Searcher::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        SetError("Receive error during search.");
        ui::AfxMessageBox(QStringLiteral("Receive error during search."));
        Close();
        closed_ = true;
        return;
    }
    if (m_hSocket == INVALID_SOCKET) return;
    std::uint8_t buffer[snmp::SnmpMessage::kCapacity];
    ReceiveEach(*this, buffer, sizeof buffer, [&](const SOCKADDR& from, int fromLength, int n) {
        Judge(buffer, std::size_t(n), &from, fromLength);
        return true;
    });
}

// Decides whether a datagram is an answer from a supported print server and files it as an
// unconfigured server or a device. Anything that does not fit is dropped silently, since any host
// may answer a broadcast.
void Searcher::Judge(const std::uint8_t* data, std::size_t length, const void* source, int sourceLength)
{
    snmp::SnmpMessage message;
    snmp::Pdu pdu;
    snmp::OctetStr community;
    if (!message.Load(data, length) || !message.Unload(pdu, community)) return;
    if (pdu.GetErrorStatus() != 0 || pdu.GetVbCount() != 2) return;
    snmp::Oid identity;
    if (!pdu.GetVb(0).Get(identity)) return;
    snmp::MacAddress mac;
    // A reply without a readable hardware address gives an empty text. That passes only under
    // enterprise 1205; for the others the prefix test below rejects it.
    const std::string macText = pdu.GetVb(1).Get(mac) ? mac.ToString() : std::string();
    const bool anyMac = UnderEnterprise(identity, 1205);
    if (!anyMac && !UnderEnterprise(identity, 11) && !UnderEnterprise(identity, 1240) &&
        !UnderEnterprise(identity, 2435))
        return;
    // The first eight characters are the three vendor bytes: "00:80:77:12:34:56" gives "00:80:77".
    const std::string prefix = macText.substr(0, 8);
    if (!anyMac && prefix != "00:80:77" && prefix != "00:40:17") return;
    auto from = NetAddress::CreateForFamily(family_);
    if (!from || !from->SetSockAddr(source, sourceLength)) return;
    const std::string text = from->ToString();
    // A server answering from one of these addresses is listed by its hardware address instead of
    // as a device, and it does not raise found_.
    if (family_ == kFamilyIp && (text == "0.0.0.0" || text == "192.0.0.192" || text == "192.189.207.254")) {
        doc_.AddUnconfiguredServer({macText, 0, 0, 0});
        return;
    }
    TftpAddress record(text, family_, macText, from->ToSortableString(), {}, 0, {}, {}, {}, {}, {}, {}, false, false, 0,
                       0);
    if (doc_.Devices().AddCopy(record)) ++found_;
}

Searching::Searching(ui::DialogView& view, int family, TelvarDoc& doc)
    : view_(view), doc_(doc), searchTime_(GlobalOptions().Timeout.Get()),
      repeat_(GlobalOptions().RepeatBroadcast.Get()), searcher_(family, doc)
{}

bool Searching::OnInitDialog()
{
    // The timer ticks once a second, so the range of the bar is the search time in seconds.
    view_.SetRange(kProgress, 0, searchTime_);
    view_.SetPos(kProgress, 0);
    ticks_ = 0;
    // A timer left from an earlier run is stopped first, or its ticks would count towards the new
    // search.
    if (timer_) {
        view_.StopTimer(timer_);
        timer_ = 0;
    }
    char text[512];
    if (searcher_.Start()) {
        timer_ = kTimer;
        view_.StartTimer(kTimer, 1000);
        std::snprintf(text, sizeof text, "Searching network for %d seconds.", searchTime_);
    } else {
        std::snprintf(text, sizeof text, "Please try another filter. Could not start search: %s",
                      searcher_.GetLastError().c_str());
    }
    status_ = text;
    view_.SetControlText(kStatus, status_);
    return true;
}

void Searching::OnTimer(int id)
{
    // Ignores other timers and a tick that arrives after the timer was stopped.
    if (id != timer_ || timer_ == 0) return;
    ++ticks_;
    // A search time of 0 or less ends on the first tick rather than never.
    if (ticks_ >= searchTime_) {
        OnWindowEnd();
        view_.EndDialog(ui::IDOK);
        return;
    }
    view_.SetPos(kProgress, ticks_);
    view_.SetControlText(kFound, std::to_string(searcher_.GetFoundCount()));
    view_.SetControlText(kUnconfigured, std::to_string(int(doc_.Unconfigured().size())));
    // Without repetition the one broadcast from Start must do; replies still arrive through
    // OnReceive.
    if (repeat_) searcher_.Broadcast();
}

void Searching::OnWindowEnd()
{
    // Clearing timer_ makes a second call harmless, so OnTimer can call this before it ends the
    // dialog. The socket stays open until searcher_ closes it.
    if (timer_) {
        view_.StopTimer(timer_);
        timer_ = 0;
    }
}

}  // namespace quorvel::admin
