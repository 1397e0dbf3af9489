// The firmware reload of IPX servers without the private MIB: over SPX socket 0x400C a
// login with the print-server password, then one reload packet that names the file, the
// NetWare host and the TFTP server. NwLoadSender walks the selected servers one at a time;
// NwLoadSocket runs the exchange with one of them.
#pragma once

#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/parameters.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/net/asyncsocket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::admin {

// The login and reload packets' lengths.
inline constexpr int kNwLoginLength = 19;
inline constexpr int kNwReloadLength = 65;

// The SPX exchange with one server: connect, login, its one-byte reply, reload.
class NwLoadSocket : public net::CAsyncSocket {
public:
    // Where the exchange stands; kDone and kFailed end it.
    enum State {
        kConnecting = 1,
        kConnected = 2,
        kSendingLogin = 3,
        kLoginSent = 4,
        kReceivingReply = 5,
        kReplyReceived = 6,
        kLoginAccepted = 7,
        kSendingReload = 8,
        kReloadSent = 9,
        kDone = 10,
        kFailed = 12,
    };

    NwLoadSocket(Log& log, const TftpAddress& record, const std::uint8_t* login, int loginLength,
                 const std::uint8_t* reload, int reloadLength);
    ~NwLoadSocket() override;

    // Runs the exchange as far as it goes without waiting; the state.
    int Step();
    int GetState() const { return state_; }
    // Gives the server up: the connection is reset, nothing queued is kept.
    void Drop();

protected:
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    void OnConnect(int errorCode) override;
    void OnClose(int errorCode) override;

private:
    int Open(const TftpAddress& record);
    int ContinueSend(int more, int done);
    int ContinueReceive(int more, int done);
    void Fail();

    Log& log_;
    std::string addressText_;
    int family_ = 0;
    const std::uint8_t* login_;
    int loginLength_;
    const std::uint8_t* reload_;
    int reloadLength_;
    int state_ = kFailed;
    NwNetAddress address_;
    const std::uint8_t* sendBuffer_ = nullptr;
    int sent_ = 0;
    int sendLength_ = 0;
    int received_ = 0;
    int wanted_ = 0;
    std::uint8_t reply_[1] = {};
    bool shutDown_ = false;
};

// The reload of every selected server without the private MIB, one at a time on the ticks.
class NwLoadSender {
public:
    // Ticks one server's exchange may take before it is given up as timed out.
    static constexpr int kStepLimit = 5;

    // server: the TFTP server of the pull (0.0.0.0 for the NetWare pull).
    NwLoadSender(Log& log, const std::vector<TftpAddress>& selected, const std::string& password,
                 const std::string& host, const IpAddressParameter& server, const std::string& file);
    virtual ~NwLoadSender();
    NwLoadSender(const NwLoadSender&) = delete;
    NwLoadSender& operator=(const NwLoadSender&) = delete;

    // One tick: the number of servers not yet finished.
    int Step();
    // Logs every server that was not started.
    void ReportUnfinished();

    // The two packets every server gets.
    const std::uint8_t* GetLoginPacket() const { return login_; }
    const std::uint8_t* GetReloadPacket() const { return reload_; }

private:
    Log& log_;
    std::vector<TftpAddress> devices_;
    int position_ = 0;
    std::unique_ptr<NwLoadSocket> running_;
    int steps_ = 0;
    std::uint8_t login_[kNwLoginLength] = {};
    std::uint8_t reload_[kNwReloadLength] = {};
};

}  // namespace quorvel::admin
