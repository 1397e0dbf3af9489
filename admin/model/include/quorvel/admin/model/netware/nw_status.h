// The legacy IPX status exchange: one byte 0x01 to socket 0x600C, a 68-byte reply.
// NwStatusFetcher probes, during a refresh, the IPX servers that answered the SNMP poll
// without the private MIB; NwStatusQuerier asks one server for the status dialog.
#pragma once

#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/admin/model/zuv_notify.h"
#include "quorvel/net/asyncsocket.h"

#include <cstdint>
#include <map>
#include <string>

namespace quorvel::admin {

// The reply's length, and the message a querier's reply is posted with.
inline constexpr int kNwStatusLength = 68;
inline constexpr std::uint32_t kNwStatusMessage = 0x0400 + 101;  // WM_USER + 101

// "%d.%1.1d%1.1d" of bytes 4 to 6 and the letter of byte 7 in upper case.
std::string NwStatusVersion(const std::uint8_t* reply);

// The refresh's status probes of IPX servers without the private MIB, one socket for all.
class NwStatusFetcher : public net::CAsyncSocket {
public:
    // Probes a record gets in one refresh before it counts as silent.
    static constexpr int kProbeLimit = 6;

    NwStatusFetcher(Log& log, TftpAddressMap& devices);
    ~NwStatusFetcher() override;

    // One tick of the refresh: the probes sent, 0 when none went out.
    int Start();
    int Probe();

protected:
    void OnReceive(int errorCode) override;

private:
    Log& log_;
    TftpAddressMap& devices_;
    NwNetAddress address_;
    std::map<std::string, int> probes_;  // unanswered probes by address text; -1 once given up
};

// One status question to one server, its reply posted to the dialog.
class NwStatusQuerier : public net::CAsyncSocket, public ZuvNotifier {
public:
    NwStatusQuerier() = default;
    ~NwStatusQuerier() override;

    // Sends the request to the address (its status socket selected); true when it went out.
    bool Query(const ZuvNotify& target, NwNetAddress& address);

    // The reply and its length, and whether it is still awaited.
    const std::uint8_t* GetReply() const { return reply_; }
    int GetReplyLength() const { return replyLength_; }
    bool IsAwaitingReply() const { return awaitingReply_; }

protected:
    void OnReceive(int errorCode) override;

private:
    std::uint8_t queried_[10] = {};  // network and node of the queried server
    net::SOCKADDR sender_{};
    int senderLength_ = 0;
    bool awaitingReply_ = false;
    std::uint8_t reply_[kNwStatusLength] = {};
    int replyLength_ = -1;
};

}  // namespace quorvel::admin
