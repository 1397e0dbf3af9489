// The legacy status probe of a refresh and the status query of one server.

#include "quorvel/admin/model/netware/nw_status.h"

#include "quorvel/ui/services.h"

#include <cstdio>
#include <cstring>

namespace quorvel::admin {

using namespace quorvel::net;

// Builds the version from bytes 4 to 7 of a status reply: 3, 1, 7 and 'c' give "3.17C". A zero in
// byte 7 adds no letter, and a byte outside 'a' to 'z' is appended unchanged.
std::string NwStatusVersion(const std::uint8_t* reply)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%1.1d%1.1d", reply[4], reply[5], reply[6]);
    std::string version = buf;
    if (reply[7] != 0) {
        const char letter = static_cast<char>(reply[7]);
        version += letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    }
    return version;
}

// ---- NwStatusFetcher ----------------------------------------------------------

NwStatusFetcher::NwStatusFetcher(Log& log, TftpAddressMap& devices) : log_(log), devices_(devices) {}

NwStatusFetcher::~NwStatusFetcher() { Close(); }

// Opens the socket on the first call and reuses it afterwards. The result is the number of probes
// sent, so 0 can mean a failed set-up as well as nothing left to ask.
int NwStatusFetcher::Start()
{
    if (m_hSocket != INVALID_SOCKET) return Probe();
    if (!Socket(WS_SOCK_DGRAM, 0, address_.GetDatagramProtocol(), kFamilyIpx)) {
        ui::AfxMessageBox(QStringLiteral("Could not create Netware socket."));
        return 0;
    }
    SOCKADDR local{};
    int localLength = sizeof local;
    // The cleared address is for binding only; Probe later parses each server's address into the
    // same object.
    address_.Clear();
    if (!address_.CopySockAddr(&local, &localLength) || !Bind(&local, localLength)) {
        Close();
        ui::AfxMessageBox(QStringLiteral("Could not bind Netware socket."));
        return 0;
    }
    if (!AsyncSelect(FD_READ)) {
        Close();
        ui::AfxMessageBox(QStringLiteral("Could not attach to Netware socket."));
        return 0;
    }
    if (!address_.UseStatusPort()) {
        ui::AfxMessageBox(QStringLiteral("Could not set port for Netware socket."));
        return 0;
    }
    return Probe();
}

int NwStatusFetcher::Probe()
{
    // Replies already waiting are taken in first, so that servers which have answered are marked
    // legacy and not probed again.
    OnReceive(0);
    if (m_hSocket == INVALID_SOCKET) return 0;
    int sent = 0;
    for (TftpAddress* r : devices_.Records()) {
        // Only IPX records that are marked found, have query level 0 and are not yet known as
        // legacy need this probe.
        if (r->family != kFamilyIpx || !r->found || r->queryLevel != 0 || r->legacy) continue;
        int& probes = probes_[r->address];
        if (probes < 0) continue;
        // A server that stays silent would keep the refresh going for ever.
        if (probes >= kProbeLimit) {
            log_ << r->address << " : no response." << std::endl;
            // -1 marks a server as given up, so the message appears once. With a limit of 3, three
            // calls send a probe, the fourth logs, and later ones skip the server.
            probes = -1;
            continue;
        }
        if (!address_.Parse(r->address) || !address_.UseStatusPort()) {
            log_ << r->address << " : could not use this address." << std::endl;
            continue;
        }
        SOCKADDR to{};
        int toLength = sizeof to;
        const std::uint8_t request = 0x01;
        if (address_.CopySockAddr(&to, &toLength) && SendTo(&request, 1, &to, toLength) == 1) {
            log_ << address_.ToString() << " : attempting non-SNMP protocol." << std::endl;
            // Only a probe that was really sent counts towards the limit and the result.
            ++probes;
            ++sent;
        } else {
            log_ << address_.ToString() << " : could not send to Netware port." << std::endl;
        }
    }
    return sent;
}

// Reads all waiting datagrams until a receive fails. It is the event handler, but Probe also calls
// it directly with 0.
void NwStatusFetcher::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        ui::AfxMessageBox(QStringLiteral("Communications error while fetching status."));
        Close();
        return;
    }
    if (m_hSocket == INVALID_SOCKET) return;
    for (;;) {
        std::uint8_t reply[kNwStatusLength] = {};
        SOCKADDR from{};
        int fromLength = sizeof from;
        const int n = ReceiveFrom(reply, sizeof reply, &from, &fromLength);
        // A longer datagram is refused by the layer whole; it is no status reply.
        if (n < 0 && GetLastError() == WSAEMSGSIZE) continue;
        if (n < 0) return;
        NwNetAddress sender;
        if (!sender.SetSockAddr(&from, fromLength)) continue;
        // The sender is matched by its address text, so records must be stored under the form that
        // ToString writes. Unlisted senders and replies of another length are ignored.
        TftpAddress* r = devices_.Find(sender.ToString());
        if (!r || n != kNwStatusLength) continue;
        // The high byte comes first: 0x01 and 0x2C give 300.
        r->hardwareType = (reply[8] << 8) | reply[9];
        r->firmwareVersion = NwStatusVersion(reply);
        log_ << sender.ToString() << " found; using non-SNMP protocol." << std::endl;
        r->legacy = true;
    }
}

// ---- NwStatusQuerier ----------------------------------------------------------

NwStatusQuerier::~NwStatusQuerier() { Close(); }

// Sends a one-byte request and returns without waiting; the outcome is announced through Notify.
// The socket is opened on first use and kept for later queries.
bool NwStatusQuerier::Query(const ZuvNotify& target, NwNetAddress& address)
{
    if (m_hSocket == INVALID_SOCKET) {
        if (!Socket(WS_SOCK_DGRAM, 0, address.GetDatagramProtocol(), kFamilyIpx)) return false;
        if (!AsyncSelect(FD_READ)) {
            Close();
            return false;
        }
        NwNetAddress wildcard;
        wildcard.Clear();
        SOCKADDR local{};
        int localLength = sizeof local;
        if (!wildcard.CopySockAddr(&local, &localLength) || !Bind(&local, localLength)) {
            Close();
            return false;
        }
    }
    // The target must be set before the receive below, which may already find the reply and
    // notify.
    SetTarget(target);
    std::memcpy(queried_, address.GetSockAddr().data, sizeof queried_);
    SOCKADDR to{};
    int toLength = sizeof to;
    const std::uint8_t request = 0x01;
    if (!address.CopySockAddr(&to, &toLength) || SendTo(&request, 1, &to, toLength) != 1) return false;
    // Must be set before OnReceive, which otherwise returns at once and leaves a waiting reply
    // unread.
    awaitingReply_ = true;
    OnReceive(0);
    return true;
}

void NwStatusQuerier::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        Notify(0);
        return;
    }
    // After the query has ended, late datagrams must not notify the dialog a second time.
    if (!awaitingReply_ || m_hSocket == INVALID_SOCKET) return;
    for (;;) {
        std::memset(reply_, 0, sizeof reply_);
        // The receive call overwrites this length, so it is set to the full size again before each
        // datagram.
        senderLength_ = sizeof sender_;
        replyLength_ = ReceiveFrom(reply_, sizeof reply_, &sender_, &senderLength_);
        const DWORD error = replyLength_ < 0 ? GetLastError() : 0;
        if (replyLength_ < 0 && error == WSAEWOULDBLOCK) return;
        // Only the queried server ends the query; anyone else's datagram is dropped.
        const bool fromQueried = senderLength_ >= 12 && sender_.sa_family == WS_AF_IPX &&
                                 std::memcmp(sender_.sa_data, queried_, sizeof queried_) == 0;
        // A real socket error ends the query whoever sent the data. An oversized datagram ends it
        // only if it came from the queried server. Both leave replyLength_ negative, which tells
        // them from a reply, since the message is the same.
        if (replyLength_ < 0 && error != WSAEMSGSIZE) {
            awaitingReply_ = false;
            Notify(0);
            return;
        }
        if (!fromQueried) continue;
        awaitingReply_ = false;
        Notify(0);
        return;
    }
}

}  // namespace quorvel::admin
