// The status poll: three cumulative GETs, the fullest first.

#include "quorvel/admin/model/snmp/snmp_status_fetcher.h"

#include "datagram.h"

#include "quorvel/admin/model/options.h"
#include "quorvel/ui/services.h"

namespace quorvel::admin {

using namespace quorvel::net;

namespace {

// A GET names its objects by OID and carries a null in the place of each value.
snmp::Vb Null(const char* oid)
{
    snmp::Vb vb{snmp::Oid(oid)};
    vb.SetNull();
    return vb;
}

// Octet strings give their text and a null gives an empty string; other types fall back to the
// library's own text form.
std::string Printable(const snmp::Vb& vb)
{
    snmp::OctetStr s;
    if (vb.Get(s)) return s.Text();
    return vb.IsNull() ? std::string() : vb.ToString();
}

// A value of another type becomes 0, so callers cannot tell it from a real zero.
int Integer(const snmp::Vb& vb)
{
    std::int32_t v = 0;
    return vb.Get(v) ? v : 0;
}

std::string IpText(const snmp::Vb& vb)
{
    snmp::IpAddress ip;
    return vb.Get(ip) ? ip.ToString() : std::string();
}

}  // namespace

// Packs the three requests from one Pdu that keeps growing, so each holds all the bindings of the
// one before. The counts are 5, then 10, then 12, or 5, 11 and 14 in brand mode. TakeAnswer
// recognises the request by that count and reads values by position, so adding or moving an OID
// here means changing it as well.
SnmpStatusFetcher::SnmpStatusFetcher(Log& log, TftpAddressMap& devices, int family, int budget)
    : log_(log), devices_(devices), family_(family), budget_(budget), brand_(IsBrandMode())
{
    const snmp::OctetStr community(GlobalOptions().SnmpCommunity.Get());
    snmp::Pdu pdu(snmp::kGetRequest, 0);
    for (const char* oid : {"1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.6.0",
                            "1.3.6.1.4.1.11.2.3.9.1.1.3.0", "1.3.6.1.2.1.2.2.1.6.1"})
        pdu.AddVb(Null(oid));
    requests_[0].Load(pdu, community);
    for (const char* oid :
         {"1.3.6.1.4.1.1240.2.3.4.1.10.0", "1.3.6.1.4.1.1240.2.3.4.1.11.0", "1.3.6.1.4.1.1240.2.3.4.1.3.0",
          "1.3.6.1.4.1.1240.2.3.4.1.4.0", "1.3.6.1.4.1.1240.2.3.4.5.2.3.0"})
        pdu.AddVb(Null(oid));
    if (brand_) pdu.AddVb(Null("1.3.6.1.4.1.1240.2.3.4.3.2.1.8.1"));
    requests_[1].Load(pdu, community);
    pdu.AddVb(Null("1.3.6.1.4.1.1240.2.3.4.3.2.1.10.1"));
    pdu.AddVb(Null("1.3.6.1.4.1.11.2.4.3.5.2.0"));
    if (brand_) pdu.AddVb(Null("1.3.6.1.2.1.25.3.2.1.3.1"));
    requests_[2].Load(pdu, community);
}

SnmpStatusFetcher::~SnmpStatusFetcher()
{
    Close();
    address_.reset();
}

// Opens the socket on the first call and only sends on later ones. If no device of this family is
// listed, it returns before a socket is opened. The result is the number of queries sent, with 0
// also standing for a failure.
int SnmpStatusFetcher::Poll()
{
    if (devices_.CountFamily(family_) == 0) return 0;
    if (m_hSocket != INVALID_SOCKET) return SendQueries();
    address_ = NetAddress::CreateForFamily(family_);
    if (!address_) {
        ui::AfxMessageBox(QStringLiteral("Cannot use SNMP with this protocol."));
        return 0;
    }
    const char* failure = nullptr;
    if (!OpenDatagram(*this, *address_, &failure)) {
        ui::AfxMessageBox(QString::fromLatin1(failure));
        return 0;
    }
    // Many devices may answer one pass together, and their replies wait in this buffer until they
    // are read. The result is not checked, so polling goes on with the system's own size if the
    // option is refused.
    const int room = kReceiveBuffer;
    SetSockOpt(WS_SO_RCVBUF, &room, sizeof room);
    if (!address_->UseSnmpPort()) {
        ui::AfxMessageBox(QStringLiteral("Could not set port for SNMP socket."));
        return 0;
    }
    return SendQueries();
}

int SnmpStatusFetcher::SendQueries()
{
    // Replies are taken in first, so devices that have just answered are not asked again below.
    OnReceive(0);
    if (m_hSocket == INVALID_SOCKET || !address_) return 0;
    int sent = 0;
    // Used for the log line only; the real port is set by UseSnmpPort.
    const std::string port = family_ == kFamilyIpx ? "900f" : "161";
    for (TftpAddress* r : devices_.Records()) {
        // The budget limits one pass. Records not reached keep their state and tries for a later
        // pass.
        if (sent >= budget_) break;
        // Levels 1 to 3 can be asked. -1 marks a device given up here, and 0 one whose smallest
        // query was answered without marking it found.
        if (r->family != family_ || r->found || r->queryLevel < 1 || r->queryLevel > 3) continue;
        address_->UseSnmpPort();
        // The test comes before the increment, so a limit of 2 allows three queries, at tries 0, 1
        // and 2, before the device is given up. TakeAnswer sets the count back to 0, so each level
        // has its own tries.
        if (r->tries > kRetryLimit) {
            log_ << r->address << " : no response." << std::endl;
            r->queryLevel = -1;
            continue;
        }
        ++r->tries;
        if (!address_->Parse(r->address)) {
            log_ << r->address << " : could not use this address." << std::endl;
            r->queryLevel = -1;
            continue;
        }
        // Level 3 selects requests_[2], the fullest query.
        const int index = r->queryLevel - 1;
        log_ << "Sending query " << index << " to " << r->address << "/ " << port << std::endl;
        if (SendMessage(*this, *address_, requests_[index]) == 1) {
            ++sent;
        } else {
            log_ << r->address << " : could not send to SNMP port." << std::endl;
            r->queryLevel = -1;
        }
    }
    return sent;
}

void SnmpStatusFetcher::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        ui::AfxMessageBox(QStringLiteral("Communications error while fetching status."));
        Close();
        return;
    }
    if (m_hSocket == INVALID_SOCKET) return;
    std::uint8_t buffer[snmp::SnmpMessage::kCapacity];
    ReceiveEach(*this, buffer, sizeof buffer, [&](const SOCKADDR& from, int fromLength, int n) {
        TakeAnswer(buffer, std::size_t(n), &from, fromLength);
        return true;
    });
}

// Finds the record by the sender's address, works out from the number of bindings which query was
// answered, and fills in the record. Answers from unlisted senders and unreadable messages are
// dropped without changing a record.
void SnmpStatusFetcher::TakeAnswer(const std::uint8_t* data, std::size_t length, const void* source, int sourceLength)
{
    auto from = NetAddress::CreateForFamily(family_);
    if (!from || !from->SetSockAddr(source, sourceLength)) return;
    TftpAddress* r = devices_.Find(from->ToString());
    if (!r) return;
    snmp::SnmpMessage message;
    snmp::Pdu pdu;
    snmp::OctetStr community;
    if (!message.Load(data, length) || !message.Unload(pdu, community)) return;
    const std::size_t count = pdu.GetVbCount();
    int level;
    if (count == 5)
        level = 0;
    else if (count == 10 || count == 11)
        level = 1;
    else if (count == 12 || count == 14)
        level = 2;
    else {
        log_ << r->address << " : wrong number of VBs " << count << std::endl;
        return;
    }
    // level is the index of the answered request, one less than the level that was asked. Storing
    // it before the error checks makes the fallback work: if query 3 is answered with an error,
    // queryLevel becomes 2 and the next pass sends requests_[1]. An error on the smallest query
    // leaves 0, which ends the asking.
    r->queryLevel = level;
    r->tries = 0;
    // An agent that lacks one object can refuse the whole GET, so a smaller query may still
    // succeed. The record's other fields stay as they were.
    if (pdu.GetErrorStatus() != 0) return;
    if (pdu.BindingsUnreadable()) {
        log_ << r->address << " : could not get VBs from message." << std::endl;
        return;
    }
    const bool brand = brand_;
    const auto& vb = pdu.Vbs();
    r->contact = Printable(vb[0]);
    r->nodeName = Printable(vb[1]);
    r->location = Printable(vb[2]);
    snmp::OctetStr panel;
    // At most 64 bytes of the panel text are used, and a value that is not an octet string clears
    // it.
    if (vb[3].Get(panel))
        r->SetFrontPanel(
            std::string_view(reinterpret_cast<const char*>(panel.Data()), std::min<std::size_t>(panel.Size(), 64)));
    else
        r->SetFrontPanel({});
    snmp::MacAddress mac;
    r->macAddress = vb[4].Get(mac) ? mac.ToString() : std::string();
    // i walks through the bindings after the first five. In brand mode a full answer has five
    // values at 5 to 9, a device id at 10, the home page pair at 11 and 12, and another device id
    // at 13. Otherwise the pair is at 10 and 11.
    std::size_t i = 5;
    if (level >= 1 && count >= i + 5) {
        r->mibVersion = MibVersion(Integer(vb[i]), Integer(vb[i + 1]));
        r->hardwareType = Integer(vb[i + 2]);
        r->firmwareVersion = Printable(vb[i + 3]);
        r->tcpIpAddress = IpText(vb[i + 4]);
        i += 5;
        if (brand && i < count) r->ParseDeviceId(Printable(vb[i++]));
    }
    if (level == 2 && count >= i + 2) {
        r->homePage = Integer(vb[i]) != 0;
        r->homePageAddress = IpText(vb[i + 1]);
        i += 2;
        // In a full answer this is the second device id, taken from another object and parsed
        // after the first.
        if (brand && i < count) r->ParseDeviceId(Printable(vb[i++]));
    }
    // Set last, once the fields are filled; SendQueries skips the device from now on for as long
    // as this stays true.
    r->found = true;
    log_ << r->address << " : found, level " << level << std::endl;
}

}  // namespace quorvel::admin
