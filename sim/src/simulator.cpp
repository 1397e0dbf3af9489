/*
 * Plays the network side of the devices and printers on one thread: a poll loop waits on standard
 * input, the UDP sockets and the command server's descriptors, and runs due timers between polls.
 * Receive reads datagrams and passes each on by its socket's role; for SNMP, OnSnmp and OnIpx pick
 * the devices and printers addressed, and Serve and ServePrinter then log the answer and send it
 * at once or by a timer. Control lines from standard input change devices and printers between
 * datagrams. SocketFor shares sockets by role and address, so code that changes an address or a
 * fault can ask for its sockets again. Bind has to succeed before Run, with the TFTP servers
 * already set, because Bind opens their sockets too.
 */
#include "simulator.h"

#include "agent.h"
#include "legacy_profile.h"
#include "packets.h"
#include "profile.h"

#include <quorvel/core/clock.h>
#include "quorvel/core/hex.h"
#include "quorvel/core/wholefile.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace quorvel::sim {

namespace {

// The handler does nothing but set this flag, the kind of object a signal handler may write. Run
// tests it on each turn; a signal that lands just before poll is noticed when the timeout of at
// most one second ends.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

// Makes the message's outer SEQUENCE claim 20 bytes more than follow it.
void OverrunOuterLength(std::vector<std::uint8_t>& bytes)
{
    // The tag and the first length byte must both be there before the length can be changed.
    if (bytes.size() < 2) return;
    const std::uint8_t first = bytes[1];
    if (first < 0x80) {
        // Short form: the byte is the length itself and must stay below 0x80. 0x30 (48) becomes
        // 0x44 (68), while 0x70 (112) would reach 132 and takes the other branch.
        if (first + 20 < 0x80)
            bytes[1] = std::uint8_t(first + 20);
        else
            bytes.pop_back();  // the short form cannot grow: send one byte less instead
        return;
    }
    // Long form: the low seven bits say how many length bytes follow. For 82 01 00, n is 2 and the
    // length 256; with 20 added it is 276, written back as 01 14.
    const std::size_t n = first & 0x7F;
    // With n zero the length is indefinite, so there is no number to raise; a message cut off
    // inside its length bytes is left as it is too.
    if (n == 0 || bytes.size() < 2 + n) return;
    std::size_t len = 0;
    for (std::size_t k = 0; k < n; ++k) len = (len << 8) | bytes[2 + k];
    len += 20;
    // Written from the last byte to the first into the same n bytes, so the contents after them do
    // not shift.
    for (std::size_t k = n; k-- > 0;) {
        bytes[2 + k] = std::uint8_t(len & 0xFF);
        len >>= 8;
    }
}

// The name of the request type for the event log. Types without a case here, GETBULK for one, are
// logged as "other".
std::string PduName(int command)
{
    switch (command) {
        case SNMP_MSG_GET: return "get";
        case SNMP_MSG_GETNEXT: return "getnext";
        case SNMP_MSG_RESPONSE: return "response";
        case SNMP_MSG_SET: return "set";
        default: return "other";
    }
}

bool IsBroadcast(std::uint32_t ip) { return ip == 0xFFFFFFFFu || (ip & 0xFF) == 0xFF; }

// Takes address and port in host byte order and converts both; a caller that converted them
// beforehand would swap them twice.
sockaddr_in Address(std::uint32_t ip, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

// Writes the high byte first whatever the host's byte order, as IPX header fields need. The caller
// provides room for two bytes; nothing is checked.
void PutBe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// The shifts run 24, 16, 8, 0, so 0x7F000001 becomes 7F 00 00 01. The caller provides room for
// four bytes.
void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

// The moment of construction is the zero point of the log's time_ms. Without an event file, Event
// drops what it is given until SetEventLog supplies one.
Simulator::Simulator(std::vector<Device> devices, std::unique_ptr<PrinterSet> printers, FILE* events, std::string store)
    : devices_(std::move(devices)), printers_(std::move(printers)), events_(events), store_(std::move(store)),
      start_(Clock::now())
{
    // Both callbacks hold this object's address, so the simulator must stay where it is for as
    // long as the command server can call them.
    command_ = std::make_unique<CommandServer>(
        devices_, [this](const std::string& json) { Event(json); },
        [this](int ms, std::function<void()> action) { After(ms, std::move(action)); });
}

// Closes the sockets listed in sockets_. The event log stays open, since whoever opened it closes
// it and checks the result.
Simulator::~Simulator()
{
    for (auto& [fd, s] : sockets_) close(fd);
}

// Milliseconds since construction, as text ready for the JSON line. While a datagram is being
// handled its arrival time stands in for the present: one that waited 40 ms and is handled at 1040
// is logged at 1000. Events from timers and control lines take the clock as it is.
std::string Simulator::Now() const
{
    const Clock::time_point now = arrival_ ? *arrival_ : Clock::now();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count());
}

// The file stays the caller's and must be open for as long as events can be written. The name
// serves only the message about a failed write.
void Simulator::SetEventLog(FILE* events, std::string name)
{
    events_ = events;
    eventsName_ = std::move(name);
}

// Expects the members of a JSON object without the braces, with strings already escaped:
// "event":"x" at 12 ms becomes {"time_ms":12,"event":"x"}. After one failed write nothing more is
// written.
void Simulator::Event(const std::string& json)
{
    if (!events_ || eventsFailed_) return;
    // Cleared so that a value left by some earlier call is not reported as the cause; if the write
    // fails without setting it, EIO is used.
    errno = 0;
    const bool written = std::fputs(("{\"time_ms\":" + Now() + "," + json + "}\n").c_str(), events_) >= 0;
    // The flush after each line lets a reader see an event while the run goes on, and brings a
    // full disk to light here rather than at the final close.
    if (std::fflush(events_) == 0 && written) return;
    // A log that misses events misleads whoever reads it: the run ends.
    const int cause = errno ? errno : EIO;
    // The two flags work together: quit_ ends the loop in Run, and eventsFailed_ makes Run return
    // 1 instead of 0.
    eventsFailed_ = true;
    quit_ = true;
    std::fprintf(stderr, "psim: %s: %s\n", eventsName_.c_str(), quorvel::file::ErrnoText(cause).c_str());
}

// Returns a non-blocking socket, or -1 with the reason in error. Address 0 listens on all
// addresses, and port 0 lets the kernel choose a port. The caller has to record or close the
// socket.
int Simulator::BindUdp(std::uint32_t ip, std::uint16_t port, std::string& error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    // Bind opens a wildcard listener and single addresses on the same port, which Linux allows for
    // UDP only if both sockets have this option set.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Asks the kernel to deliver each datagram's destination address. On the wildcard listener
    // this is how Receive learns which address was meant.
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    // Arrival times from the kernel, so a busy simulator does not skew the logged times.
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    // A search of hundreds of devices arrives as one burst.
    const int buffer = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in a = Address(ip, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The text is built before close, which could overwrite errno.
        error = "cannot bind " + IpText(ip) + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Hands out one socket per role and address: a known pair returns its descriptor, a new one is
// bound and entered in both maps, bound_ for this lookup and sockets_ for the poll loop. Because
// repeated calls cost only the lookup, handlers call it for each answer. Returns -1 with error set
// when binding fails.
int Simulator::SocketFor(Role role, std::uint32_t ip, std::string& error)
{
    auto it = bound_.find({role, ip});
    if (it != bound_.end()) return it->second;
    // Roles not named here get the TFTP port, which the device's own TFTP listener and the
    // separate TFTP servers share.
    const std::uint16_t port = role == Role::Snmp        ? kSnmpPort
                               : role == Role::Ipx       ? kIpxSnmpSocket
                               : role == Role::IpxStatus ? kIpxStatusSocket
                                                         : kTftpPort;
    const int fd = BindUdp(ip, port, error);
    if (fd < 0) return -1;
    Socket s;
    s.fd = fd;
    s.role = role;
    s.ip = ip;
    sockets_[fd] = s;
    bound_[{role, ip}] = fd;
    return fd;
}

// Opens whatever sockets the device's present settings call for and that are not open yet. It runs
// at the start, after an address change and after a change of faults. It closes none, so a delayed
// answer can still leave from a former address.
bool Simulator::BindDevice(Device& d, std::string& error)
{
    std::uint32_t other = 0;
    if (d.onIp && SocketFor(Role::Snmp, d.ip, error) < 0) return false;
    // A factory device gets no TFTP listener. When Serve gives it an address it clears the flag
    // and calls this again, which then opens one.
    if (d.onIp && !d.factory && SocketFor(Role::Tftp, d.ip, error) < 0) return false;
    if (d.onIpx) {
        // The last three bytes of the node become the last three octets of a loopback address: 01
        // 02 03 gives 127.1.2.3. The same mapping is used for printers and for senders, so both
        // ends find each other.
        const std::uint32_t ip = 0x7F000000u | (std::uint32_t(d.ipxNode[3]) << 16) | (d.ipxNode[4] << 8) | d.ipxNode[5];
        if (SocketFor(Role::Ipx, ip, error) < 0) return false;
        if (d.legacy.enabled && SocketFor(Role::IpxStatus, ip, error) < 0) return false;
        const StatusFaults& sf = d.legacy.statusFaults;
        if (d.legacy.enabled && sf.fromOtherNode &&
            SocketFor(Role::IpxStatus,
                      0x7F000000u | (std::uint32_t(sf.otherNode[3]) << 16) | (sf.otherNode[4] << 8) | sf.otherNode[5],
                      error) < 0)
            return false;
    }
    // Text that is no address opens nothing here, and Serve makes the same test and then keeps the
    // device's own address.
    if (!d.faults.answerFrom.empty() && ParseIp(d.faults.answerFrom, other)) {
        if (d.onIp && SocketFor(Role::Snmp, other, error) < 0) return false;
        if (d.onIpx && SocketFor(Role::Ipx, other, error) < 0) return false;
    }
    return true;
}

// Compares the addresses of devices and printers before opening the first socket, then binds the
// wildcard listeners, the devices, the TFTP servers, the command server and the printers. Stops at
// the first failure with the reason in error; sockets opened by then are closed by the destructor.
bool Simulator::Bind(std::string& error)
{
    std::map<std::uint32_t, std::string> owners;
    for (const Device& d : devices_) {
        // Factory devices are not entered, so several of them may share an address; OnSnmp then
        // gives a datagram sent there to each one.
        if (d.onIp && !d.factory && !owners.emplace(d.ip, d.nodeName).second) {
            error = "two devices at " + IpText(d.ip);
            return false;
        }
    }
    const std::size_t printerCount = printers_ ? printers_->Count() : 0;
    for (std::size_t i = 0; i < printerCount; ++i) {
        // A linked printer answers from its print server's address, so counting it as an owner
        // would report a clash that is none.
        if (printers_->Linked(i)) continue;
        if (!owners.emplace(printers_->Ip(i), printers_->Name(i)).second) {
            error = "two devices at " + IpText(printers_->Ip(i));
            return false;
        }
    }
    // One wildcard listener per transport takes every broadcast.
    if (SocketFor(Role::Snmp, 0, error) < 0 || SocketFor(Role::Ipx, 0, error) < 0) return false;
    for (Device& d : devices_)
        if (!BindDevice(d, error)) return false;
    for (const TftpServer& t : servers_) {
        // A device's own TFTP listener uses the same port. With SO_REUSEADDR the second bind would
        // succeed and the two sockets would compete for the datagrams, so the clash is refused
        // here.
        if (owners.count(t.ip)) {
            error = "a TFTP server at device address " + IpText(t.ip);
            return false;
        }
        if (SocketFor(Role::TftpServe, t.ip, error) < 0) return false;
    }
    if (!command_->Bind(error)) return false;
    for (std::size_t i = 0; i < printerCount; ++i) {
        const auto node = printers_->IpxNode(i);
        if (printers_->Linked(i)) continue;  // on its print server's sockets
        if (SocketFor(Role::Snmp, printers_->Ip(i), error) < 0 ||
            (printers_->OnIpx(i) &&
             SocketFor(Role::Ipx, 0x7F000000u | (std::uint32_t(node[3]) << 16) | (node[4] << 8) | node[5], error) < 0))
            return false;
    }
    return true;
}

// Runs the action on the loop's thread once the delay, converted by RealDuration, has passed. What
// the action captures must still be valid then, which is why the senders copy the answer's bytes
// and the address instead of referring to locals.
void Simulator::After(int systemMs, std::function<void()> action)
{
    const auto when =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(quorvel::clock::RealDuration(systemMs));
    timers_.emplace(when, std::move(action));
}

// Returns 0 after a quit or a signal, 1 when poll fails or the event log could not be written.
// Timers still waiting when the loop ends are not run, so their delayed answers are not sent.
int Simulator::Run()
{
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<pollfd> fds;
    while (!quit_ && !gStop) {
        // Rebuilt on each turn, because handlers, timers and control lines may have opened or
        // closed sockets since the last one.
        fds.clear();
        // Left out once input has ended; poll would otherwise report the closed input at once,
        // again and again, and the loop would spin.
        if (stdinOpen_) fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (auto& [fd, s] : sockets_) fds.push_back({fd, POLLIN, 0});
        const bool packetsWaiting = command_->AddPollFds(fds);
        int timeout = 1000;
        if (!timers_.empty()) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(timers_.begin()->first - Clock::now());
            // The cast drops fractions, so one is added: 4.7 ms left becomes 4, then 5, and poll
            // does not wake just short of the timer. An overdue timer, say -30, is clamped to 0.
            // The upper limit keeps the loop looking at gStop at least once a second.
            timeout = static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 1000));
        }
        // The command server already has work at hand, so poll only looks at the descriptors and
        // does not sleep.
        if (packetsWaiting) timeout = 0;
        const int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) return 1;
        // Due timers run whether poll found something, timed out or was interrupted, hence before
        // n is looked at.
        while (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
            // Taken out of the queue before it runs, because the action may itself add timers.
            auto action = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            action();
        }
        command_->Pump();
        // After a timeout or an interruption no descriptor has results to read.
        if (n <= 0) continue;
        for (const pollfd& p : fds) {
            if (!(p.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
            if (p.fd == STDIN_FILENO) {
                char buf[4096];
                const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
                // End of input, or a failed read, stops only the control channel; the simulator
                // goes on serving. A last line without its newline stays in the buffer and is not
                // carried out.
                if (got <= 0) {
                    stdinOpen_ = false;
                    continue;
                }
                controlBuffer_.append(buf, static_cast<std::size_t>(got));
                std::size_t nl;
                // One read may bring several lines or part of one. Each complete line is taken out
                // and handled; the rest waits in the buffer for the next read.
                while ((nl = controlBuffer_.find('\n')) != std::string::npos) {
                    const std::string line = controlBuffer_.substr(0, nl);
                    controlBuffer_.erase(0, nl + 1);
                    OnControl(line);
                }
                continue;
            }
            if (command_->Owns(p.fd)) {
                command_->OnReady(p.fd, p.revents);
                continue;
            }
            // Looked up afresh, since a handler earlier in this turn may have dropped the socket
            // that poll reported.
            auto it = sockets_.find(p.fd);
            if (it != sockets_.end()) Receive(it->second);
        }
    }
    return eventsFailed_ ? 1 : 0;
}

void Simulator::Receive(Socket& socket)
{
    // Copies, because handling a datagram may add or drop sockets.
    const Socket s = socket;
    // At most 256 datagrams are taken per call, so a flood on one socket cannot hold up timers and
    // the others. Poll reports what is left on the next turn.
    for (int i = 0; i < 256; ++i) {
        // Larger than the biggest UDP payload over IPv4, so no datagram is cut short.
        std::uint8_t data[65536];
        sockaddr_in from{};
        char control[256];
        iovec iov{data, sizeof data};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(s.fd, &msg, MSG_DONTWAIT);
        // An empty queue also ends up here, as the read does not wait.
        if (got < 0) return;
        // The bound address serves until the packet information gives the real destination; on a
        // wildcard listener it is 0.
        std::uint32_t to = s.ip;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                // Copied out because control data need not be aligned for the structure.
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                to = ntohl(info.ipi_addr.s_addr);
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp;
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                timespec real;
                // The kernel stamps with wall-clock time, while the log counts on Clock. Only the
                // age is carried over: a datagram stamped 12 ms ago gets an arrival 12 ms before
                // Clock's present.
                clock_gettime(CLOCK_REALTIME, &real);
                const auto age = std::chrono::seconds(real.tv_sec - stamp.tv_sec) +
                                 std::chrono::nanoseconds(real.tv_nsec - stamp.tv_nsec);
                // A wall-clock step could make the age negative or huge: keep it sane.
                if (age >= Clock::duration::zero() && age < std::chrono::seconds(60))
                    arrival_ = Clock::now() - std::chrono::duration_cast<Clock::duration>(age);
            }
        const auto length = static_cast<std::size_t>(got);
        // Clears the arrival time when this round ends, however it ends, so that later events do
        // not inherit it.
        struct ClearArrival {
            std::optional<Clock::time_point>& a;
            ~ClearArrival() { a.reset(); }
        } clear{arrival_};
        switch (s.role) {
            case Role::Snmp: OnSnmp(s, data, length, from, to); break;
            case Role::Ipx: OnIpx(data, length, from); break;
            case Role::IpxStatus: OnIpxStatus(data, length, from); break;
            case Role::Tftp: OnTftpRequest(s, data, length, from); break;
            case Role::TftpTransfer:
                if (s.transfer) OnTftpData(*s.transfer, data, length, from);
                break;
            case Role::TftpServe: OnTftpServe(s, data, length, from); break;
            case Role::TftpRead:
                if (s.read) OnTftpReadAck(*s.read, data, length, from);
                break;
            case Role::TftpPull:
                if (s.pull) OnPullData(*s.pull, data, length, from);
                break;
        }
        // The handler may have closed this very socket, and its number must not be read from
        // again.
        if (sockets_.find(s.fd) == sockets_.end()) return;
    }
}

// Picks the devices and printers a UDP request is meant for, by the address it was sent to, and
// lets each one answer. The request is decoded once for all of them. One that cannot be decoded is
// logged, as part of the broadcast event or as "undecodable", and gets no answer.
void Simulator::OnSnmp(const Socket&, const std::uint8_t* data, std::size_t length, const sockaddr_in& from,
                       std::uint32_t to)
{
    const std::string host = IpText(ntohl(from.sin_addr.s_addr));
    const int port = ntohs(from.sin_port);
    std::vector<Device*> targets;
    bool broadcast = false;
    for (Device& d : devices_)
        if (d.onIp && d.ip == to) targets.push_back(&d);
    // A printer behind a print server answers only through it.
    auto alone = [&](std::size_t i) { return !printers_->Linked(i); };
    const bool printerThere = printers_ && [&] {
        for (std::size_t i = 0; i < printers_->Count(); ++i)
            if (alone(i) && printers_->Ip(i) == to) return true;
        return false;
    }();
    // Tried only when nobody owns the exact address, so a device at an address ending in 255 still
    // gets its requests as its own.
    if (targets.empty() && !printerThere && IsBroadcast(to)) {
        broadcast = true;
        for (Device& d : devices_)
            if (d.onIp) targets.push_back(&d);
    }
    std::vector<std::size_t> printerTargets;
    for (std::size_t i = 0; printers_ && i < printers_->Count(); ++i)
        if (alone(i) && printers_->Ip(i) == to) printerTargets.push_back(i);
    if (targets.empty() && printerTargets.empty() && IsBroadcast(to)) {
        broadcast = true;
        for (std::size_t i = 0; printers_ && i < printers_->Count(); ++i)
            if (alone(i)) printerTargets.push_back(i);
    }
    Message request;
    const bool decoded = Decode(data, length, request);
    if (broadcast)
        Event("\"event\":\"broadcast\",\"transport\":\"udp\",\"source\":\"" + host + "\",\"port\":" +
              std::to_string(port) + ",\"to\":\"" + IpText(to) + "\",\"decoded\":" + (decoded ? "true" : "false") +
              ",\"devices\":" + std::to_string(targets.size() + printerTargets.size()));
    if (!decoded) {
        if (!broadcast)
            Event("\"event\":\"undecodable\",\"transport\":\"udp\",\"source\":\"" + host + "\",\"to\":\"" + IpText(to) +
                  "\",\"bytes\":" + std::to_string(length));
        return;
    }
    for (Device* d : targets) {
        // The device's printer member is an index into the printers, negative when it has none. A
        // direct request that the printer takes goes to it; other requests, and broadcasts, are
        // answered by the print server itself.
        if (!broadcast && d->printer >= 0 && printers_->Takes(static_cast<std::size_t>(d->printer), request))
            ServePrinter(static_cast<std::size_t>(d->printer), request, data, length, false, false, host, port, from,
                         nullptr, d);
        else
            Serve(*d, request, false, broadcast, host, port, from, nullptr);
    }
    for (std::size_t i : printerTargets)
        ServePrinter(i, request, data, length, false, broadcast, host, port, from, nullptr);
}

// The IPX counterpart of OnSnmp: a UDP datagram holds a 30-byte IPX header and then the SNMP
// message. Matching goes by network and node in that header. Packets with a bad header, or for
// another socket, are dropped without an event.
void Simulator::OnIpx(const std::uint8_t* data, std::size_t length, const sockaddr_in& from)
{
    IpxHeader h;
    if (!ParseIpxHeader(data, length, h)) return;
    const std::size_t declared = h.length;
    const std::uint32_t destNet = h.destNetwork;
    const std::uint8_t* destNode = h.destNode.data();
    const std::uint16_t destSocket = h.destSocket;
    const std::uint32_t srcNet = h.srcNetwork;
    std::array<std::uint8_t, 6> srcNode = h.srcNode;
    const std::uint16_t srcSocket = h.srcSocket;
    if (destSocket != kIpxSnmpSocket) return;
    const bool broadcast = std::all_of(destNode, destNode + 6, [](std::uint8_t b) { return b == 0xFF; });
    // Answers go back to the sender's node and socket, which the tunnel maps to 127.a.b.c and a UDP port.
    sockaddr_in replyTo = from;
    const bool zeroNode = std::all_of(srcNode.begin(), srcNode.end(), [](std::uint8_t b) { return b == 0; });
    if (!zeroNode) {
        if (srcNode[0] != 0 || srcNode[1] != 0 || srcNode[2] != 0x7F) return;
        replyTo = Address(0x7F000000u | (std::uint32_t(srcNode[3]) << 16) | (srcNode[4] << 8) | srcNode[5], srcSocket);
    } else {
        // A sender that left its own address out is answered where its datagram came from.
        PutBe32(srcNode.data() + 2, ntohl(from.sin_addr.s_addr));
        srcNode[0] = srcNode[1] = 0;
    }
    const std::string host = IpxText(srcNet, srcNode);
    std::vector<Device*> targets;
    for (Device& d : devices_) {
        if (!d.onIpx) continue;
        // Networks 0 and FFFFFFFF stand for whichever network the device is on; any other number
        // has to be the device's own.
        const bool netMatch = destNet == 0 || destNet == 0xFFFFFFFFu || destNet == d.ipxNetwork;
        if (netMatch && (broadcast || std::equal(d.ipxNode.begin(), d.ipxNode.end(), destNode))) targets.push_back(&d);
    }
    std::vector<std::size_t> printerTargets;
    for (std::size_t i = 0; printers_ && i < printers_->Count(); ++i) {
        const auto node = printers_->IpxNode(i);
        if (printers_->OnIpx(i) && !printers_->Linked(i) &&
            (broadcast || std::equal(node.begin(), node.end(), destNode)))
            printerTargets.push_back(i);
    }
    Message request;
    const bool decoded = Decode(data + 30, declared - 30, request);
    if (broadcast)
        Event("\"event\":\"broadcast\",\"transport\":\"ipx\",\"source\":\"" + host +
              "\",\"port\":" + std::to_string(srcSocket) + ",\"network\":\"" +
              IpxText(destNet, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).substr(0, 8) + "\",\"decoded\":" +
              (decoded ? "true" : "false") + ",\"devices\":" + std::to_string(targets.size() + printerTargets.size()));
    if (!decoded) return;
    // The answer's header: to the sender, from the device.
    std::uint8_t reply[30];
    // FF FF means that no checksum is used. Bytes 2 and 3, the length, are filled in when the
    // answer is framed and its size is known.
    reply[0] = reply[1] = 0xFF;
    reply[4] = 0;
    reply[5] = 4;
    PutBe32(reply + 6, srcNet);
    std::copy(srcNode.begin(), srcNode.end(), reply + 10);
    PutBe16(reply + 16, srcSocket);
    for (Device* d : targets) {
        // The sender's half of the header is shared; the device's half is overwritten for each
        // target. This works because Serve copies the header into its frame before it returns.
        PutBe32(reply + 18, d->ipxNetwork);
        std::copy(d->ipxNode.begin(), d->ipxNode.end(), reply + 22);
        PutBe16(reply + 28, kIpxSnmpSocket);
        Serve(*d, request, true, broadcast, host, srcSocket, replyTo, reply);
    }
    for (std::size_t i : printerTargets) {
        const auto node = printers_->IpxNode(i);
        // Printers were chosen by node alone, so the answer names the network the request was
        // addressed to.
        PutBe32(reply + 18, destNet);
        std::copy(node.begin(), node.end(), reply + 22);
        PutBe16(reply + 28, kIpxSnmpSocket);
        ServePrinter(i, request, data + 30, declared - 30, true, broadcast, host, srcSocket, replyTo, reply);
    }
}

// Lets one printer handle a request, logs it and sends the answer with the extras the printer asks
// for. ipxHeader must point to 30 bytes when ipx is true. raw is the request as received, kept for
// the log. behind is the print server a linked printer answers through, and null for a printer
// with its own address.
void Simulator::ServePrinter(std::size_t i, const Message& request, const std::uint8_t* raw, std::size_t rawLength,
                             bool ipx, bool broadcast, const std::string& sourceHost, int sourcePort,
                             const sockaddr_in& replyTo, const std::uint8_t* ipxHeader, const Device* behind)
{
    // A printer behind a print server answers from the server's present address.
    const auto node = behind ? behind->ipxNode : printers_->IpxNode(i);
    const std::uint32_t ip = behind ? behind->ip : printers_->Ip(i);
    const std::uint32_t ownIp = ipx ? (0x7F000000u | (std::uint32_t(node[3]) << 16) | (node[4] << 8) | node[5]) : ip;
    std::string json = "\"device\":\"" + IpText(ip) + "\"" + (behind ? ",\"to\":\"printer\"" : "") + ",\"printer\":\"" +
                       JsonEscape(printers_->Name(i)) + "\",\"transport\":\"" + (ipx ? "ipx" : "udp") +
                       "\",\"source\":\"" + sourceHost + "\",\"port\":" + std::to_string(sourcePort) +
                       ",\"broadcast\":" + (broadcast ? "true" : "false") + ",\"pdu\":\"" + PduName(request.command) +
                       "\",\"request_id\":" + std::to_string(request.requestId) + ",\"bindings\":[";
    for (std::size_t k = 0; k < request.bindings.size(); ++k)
        json += (k ? "," : "") + BindingJson(request.bindings[k], printers_->IsSecret(request.bindings[k].name));
    json += "]";
    PrinterAnswer out = printers_->Handle(i, request, sourceHost);
    json += std::string(",\"community_ok\":") + (out.communityOk ? "true" : "false");
    bool secret = false;
    // One secret binding is enough to withhold the whole datagram, as its hex would show the value
    // in plain form.
    for (const Binding& b : request.bindings) secret = secret || printers_->IsSecret(b.name);
    // A datagram that carries a password is logged by its length only.
    if (secret) {
        json += ",\"length\":" + std::to_string(rawLength);
    } else {
        json += ",\"hex\":\"" + quorvel::HexString(raw, rawLength, quorvel::HexCase::Lower) + "\"";
    }
    if (!out.actions.empty()) {
        json += ",\"panel_actions\":[";
        for (std::size_t k = 0; k < out.actions.size(); ++k)
            json += std::string(k ? "," : "") + "\"" + out.actions[k] + "\"";
        json += "]";
    }
    if (!out.answer) {
        Event(json + ",\"answer\":\"silent\"");
        return;
    }
    // The overrun is applied before the IPX header goes in front, as it changes the second byte of
    // the SNMP message. The IPX length counts the header: 50 bytes of SNMP give 80, written as 00
    // 50.
    auto frame = [&](const Message& m) {
        std::vector<std::uint8_t> bytes = Encode(m);
        if (out.overrun) OverrunOuterLength(bytes);
        if (ipx) {
            std::vector<std::uint8_t> framed(ipxHeader, ipxHeader + 30);
            framed.insert(framed.end(), bytes.begin(), bytes.end());
            PutBe16(framed.data() + 2, static_cast<std::uint16_t>(std::min<std::size_t>(framed.size(), 0xFFFF)));
            bytes.swap(framed);
        }
        return bytes;
    };
    std::string error;
    const int fd = SocketFor(ipx ? Role::Ipx : Role::Snmp, ownIp, error);
    if (fd < 0) return;
    std::vector<std::vector<std::uint8_t>> first;
    for (const Message& m : out.before) first.push_back(frame(m));
    const std::vector<std::uint8_t> bytes = frame(out.reply);
    json += ",\"error_status\":" + std::to_string(out.reply.errorStatus) +
            ",\"error_index\":" + std::to_string(out.reply.errorIndex) +
            ",\"answer_bindings\":" + std::to_string(out.reply.bindings.size()) + ",\"answer\":\"sent\"";
    Event(json);
    const bool otherPort = out.otherPortFirst, twice = out.twice;
    // Everything the sender needs is copied into it, because it may run long after this call has
    // returned.
    auto send = [this, fd, ownIp, first, bytes, replyTo, otherPort, twice]() {
        auto to = reinterpret_cast<const sockaddr*>(&replyTo);
        if (otherPort) {
            std::string ignored;
            // Port 0 gives a port of the kernel's choosing, so this copy comes from the right
            // address but not from the port that was asked. The socket is closed straight after,
            // as nothing is to be received on it.
            const int other = BindUdp(ownIp, 0, ignored);
            if (other >= 0) {
                sendto(other, bytes.data(), bytes.size(), 0, to, sizeof replyTo);
                close(other);
            }
        }
        for (const auto& b : first) sendto(fd, b.data(), b.size(), 0, to, sizeof replyTo);
        for (int k = 0; k < (twice ? 2 : 1); ++k) sendto(fd, bytes.data(), bytes.size(), 0, to, sizeof replyTo);
    };
    if (out.delayMs > 0)
        After(out.delayMs, send);
    else
        send();
    if (out.twiceAfterMs > 0) {
        auto again = [fd, bytes, replyTo]() {
            sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&replyTo), sizeof replyTo);
        };
        // Counted from the first sending, not from now: a delay of 200 ms and a repeat after 300
        // make 500.
        After(out.delayMs + out.twiceAfterMs, again);
    }
}

// Lets one device handle a request, then logs and sends the answer as its faults dictate, and last
// carries out a firmware fetch or a move to a new address. The device must be an element of
// devices_, and ipxHeader must point to 30 bytes when ipx is true.
void Simulator::Serve(Device& device, const Message& request, bool ipx, bool broadcast, const std::string& sourceHost,
                      int sourcePort, const sockaddr_in& replyTo, const std::uint8_t* ipxHeader)
{
    const std::string label = device.Label();
    // Kept so that the answer leaves from the address that was asked, even when the request gives
    // the device a new one.
    const std::uint32_t oldIp = device.ip;
    Outcome out = Handle(device, request, sourceHost);
    std::string json = "\"device\":\"" + label + "\",\"transport\":\"" + (ipx ? "ipx" : "udp") + "\",\"source\":\"" +
                       sourceHost + "\",\"port\":" + std::to_string(sourcePort) +
                       ",\"broadcast\":" + (broadcast ? "true" : "false") + ",\"pdu\":\"" + PduName(request.command) +
                       "\",\"request_id\":" + std::to_string(request.requestId) +
                       ",\"community_ok\":" + (request.community == device.community ? "true" : "false") +
                       (device.printer >= 0 ? ",\"to\":\"print_server\"" : "") + ",\"bindings\":[";
    for (std::size_t i = 0; i < request.bindings.size(); ++i)
        json += (i ? "," : "") + BindingJson(request.bindings[i], SecretBinding(request.bindings[i].name));
    json += "]";
    if (!out.actions.empty()) {
        json += ",\"actions\":[";
        for (std::size_t i = 0; i < out.actions.size(); ++i)
            json += std::string(i ? "," : "") + "\"" + out.actions[i] + "\"";
        json += "]";
    }
    if (!out.answer) {
        Event(json + ",\"answer\":\"silent\"");
        return;
    }
    std::vector<std::uint8_t> bytes = Encode(out.reply);
    // Numbers the answers from 1 for the drop and garble lists. Dropped answers count, silence
    // does not: with 2 in dropAnswers, the second answer is lost and the third leaves. The control
    // key reset_count starts the numbering again.
    const int count = ++device.answersCounted;
    json += ",\"error_status\":" + std::to_string(out.reply.errorStatus) +
            ",\"error_index\":" + std::to_string(out.reply.errorIndex) +
            ",\"answer_bindings\":" + std::to_string(out.reply.bindings.size()) +
            ",\"answer_bytes\":" + std::to_string(bytes.size()) + ",\"answer_number\":" + std::to_string(count);
    const Faults& f = device.faults;
    std::string fate = "sent";
    if (f.dropAnswers.count(count)) {
        Event(json + ",\"answer\":\"dropped\"");
        return;
    }
    // Checked before garbling, which changes the first byte and so needs one.
    if (bytes.empty()) {
        Event(json + ",\"answer\":\"unencodable\"");
        return;
    }
    // garble spoils each answer, garbleAnswers just those with the listed numbers. The tag 0x30
    // turns into 0xCF.
    if (f.garble || f.garbleAnswers.count(count)) {
        // The outer SEQUENCE tag turned into something no decoder takes.
        bytes[0] ^= 0xFF;
        fate = "garbled";
    }
    // The header is added after the garbling and stays intact, so the packet still reaches the
    // sender and only the SNMP part is unreadable.
    if (ipx) {
        std::vector<std::uint8_t> framed(ipxHeader, ipxHeader + 30);
        framed.insert(framed.end(), bytes.begin(), bytes.end());
        PutBe16(framed.data() + 2, static_cast<std::uint16_t>(std::min<std::size_t>(framed.size(), 0xFFFF)));
        bytes.swap(framed);
    }
    std::string error;
    std::uint32_t fromIp =
        ipx ? (0x7F000000u | (std::uint32_t(device.ipxNode[3]) << 16) | (device.ipxNode[4] << 8) | device.ipxNode[5])
            : oldIp;
    std::uint32_t other = 0;
    if (!f.answerFrom.empty() && ParseIp(f.answerFrom, other)) fromIp = other;
    const int fd = SocketFor(ipx ? Role::Ipx : Role::Snmp, fromIp, error);
    if (fd < 0) {
        Event(json + ",\"answer\":\"unsendable\",\"reason\":\"" + JsonEscape(error) + "\"");
        return;
    }
    // duplicate counts the extra copies: 2 sends three in all, and a negative value counts as 0.
    const int copies = 1 + std::max(0, f.duplicate);
    json += ",\"answer\":\"" + fate + "\",\"from\":\"" + IpText(fromIp) + "\"";
    if (copies > 1) json += ",\"copies\":" + std::to_string(copies);
    if (f.delayMs > 0) json += ",\"delay_ms\":" + std::to_string(f.delayMs);
    if (out.moved) json += ",\"new_address\":\"" + IpText(out.newIp) + "\"";
    // Logged before it leaves, so whoever reads the answer finds its event written.
    Event(json);
    auto send = [fd, bytes, replyTo, copies]() {
        for (int i = 0; i < copies; ++i)
            sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&replyTo), sizeof replyTo);
    };
    // A reload order makes the device fetch its firmware once it has answered.
    const bool pull = std::find(out.actions.begin(), out.actions.end(), "firmware_reload") != out.actions.end();
    // The delayed action keeps the position in devices_ rather than a reference to the parameter.
    const std::size_t index = static_cast<std::size_t>(&device - devices_.data());
    if (f.delayMs > 0) {
        // The fetch sits in the same action as the answer, so a delay holds back both and keeps
        // their order.
        After(f.delayMs, [this, send, pull, index] {
            send();
            if (pull) StartPull(devices_[index]);
        });
    } else {
        send();
        if (pull) StartPull(device);
    }
    if (out.moved) {
        // The move comes after the sender has been given its socket, so the answer belongs to the
        // old address. The factory flag is cleared before BindDevice, which opens the TFTP
        // listener only without it.
        device.ip = out.newIp;
        device.factory = false;
        if (!BindDevice(device, error))
            Event("\"device\":\"" + IpText(out.newIp) + "\",\"event\":\"rebind_failed\",\"reason\":\"" +
                  JsonEscape(error) + "\"");
    }
}

// Returns an empty string on success, otherwise the reason for the answer line. The control
// handlers below report in the same way.
std::string Simulator::ControlObjects(const QJsonValue& objects, const std::string& selector,
                                      const std::vector<Device*>& devices, const std::vector<std::size_t>& printers)
{
    const std::string text = QJsonDocument(objects.toObject()).toJson(QJsonDocument::Compact).toStdString();
    std::string error;
    std::vector<Binding> values;
    // The whole text is parsed once before anything is changed, so a malformed value is refused
    // with all devices and printers as they were.
    if (!ParseObjectsJson(text, values, error)) return error;
    if (devices.empty() && printers.empty()) return "no device \"" + selector + "\"";
    for (Device* d : devices)
        if (!SetObjectsJson(*d, text, error)) return error;
    for (std::size_t i : printers)
        for (const Binding& b : values) printers_->Put(i, b);
    return {};
}

// Stops at the first printer that refuses; those before it keep their new faults. The caller makes
// sure that at least one printer was chosen.
std::string Simulator::ControlPrinterFaults(const QJsonValue& faults, const std::vector<std::size_t>& printers)
{
    const std::string text = QJsonDocument(faults.toObject()).toJson(QJsonDocument::Compact).toStdString();
    for (std::size_t i : printers) {
        std::string error;
        if (!printers_->SetFaults(i, text, error)) return error;
    }
    return {};
}

// Applies the fault groups of one control line in a fixed order, whatever their order in the JSON.
// BindDevice follows each group, since a fault may name an address that has no socket yet. When a
// group is refused, those applied before it stay in force.
std::string Simulator::ControlDeviceFaults(const QJsonObject& o, Device& d)
{
    std::string error;
    for (const char* key : {"faults", "tftp_faults"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) continue;
        const std::string text = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString();
        // The flag tells ApplyFaultsJson which of the two groups it has been given. Sockets are
        // opened only if the faults were accepted.
        if (!ApplyFaultsJson(d, text, std::strcmp(key, "tftp_faults") == 0, error) || !BindDevice(d, error))
            return error;
    }
    for (const char* key : {"command_faults", "status_faults"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) continue;
        // These two groups exist for legacy devices alone; with "*" as the selector, the first
        // other device ends the line with this error.
        if (!d.legacy.enabled) return d.Label() + " is not a legacy device";
        const bool command = std::strcmp(key, "command_faults") == 0;
        if (!(command ? ApplyCommandFaults(d, v.toObject(), error) : ApplyStatusFaults(d, v.toObject(), error)) ||
            !BindDevice(d, error))
            return error;
    }
    if (o.value(QLatin1String("reset_count")).toBool()) d.answersCounted = 0;
    return {};
}

// A control line: a JSON object whose "device" chooses print servers and
// printers ("*" all of them) and whose keys say what changes; "ok" or
// "error: ..." on standard output.
void Simulator::OnControl(const std::string& line)
{
    // Blank lines are passed over without an answer.
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &parseError);
    auto answer = [](const std::string& text) {
        std::fputs((text + "\n").c_str(), stdout);
        // Flushed at once, because the other end of a pipe waits for this line before it goes on.
        std::fflush(stdout);
    };
    if (!doc.isObject()) return answer("error: a control line is one JSON object");
    const QJsonObject o = doc.object();
    // Handled before the selector, so quitting needs no device. The answer is out before the loop
    // sees the flag.
    if (o.value(QLatin1String("cmd")).toString() == QLatin1String("quit")) {
        answer("ok");
        quit_ = true;
        return;
    }
    const std::string selector = o.value(QLatin1String("device")).toString().toStdString();
    std::vector<Device*> chosen;
    // A device can be named by its label or, on IPX, by its network and node; more than one may
    // match.
    for (Device& d : devices_)
        if (selector == "*" || d.Label() == selector || (d.onIpx && IpxText(d.ipxNetwork, d.ipxNode) == selector))
            chosen.push_back(&d);
    std::vector<std::size_t> chosenPrinters;
    for (std::size_t i = 0; printers_ && i < printers_->Count(); ++i)
        if (selector == "*" || IpText(printers_->Ip(i)) == selector || printers_->Name(i) == selector)
            chosenPrinters.push_back(i);
    // Whether the line goes on to any of these keys.
    auto more = [&o](std::initializer_list<const char*> keys) {
        for (const char* k : keys)
            if (!o.value(QLatin1String(k)).isUndefined()) return true;
        return false;
    };
    // New values for objects, on print servers and printers alike.
    if (const QJsonValue objects = o.value(QLatin1String("objects")); !objects.isUndefined()) {
        if (const std::string error = ControlObjects(objects, selector, chosen, chosenPrinters); !error.empty())
            return answer("error: " + error);
        // A line with none of these keys is done. Going on would refuse it when it names only
        // printers, as the last step requires a print server.
        if (!more({"faults", "tftp_faults", "printer_faults", "command_faults", "status_faults"})) return answer("ok");
    }
    if (const QJsonValue faults = o.value(QLatin1String("printer_faults")); !faults.isUndefined()) {
        if (chosenPrinters.empty()) return answer("error: no printer \"" + selector + "\"");
        if (const std::string error = ControlPrinterFaults(faults, chosenPrinters); !error.empty())
            return answer("error: " + error);
        // The same early end, for a line whose faults were meant for printers alone.
        if (!more({"faults", "tftp_faults", "command_faults", "status_faults"})) return answer("ok");
    }
    if (chosen.empty()) return answer("error: no device \"" + selector + "\"");
    // The first refusal ends the line with an error; devices handled before it keep their changes.
    // Either way the line gets one answer.
    for (Device* d : chosen)
        if (const std::string error = ControlDeviceFaults(o, *d); !error.empty()) return answer("error: " + error);
    answer("ok");
}

}  // namespace quorvel::sim
