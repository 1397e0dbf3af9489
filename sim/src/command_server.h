// The command protocol of the legacy print servers, served over the platform's SPX:
// one listener per device on socket 0x400C + 16n (n = 0 and every service port),
// connection 0 for the device-wide operations, connection n for the NetWare
// operations of the service on port n. Replies are built here from the device's
// legacy configuration, never with the administration program's codec.
#pragma once

#include "device.h"

#include <quorvel/net/winsock.h>

#include <poll.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::sim {

inline constexpr std::uint16_t kCommandSocket = 0x400C;

class CommandServer {
public:
    using EventSink = std::function<void(const std::string& json)>;
    using Scheduler = std::function<void(int systemMs, std::function<void()> action)>;

    CommandServer(std::vector<Device>& devices, EventSink event, Scheduler after);
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    // Opens the listeners of every legacy device; false with the reason when one cannot listen.
    bool Bind(std::string& error);
    // Listeners for service ports that appeared since (a write of a service entry).
    bool EnsureListeners(std::size_t device, std::string& error);

    // The descriptors to wait on; true when packets already wait (the layer reads ahead).
    bool AddPollFds(std::vector<pollfd>& fds) const;
    bool Owns(int fd) const;
    void OnReady(int fd, short revents);
    // Handles what the layer has already read on any connection.
    void Pump();
    // Handles one packet as connection n of a device would, with no peer to answer;
    // lets the fuzz target reach the packet handling without sockets.
    void HandleDetached(std::size_t device, int n, bool loggedIn, const std::vector<std::uint8_t>& packet);

private:
    struct Listener {
        quorvel::net::SOCKET socket = quorvel::net::INVALID_SOCKET;
        std::size_t device = 0;
        int n = 0;
    };
    struct Connection {
        int id = 0;
        quorvel::net::SOCKET socket = quorvel::net::INVALID_SOCKET;
        int fd = -1;
        std::size_t device = 0;
        int n = 0;
        std::string peer;
        bool loggedIn = false;
        bool keepSending = false;
    };
    struct Op;

    void Accept(Listener& listener);
    void Read(int id);
    static Op Classify(const Connection& c, const std::vector<std::uint8_t>& packet);
    void Handle(Connection& c, const std::vector<std::uint8_t>& packet);
    void HandleRead(Connection& c, const Op& op, const std::vector<std::uint8_t>& packet, std::string& json);
    void HandleWrite(Connection& c, const Op& op, const std::vector<std::uint8_t>& packet, std::string& json);
    void HandleReload(Connection& c, const std::vector<std::uint8_t>& packet, std::string& json);
    // Sends a reply with the device's switches applied; false when it stays unsent.
    void Reply(Connection& c, int op, std::vector<std::uint8_t> bytes, std::string& json);
    void SendPacket(int id, const std::vector<std::uint8_t>& bytes);
    void KeepSending(int id);
    void Close(int id, const std::string& by);
    std::string Header(const Connection& c) const;
    LegacyService* ServiceOf(const Connection& c);

    std::vector<Device>& devices_;
    EventSink event_;
    Scheduler after_;
    std::map<int, Listener> listeners_;      // by descriptor
    std::map<int, Connection> connections_;  // by id
    std::map<int, int> byFd_;                // descriptor to connection id
    int nextId_ = 1;
};

}  // namespace quorvel::sim
