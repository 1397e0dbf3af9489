// The firmware pull's TFTP: read-only servers of the profile's `tftp_servers`, and
// the device's own read request after a reload order (RFC 1350, octet mode).
#include "simulator.h"

#include "agent.h"
#include "packets.h"
#include "profile.h"

#include "quorvel/core/wholefile.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace quorvel::sim {

namespace {

namespace fs = std::filesystem;

// A peer that stays silent gets one resend per tick. With the count starting at 0, the fifth
// silent tick sends the last repeat and the sixth gives up, since 6 > kRetries.
constexpr int kRetryMs = 1000;
constexpr int kRetries = 5;
// A data block shorter than this, even an empty one, ends a transfer, in both directions.
constexpr std::size_t kBlock = 512;
constexpr std::size_t kMaxFile = 64u << 20;
constexpr std::size_t kMaxJobs = 64;

enum : int { kRrq = 1, kWrq = 2, kData = 3, kAck = 4, kError = 5 };

// Both sides are in network byte order, so they compare without conversion. The port counts too,
// because TFTP tells transfers apart by it.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The result of sendto is not looked at: a block or request that did not go out is treated like
// one lost on the way, and the retry timer repeats it.
void SendTo(int fd, const std::vector<std::uint8_t>& p, const sockaddr_in& to)
{
    sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The block number goes out high byte first: block 300 (0x012C) gives {0, 4, 1, 44}.
std::vector<std::uint8_t> Ack(std::uint16_t block)
{
    return {0, kAck, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
}

// The file a request names, inside root only: no absolute name, no "..", no way out by a link.
std::optional<fs::path> Inside(const std::string& root, const std::string& name)
{
    // A NUL inside the name would end it early once it reaches the system as a C string, so the
    // file opened could differ from the name checked.
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    const fs::path relative = fs::path(name).relative_path();
    if (relative.empty() || fs::path(name).has_root_path()) return std::nullopt;
    // Compared part by part: "a..b" passes, while "a/../b" is refused even though it would stay
    // inside.
    for (const fs::path& part : relative)
        if (part == "..") return std::nullopt;
    std::error_code ec;
    // canonical() resolves links and fails on a path that does not exist, so a missing root serves
    // nothing. The request is resolved the same way, which makes the two comparable below.
    const fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path full = fs::canonical(base / relative, ec);
    if (ec || !fs::is_regular_file(full, ec)) return std::nullopt;
    // The prefix is matched by whole path parts. As plain text, "/srv/fw2/x" would pass for a root
    // of "/srv/fw"; here "fw2" differs from "fw" and is refused.
    auto b = base.begin();
    auto f = full.begin();
    for (; b != base.end(); ++b, ++f)
        if (f == full.end() || *b != *f) return std::nullopt;
    return full;
}

}  // namespace

bool LoadTftpServers(const std::string& profile, const QJsonObject& root, std::vector<TftpServer>& servers,
                     std::string& error)
{
    const QJsonValue list = root.value(QLatin1String("tftp_servers"));
    // The list is optional: a profile without it loads with no servers added.
    if (list.isUndefined()) return true;
    if (!list.isArray()) {
        error = profile + ": tftp_servers: a list of {\"ip\", \"root\"}";
        return false;
    }
    const fs::path base = fs::absolute(fs::path(profile)).parent_path();
    // Servers are appended as they are read, so after a failure the caller's list still holds the
    // entries before the bad one. An entry that is no object turns into an empty one and fails the
    // check below.
    for (const QJsonValue& v : list.toArray()) {
        const QJsonObject o = v.toObject();
        TftpServer s;
        const std::string ip = o.value(QLatin1String("ip")).toString().toStdString();
        const std::string folder = o.value(QLatin1String("root")).toString().toStdString();
        if (!ParseIp(ip, s.ip) || (s.ip >> 24) != 127 || folder.empty()) {
            error = profile + ": tftp_servers: each needs a loopback \"ip\" and a \"root\"";
            return false;
        }
        // A relative root is taken from the profile's folder, not the working directory; an
        // absolute one replaces the base.
        s.root = (base / folder).lexically_normal().string();
        servers.push_back(std::move(s));
    }
    return true;
}

// ---- the read-only servers --------------------------------------------------------

void Simulator::OnTftpServe(const Socket& socket, const std::uint8_t* data, std::size_t length, const sockaddr_in& from)
{
    auto server =
        std::find_if(servers_.begin(), servers_.end(), [&](const TftpServer& t) { return t.ip == socket.ip; });
    if (server == servers_.end()) return;
    const std::string ip = IpText(server->ip);
    const std::string json = "\"server\":\"" + ip + "\",\"transport\":\"tftp\",\"source\":\"" +
                             IpText(ntohl(from.sin_addr.s_addr)) +
                             "\",\"port\":" + std::to_string(ntohs(from.sin_port));
    // A request repeated while its transfer runs belongs to that transfer.
    for (auto& r : reads_)
        if (SameAddress(r->client, from) && r->serverIp == ip) {
            // Nothing is sent here. If the first block was lost, the transfer's own timer repeats
            // it.
            Event(json + ",\"op\":\"rrq\",\"repeat\":true");
            return;
        }
    std::string error;
    // Port 0 lets the system pick a free port, which becomes the server's transfer ID. It is
    // opened before the request is parsed, so refusals leave from it as well.
    const int fd = BindUdp(server->ip, 0, error);
    if (fd < 0) {
        Event(json + ",\"op\":\"rrq\",\"refused\":\"" + JsonEscape(error) + "\"");
        return;
    }
    std::string name, mode;
    const TftpRequest kind = ParseTftpRequest(data, length, name, mode);
    // For use only until the socket is registered in sockets_: it closes the descriptor itself.
    // From then on DropRead does that, and closing it here too would leave an entry for a dead
    // descriptor.
    auto refuse = [&](int code, const std::string& text, const std::string& why) {
        Event(json + ",\"op\":\"rrq\",\"file\":\"" + JsonEscape(name) + "\",\"error\":" + std::to_string(code) +
              ",\"reason\":\"" + why + "\"");
        SendTftpError(fd, from, code, text);
        close(fd);
    };
    if (kind == TftpRequest::Write) return refuse(2, "Access violation", "read only");
    if (kind != TftpRequest::Read) return refuse(4, "Illegal TFTP operation", "bad request");
    if (mode != "octet") return refuse(0, "Only octet mode is served", "mode");
    if (reads_.size() >= kMaxJobs) return refuse(0, "Too many transfers", "busy");
    const std::optional<fs::path> file = Inside(server->root, name);
    auto read = std::make_unique<TftpRead>();
    // A name that leads outside the root gets the same answer as a missing file.
    if (!file) return refuse(1, "File not found", "not found");
    std::string why;
    // The whole file is read up front, so blocks and their repeats come from one unchanging copy
    // even if the file changes during the transfer.
    std::optional<std::string> bytes = quorvel::file::ReadHostFile(*file, &why, kMaxFile);
    if (!bytes) return refuse(0, CauseOf(why), "unreadable");
    read->data = std::move(*bytes);
    // Ids count up and are not handed out again, so a late timer cannot mistake a newer transfer
    // for its own.
    static int nextId = 0;
    read->id = ++nextId;
    read->serverIp = ip;
    read->fd = fd;
    read->client = from;
    Socket s;
    s.fd = fd;
    s.role = Role::TftpRead;
    s.ip = server->ip;
    // A borrowed pointer: reads_ owns the object. The unique_ptr keeps its address fixed when the
    // vector grows or is compacted.
    s.read = read.get();
    sockets_[fd] = s;
    TftpRead& r = *read;
    reads_.push_back(std::move(read));
    Event(json + ",\"op\":\"rrq\",\"file\":\"" + JsonEscape(name) + "\",\"bytes\":" + std::to_string(r.data.size()));
    SendBlock(r);
    ArmReadTimer(r.id);
}

// Sends the block at the current offset without advancing, so the timer can call it again for a
// repeat. When the offset equals the size, n is 0 and an empty block goes out: a 1024-byte file is
// sent as 512, 512 and 0 bytes.
void Simulator::SendBlock(TftpRead& r)
{
    const std::size_t n = std::min(kBlock, r.data.size() - r.offset);
    std::vector<std::uint8_t> p = {0, kData, static_cast<std::uint8_t>(r.block >> 8),
                                   static_cast<std::uint8_t>(r.block)};
    p.insert(p.end(), r.data.begin() + static_cast<std::ptrdiff_t>(r.offset),
             r.data.begin() + static_cast<std::ptrdiff_t>(r.offset + n));
    SendTo(r.fd, p, r.client);
}

void Simulator::OnTftpReadAck(TftpRead& r, const std::uint8_t* data, std::size_t length, const sockaddr_in& from)
{
    // A packet from another address or port is answered with an error but leaves the running
    // transfer untouched.
    if (!SameAddress(r.client, from)) {
        SendTftpError(r.fd, from, 5, "Unknown transfer ID");
        return;
    }
    TftpPacket packet;
    if (!ParseTftpPacket(data, length, packet)) return;
    const std::string json = "\"server\":\"" + r.serverIp + "\",\"transport\":\"tftp\"";
    if (packet.opcode == kError) {
        Event(json + ",\"op\":\"client_error\"");
        DropRead(&r);
        return;
    }
    if (packet.opcode != kAck || packet.number != r.block) return;  // an old ACK: the timer resends if need be
    r.heard = true;
    r.retransmits = 0;
    // The offset still points at the block just acknowledged, so this is that block's size. A
    // short one was the last.
    const std::size_t sent = std::min(kBlock, r.data.size() - r.offset);
    if (sent < kBlock) {
        Event(json + ",\"op\":\"sent\",\"bytes\":" + std::to_string(r.data.size()) +
              ",\"blocks\":" + std::to_string(r.block));
        DropRead(&r);
        return;
    }
    r.offset += sent;
    ++r.block;
    SendBlock(r);
}

void Simulator::ArmReadTimer(int id)
{
    // The timer holds the id, not a pointer, because the transfer may be gone when it fires.
    // Finding nothing ends the chain of timers.
    After(kRetryMs, [this, id] {
        auto it = std::find_if(reads_.begin(), reads_.end(), [id](const auto& p) { return p->id == id; });
        if (it == reads_.end()) return;
        TftpRead& r = **it;
        // The count rises only on a silent tick, as the second half is skipped when something was
        // heard.
        if (!r.heard && ++r.retransmits > kRetries) {
            Event("\"server\":\"" + r.serverIp +
                  "\",\"transport\":\"tftp\",\"op\":\"abandoned\",\"block\":" + std::to_string(r.block));
            DropRead(&r);
            return;
        }
        if (!r.heard) SendBlock(r);
        // Cleared for the next interval. An ACK therefore spares one tick, and a block sent just
        // after it waits between one and two periods for its first repeat.
        r.heard = false;
        ArmReadTimer(id);
    });
}

// Destroys the object r points to, so callers must return without touching it again. The
// descriptor is used before the erase for the same reason.
void Simulator::DropRead(TftpRead* r)
{
    sockets_.erase(r->fd);
    close(r->fd);
    reads_.erase(std::remove_if(reads_.begin(), reads_.end(), [r](const auto& p) { return p.get() == r; }),
                 reads_.end());
}

// ---- the device's pull ------------------------------------------------------------

void Simulator::StartPull(const Device& device)
{
    const Object* server = device.Find("psFirmwareIPAddress");
    const Object* file = device.Find("psFirmwareFile");
    const Object* host = device.Find("psFirmwareHost");
    const std::string fileName = file ? file->value.octets : std::string();
    std::uint32_t ip = 0;
    // The address is four raw octets, high byte first: {127, 0, 0, 9} becomes 0x7F000009. Any
    // other length leaves ip at 0, which takes the branch without a transfer.
    if (server && server->value.octets.size() == 4)
        for (unsigned char c : server->value.octets) ip = (ip << 8) | c;
    const std::string label = device.Label();
    std::string json =
        "\"device\":\"" + label + "\",\"transport\":\"tftp\",\"op\":\"pull\",\"file\":\"" + JsonEscape(fileName) + "\"";
    if (ip == 0) {
        // The NetWare pull: the host is named, and NetWare is not played here.
        Event(json + ",\"host\":\"" + JsonEscape(host ? host->value.octets : std::string()) + "\"");
        return;
    }
    json += ",\"host\":\"" + IpText(ip) + "\"";
    std::string error;
    const int fd = device.onIp && pulls_.size() < kMaxJobs ? BindUdp(device.ip, 0, error) : -1;
    if (fd < 0) {
        Event(json + ",\"bytes\":0,\"result\":\"" + JsonEscape(device.onIp ? error : "no IP address") + "\"");
        return;
    }
    static int nextId = 0;
    auto pull = std::make_unique<TftpPull>();
    TftpPull& p = *pull;
    p.id = ++nextId;
    p.deviceIp = label;
    p.host = IpText(ip);
    p.file = fileName;
    p.fd = fd;
    p.server.sin_family = AF_INET;
    p.server.sin_addr.s_addr = htonl(ip);
    p.server.sin_port = htons(kTftpPort);
    // The last packet sent is kept for repeats: first this request, later the newest ACK. For
    // "fw.bin" it is 2 + 6 + 1 + 5 + 1 = 15 bytes, both strings closed by a zero.
    p.last = {0, kRrq};
    p.last.insert(p.last.end(), fileName.begin(), fileName.end());
    p.last.push_back(0);
    for (char c : std::string("octet")) p.last.push_back(static_cast<std::uint8_t>(c));
    p.last.push_back(0);
    Socket s;
    s.fd = fd;
    s.role = Role::TftpPull;
    s.ip = device.ip;
    s.pull = pull.get();
    sockets_[fd] = s;
    pulls_.push_back(std::move(pull));
    SendTo(p.fd, p.last, p.server);
    ArmPullTimer(p.id);
}

void Simulator::OnPullData(TftpPull& p, const std::uint8_t* data, std::size_t length, const sockaddr_in& from)
{
    // The server answers from a port of its own choosing, so until the first data block only its
    // address is checked; after that the port must match too.
    if (from.sin_addr.s_addr != p.server.sin_addr.s_addr || (p.peerKnown && from.sin_port != p.server.sin_port)) {
        SendTftpError(p.fd, from, 5, "Unknown transfer ID");
        return;
    }
    TftpPacket packet;
    if (!ParseTftpPacket(data, length, packet)) return;
    if (packet.opcode == kError) {
        EndPull(&p, "error " + std::to_string(packet.number) + ": " + packet.text);
        return;
    }
    if (packet.opcode != kData) return;
    // From here on, ACKs and errors go to the port the data came from instead of the request port.
    if (!p.peerKnown) {
        p.server.sin_port = from.sin_port;
        p.peerKnown = true;
    }
    if (packet.number != p.expected) {
        // A repeat of the block acknowledged last: acknowledge it again.
        if (packet.number == static_cast<std::uint16_t>(p.expected - 1)) SendTo(p.fd, p.last, p.server);
        return;
    }
    // Checked before appending, so the data held never passes the limit.
    if (p.data.size() + packet.payloadSize > kMaxFile) {
        SendTftpError(p.fd, p.server, 3, "Disk full or allocation exceeded");
        EndPull(&p, "too large");
        return;
    }
    p.heard = true;
    p.retransmits = 0;
    p.data.append(reinterpret_cast<const char*>(packet.payload), packet.payloadSize);
    p.last = Ack(packet.number);
    ++p.expected;
    // For a 1500-byte file the blocks are 512, 512 and 476 bytes, and the third one ends the pull.
    if (packet.payloadSize < kBlock) {
        // Stored before the last ACK says so; what cannot be stored is refused with an ERROR.
        std::string where, why;
        if (!StoreWhole(p.deviceIp + ".pull", p.data, where, &why)) {
            SendTftpError(p.fd, p.server, TftpErrorCode(why), ErrorText(why));
            EndPull(&p, "not stored: " + why);
            return;
        }
        SendTo(p.fd, p.last, p.server);
        EndPull(&p, "stored", where);
        return;
    }
    SendTo(p.fd, p.last, p.server);
}

void Simulator::ArmPullTimer(int id)
{
    After(kRetryMs, [this, id] {
        auto it = std::find_if(pulls_.begin(), pulls_.end(), [id](const auto& p) { return p->id == id; });
        if (it == pulls_.end()) return;
        TftpPull& p = **it;
        if (!p.heard && ++p.retransmits > kRetries) {
            EndPull(&p, "timeout");
            return;
        }
        // Before any data this repeats the read request; later it repeats the last ACK, which
        // prompts a server that missed it.
        if (!p.heard) SendTo(p.fd, p.last, p.server);
        p.heard = false;
        ArmPullTimer(id);
    });
}

// Logs the outcome first, since the event is built from p, then destroys p; callers must return at
// once. eventPart is appended unescaped, so it has to be ready-made JSON text.
void Simulator::EndPull(TftpPull* p, const std::string& result, const std::string& eventPart)
{
    std::string json = "\"device\":\"" + p->deviceIp + "\",\"transport\":\"tftp\",\"op\":\"pull\",\"file\":\"" +
                       JsonEscape(p->file) + "\",\"host\":\"" + p->host +
                       "\",\"bytes\":" + std::to_string(p->data.size()) + ",\"result\":\"" + JsonEscape(result) + "\"";
    Event(json + eventPart);
    sockets_.erase(p->fd);
    close(p->fd);
    pulls_.erase(std::remove_if(pulls_.begin(), pulls_.end(), [p](const auto& x) { return x.get() == p; }),
                 pulls_.end());
}

}  // namespace quorvel::sim
