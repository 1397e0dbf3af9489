#include "command_server.h"

#include "agent.h"

#include "psim/events.h"
#include "quorvel/admin/device_constants.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace psim {

using namespace quorvel::net;

namespace {

constexpr int kMaxPacket = 70000;

enum class OpKind { Read, Write, Login, Reload, Unknown };

std::string Hex(const std::uint8_t* p, std::size_t n)
{
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

std::string SocketText(int n)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%04X", kCommandSocket + 16 * n);
    return b;
}

void Be16(std::vector<std::uint8_t>& v, std::size_t at, unsigned x)
{
    v[at] = static_cast<std::uint8_t>(x >> 8);
    v[at + 1] = static_cast<std::uint8_t>(x);
}

void Be32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (24 - 8 * i));
}

unsigned Get16(const std::vector<std::uint8_t>& v, std::size_t at)
{
    return at + 1 < v.size() ? (unsigned(v[at]) << 8) | v[at + 1] : 0;
}

std::uint32_t Get32(const std::vector<std::uint8_t>& v, std::size_t at)
{
    std::uint32_t x = 0;
    for (int i = 0; i < 4; ++i) x = (x << 8) | (at + i < v.size() ? v[at + i] : 0);
    return x;
}

// A text field of n bytes: the characters, at most n - 1 of them, then zeros.
void PutText(std::vector<std::uint8_t>& v, std::size_t at, std::size_t n, const std::string& text)
{
    const std::size_t count = std::min(text.size(), n - 1);
    std::copy(text.begin(), text.begin() + static_cast<long>(count), v.begin() + static_cast<long>(at));
}

// The characters of a field up to its first zero byte, never past the packet.
std::string GetText(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n)
{
    std::string s;
    for (std::size_t i = at; i < at + n && i < v.size() && v[i] != 0; ++i) s += static_cast<char>(v[i]);
    return s;
}

std::string IpDotted(std::uint32_t ip) { return IpText(ip); }

}  // namespace

struct CommandServer::Op {
    int number = 0;  // the operation's number in the protocol's tables; 0 for a reload
    OpKind kind = OpKind::Unknown;
    bool here = true;  // served on this connection
    bool secret = false;
};

CommandServer::CommandServer(std::vector<Device>& devices, EventSink event, Scheduler after)
    : devices_(devices), event_(std::move(event)), after_(std::move(after))
{}

CommandServer::~CommandServer()
{
    for (auto& [fd, l] : listeners_) CloseSocket(l.socket);
    for (auto& [id, c] : connections_) CloseSocket(c.socket);
}

bool CommandServer::Bind(std::string& error)
{
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].legacy.enabled && !EnsureListeners(i, error)) return false;
    return true;
}

bool CommandServer::EnsureListeners(std::size_t device, std::string& error)
{
    const Device& d = devices_[device];
    std::set<int> wanted = {0};
    for (const LegacyService& s : d.legacy.config.services) wanted.insert(s.port);
    wanted.insert(d.legacy.faults.listenPorts.begin(), d.legacy.faults.listenPorts.end());
    for (const auto& [fd, l] : listeners_)
        if (l.device == device) wanted.erase(l.n);
    for (int n : wanted) {
        const std::uint16_t number = static_cast<std::uint16_t>(kCommandSocket + 16 * n);
        const SOCKET s = OpenSocket(WS_AF_IPX, WS_SOCK_STREAM, NSPROTO_SPX);
        const SOCKADDR a = MakeIpxAddr(d.ipxNetwork, d.ipxNode.data(), number);
        ULONG on = 1;
        // Connections of an earlier run may still linger on the port.
        const int reuse = 1;
        if (s != INVALID_SOCKET) SetSockOpt(s, WS_SOL_SOCKET, WS_SO_REUSEADDR, &reuse, sizeof reuse);
        if (s == INVALID_SOCKET || quorvel::net::Bind(s, &a, sizeof(SOCKADDR_IPX)) != 0 || Listen(s, 8) != 0 ||
            IoctlSocket(s, WS_FIONBIO, &on) != 0) {
            error = "cannot listen on SPX " + IpxText(d.ipxNetwork, d.ipxNode) + " socket " + SocketText(n) +
                    ": error " + std::to_string(WSAGetLastError());
            if (s != INVALID_SOCKET) CloseSocket(s);
            return false;
        }
        Listener l;
        l.socket = s;
        l.device = device;
        l.n = n;
        listeners_[NativeHandle(s)] = l;
    }
    return true;
}

bool CommandServer::AddPollFds(std::vector<pollfd>& fds) const
{
    bool waiting = false;
    for (const auto& [fd, l] : listeners_) fds.push_back({fd, POLLIN, 0});
    for (const auto& [id, c] : connections_) {
        const SocketState st = PollState(c.socket);
        waiting = waiting || st.readable || st.closed;
        fds.push_back({c.fd, static_cast<short>(POLLIN | (st.sendPending ? POLLOUT : 0)), 0});
    }
    return waiting;
}

void CommandServer::Pump()
{
    std::vector<int> ids;
    for (const auto& [id, c] : connections_) {
        const SocketState st = PollState(c.socket);
        if (st.readable || st.closed) ids.push_back(id);
    }
    for (int id : ids) Read(id);
}

bool CommandServer::Owns(int fd) const { return listeners_.count(fd) || byFd_.count(fd); }

void CommandServer::OnReady(int fd, short revents)
{
    auto l = listeners_.find(fd);
    if (l != listeners_.end()) {
        Accept(l->second);
        return;
    }
    auto c = byFd_.find(fd);
    if (c == byFd_.end()) return;
    const int id = c->second;
    if (revents & POLLOUT) FlushPending(connections_[id].socket);
    if (revents & (POLLIN | POLLHUP | POLLERR)) Read(id);
}

std::string CommandServer::Header(const Connection& c) const
{
    return "\"transport\":\"spx\",\"device\":\"" + devices_[c.device].Label() +
           "\",\"connection\":" + std::to_string(c.n) + ",\"socket\":\"" + SocketText(c.n) +
           "\",\"conn_id\":" + std::to_string(c.id);
}

void CommandServer::Accept(Listener& listener)
{
    for (;;) {
        SOCKADDR from{};
        int fromLength = sizeof from;
        const SOCKET s = quorvel::net::Accept(listener.socket, &from, &fromLength);
        if (s == INVALID_SOCKET) return;
        Connection c;
        c.id = nextId_++;
        c.socket = s;
        c.fd = NativeHandle(s);
        c.device = listener.device;
        c.n = listener.n;
        c.peer = IpxAddrText(from) + ":" + std::to_string(AddrPort(from));
        // A device without a password takes every operation from the start.
        c.loggedIn = devices_[c.device].password.empty();
        connections_[c.id] = c;
        byFd_[c.fd] = c.id;
        event_(Header(c) + ",\"event\":\"accept\",\"source\":\"" + c.peer + "\"");
    }
}

void CommandServer::Read(int id)
{
    std::vector<std::uint8_t> buffer(kMaxPacket);
    for (;;) {
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        const int got = Recv(it->second.socket, buffer.data(), kMaxPacket, 0);
        if (got == 0) {
            Close(id, "client");
            return;
        }
        if (got < 0) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) Close(id, "error " + std::to_string(WSAGetLastError()));
            return;
        }
        Handle(it->second, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got));
    }
}

LegacyService* CommandServer::ServiceOf(const Connection& c)
{
    if (c.n == 0) return nullptr;
    for (LegacyService& s : devices_[c.device].legacy.config.services)
        if (s.port == c.n && (s.protocols & kServiceNetware)) return &s;
    return nullptr;
}

void CommandServer::HandleDetached(std::size_t device, int n, bool loggedIn, const std::vector<std::uint8_t>& packet)
{
    if (device >= devices_.size()) return;
    Connection c;
    c.id = 0;  // no connection has id 0, so replies and closes find nothing
    c.device = device;
    c.n = n;
    c.peer = "detached";
    c.loggedIn = loggedIn;
    Handle(c, packet);
}

void CommandServer::Handle(Connection& c, const std::vector<std::uint8_t>& p)
{
    if (p.empty()) return;
    const std::uint8_t b0 = p[0];
    const std::uint8_t b1 = p.size() > 1 ? p[1] : 0xFF;
    Op op;
    auto pick = [&](int read, int write) {
        if (b1 == 1 && read) {
            op.number = read;
            op.kind = OpKind::Read;
        } else if (write) {
            op.number = write;
            op.kind = OpKind::Write;
        }
    };
    const bool service = c.n != 0;
    switch (b0) {
        case 0xBF:
            if (b1 == 1) {
                op.number = kOpLogin;
                op.kind = OpKind::Login;
                op.secret = true;
            } else {
                op.number = kOpWritePassword;
                op.kind = OpKind::Write;
                op.secret = true;
                op.here = !service;
            }
            break;
        case 0xC2:
            op.number = kOpReadTcpip;
            op.kind = OpKind::Read;
            op.here = !service;
            break;
        case 0xBE:
            op.number = kOpReadSerialNumber;
            op.kind = OpKind::Read;
            op.here = !service;
            break;
        case 0xCA:
            op.number = kOpReadService;
            op.kind = OpKind::Read;
            op.here = !service;
            break;
        case 0xCC:
            op.number = kOpReadServiceString;
            op.kind = OpKind::Read;
            op.here = !service;
            break;
        case 0xC0:
            op.number = kOpReadPort;
            op.kind = OpKind::Read;
            op.here = !service;
            break;
        case 0xC3:
            op.number = kOpWriteTcpip;
            op.kind = OpKind::Write;
            op.here = !service;
            break;
        case 0xCB:
            op.number = kOpWriteService;
            op.kind = OpKind::Write;
            op.here = !service;
            break;
        case 0xD4:
            op.number = kOpReset;
            op.kind = OpKind::Write;
            op.here = !service;
            break;
        case 0xC9:
            op.number = kOpReload;
            op.kind = OpKind::Reload;
            op.here = !service;
            break;
        case 0xD3:
            pick(kOpReadProtocols, kOpWriteProtocols);
            op.here = !service;
            break;
        case 0xD6:
            pick(kOpReadEmail, kOpWriteEmail);
            op.here = !service;
            break;
        case 0xD7:
            pick(kOpReadPop3Name, kOpWritePop3Name);
            op.here = !service;
            break;
        case 0xD8:
            pick(kOpReadPop3Password, kOpWritePop3Password);
            op.secret = op.number == kOpWritePop3Password;
            op.here = !service;
            break;
        case 0xCD:
            pick(kOpReadServerName, kOpWriteServerName);
            op.here = !service;
            break;
        case 0xDC:
            pick(kOpReadNetbeuiDomain, kOpWriteNetbeuiDomain);
            op.here = !service;
            break;
        case 0xCE:
            pick(kOpReadBanyanLogin, kOpWriteBanyanLogin);
            op.here = !service;
            break;
        case 0xCF:
            pick(kOpReadBanyanPassword, kOpWriteBanyanPassword);
            op.secret = op.number == kOpWriteBanyanPassword;
            op.here = !service;
            break;
        case 0xD1:
            pick(kOpReadBanyanNumbers, kOpWriteBanyanNumbers);
            op.here = !service;
            break;
        case 0xD0:
            pick(kOpReadVines, kOpWriteVines);
            op.here = !service;
            break;
        case 0x01:
            op.number = kOpReadNetware;
            op.kind = OpKind::Read;
            op.here = service;
            break;
        case 0xDA:
            pick(kOpReadNdsTree, kOpWriteNdsTree);
            op.here = service;
            break;
        case 0xDB:
            pick(kOpReadNdsContext, kOpWriteNdsContext);
            op.here = service;
            break;
        case 0x00:
            op.number = kOpWriteServiceName;
            op.kind = OpKind::Write;
            op.here = service;
            break;
        case 0x02:
            op.number = kOpWriteNetware;
            op.kind = OpKind::Write;
            op.here = service;
            break;
        default: break;
    }
    std::string json = Header(c) + ",\"op\":" + std::to_string(op.number) + ",\"head\":\"" +
                       Hex(p.data(), std::min<std::size_t>(p.size(), 2)) + "\",\"bytes\":" + std::to_string(p.size());
    // Password packets are never dumped.
    if (op.secret)
        json += ",\"password\":\"***\"";
    else
        json += ",\"data\":\"" + Hex(p.data(), p.size()) + "\"";
    const int id = c.id;
    if (op.kind == OpKind::Login) {
        const std::string& password = devices_[c.device].password;
        std::uint8_t field[16] = {};
        std::memcpy(field, password.data(), std::min<std::size_t>(password.size(), 16));
        const bool match = password.size() <= 16 && p.size() >= 18 && std::memcmp(field, p.data() + 2, 16) == 0;
        c.loggedIn = c.loggedIn || match;
        json += std::string(",\"login\":\"") + (match ? "accepted" : "refused") + "\"";
        const int close = devices_[c.device].legacy.faults.closeAfterLogin;
        if (close == 1) {
            event_(json + ",\"answer\":\"closed\"");
            Close(id, "psim");
            return;
        }
        Reply(c, kOpLogin, {static_cast<std::uint8_t>(match ? 0 : 1)}, json);
        if (close == 2 && connections_.count(id)) Close(id, "psim");
        return;
    }
    if (!c.loggedIn) {
        json += ",\"refused\":\"not logged in\"";
        Reply(c, op.number, {1}, json);
        return;
    }
    if (op.kind == OpKind::Unknown || !op.here) {
        json += std::string(",\"refused\":\"") +
                (op.kind == OpKind::Unknown ? "unknown operation" : "not on this connection") + "\"";
        Reply(c, op.number, {1}, json);
        return;
    }
    if (op.kind == OpKind::Read)
        HandleRead(c, op, p, json);
    else if (op.kind == OpKind::Write)
        HandleWrite(c, op, p, json);
    else
        HandleReload(c, p, json);
}

void CommandServer::HandleRead(Connection& c, const Op& op, const std::vector<std::uint8_t>& p, std::string& json)
{
    LegacyConfig& k = devices_[c.device].legacy.config;
    const LegacyService* s = ServiceOf(c);
    std::vector<std::uint8_t> r;
    const std::size_t index1 = p.size() > 1 ? p[1] : 0, index2 = p.size() > 2 ? p[2] : 0;
    switch (op.number) {
        case kOpReadTcpip:
            r.assign(17, 0);
            Be32(r, 0, k.tcpAddress);
            Be32(r, 4, k.tcpMask);
            Be32(r, 8, k.tcpGateway);
            r[12] = static_cast<std::uint8_t>(k.tcpTimeout);
            r[13] = static_cast<std::uint8_t>(k.tcpBootTries);
            r[15] = static_cast<std::uint8_t>((k.rarpGateway ? 0x02 : 0) | (k.rarpSubnet ? 0x01 : 0));
            r[16] = static_cast<std::uint8_t>(k.tcpMethod & 7);
            break;
        case kOpReadProtocols:
            r.assign(6, 0);
            Be16(r, 2, k.supported);
            Be16(r, 4, k.enabled);
            break;
        case kOpReadEmail:
            r.assign(40, 0);
            Be32(r, 2, k.pop3Address);
            Be32(r, 18, k.smtpAddress);
            Be16(r, 34, static_cast<unsigned>(k.pop3PollFreq));
            Be16(r, 38, static_cast<unsigned>(k.pop3Timeout));
            break;
        case kOpReadPop3Name:
            r.assign(34, 0);
            PutText(r, 1, 33, k.pop3Name);
            break;
        case kOpReadPop3Password: r = {static_cast<std::uint8_t>(k.pop3PasswordSet ? 0 : 1)}; break;
        case kOpReadServerName:
            r.assign(33, 0);
            PutText(r, 1, 32, k.nodeName);
            break;
        case kOpReadSerialNumber:
            r.assign(34, 0);
            PutText(r, 0, 34, k.serial);
            break;
        case kOpReadService:
            if (index1 >= k.services.size()) {
                r = {1};
                break;
            }
            {
                const LegacyService& e = k.services[index1];
                r.assign(41, 0);
                const std::size_t n = std::min<std::size_t>(e.name.size(), 33);
                r[0] = static_cast<std::uint8_t>(n);
                std::copy(e.name.begin(), e.name.begin() + static_cast<long>(n), r.begin() + 1);
                r[34] = static_cast<std::uint8_t>(e.port);
                r[35] = e.protocols;
                r[37] = static_cast<std::uint8_t>(e.filter);
                r[38] = static_cast<std::uint8_t>(e.bot);
                r[39] = static_cast<std::uint8_t>(e.eot);
                r[40] = static_cast<std::uint8_t>(e.remotePrinter);
            }
            break;
        case kOpReadServiceString:
            if (index2 < 1 || index2 > k.serviceStrings.size()) {
                r = {1};
                break;
            }
            r.assign(66, 0);
            PutText(r, 1, 64, k.serviceStrings[index2 - 1]);
            break;
        case kOpReadPort:
            if (index1 >= k.ports.size()) {
                r = {1};
                break;
            }
            {
                // Bytes 2 to 6 hold the name; byte 7 is the port's index.
                r.assign(16, 0);
                const std::string& name = k.ports[index1];
                const std::size_t n = std::min<std::size_t>(name.size(), 5);
                r[1] = static_cast<std::uint8_t>(n);
                std::copy(name.begin(), name.begin() + static_cast<long>(n), r.begin() + 2);
                r[7] = static_cast<std::uint8_t>(index1);
            }
            break;
        case kOpReadNetbeuiDomain:
            r.assign(130, 0);
            PutText(r, 2, 128, k.netbeuiDomain);
            break;
        case kOpReadBanyanLogin:
            r.assign(66, 0);
            PutText(r, 1, 65, k.banyanLogin);
            break;
        case kOpReadBanyanPassword: r = {static_cast<std::uint8_t>(k.banyanPasswordSet ? 0 : 1)}; break;
        case kOpReadBanyanNumbers:
            r.assign(4, 0);
            Be16(r, 0, static_cast<unsigned>(k.banyanTimeout));
            Be16(r, 2, static_cast<unsigned>(k.banyanHops));
            break;
        case kOpReadVines:
            if (index2 >= k.services.size()) {
                r = {1};
                break;
            }
            r.assign(2 + k.services[index2].vines.size(), 0);
            std::copy(k.services[index2].vines.begin(), k.services[index2].vines.end(), r.begin() + 1);
            break;
        case kOpReadNetware:
            if (!s) {
                r = {1};
                break;
            }
            {
                const std::size_t names = std::min<std::size_t>(s->servers.size(), 8);
                r.assign(names <= 1 ? 76 : 80 + 50 * (names - 1), 0);
                r[1] = static_cast<std::uint8_t>(s->serverMode);
                r[52] = static_cast<std::uint8_t>(s->remotePrinter);
                if (names > 0) PutText(r, 4, 48, s->servers[0]);
                for (std::size_t j = 1; j < names; ++j) PutText(r, 80 + 50 * (j - 1), 50, s->servers[j]);
            }
            break;
        case kOpReadNdsTree:
            if (!s) {
                r = {1};
                break;
            }
            r.assign(4 + s->ndsTree.size() + 1, 0);
            Be16(r, 2, static_cast<unsigned>(s->ndsTree.size() + 1));
            std::copy(s->ndsTree.begin(), s->ndsTree.end(), r.begin() + 4);
            break;
        case kOpReadNdsContext:
            if (!s) {
                r = {1};
                break;
            }
            r.assign(4 + 2 * s->ndsContext.size() + 2, 0);
            Be16(r, 2, static_cast<unsigned>(2 * s->ndsContext.size() + 2));
            for (std::size_t j = 0; j < s->ndsContext.size(); ++j)
                r[4 + 2 * j] = static_cast<std::uint8_t>(s->ndsContext[j]);
            break;
        default: r = {1}; break;
    }
    Reply(c, op.number, std::move(r), json);
}

void CommandServer::HandleWrite(Connection& c, const Op& op, const std::vector<std::uint8_t>& p, std::string& json)
{
    Device& d = devices_[c.device];
    LegacyConfig& k = d.legacy.config;
    LegacyService* s = ServiceOf(c);
    static const std::map<int, std::size_t> kLength = {
        {kOpWriteTcpip, 19},       {kOpWritePop3Name, 35},       {kOpWriteServerName, 34},
        {kOpWriteEmail, 38},       {kOpWritePassword, 19},       {kOpWritePop3Password, 35},
        {kOpWriteService, 43},     {kOpWriteProtocols, 4},       {kOpWriteNetbeuiDomain, 130},
        {kOpWriteBanyanLogin, 67}, {kOpWriteBanyanPassword, 35}, {kOpWriteBanyanNumbers, 6},
        {kOpWriteServiceName, 30}, {kOpWriteNetware, 388},       {kOpWriteNdsTree, 260},
        {kOpWriteNdsContext, 260}, {kOpWriteVines, 68},          {kOpReset, 3}};
    auto done = [&](const std::string& what) { event_(json + ",\"write\":\"" + what + "\""); };
    if (p.size() < kLength.at(op.number)) {
        done("short");
        return;
    }
    if (d.legacy.faults.dropWrites.count(op.number)) {
        done("dropped");
        return;
    }
    const std::size_t i = p[1];
    switch (op.number) {
        case kOpWriteTcpip:
            k.tcpAddress = Get32(p, 2);
            k.tcpMask = Get32(p, 6);
            k.tcpGateway = Get32(p, 10);
            k.tcpTimeout = p[14];
            k.tcpBootTries = p[15];
            k.rarpGateway = (p[17] & 0x02) != 0;
            k.rarpSubnet = (p[17] & 0x01) != 0;
            k.tcpMethod = p[18] & 7;
            break;
        case kOpWritePop3Name: k.pop3Name = GetText(p, 2, 32); break;
        case kOpWriteServerName: k.nodeName = GetText(p, 2, 31); break;
        case kOpWriteEmail:
            k.pop3Address = Get32(p, 2);
            k.smtpAddress = Get32(p, 18);
            k.pop3PollFreq = static_cast<int>(Get16(p, 34));
            if (p.size() >= 40) k.pop3Timeout = static_cast<int>(Get16(p, 38));
            break;
        case kOpWritePassword:
            d.password = GetText(p, 2, 17);
            json += ",\"password_changed\":true";
            break;
        case kOpWritePop3Password:
            k.pop3Password = GetText(p, 2, 32);
            k.pop3PasswordSet = true;
            break;
        case kOpWriteService: {
            if (i >= k.services.size()) {
                done("no such service");
                return;
            }
            LegacyService& e = k.services[i];
            const std::size_t n = std::min<std::size_t>(p[2], 33);
            e.name = GetText(p, 3, n);
            e.port = p[2 + 34];
            e.protocols = p[2 + 35];
            e.filter = p[2 + 37];
            e.bot = p[2 + 38];
            e.eot = p[2 + 39];
            e.remotePrinter = p[2 + 40];
            std::string error;
            if (!EnsureListeners(c.device, error)) json += ",\"listen_error\":\"" + JsonEscape(error) + "\"";
            break;
        }
        case kOpWriteProtocols: k.enabled = static_cast<std::uint16_t>(Get16(p, 2)); break;
        case kOpWriteNetbeuiDomain: k.netbeuiDomain = GetText(p, 2, 127); break;
        case kOpWriteBanyanLogin: k.banyanLogin = GetText(p, 2, 64); break;
        case kOpWriteBanyanPassword:
            k.banyanPassword = GetText(p, 2, 32);
            k.banyanPasswordSet = true;
            break;
        case kOpWriteBanyanNumbers:
            k.banyanTimeout = static_cast<int>(Get16(p, 2));
            k.banyanHops = static_cast<int>(Get16(p, 4));
            break;
        case kOpWriteServiceName:
            if (!s) {
                done("no such service");
                return;
            }
            s->name = GetText(p, 1, 28);
            break;
        case kOpWriteNetware: {
            if (!s) {
                done("no such service");
                return;
            }
            s->serverMode = p[1];
            s->remotePrinter = p[50];
            std::vector<std::string> names;
            const std::string first = GetText(p, 2, 48);
            if (!first.empty()) names.push_back(first);
            for (std::size_t j = 0; j < 7; ++j) {
                const std::string n = GetText(p, 51 + 48 * j, 48);
                if (!n.empty()) names.push_back(n);
            }
            s->servers = names;
            break;
        }
        case kOpWriteNdsTree:
            if (!s) {
                done("no such service");
                return;
            }
            s->ndsTree = GetText(p, 4, std::min<std::size_t>(Get16(p, 2), 256));
            break;
        case kOpWriteNdsContext: {
            if (!s) {
                done("no such service");
                return;
            }
            std::string text;
            const std::size_t count = std::min<std::size_t>(Get16(p, 2) / 2, 128);
            for (std::size_t j = 0; j < count && 4 + 2 * j < p.size() && p[4 + 2 * j] != 0; ++j)
                text += static_cast<char>(p[4 + 2 * j]);
            s->ndsContext = text;
            break;
        }
        case kOpWriteVines: {
            const std::size_t index = p[2];
            if (index >= k.services.size()) {
                done("no such service");
                return;
            }
            k.services[index].vines = GetText(p, 3, 64);
            break;
        }
        case kOpReset:
            if (p[1] != quorvel::admin::device::kCommandResetGuard[0] ||
                p[2] != quorvel::admin::device::kCommandResetGuard[1]) {
                done("bad guard");
                return;
            }
            ++d.legacy.resets;
            json += ",\"action\":\"reset\"";
            break;
        default: break;
    }
    done("stored");
}

void CommandServer::HandleReload(Connection& c, const std::vector<std::uint8_t>& p, std::string& json)
{
    if (p.size() != 65 || p[1] != 0 || p[64] != quorvel::admin::device::kReloadPacketGuard) {
        json += ",\"reload\":\"refused\"";
        Reply(c, kOpReload, {1}, json);
        return;
    }
    json += ",\"reload\":\"accepted\",\"address\":\"" + IpDotted(Get32(p, 2)) + "\",\"file\":\"" +
            JsonEscape(GetText(p, 6, 33)) + "\",\"host\":\"" + JsonEscape(GetText(p, 39, 25)) + "\"";
    event_(json);
    // The server goes off to fetch its firmware: the connection ends.
    Close(c.id, "psim");
}

void CommandServer::Reply(Connection& c, int op, std::vector<std::uint8_t> bytes, std::string& json)
{
    const CommandFaults& f = devices_[c.device].legacy.faults;
    const bool applies = f.ops.empty() || f.ops.count(op);
    if (f.silent && applies) {
        event_(json + ",\"answer\":\"silent\"");
        return;
    }
    if (f.oversize > 0 && applies && bytes.size() < static_cast<std::size_t>(f.oversize))
        bytes.resize(static_cast<std::size_t>(f.oversize), 0);
    json += ",\"answer\":\"sent\",\"answer_bytes\":" + std::to_string(bytes.size());
    const int id = c.id;
    if (f.splitAt > 0 && applies && bytes.size() > static_cast<std::size_t>(f.splitAt)) {
        json += ",\"split_at\":" + std::to_string(f.splitAt);
        event_(json);
        const std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + f.splitAt);
        const std::vector<std::uint8_t> rest(bytes.begin() + f.splitAt, bytes.end());
        SendPacket(id, first);
        after_(f.splitPauseMs, [this, id, rest] { SendPacket(id, rest); });
    } else {
        event_(json);
        SendPacket(id, bytes);
    }
    if (f.staleBytes > 0 && applies) {
        const std::vector<std::uint8_t> stale(static_cast<std::size_t>(f.staleBytes), 0xEE);
        after_(f.stalePauseMs + (f.splitAt > 0 ? f.splitPauseMs : 0), [this, id, stale] { SendPacket(id, stale); });
    }
    if (f.keepSending && !c.keepSending) {
        c.keepSending = true;
        after_(f.keepSendingMs, [this, id] { KeepSending(id); });
    }
}

void CommandServer::SendPacket(int id, const std::vector<std::uint8_t>& bytes)
{
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    if (Send(it->second.socket, bytes.data(), static_cast<int>(bytes.size()), 0) < 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK)
        Close(id, "error " + std::to_string(WSAGetLastError()));
}

void CommandServer::KeepSending(int id)
{
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    const std::vector<std::uint8_t> junk(16, 0xEE);
    // A full send queue just skips a round; the peer is meant to be overrun.
    Send(it->second.socket, junk.data(), static_cast<int>(junk.size()), 0);
    after_(devices_[it->second.device].legacy.faults.keepSendingMs, [this, id] { KeepSending(id); });
}

void CommandServer::Close(int id, const std::string& by)
{
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    event_(Header(it->second) + ",\"event\":\"closed\",\"by\":\"" + JsonEscape(by) + "\"");
    byFd_.erase(it->second.fd);
    CloseSocket(it->second.socket);
    connections_.erase(it);
}

}  // namespace psim
