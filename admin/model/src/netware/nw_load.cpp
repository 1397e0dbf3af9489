// The legacy firmware reload over SPX: login, reload packet, and the server's end of stream.

#include "quorvel/admin/model/netware/nw_load.h"

#include "quorvel/admin/model/device_constants.h"

#include <algorithm>
#include <cstring>

namespace quorvel::admin {

using namespace quorvel::net;

namespace {

// A text field of n bytes: at most `max` characters, then zeros.
void PutField(std::uint8_t* field, const std::string& text, std::size_t max)
{
    // Only the characters of the text are written. The zeros after them must already be in the
    // field, and a text longer than `max` is cut with no terminator: a 20-character password
    // leaves 16 bytes in the login.
    std::memcpy(field, text.data(), std::min(text.size(), max));
}

}  // namespace

// ---- NwLoadSender -------------------------------------------------------------

NwLoadSender::NwLoadSender(Log& log, const std::vector<TftpAddress>& selected, const std::string& password,
                           const std::string& host, const IpAddressParameter& server, const std::string& file)
    : log_(log), devices_(selected)
{
    login_[0] = 0xBF;
    login_[1] = 0x01;
    // The whole 16-byte field, as the login of the command protocol sends it; byte 18 stays 0.
    PutField(login_ + 2, password, 16);
    // Packet layout: the address starts at byte 2, the file name takes bytes 6 to 37 and the host
    // name 39 to 62. Bytes 38 and 63 are not written here, so even a name of full length does not
    // run into the next field.
    reload_[0] = 0xC9;
    reload_[1] = 0x00;
    server.PutAddress(reload_ + 2);
    PutField(reload_ + 6, file, 32);
    PutField(reload_ + 39, host, 24);
    reload_[64] = device::kReloadPacketGuard;
}

NwLoadSender::~NwLoadSender() = default;

// Runs one device at a time and returns how many are left: the running one plus those not yet
// looked at. With three devices and the first still running, position_ is 1 and the result is 1 +
// 2 = 3. Zero means that the list is finished.
int NwLoadSender::Step()
{
    const int count = static_cast<int>(devices_.size());
    while (!running_) {
        if (position_ >= count) return 0;
        const TftpAddress& d = devices_[static_cast<std::size_t>(position_++)];
        if (d.mibVersion.IsKnown()) continue;  // the SNMP sender reloads it
        // The socket keeps pointers into login_ and reload_ instead of copies, so both buffers
        // must outlive it and stay unchanged while it runs.
        running_ = std::make_unique<NwLoadSocket>(log_, d, login_, kNwLoginLength, reload_, kNwReloadLength);
        steps_ = 0;
    }
    const int state = running_->Step();
    if (state == NwLoadSocket::kDone || state == NwLoadSocket::kFailed) running_.reset();
    // The limit counts calls of Step for this device, not time, so the real time-out depends on
    // how often the caller steps. position_ has already moved on, hence the - 1 for the running
    // device.
    if (running_ && ++steps_ > kStepLimit) {
        log_ << devices_[static_cast<std::size_t>(position_ - 1)].address << " : timed out." << std::endl;
        // Drop must come before the reset: the destructor alone would close without the zero
        // linger time and so without resetting the connection.
        running_->Drop();
        running_.reset();
    }
    return (running_ ? 1 : 0) + (count - position_);
}

void NwLoadSender::ReportUnfinished()
{
    for (std::size_t i = static_cast<std::size_t>(position_); i < devices_.size(); ++i)
        log_ << devices_[i].address << " : did not reload." << std::endl;
}

// ---- NwLoadSocket -------------------------------------------------------------

NwLoadSocket::NwLoadSocket(Log& log, const TftpAddress& record, const std::uint8_t* login, int loginLength,
                           const std::uint8_t* reload, int reloadLength)
    : log_(log), login_(login), loginLength_(loginLength), reload_(reload), reloadLength_(reloadLength)
{
    // A failed Open leaves the object in kFailed. The first Step returns that state and the sender
    // goes on to the next device.
    state_ = Open(record);
}

NwLoadSocket::~NwLoadSocket() { Close(); }

int NwLoadSocket::Open(const TftpAddress& record)
{
    addressText_ = record.address;
    family_ = record.family;
    log_ << addressText_ << " : using legacy protocol." << std::endl;
    if (family_ != kFamilyIpx) {
        log_ << addressText_ << " : has wrong family " << family_ << std::endl;
        return kFailed;
    }
    if (!Socket(WS_SOCK_STREAM, 0, address_.GetSocketProtocol(kSockStream), WS_AF_IPX)) {
        log_ << addressText_ << " : Could not create Netware socket." << std::endl;
        return kFailed;
    }
    // Events are requested before Connect so that its completion reaches OnConnect. This also
    // makes the socket non-blocking, which is why WSAEWOULDBLOCK is an ordinary result further
    // down.
    if (!AsyncSelect(kAllEvents)) {
        log_ << addressText_ << " : Could not attach Netware socket." << std::endl;
        Close();
        return kFailed;
    }
    // No linger time-out of 0 here: closing after the reload packet must not discard it.
    SOCKADDR local{};
    int localLength = sizeof local;
    // address_ serves twice: cleared, it is the local address to bind; afterwards it is parsed
    // again as the server to connect to. The order of the two uses matters.
    address_.Clear();
    if (!address_.CopySockAddr(&local, &localLength) || !Bind(&local, localLength)) {
        log_ << addressText_ << " : "
             << "Could not bind Netware socket." << std::endl;
        Close();
        return kFailed;
    }
    if (!address_.Parse(addressText_)) {
        log_ << addressText_ << " : has invalid address." << std::endl;
        Close();
        return kFailed;
    }
    if (!address_.UseConfigPort(0)) {
        log_ << addressText_ << " : cannot set configuration port." << std::endl;
        Close();
        return kFailed;
    }
    SOCKADDR to{};
    int toLength = sizeof to;
    address_.CopySockAddr(&to, &toLength);
    // A connection made at once needs no event: the next Step finds kConnected and sends the
    // login. Otherwise OnConnect makes that change.
    if (Connect(&to, toLength)) return kConnected;
    if (GetLastError() == WSAEWOULDBLOCK) return kConnecting;
    log_ << addressText_ << " : cannot connect. " << GetLastError() << std::endl;
    Close();
    return kFailed;
}

// Sends what is left of the current buffer and returns the next state: `more` while bytes remain,
// `done` after the last. If 6 of 10 bytes are taken, sent_ becomes 6 and the next call sends the
// remaining 4 from there.
int NwLoadSocket::ContinueSend(int more, int done)
{
    if (sent_ >= sendLength_) return done;
    const int n = Send(sendBuffer_ + sent_, sendLength_ - sent_);
    if (n > 0) {
        sent_ += n;
        return sent_ >= sendLength_ ? done : more;
    }
    if (n < 0 && GetLastError() == WSAEWOULDBLOCK) return more;
    log_ << addressText_ << " : error while sending. " << GetLastError() << std::endl;
    // Fail already sets state_, but callers assign the result to state_ as well, so kFailed must
    // be returned too.
    Fail();
    return kFailed;
}

// The receiving counterpart of ContinueSend: it collects bytes in reply_ until wanted_ have
// arrived, over several calls if need be.
int NwLoadSocket::ContinueReceive(int more, int done)
{
    if (received_ >= wanted_) return done;
    const int n = Receive(reply_ + received_, wanted_ - received_);
    // An empty packet is none of the answer: the answer is still to come.
    if (n >= 0) {
        received_ += n;
        return received_ >= wanted_ ? done : more;
    }
    if (GetLastError() == WSAEWOULDBLOCK) return more;
    if (GetLastError() == WSAEDISCON) {
        log_ << addressText_ << " : socket closed by Print Server." << std::endl;
    } else {
        log_ << addressText_ << " : error while receiving. " << GetLastError() << std::endl;
    }
    Fail();
    return kFailed;
}

void NwLoadSocket::Fail()
{
    state_ = kFailed;
    Drop();
}

void NwLoadSocket::Drop()
{
    // Makes a repeated call harmless, for instance when Fail follows a socket that is already
    // closed.
    if (m_hSocket == INVALID_SOCKET) return;
    // A server given up is reset rather than waited for.
    const WS_LINGER abort{1, 0};
    SetSockOpt(WS_SO_LINGER, &abort, sizeof abort);
    Close();
}

// Runs through all states that can go on at once and returns at the first that must wait for a
// socket event. Both the sender and the event handlers call it, so it must cope with being called
// while nothing has changed.
int NwLoadSocket::Step()
{
    for (;;) {
        switch (state_) {
            case kConnected:
                sendBuffer_ = login_;
                sendLength_ = loginLength_;
                sent_ = 0;
                // If the whole login goes out here, the state passes straight to kLoginSent and
                // the loop tries the reply without waiting for OnSend.
                state_ = ContinueSend(kSendingLogin, kLoginSent);
                break;
            case kLoginSent:
                received_ = 0;
                wanted_ = 1;
                state_ = ContinueReceive(kReceivingReply, kReplyReceived);
                break;
            case kReplyReceived:
                // A zero byte accepts the login and any other value refuses it. After Fail the
                // loop goes round once more and returns kFailed through the default case.
                if (reply_[0] != 0) {
                    log_ << addressText_ << " : password incorrect." << std::endl;
                    Fail();
                } else {
                    state_ = kLoginAccepted;
                }
                break;
            case kLoginAccepted:
                sendBuffer_ = reload_;
                sendLength_ = reloadLength_;
                sent_ = 0;
                state_ = ContinueSend(kSendingReload, kReloadSent);
                break;
            case kReloadSent:
                // Success is the server's end of stream after it took the packet, not bytes queued here.
                if (!shutDown_) {
                    shutDown_ = true;
                    if (!ShutDown(SD_SEND)) {
                        log_ << addressText_ << " : error while sending. " << GetLastError() << std::endl;
                        Fail();
                    }
                }
                return state_;
            default: return state_;
        }
    }
}

void NwLoadSocket::OnConnect(int errorCode)
{
    if (errorCode != 0) {
        log_ << addressText_ << " : cannot connect, reason " << errorCode << std::endl;
        Fail();
        return;
    }
    // If Connect succeeded at once, Step may be past this state already; a late event must not
    // start the login again.
    if (state_ == kConnecting) {
        state_ = kConnected;
        Step();
    }
}

void NwLoadSocket::OnSend(int errorCode)
{
    if (errorCode != 0) {
        log_ << addressText_ << " : error while sending. " << errorCode << std::endl;
        Fail();
        return;
    }
    if (state_ == kSendingLogin) {
        // Goes on from sent_ with the same pair of states as Step used. Going back through
        // kConnected would set sent_ to 0 and repeat the login from its first byte.
        state_ = ContinueSend(kSendingLogin, kLoginSent);
        Step();
    } else if (state_ == kSendingReload) {
        state_ = ContinueSend(kSendingReload, kReloadSent);
        Step();
    }
}

void NwLoadSocket::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        log_ << addressText_ << " : error while receiving. " << errorCode << std::endl;
        Fail();
        return;
    }
    if (state_ == kReceivingReply) {
        state_ = ContinueReceive(kReceivingReply, kReplyReceived);
        Step();
    } else if (state_ == kReloadSent) {
        // Nothing more is expected; what comes is read away until the end of stream.
        std::uint8_t scrap[256];
        while (Receive(scrap, sizeof scrap) >= 0) {
        }
    }
}

void NwLoadSocket::OnClose(int errorCode)
{
    if (state_ == kDone || state_ == kFailed) return;
    if (errorCode != 0) {
        log_ << addressText_ << " : error while closing. " << errorCode << std::endl;
        Fail();
        return;
    }
    // Only a close after the complete reload packet and our own shutdown counts as success. A
    // close in an earlier state, such as kReceivingReply, is reported as a failure below.
    if (state_ == kReloadSent && shutDown_) {
        log_ << addressText_ << " : success." << std::endl;
        state_ = kDone;
        Close();
        return;
    }
    log_ << addressText_ << " : socket closed by Print Server." << std::endl;
    Fail();
}

}  // namespace quorvel::admin
