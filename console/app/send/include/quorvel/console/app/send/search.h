// The send dialog's broadcast search, without a window: the request for a
// printer's description, name and location sent once to every printer of the
// console's family, a receive loop for a worker that hands each datagram on
// as a copy, and the rule that takes a reply as a target.
#pragma once

#include "quorvel/console/app/send/targets.h"

#include "quorvel/console/engine.h"
#include "quorvel/console/snmp_message.h"
#include "quorvel/console/socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::console {

// The search's timer and its length.
inline constexpr int kSearchTimer = 1;
inline constexpr int kSearchMs = 2000;
// Longest wait of one receive, so the loop sees its stop flag soon.
inline constexpr int kSearchReceiveMs = 100;
// Room for the answers of a large network, which come in one burst.
inline constexpr int kSearchReceiveBuffer = 1 << 20;
// The longest text a reply gives a target.
inline constexpr std::size_t kReplyTextMost = 259;
// IPX: the protocol of the socket, and the SNMP socket number of every printer.
inline constexpr int kNsprotoIpx = 1000;
inline constexpr std::uint16_t kIpxSnmpSocket = 0x900F;
inline constexpr std::uint16_t kSnmpPort = 161;

// The objects a search asks for: the model description, the name and the location.
inline constexpr const char* kHrDeviceDescr1 = "1.3.6.1.2.1.25.3.2.1.3.1";
inline constexpr const char* kSysName0 = "1.3.6.1.2.1.1.5.0";
inline constexpr const char* kSysLocation0 = "1.3.6.1.2.1.1.6.0";

// One datagram of a search and its sender's text.
struct SearchDatagram {
    std::vector<std::uint8_t> bytes;
    std::string sender;
};

// One search of the send dialog: a broadcast GET on UDP or IPX and the answers it takes.
class SendSearch {
public:
    // How opening the search went.
    enum class Opened {
        Ok,
        Failed,          // an IP socket step failed: no search, no message
        CouldNotCreate,  // "Could not create SNMP socket."
        CouldNotBind,    // "Could not bind SNMP socket."
    };

    SendSearch(SnmpEngine& engine, bool ipx);
    ~SendSearch();
    SendSearch(const SendSearch&) = delete;
    SendSearch& operator=(const SendSearch&) = delete;

    // Builds the request (id: the engine's counter, read, not taken), opens the
    // socket and sends the broadcast.
    Opened Open();
    // The request alone, encoded into `bytes` (Open's first step).
    bool PrepareRequest(std::vector<std::uint8_t>& bytes);
    // The worker: receives until `stop` holds and hands `deliver` the datagrams,
    // each with its sender's text: every one already waiting goes in the same
    // batch, so a burst of answers wakes the receiver once. Only the worker
    // touches the socket meanwhile.
    void ReceiveLoop(const std::function<bool()>& stop,
                     const std::function<void(std::vector<SearchDatagram>)>& deliver);
    // Once the worker has ended.
    void Close();

    // A datagram as a target (its id not yet given) when it is an answer to
    // this search from a printer of the model; none otherwise.
    std::optional<SendTarget> TakeReply(const std::vector<std::uint8_t>& datagram, const std::string& sender,
                                        const std::string& modelDescription);

    // The request id the answers must carry, and the search's transport.
    std::int32_t RequestId() const { return requestId_; }
    bool IsIpx() const { return ipx_; }

private:
    SnmpEngine& engine_;
    bool ipx_;
    std::int32_t requestId_ = 0;
    std::unique_ptr<SnmpRequest> request_;
    std::uint16_t ids_[3][kSnmpScratchOid] = {};
    SnmpOid names_[3];
    CBlockingSocket udp_;
    IpxDatagramSocket ipxSocket_;
    bool ipxOpen_ = false;
};

}  // namespace quorvel::console
