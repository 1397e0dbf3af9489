// The TFTP write transfers of a firmware push.

#include "quorvel/admin/model/tftp/tftp_socket.h"

#include "datagram.h"

#include "quorvel/ui/services.h"

#include <algorithm>
#include <cstring>

namespace quorvel::admin {

using namespace quorvel::net;

TftpSocket::TftpSocket(Log* log, const TftpFile* file, std::string requestName,
                       const std::vector<const TftpAddress*>& records)
    : log_(log), file_(file), requestName_(std::move(requestName))
{
    for (const TftpAddress* r : records) {
        auto info = std::make_unique<TftpLoadInfo>(*r);
        if (r->hardwareType != 0 && r->hardwareType != file_->GetHardwareType()) {
            if (log_) *log_ << r->address << " : wrong hardware type." << std::endl;
            info->status = kTftpInvalidHardware;
            info->done = true;
        }
        if (!info->done) ++transfers_;
        entries_[r->address] = std::move(info);
    }
}

TftpSocket::~TftpSocket() { Close(); }

bool TftpSocket::Start()
{
    if (!address_.UseTftpPort()) {
        ui::AfxMessageBox(QStringLiteral("Cannot use this protocol to download."));
        return false;
    }
    request_.Build(requestName_);
    SOCKADDR local{};
    int localLength = sizeof local;
    if (!Socket(WS_SOCK_DGRAM, FD_READ, address_.GetSocketProtocol(kSockDgram), address_.GetFamily()) ||
        !address_.Clear() || !address_.CopySockAddr(&local, &localLength) || !Bind(&local, localLength)) {
        Close();
        return false;
    }
    Tick();
    return true;
}

void TftpSocket::Finish(TftpLoadInfo& entry, int status)
{
    if (!entry.done) --transfers_;
    entry.status = status;
    entry.done = true;
}

void TftpSocket::SendTo(const std::uint8_t* packet, int length)
{
    SOCKADDR to{};
    int toLength = sizeof to;
    if (address_.CopySockAddr(&to, &toLength)) CAsyncSocket::SendTo(packet, length, &to, toLength);
}

void TftpSocket::Tick()
{
    ++ticks_;
    // Every ACK that waits counts before a block is sent again.
    if (m_hSocket != INVALID_SOCKET) {
        std::uint8_t buffer[TftpFile::kPacketSize];
        ReceiveEach(*this, buffer, sizeof buffer, [&](const SOCKADDR& from, int fromLength, int n) {
            return HandleDatagram(from, fromLength, buffer, n);
        });
    }
    for (auto& [text, entry] : entries_) {
        if (entry->done) continue;
        const std::uint8_t* packet = nullptr;
        int length = 0;
        if (!address_.Parse(text)) {
            Finish(*entry, kTftpInvalidAddress);
            continue;
        }
        bool portOk = false;
        if (entry->lastBlock < 0) {
            request_.Get(&packet, &length);
            portOk = address_.UseTftpPort();
        } else if (entry->lastAckTick + 3 < ticks_) {
            const int next = entry->lastBlock + 1;
            if (next > 0xFFFF || !file_->GetBlock(std::uint16_t(next), &packet, &length)) continue;
            portOk = address_.SetPort(entry->replyPort);
        } else {
            continue;
        }
        if (!portOk) {
            Finish(*entry, kTftpInvalidPort);
            continue;
        }
        if (packet) SendTo(packet, length);
    }
}

void TftpSocket::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        ui::AfxMessageBox(QStringLiteral("Fatal communications error during TFTP transfer."));
        Close();
        return;
    }
    if (m_hSocket == INVALID_SOCKET) return;
    // Each transfer has one ACK out at a time, so no more than that many can wait: reading
    // that many at most, a single transfer never pays a read that finds nothing. Whatever
    // is left brings the next notification (the read re-arms it).
    std::uint8_t buffer[TftpFile::kPacketSize];
    for (int i = 0, most = std::max(transfers_, 1); i < most; ++i) {
        SOCKADDR from{};
        int fromLength = sizeof from;
        const int n = ReceiveFrom(buffer, sizeof buffer, &from, &fromLength);
        if (n < 0 || !HandleDatagram(from, fromLength, buffer, n)) return;
    }
}

bool TftpSocket::HandleDatagram(const net::SOCKADDR& from, int fromLength, const std::uint8_t* data, int length)
{
    IpNetAddress source;
    if (!source.SetSockAddr(&from, fromLength)) return true;
    auto it = entries_.find(source.ToString());
    if (it == entries_.end()) return true;
    TftpLoadInfo& entry = *it->second;
    // Once the device has answered the write request, its transfer port is
    // the transfer's id: anything from another port is somebody else's.
    if (entry.lastBlock >= 0 && source.GetPort() != entry.replyPort) return true;
    if (entry.done || length < 2 || data[0] != 0) return true;
    if (data[1] != 4) {
        Finish(entry, kTftpFailed);
        return false;
    }
    if (length < 4) return true;
    const int block = (data[2] << 8) | data[3];
    // Only the block sent last can be acknowledged; an ACK beyond it would
    // count blocks the device never had as delivered.
    if (block > entry.lastBlock + 1) return true;
    if (block == 0) entry.status = kTftpLoading;
    if (block <= entry.lastBlock) return true;
    entry.lastBlock = block;
    entry.replyPort = source.GetPort();
    entry.lastAckTick = ticks_;
    if (block >= file_->GetBlockCount()) {
        Finish(entry, kTftpFinished);
        return true;
    }
    const std::uint8_t* packet = nullptr;
    int packetLength = 0;
    if (!file_->GetBlock(std::uint16_t(block + 1), &packet, &packetLength)) {
        Finish(entry, kTftpProgramError);
        return true;
    }
    CAsyncSocket::SendTo(packet, packetLength, &from, fromLength);
    return true;
}

}  // namespace quorvel::admin
