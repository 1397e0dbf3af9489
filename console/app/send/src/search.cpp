/*
 * Finds printers by broadcasting one SNMP GET and reading what comes back. Open encodes the
 * request through PrepareRequest, opens the UDP or IPX socket and sends. ReceiveLoop then runs on
 * a worker and only copies datagrams out, while TakeReply decodes those copies into the request
 * object without touching the socket. TakeReply needs the request that PrepareRequest built, and
 * Close must wait until the worker has ended.
 */
#include "quorvel/console/app/send/search.h"

#include <arpa/inet.h>

#include <sys/socket.h>

#include <cstring>

namespace quorvel::console {

namespace {

// Seconds of one receive wait, on the platform's clock.
constexpr double kReceiveSeconds = kSearchReceiveMs / 1000.0;
constexpr double kSendSeconds = 1.0;
// The most datagrams handed on at once.
constexpr std::size_t kSearchBatchMost = 64;

// A value that is no octet string, or has no bytes, gives an empty text. The length is capped
// before the search for a zero, so the bytes "AB", zero, "C" give "AB".
std::string Text(const SnmpVarBind& vb)
{
    if (!IsOctetTag(vb.type) || !vb.octets || !vb.octets->bytes) return {};
    std::size_t n = vb.octets->length;
    if (n > kReplyTextMost) n = kReplyTextMost;
    std::string s(reinterpret_cast<const char*>(vb.octets->bytes), n);
    // The reply text ends at its first zero byte, as it did through its buffer.
    if (std::size_t zero = s.find('\0'); zero != std::string::npos) s.resize(zero);
    return s;
}

}  // namespace

SendSearch::SendSearch(SnmpEngine& engine, bool ipx) : engine_(engine), ipx_(ipx) {}

SendSearch::~SendSearch() { Close(); }

bool SendSearch::PrepareRequest(std::vector<std::uint8_t>& bytes)
{
    // The variable bindings point into names_, and names_ into ids_. These arrays are members
    // because the request outlives this call: TakeReply decodes every answer into it.
    request_ = std::make_unique<SnmpRequest>();
    SnmpRequest& req = *request_;
    SnmpInitRequestList(req, 3);
    const char* oids[3] = {kHrDeviceDescr1, kSysName0, kSysLocation0};
    for (int i = 0; i < 3; ++i) {
        int n = 0;
        SnmpParseOid(oids[i], ids_[i], kSnmpScratchOid, n);
        names_[i] = SnmpOid{static_cast<std::uint16_t>(n), kSnmpScratchOid, ids_[i]};
        req.varBinds[i].name = &names_[i];
        req.varBinds[i].type = BerTag::Null;
    }
    // Kept apart from the request's own id, which decoding an answer overwrites; TakeReply
    // compares the two.
    requestId_ = engine_.SnmpRequestCounter();
    req.requestId = requestId_;
    bytes.assign(kSnmpMaxSend, 0);
    int length = 0;
    if (SnmpEncode(req, bytes.data(), int(bytes.size()), length) != SnmpResult::Ok) return false;
    bytes.resize(std::size_t(length));
    return true;
}

SendSearch::Opened SendSearch::Open()
{
    std::vector<std::uint8_t> encoded;
    if (!PrepareRequest(encoded)) return Opened::Failed;
    const std::uint8_t* bytes = encoded.data();
    const int length = int(encoded.size());

    if (ipx_) {
        if (!ipxSocket_.Create(kNsprotoIpx)) return Opened::CouldNotCreate;
        // Set before Bind, so that the Close after a failed bind or send does close this socket.
        ipxOpen_ = true;
        if (!ipxSocket_.Bind()) {
            Close();
            return Opened::CouldNotBind;
        }
        IpxAddress all;
        std::memset(all.node, 0xFF, sizeof all.node);
        all.socket = kIpxSnmpSocket;
        // A short send counts as a failure too: the datagram must go out whole.
        if (!ipxSocket_.AllowBroadcast() || ipxSocket_.SendTo(bytes, length, all, kSendSeconds) != length) {
            Close();
            return Opened::Failed;
        }
        ipxSocket_.SetReceiveBuffer(kSearchReceiveBuffer);
        return Opened::Ok;
    }
    try {
        udp_.Create(SOCK_DGRAM);
    } catch (const CBlockingSocketException&) {
        return Opened::Failed;
    }
    sockaddr_in all{};
    all.sin_family = AF_INET;
    all.sin_port = htons(kSnmpPort);
    all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // A small buffer loses answers of a large network; the search goes on without it.
    udp_.SetReceiveBuffer(kSearchReceiveBuffer);
    if (!udp_.AllowBroadcast() || udp_.Transmit(bytes, length, all, kSendSeconds) != length) {
        Close();
        return Opened::Failed;
    }
    return Opened::Ok;
}

void SendSearch::ReceiveLoop(const std::function<bool()>& stop,
                             const std::function<void(std::vector<SearchDatagram>)>& deliver)
{
    std::vector<std::uint8_t> buffer(kSnmpMaxReceive);
    // One datagram within `seconds`; false when none came.
    auto receive = [&](double seconds, SearchDatagram& out) {
        int n = 0;
        if (ipx_) {
            IpxAddress from;
            n = ipxSocket_.RecvFrom(buffer.data(), int(buffer.size()), from, seconds);
            if (n > 0) out.sender = IpxAddressText(from.network, from.node);
        } else {
            sockaddr_in from{};
            try {
                n = udp_.ReceiveDatagram(buffer.data(), int(buffer.size()), from, seconds);
            } catch (const CBlockingSocketException&) {
                // A receive error counts as nothing received; the loop goes on until its stop flag
                // is set.
                n = 0;
            }
            if (n > 0) {
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                out.sender = text;
            }
        }
        // A datagram longer than the buffer is no reply of ours.
        if (n <= 0 || n > int(buffer.size())) return false;
        out.bytes.assign(buffer.begin(), buffer.begin() + n);
        return true;
    };
    while (!stop()) {
        // The first receive waits up to 100 ms, then the zero waits drain what is already queued.
        // With 70 answers waiting, one batch takes 64 and the next takes 6.
        std::vector<SearchDatagram> batch;
        SearchDatagram d;
        if (!receive(kReceiveSeconds, d)) continue;
        batch.push_back(std::move(d));
        // The moved-from datagram is replaced by a fresh one before the next receive.
        for (SearchDatagram more; batch.size() < kSearchBatchMost && receive(0, more); more = SearchDatagram{})
            batch.push_back(std::move(more));
        deliver(std::move(batch));
    }
}

void SendSearch::Close()
{
    // Runs for either transport and may be called again, as the destructor does after an earlier
    // Close. The exception is swallowed so that none leaves the destructor.
    if (ipxOpen_) ipxSocket_.Close();
    ipxOpen_ = false;
    try {
        udp_.Close();
    } catch (const CBlockingSocketException&) {
    }
}

std::optional<SendTarget> SendSearch::TakeReply(const std::vector<std::uint8_t>& datagram, const std::string& sender,
                                                const std::string& modelDescription)
{
    if (!request_) return std::nullopt;
    SnmpRequest& req = *request_;
    if (SnmpDecode(req, datagram.data(), int(datagram.size())) != SnmpResult::Ok) return std::nullopt;
    // Only this search's answers: another request's reply or a request is no printer found.
    if (req.pduType != SnmpPdu::GetResponse || req.requestId != requestId_ || req.errorStatus != 0) return std::nullopt;
    // Only the description must be an octet string. A printer without a name or location is still
    // taken, with those texts empty.
    if (req.varBinds[0].type != BerTag::OctetString) return std::nullopt;
    SendTarget t;
    t.address = sender;
    t.description = Text(req.varBinds[0]);
    if (!IsSameModel(t.description, modelDescription)) return std::nullopt;
    t.name = Text(req.varBinds[1]);
    t.location = Text(req.varBinds[2]);
    return t;
}

}  // namespace quorvel::console
