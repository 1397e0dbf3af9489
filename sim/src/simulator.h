// psim's sockets and event loop: SNMP over UDP and the IPX tunnel, broadcasts, TFTP,
// timers for delayed answers, the control channel on stdin and the event log.
#pragma once

#include "command_server.h"
#include "device.h"
#include "printers.h"
#include "quorvel/sim/snmp_codec.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class QJsonObject;
class QJsonValue;

namespace quorvel::sim {

constexpr std::uint16_t kSnmpPort = 161;
constexpr std::uint16_t kIpxSnmpSocket = 0x900F;
constexpr std::uint16_t kTftpPort = 69;
constexpr std::uint16_t kIpxStatusSocket = 0x600C;

enum class Role { Snmp, Ipx, Tftp, TftpTransfer, IpxStatus, TftpServe, TftpRead, TftpPull };

// One running write transfer, on a port of its own.
struct TftpTransfer {
    int id = 0;
    std::size_t device = 0;
    std::string deviceIp;
    int fd = -1;
    sockaddr_in client{};
    std::uint16_t expected = 1;  // next DATA block
    std::uint16_t lastAck = 0;
    bool ackZeroSent = false;
    bool finished = false;
    bool dropDone = false;
    int blocks = 0;
    int retransmits = 0;
    int quietRounds = 0;
    bool heard = false;
    std::string data;
};

// A read-only TFTP server of the profile's `tftp_servers`: files under root by RRQ.
struct TftpServer {
    std::uint32_t ip = 0;  // host order
    std::string root;      // absolute
};

// One file going out to a reader, on a port of its own.
struct TftpRead {
    int id = 0;
    std::string serverIp;
    int fd = -1;
    sockaddr_in client{};
    std::string data;
    std::uint16_t block = 1;  // the block last sent
    std::size_t offset = 0;   // where it starts
    int retransmits = 0;
    bool heard = false;
};

// A device fetching its firmware after a reload order, from its own address.
struct TftpPull {
    int id = 0;
    std::string deviceIp;
    std::string host;  // the server, dotted
    std::string file;
    int fd = -1;
    sockaddr_in server{};
    bool peerKnown = false;          // the server's transfer port, from its first DATA
    std::vector<std::uint8_t> last;  // the RRQ or the last ACK, resent on silence
    std::uint16_t expected = 1;
    std::string data;
    int retransmits = 0;
    bool heard = false;
};

// A store that failed with "PATH: cause" as a TFTP ERROR: its code (3 disk full, 2 access
// violation, else 0) and its text (the cause, without the path).
int TftpErrorCode(const std::string& why);
std::string ErrorText(const std::string& why);
// The cause of a "PATH: cause" message, without psim's own path.
std::string CauseOf(const std::string& why);

class Simulator {
public:
    Simulator(std::vector<Device> devices, std::unique_ptr<PrinterSet> printers, FILE* events, std::string store);
    ~Simulator();

    // Binds every socket; false with the reason when one cannot be bound.
    bool Bind(std::string& error);
    // Runs until "quit" on stdin or a signal: 0, or 1 when the event log could not be written.
    int Run();
    // The event log, opened once every socket is bound (so a run that cannot start keeps the
    // old one); a write that fails ends the run, the log named.
    void SetEventLog(FILE* events, std::string name);

    std::vector<Device>& Devices() { return devices_; }
    // Before Bind.
    void SetTftpServers(std::vector<TftpServer> servers) { servers_ = std::move(servers); }

private:
    struct Socket {
        int fd = -1;
        Role role = Role::Snmp;
        std::uint32_t ip = 0;
        TftpTransfer* transfer = nullptr;
        TftpRead* read = nullptr;
        TftpPull* pull = nullptr;
    };
    using Clock = std::chrono::steady_clock;

    int BindUdp(std::uint32_t ip, std::uint16_t port, std::string& error);
    int SocketFor(Role role, std::uint32_t ip, std::string& error);
    bool BindDevice(Device& device, std::string& error);
    void Receive(Socket& socket);
    void OnSnmp(const Socket& socket, const std::uint8_t* data, std::size_t length, const sockaddr_in& from,
                std::uint32_t to);
    void OnIpx(const std::uint8_t* data, std::size_t length, const sockaddr_in& from);
    // The legacy status query on IPX socket 0x600C, in status.cpp.
    void OnIpxStatus(const std::uint8_t* data, std::size_t length, const sockaddr_in& from);
    void Serve(Device& device, const Message& request, bool ipx, bool broadcast, const std::string& sourceHost,
               int sourcePort, const sockaddr_in& replyTo, const std::uint8_t* ipxHeader);
    void ServePrinter(std::size_t printer, const Message& request, const std::uint8_t* raw, std::size_t rawLength,
                      bool ipx, bool broadcast, const std::string& sourceHost, int sourcePort,
                      const sockaddr_in& replyTo, const std::uint8_t* ipxHeader, const Device* behind = nullptr);
    void OnControl(const std::string& line);
    // The parts of a control line, each answering an error text, "" when it
    // is done: new object values for the chosen servers and printers, the
    // printers' faults, one server's faults and answer count.
    std::string ControlObjects(const QJsonValue& objects, const std::string& selector,
                               const std::vector<Device*>& devices, const std::vector<std::size_t>& printers);
    std::string ControlPrinterFaults(const QJsonValue& faults, const std::vector<std::size_t>& printers);
    std::string ControlDeviceFaults(const QJsonObject& line, Device& device);
    void After(int systemMs, std::function<void()> action);
    void Event(const std::string& json);
    std::string Now() const;

    // TFTP, in tftp.cpp.
    void OnTftpRequest(const Socket& socket, const std::uint8_t* data, std::size_t length, const sockaddr_in& from);
    void OnTftpData(TftpTransfer& transfer, const std::uint8_t* data, std::size_t length, const sockaddr_in& from);
    void SendAck(TftpTransfer& transfer, std::uint16_t block);
    void SendTftpError(int fd, const sockaddr_in& to, int code, const std::string& text);
    // Stores the write before its last ACK; false when it could not be (the ERROR is sent).
    bool FinishTransfer(TftpTransfer& transfer);
    void ArmTransferTimer(TftpTransfer& transfer);
    void DropTransfer(TftpTransfer* transfer);
    // Written whole under --store (temporary file, then rename; nothing without a store):
    // true with the event's ",\"file\":..." part, or false with "PATH: cause" in *why.
    bool StoreWhole(const std::string& name, const std::string& data, std::string& eventPart, std::string* why);

    // The read-only servers and the devices' pulls, in tftp_pull.cpp.
    void OnTftpServe(const Socket& socket, const std::uint8_t* data, std::size_t length, const sockaddr_in& from);
    void OnTftpReadAck(TftpRead& read, const std::uint8_t* data, std::size_t length, const sockaddr_in& from);
    void SendBlock(TftpRead& read);
    void ArmReadTimer(int id);
    void DropRead(TftpRead* read);
    void StartPull(const Device& device);
    void OnPullData(TftpPull& pull, const std::uint8_t* data, std::size_t length, const sockaddr_in& from);
    void ArmPullTimer(int id);
    void EndPull(TftpPull* pull, const std::string& result, const std::string& eventPart = {});

    std::vector<Device> devices_;
    std::unique_ptr<PrinterSet> printers_;
    std::unique_ptr<CommandServer> command_;
    FILE* events_;
    std::string eventsName_;
    bool eventsFailed_ = false;
    std::string store_;
    std::map<int, Socket> sockets_;                        // by descriptor
    std::map<std::pair<Role, std::uint32_t>, int> bound_;  // shared per address and role
    std::multimap<Clock::time_point, std::function<void()>> timers_;
    std::vector<std::unique_ptr<TftpTransfer>> transfers_;
    std::vector<TftpServer> servers_;
    std::vector<std::unique_ptr<TftpRead>> reads_;
    std::vector<std::unique_ptr<TftpPull>> pulls_;
    Clock::time_point start_;
    std::optional<Clock::time_point> arrival_;  // of the datagram being handled
    bool stdinOpen_ = true;
    bool quit_ = false;
    std::string controlBuffer_;
};

}  // namespace quorvel::sim
