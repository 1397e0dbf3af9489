// Blocking datagram sockets with time-outs, for the engine's worker threads,
// and the IPX datagram tunnel over loopback UDP.
#pragma once

#include <cstdint>
#include <string>

#include <netinet/in.h>

namespace quorvel::console {

// What a failing socket call throws: the call's name and its error.
class CBlockingSocketException {
public:
    CBlockingSocketException(const char* operation, int code) : operation_(operation), code_(code) {}
    // "%s error #%d", or "%s error" for code 0, cut to size - 1 characters.
    int GetErrorMessage(char* buffer, unsigned size) const;
    int Code() const { return code_; }

private:
    std::string operation_;
    int code_;
};

// The UDP socket of the console's exchanges, with a time-out on each wait.
class CBlockingSocket {
public:
    CBlockingSocket() = default;
    ~CBlockingSocket();
    CBlockingSocket(const CBlockingSocket&) = delete;
    CBlockingSocket& operator=(const CBlockingSocket&) = delete;

    // Opens a socket of the type (SOCK_DGRAM), or closes it.
    void Create(int type);
    void Close();
    // 0 on time-out; the datagram's whole length otherwise (it may exceed size:
    // the datagram was longer than the buffer).
    int ReceiveDatagram(std::uint8_t* buffer, int size, sockaddr_in& sender, double seconds);
    // 0 on time-out or error.
    int Transmit(const std::uint8_t* bytes, int length, const sockaddr_in& to, double seconds);
    bool IsOpen() const { return handle_ >= 0; }
    // Broadcasts are refused by the platform until they are allowed.
    bool AllowBroadcast();
    // Room for a burst of answers (a search's replies all come at once).
    bool SetReceiveBuffer(int bytes);

private:
    int handle_ = -1;
};

// An IPX address: network, node, socket.
struct IpxAddress {
    std::uint8_t network[4] = {};
    std::uint8_t node[6] = {};
    std::uint16_t socket = 0;
};

// IPX datagram socket (the platform carries it over the loopback tunnel).
class IpxDatagramSocket {
public:
    ~IpxDatagramSocket();
    // Opens a socket of the IPX protocol number and binds it; SendTo and RecvFrom answer 0
    // on time-out or failure, as the UDP socket does.
    bool Create(int protocol);
    bool Bind();  // all-zero address: any network, any node, a socket the system picks
    void Close();
    bool AllowBroadcast();
    bool SetReceiveBuffer(int bytes);
    int SendTo(const std::uint8_t* bytes, int length, const IpxAddress& to, double seconds);
    int RecvFrom(std::uint8_t* buffer, int size, IpxAddress& from, double seconds);

private:
    int handle_ = -1;
    int protocol_ = 0;
    std::uint16_t port_ = 0;
};

}  // namespace quorvel::console
