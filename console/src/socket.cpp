// Blocking datagram sockets with scaled time-outs, and the IPX tunnel.
#include "tessik/socket.h"

#include "quorvel/core/clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int PollMs(double seconds) {
    auto ns = quorvel::clock::RealDuration(static_cast<std::int64_t>(seconds * 1000));
    long long ms = (ns.count() + 999999) / 1000000;
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

// Waits for the event; false on time-out or error.
bool WaitFor(int fd, short events, double seconds) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, PollMs(seconds));
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events);
}

}  // namespace

int CBlockingSocketException::GetErrorMessage(char* buffer, unsigned size) const {
    if (!buffer || size == 0) return TRUE;
    if (code_ == 0)
        std::snprintf(buffer, size, "%s error", operation_.c_str());
    else
        std::snprintf(buffer, size, "%s error #%d", operation_.c_str(), code_);
    return TRUE;
}

bool IsDestinationAllowed(const in_addr& address) {
    const char* only = std::getenv("QUORVEL_LOOPBACK_ONLY");
    if (!only || std::strcmp(only, "1") != 0) return true;
    std::uint32_t a = ntohl(address.s_addr);
    if ((a >> 24) == 127) return true;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    if (const char* extra = std::getenv("QUORVEL_LOOPBACK_EXTRA")) {
        std::string list = extra;
        size_t start = 0;
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            std::string one = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (one == text) return true;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    std::fprintf(stderr, "tessik: refusing to send to %s outside loopback\n", text);
    return false;
}

CBlockingSocket::~CBlockingSocket() {
    if (handle_ >= 0) ::close(handle_);
}

void CBlockingSocket::Create(int type) {
    handle_ = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (handle_ < 0) throw CBlockingSocketException("Create", errno);
}

void CBlockingSocket::Close() {
    if (handle_ < 0) return;
    int h = handle_;
    handle_ = -1;
    if (::close(h) != 0) throw CBlockingSocketException("Close", errno);
}

int CBlockingSocket::ReceiveDatagram(std::uint8_t* buffer, int size, sockaddr_in& sender, double seconds) {
    if (!WaitFor(handle_, POLLIN, seconds)) return 0;
    socklen_t len = sizeof sender;
    ssize_t n = ::recvfrom(handle_, buffer, static_cast<size_t>(size), MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&sender), &len);
    if (n < 0) throw CBlockingSocketException("ReceiveDatagram", errno);
    return static_cast<int>(n);
}

int CBlockingSocket::Transmit(const std::uint8_t* bytes, int length, const sockaddr_in& to, double seconds) {
    if (!IsDestinationAllowed(to.sin_addr)) return 0;
    if (!WaitFor(handle_, POLLOUT, seconds)) return 0;
    ssize_t n = ::sendto(handle_, bytes, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to);
    return n < 0 ? 0 : static_cast<int>(n);
}

IpxDatagramSocket::~IpxDatagramSocket() { Close(); }

bool IpxDatagramSocket::Create(int protocol) {
    protocol_ = protocol;
    handle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return handle_ >= 0;
}

bool IpxDatagramSocket::Bind() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(handle_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    socklen_t len = sizeof a;
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
    port_ = ntohs(a.sin_port);
    return true;
}

void IpxDatagramSocket::Close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

int IpxDatagramSocket::SendTo(const std::uint8_t* bytes, int length, const IpxAddress& to, double seconds) {
    // Only loopback nodes 00:00:7f:a:b:c (and the broadcast node) have a tunnel address.
    in_addr dest{};
    bool broadcast = std::all_of(std::begin(to.node), std::end(to.node), [](std::uint8_t b) { return b == 0xff; });
    if (broadcast) {
        dest.s_addr = htonl(0x7fffffffu);
    } else if (to.node[0] == 0 && to.node[1] == 0 && to.node[2] == 0x7f) {
        dest.s_addr = htonl(0x7f000000u | (to.node[3] << 16) | (to.node[4] << 8) | to.node[5]);
    } else {
        std::fprintf(stderr, "tessik: IPX node outside the loopback tunnel\n");
        return 0;
    }
    if (length < 0 || length > 1536) return 0;
    std::uint8_t packet[30 + 1536];
    int total = 30 + length;
    packet[0] = 0xff;
    packet[1] = 0xff;
    packet[2] = static_cast<std::uint8_t>(total >> 8);
    packet[3] = static_cast<std::uint8_t>(total);
    packet[4] = 0;                                               // transport control
    packet[5] = static_cast<std::uint8_t>(protocol_ - 1000);     // packet type
    std::memcpy(packet + 6, to.network, 4);
    std::memcpy(packet + 10, to.node, 6);
    packet[16] = static_cast<std::uint8_t>(to.socket >> 8);
    packet[17] = static_cast<std::uint8_t>(to.socket);
    std::memset(packet + 18, 0, 4);
    const std::uint8_t self[6] = {0, 0, 0x7f, 0, 0, 1};
    std::memcpy(packet + 22, self, 6);
    packet[28] = static_cast<std::uint8_t>(port_ >> 8);
    packet[29] = static_cast<std::uint8_t>(port_);
    std::memcpy(packet + 30, bytes, static_cast<size_t>(length));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = dest;
    a.sin_port = htons(to.socket);
    if (!IsDestinationAllowed(dest)) return 0;
    if (!WaitFor(handle_, POLLOUT, seconds)) return 0;
    ssize_t n = ::sendto(handle_, packet, static_cast<size_t>(total), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return n < 30 ? 0 : static_cast<int>(n - 30);
}

int IpxDatagramSocket::RecvFrom(std::uint8_t* buffer, int size, IpxAddress& from, double seconds) {
    if (!WaitFor(handle_, POLLIN, seconds)) return 0;
    std::uint8_t packet[30 + 2048];
    ssize_t n = ::recv(handle_, packet, sizeof packet, MSG_TRUNC);
    if (n < 30) return 0;
    std::memcpy(from.network, packet + 18, 4);
    std::memcpy(from.node, packet + 22, 6);
    from.socket = static_cast<std::uint16_t>((packet[28] << 8) | packet[29]);
    int payload = static_cast<int>(n) - 30;
    int copy = payload;
    if (copy > size) copy = size;
    if (copy > static_cast<int>(sizeof packet) - 30) copy = static_cast<int>(sizeof packet) - 30;
    std::memcpy(buffer, packet + 30, static_cast<size_t>(copy));
    return payload;
}
