// One UDP socket that pushes a firmware file to many print servers at once by TFTP write.
#pragma once

#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/admin/model/tftp/tftp_file.h"
#include "quorvel/net/asyncsocket.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::admin {

// The push's results per device (string ids of its messages).
enum : int {
    kTftpInvalidHardware = 1496,
    kTftpFinished = 1498,
    kTftpInvalidPort = 1499,
    kTftpInvalidAddress = 1500,
    kTftpLoading = 1501,
    kTftpProgramError = 1502,
    kTftpFailed = 1503,
};

// A device's record with the state of its push.
class TftpLoadInfo : public TftpAddress {
public:
    explicit TftpLoadInfo(const TftpAddress& record) : TftpAddress(record) {}

    int status = 0;
    int lastBlock = -1;
    int lastAckTick = 0;
    // The device's transfer port, taken from its ACK of the write request; 0 before.
    int replyPort = 0;
    bool done = false;
};

// The devices of a push by address text.
using TftpLoadInfoMap = std::map<std::string, std::unique_ptr<TftpLoadInfo>>;

// The push to every selected device at once, block by block as each acknowledges.
class TftpSocket : public Tftp, public net::CAsyncSocket {
public:
    // requestName is the write request's file name: the device password, so it
    // goes only into the request and never into the log.
    TftpSocket(Log* log, const TftpFile* file, std::string requestName, const std::vector<const TftpAddress*>& records);
    ~TftpSocket() override;

    // Sends the write requests; each tick resends or goes on where a device is.
    bool Start();
    void Tick();

    // Each device's state, and the ticks so far.
    const TftpLoadInfoMap& Entries() const { return entries_; }
    int Ticks() const { return ticks_; }

    // One received datagram; false when the notification should stop reading.
    bool HandleDatagram(const net::SOCKADDR& from, int fromLength, const std::uint8_t* data, int length);

protected:
    void OnReceive(int errorCode) override;

private:
    void SendTo(const std::uint8_t* packet, int length);
    void Finish(TftpLoadInfo& entry, int status);

    Log* log_;
    const TftpFile* file_;
    std::string requestName_;
    TftpWriteRequest request_;
    TftpLoadInfoMap entries_;
    IpNetAddress address_;
    int ticks_ = 0;
    int transfers_ = 0;  // entries not done
};

}  // namespace quorvel::admin
