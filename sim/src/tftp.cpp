// TFTP write server of each IP device (RFC 1350): the WRQ's name must be the device
// password; each transfer gets a port of its own; the file is stored under --store.
#include "simulator.h"

#include "agent.h"
#include "packets.h"

#include "quorvel/core/wholefile.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace quorvel::sim {

namespace {

// The period of the transfer timer. A client silent from the start gets five rounds, at 5 to 25
// seconds, and is abandoned at 30.
constexpr int kRetransmitMs = 5000;
constexpr int kRetransmits = 5;
// 64 MiB, held in memory until the last block.
constexpr std::size_t kMaxFile = 64u << 20;
// Counted over all devices together, including finished transfers that still linger.
constexpr std::size_t kMaxTransfers = 64;

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

// The TFTP error code for a store that failed with "PATH: cause": disk full (3) for a full
// disk or the size limit, access violation (2) for a folder that may not be written, else 0.
int TftpErrorCode(const std::string& why)
{
    // Compares only the end of the message, so the same words inside a path do not count. It
    // relies on the cause being worded exactly as ErrnoText words it.
    auto says = [&why](int error) {
        const std::string text = ": " + quorvel::file::ErrnoText(error);
        return why.size() >= text.size() && why.compare(why.size() - text.size(), text.size(), text) == 0;
    };
    if (says(ENOSPC) || says(EDQUOT) || says(EFBIG)) return 3;
    if (says(EACCES) || says(EPERM) || says(EROFS)) return 2;
    return 0;
}

std::string CauseOf(const std::string& why)
{
    // Searching from the end copes with a path that contains ": " itself: "/a: b/c: Disk full"
    // yields "Disk full". Without a separator the whole text comes back.
    const std::size_t colon = why.rfind(": ");
    return colon == std::string::npos ? why : why.substr(colon + 2);
}

// What the ERROR packet says: the cause, without psim's own path.
std::string ErrorText(const std::string& why) { return "Not stored: " + CauseOf(why); }

namespace {

// A fragment for the middle of an event: the caller has already opened the quote before the
// address, and the text ends in the bare port number, with no quote to close.
std::string Peer(const sockaddr_in& a)
{
    return IpText(ntohl(a.sin_addr.s_addr)) + "\",\"port\":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

// Sends from the given descriptor, so the caller decides which port the client sees. The code's
// high byte is fixed at 0.
void Simulator::SendTftpError(int fd, const sockaddr_in& to, int code, const std::string& text)
{
    std::vector<std::uint8_t> p = {0, 5, 0, static_cast<std::uint8_t>(code)};
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void Simulator::SendAck(TftpTransfer& t, std::uint16_t block)
{
    const std::uint8_t p[4] = {0, 4, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
    sendto(t.fd, p, sizeof p, 0, reinterpret_cast<const sockaddr*>(&t.client), sizeof t.client);
    // Recorded for each ACK sent, as repeats and the timer go by it; whoever sends an older block
    // number must set it back.
    t.lastAck = block;
}

// Destroys the transfer, so the caller must not touch it afterwards. The descriptor is used first,
// and the socket entry goes too because it holds a raw pointer to the transfer.
void Simulator::DropTransfer(TftpTransfer* t)
{
    sockets_.erase(t->fd);
    close(t->fd);
    transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(),
                                    [t](const std::unique_ptr<TftpTransfer>& p) { return p.get() == t; }),
                     transfers_.end());
}

void Simulator::ArmTransferTimer(TftpTransfer& t)
{
    // The timer keeps the id, not a reference: the transfer may be dropped before it fires, and
    // the lookup then finds nothing. Each firing arms at most one successor.
    const int id = t.id;
    After(kRetransmitMs, [this, id]() {
        auto it = std::find_if(transfers_.begin(), transfers_.end(),
                               [id](const std::unique_ptr<TftpTransfer>& p) { return p->id == id; });
        if (it == transfers_.end()) return;
        TftpTransfer& t = **it;
        // A finished transfer stays for two firings, 5 to 10 seconds, so that a client that lost
        // the last ACK can still get it again.
        if (t.finished && ++t.quietRounds >= 2) {
            DropTransfer(&t);  // the last ACK has had its time to be repeated
            return;
        }
        if (t.finished) {
            ArmTransferTimer(t);
            return;
        }
        // Something arrived since the last firing, so this round only clears the mark and resends
        // nothing.
        if (t.heard) {
            t.heard = false;
            ArmTransferTimer(t);
            return;
        }
        if (++t.retransmits > kRetransmits) {
            Event("\"device\":\"" + t.deviceIp +
                  "\",\"transport\":\"tftp\",\"op\":\"abandoned\",\"blocks\":" + std::to_string(t.blocks));
            DropTransfer(&t);
            return;
        }
        // While a delayed ACK 0 is still pending nothing is sent, but the round counts all the
        // same.
        if (t.ackZeroSent) SendAck(t, t.lastAck);
        ArmTransferTimer(t);
    });
}

// Checks a write request to one of the devices and, if it is accepted, opens a transfer with its
// own port, socket entry and timer. Where no active IP device has the address, it returns without
// answer or event.
void Simulator::OnTftpRequest(const Socket& socket, const std::uint8_t* data, std::size_t length,
                              const sockaddr_in& from)
{
    auto deviceIt = std::find_if(devices_.begin(), devices_.end(),
                                 [&](const Device& d) { return d.onIp && !d.factory && d.ip == socket.ip; });
    if (deviceIt == devices_.end()) return;
    Device& device = *deviceIt;
    const std::string ip = IpText(device.ip);
    std::string json = "\"device\":\"" + ip + "\",\"transport\":\"tftp\",\"source\":\"" + Peer(from);
    // A request repeated while its transfer runs belongs to that transfer.
    for (auto& t : transfers_) {
        if (SameAddress(t->client, from) && t->deviceIp == ip) {
            // Repeats ACK 0 only if it was sent and no later block was acknowledged, so a
            // deliberately slow first ACK is not brought forward.
            if (t->ackZeroSent && t->lastAck == 0) SendAck(*t, 0);
            Event(json + ",\"op\":\"wrq\",\"name\":\"***\",\"repeat\":true");
            return;
        }
    }
    std::string error;
    // Port 0 lets the system pick a free one. It is bound before the request is parsed, so
    // refusals also leave from a fresh port.
    const int replyFd = BindUdp(device.ip, 0, error);
    if (replyFd < 0) {
        Event(json + ",\"op\":\"wrq\",\"refused\":\"" + JsonEscape(error) + "\"");
        return;
    }
    // Closes the reply socket, so each use must be followed by a return.
    auto refuse = [&](int code, const std::string& text, const std::string& why) {
        // The name is masked because a valid one is the device password.
        Event(json + ",\"op\":\"" + why + "\",\"name\":\"***\",\"error\":" + std::to_string(code));
        SendTftpError(replyFd, from, code, text);
        close(replyFd);
    };
    std::string name, mode;
    switch (ParseTftpRequest(data, length, name, mode)) {
        case TftpRequest::Write: break;
        case TftpRequest::Read: refuse(4, "Only write requests are served", "rrq"); return;
        case TftpRequest::Other: refuse(4, "Only write requests are served", "bad_request"); return;
        case TftpRequest::Malformed: refuse(4, "Malformed request", "bad_request"); return;
    }
    if (mode != "octet") {
        refuse(0, "Only octet mode is served", "wrq_mode");
        return;
    }
    if (transfers_.size() >= kMaxTransfers) {
        refuse(0, "Too many transfers", "wrq_busy");
        return;
    }
    if (name != device.password) {
        refuse(2, "Access violation", "wrq");
        return;
    }
    static int nextId = 0;
    auto transfer = std::make_unique<TftpTransfer>();
    TftpTransfer& t = *transfer;
    // Ids grow by one and are not reused, so a late timer of an old transfer cannot hit a newer
    // one.
    t.id = ++nextId;
    // An index into devices_, which must keep its order while transfers run.
    t.device = static_cast<std::size_t>(deviceIt - devices_.begin());
    t.deviceIp = ip;
    t.fd = replyFd;
    t.client = from;
    Socket s;
    s.fd = replyFd;
    s.role = Role::TftpTransfer;
    s.ip = device.ip;
    // The raw pointer stays good when transfers_ grows, since the vector moves the owning pointers
    // and not the transfer itself.
    s.transfer = &t;
    sockets_[replyFd] = s;
    transfers_.push_back(std::move(transfer));
    Event(json + ",\"op\":\"wrq\",\"name\":\"***\",\"mode\":\"octet\",\"accepted\":true");
    const int id = t.id;
    // Looks the transfer up by id because it may run after a delay, when the transfer could be
    // gone.
    auto ackZero = [this, id]() {
        for (auto& x : transfers_)
            if (x->id == id) {
                SendAck(*x, 0);
                x->ackZeroSent = true;
            }
    };
    if (device.tftpFaults.slowFirstAckMs > 0)
        After(device.tftpFaults.slowFirstAckMs, ackZero);
    else
        ackZero();
    ArmTransferTimer(t);
}

// Takes one packet on a transfer's port. An expected block is appended and acknowledged; one
// shorter than 512 bytes ends the file, so 1024 bytes need a third, empty block. Configured faults
// alter the ACKs on the way.
void Simulator::OnTftpData(TftpTransfer& t, const std::uint8_t* data, std::size_t length, const sockaddr_in& from)
{
    // A stranger gets an error, but the running transfer is left as it is.
    if (!SameAddress(t.client, from)) {
        SendTftpError(t.fd, from, 5, "Unknown transfer ID");
        return;
    }
    const TftpFaults& faults = devices_[t.device].tftpFaults;
    // A packet too short for an opcode gives -1 and falls through to the illegal operation answer.
    const int opcode = length >= 2 ? (data[0] << 8) | data[1] : -1;
    if (opcode == 5) {
        Event("\"device\":\"" + t.deviceIp + "\",\"transport\":\"tftp\",\"op\":\"client_error\"");
        DropTransfer(&t);
        return;
    }
    // 516 is the 4-byte header plus a full block of 512.
    if (opcode != 3 || length < 4 || length > 516) {
        SendTftpError(t.fd, from, 4, "Illegal TFTP operation");
        return;
    }
    // Set before the block number is checked, so repeats also keep the transfer alive.
    t.heard = true;
    t.retransmits = 0;
    const std::uint16_t block = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
    const std::size_t size = length - 4;
    std::string json = "\"device\":\"" + t.deviceIp +
                       "\",\"transport\":\"tftp\",\"op\":\"data\",\"block\":" + std::to_string(block) +
                       ",\"bytes\":" + std::to_string(size);
    // With block 7 acknowledged and 8 expected, another 7 is acknowledged again, while 6 or 9 is
    // only logged. Once finished, no block is taken as new.
    if (t.finished || block != t.expected) {
        // A repeat of the block last acknowledged: acknowledge it again.
        if (block == t.lastAck && t.ackZeroSent) SendAck(t, block);
        Event(json + ",\"repeat\":true");
        return;
    }
    // The faults count accepted blocks, not wire numbers, which wrap to 0 after 65535, at just
    // under 32 MiB.
    const int counted = t.blocks + 1;
    // Returns before the data is stored or expected moves on, so the client's resend is accepted
    // as a new block. dropDone limits this to one time.
    if (counted == faults.dropAck && !t.dropDone) {
        t.dropDone = true;
        Event(json + ",\"ack\":\"withheld\"");
        return;
    }
    if (t.data.size() + size > kMaxFile) {
        SendTftpError(t.fd, from, 3, "Disk full or allocation exceeded");
        Event(json + ",\"error\":3");
        DropTransfer(&t);
        return;
    }
    t.data.append(reinterpret_cast<const char*>(data + 4), size);
    t.blocks = counted;
    t.expected = static_cast<std::uint16_t>(block + 1);
    // Stored and logged before the last ACK tells the client so.
    if (size < 512 && !FinishTransfer(t)) {
        // FinishTransfer has already sent the ERROR, so no ACK follows.
        DropTransfer(&t);
        return;
    }
    // The final, short block is always acknowledged at once. During the delay lastAck still names
    // the previous block, so a resend of this one is logged but not answered early.
    if (faults.ackDelayMs > 0 && size == 512) {
        // Late ACKs keep a push in flight long enough to be caught midway.
        const int id = t.id;
        After(faults.ackDelayMs, [this, id, block] {
            for (auto& x : transfers_)
                if (x->id == id) SendAck(*x, block);
        });
    } else {
        SendAck(t, block);
    }
    std::string extra;
    // With duplicateAck 3, block 4 is answered by ACK 4 and then ACK 3. lastAck is set back to 4
    // so that a resent block 4 still counts as the one last acknowledged. A negative value turns
    // this off.
    if (faults.duplicateAck >= 0 && counted == faults.duplicateAck + 1) {
        SendAck(t, static_cast<std::uint16_t>(block - 1));
        t.lastAck = block;
        extra += ",\"duplicate_ack\":" + std::to_string(faults.duplicateAck);
    }
    // The error comes from a short-lived socket on the device's address but another port; the
    // transfer itself goes on unchanged.
    if (counted == faults.errorFromSecondPort) {
        std::string error;
        const int stray = BindUdp(devices_[t.device].ip, 0, error);
        if (stray >= 0) {
            SendTftpError(stray, t.client, 0, "Stray error");
            close(stray);
            extra += ",\"error_from_second_port\":true";
        }
    }
    Event(json + extra);
}

bool Simulator::StoreWhole(const std::string& name, const std::string& data, std::string& eventPart, std::string* why)
{
    eventPart.clear();
    // Without a store folder this counts as success, with an empty event part.
    if (store_.empty()) return true;
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error code is not examined; success is decided by the write below.
    fs::create_directories(store_, ec);
    const fs::path final = fs::path(store_) / name;
    if (!quorvel::file::WriteHostFile(final, data, why)) {
        // Needs a non-null why, as the cause is printed from it.
        std::fprintf(stderr, "psim: cannot store what was sent: %s\n", why->c_str());
        return false;
    }
    eventPart = ",\"file\":\"" + JsonEscape(final.string()) + "\"";
    return true;
}

bool Simulator::FinishTransfer(TftpTransfer& t)
{
    // Set before storing and kept afterwards, so that OnTftpData treats later blocks as repeats
    // and the timer starts counting down to the drop.
    t.finished = true;
    std::string where, why;
    // One file name per device, so a later transfer to the same device writes to the same file.
    const bool stored = StoreWhole(t.deviceIp + ".bin", t.data, where, &why);
    const std::string json = "\"device\":\"" + t.deviceIp +
                             "\",\"transport\":\"tftp\",\"bytes\":" + std::to_string(t.data.size()) +
                             ",\"blocks\":" + std::to_string(t.blocks);
    if (!stored) {
        // The sender learns it from an ERROR in place of the last ACK.
        const int code = TftpErrorCode(why);
        Event(json + ",\"op\":\"store_failed\",\"error\":" + std::to_string(code) + ",\"reason\":\"" + JsonEscape(why) +
              "\"");
        SendTftpError(t.fd, t.client, code, ErrorText(why));
        return false;
    }
    Event("\"device\":\"" + t.deviceIp + "\",\"transport\":\"tftp\",\"op\":\"stored\",\"bytes\":" +
          std::to_string(t.data.size()) + ",\"blocks\":" + std::to_string(t.blocks) + where);
    // The transfer lingers to repeat its last ACK, but its data is no longer needed. Cleared only
    // after the event above has used the size.
    t.data.clear();
    t.data.shrink_to_fit();
    return true;
}

}  // namespace quorvel::sim
