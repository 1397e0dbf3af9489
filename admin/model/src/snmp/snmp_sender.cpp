// The command senders of the firmware pull and the set-up.

#include "quorvel/admin/model/snmp/snmp_sender.h"

#include "datagram.h"

#include "quorvel/ui/services.h"

namespace quorvel::admin {

using namespace quorvel::net;

// Takes ownership of both messages and notes their request ids, by which OnReceive recognises the
// replies. Only records with a known MIB version and the family of the first record enter states_,
// since one address object and one socket serve them all. They start in kSent, which means that
// the password step is still open.
SnmpSender::SnmpSender(Log& log, const std::vector<const TftpAddress*>& records,
                       std::unique_ptr<snmp::SnmpMessage> password, std::unique_ptr<snmp::SnmpMessage> command)
    : log_(log), password_(std::move(password)), command_(std::move(command))
{
    snmp::Pdu pdu;
    snmp::OctetStr community;
    if (password_ && password_->Unload(pdu, community)) passwordId_ = pdu.GetRequestId();
    if (command_ && command_->Unload(pdu, community)) {
        commandId_ = pdu.GetRequestId();
        // Both ids must differ, or a late reply to a repeated password message would pass for the
        // answer to the command. If both are 7, the command becomes 8 and is packed again with the
        // community just unpacked from it.
        if (commandId_ == passwordId_) {
            commandId_ = passwordId_ + 1;
            pdu.SetRequestId(commandId_);
            command_->Load(pdu, community);
        }
    }
    // Without records address_ stays null, and Send then reports an error and returns 0.
    if (records.empty()) return;
    address_ = NetAddress::CreateForFamily(records.front()->family);
    if (!address_) return;
    for (const TftpAddress* r : records) {
        if (!r->mibVersion.IsKnown())
            log_ << r->address << " : cannot use SNMP with this firmware." << std::endl;
        else if (r->family != records.front()->family)
            log_ << r->address << " : has wrong protocol family; ignoring it." << std::endl;
        else
            states_.emplace(r->address, kSent);
    }
}

SnmpSender::~SnmpSender() { Close(); }

// The first call opens the socket; later calls only run another pass, so the caller repeats it to
// resend and to move on. The result is the number of messages sent, and 0 can mean either a
// failure or that no address is waiting for a message.
int SnmpSender::Send()
{
    if (m_hSocket != INVALID_SOCKET) return SendPass();
    if (!address_) {
        ui::AfxMessageBox(QStringLiteral("Could create SNMP address."));
        return 0;
    }
    const char* failure = nullptr;
    if (!OpenDatagram(*this, *address_, &failure)) {
        ui::AfxMessageBox(QString::fromLatin1(failure));
        return 0;
    }
    if (!address_->UseSnmpPort()) {
        ui::AfxMessageBox(QStringLiteral("Could not set port for SNMP socket."));
        return 0;
    }
    return SendPass();
}

int SnmpSender::SendPass()
{
    // Waiting replies are read first, so that an address whose password was just accepted gets the
    // command in this same pass.
    OnReceive(0);
    if (m_hSocket == INVALID_SOCKET) return 0;
    int sent = 0;
    // The state selects the message: kSent gets the password again, kCommandSent the command, and
    // finished or failed addresses get none. There is no retry limit here; the caller decides when
    // to stop.
    for (auto& [text, state] : states_) {
        const snmp::SnmpMessage* m = state == kSent          ? password_.get()
                                     : state == kCommandSent ? command_.get()
                                                             : nullptr;
        if (!m) continue;
        // One address object is reused for each target, so the port is set again after each parse.
        if (!address_->Parse(text) || !address_->UseSnmpPort()) {
            log_ << text << " : invalid network address.'" << std::endl;
            state = kUnusable;
            continue;
        }
        if (SendMessage(*this, *address_, *m) == 1) {
            ++sent;
        } else {
            log_ << text << " : could not send to this address." << std::endl;
            // kUnusable matches neither message, so this address is left out of later passes.
            state = kUnusable;
        }
    }
    return sent;
}

void SnmpSender::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        ui::AfxMessageBox(QStringLiteral("Communications error using SNMP."));
        Close();
        return;
    }
    if (m_hSocket == INVALID_SOCKET || !address_) return;
    std::uint8_t buffer[snmp::SnmpMessage::kCapacity];
    ReceiveEach(*this, buffer, sizeof buffer, [&](const SOCKADDR& from, int fromLength, int n) {
        auto source = NetAddress::CreateForFamily(address_->GetFamily());
        if (!source || !source->SetSockAddr(&from, fromLength)) return true;
        // The keys are the address texts of the records, so a reply is matched only if ToString
        // writes the sender in the same form. Replies from other senders are dropped.
        auto it = states_.find(source->ToString());
        if (it == states_.end()) return true;
        snmp::SnmpMessage message;
        snmp::Pdu pdu;
        snmp::OctetStr community;
        if (!message.Load(buffer, std::size_t(n)) || !message.Unload(pdu, community)) return true;
        int& state = it->second;
        const bool ok = pdu.GetErrorStatus() == 0;
        // The state and the request id must both fit, so a second password reply that arrives
        // after the step changes nothing. kCommandSent is set here before the command has gone
        // out; the next SendPass sends it.
        if (state == kSent && pdu.GetRequestId() == passwordId_) {
            log_ << it->first << (ok ? " : password okay." : " : invalid password.") << std::endl;
            state = ok ? kCommandSent : kRefused;
        } else if (state == kCommandSent && command_ && pdu.GetRequestId() == commandId_) {
            log_ << it->first << (ok ? " : command accepted." : " : command rejected.") << std::endl;
            state = ok ? kAccepted : kRejected;
        }
        return true;
    });
}

// Call this after the last pass, because it treats each open step as final. The first summary
// value stands only if all addresses reached kAccepted. kSent means that no password reply came,
// kCommandSent that the command got no answer; the other failures were logged when they happened.
void SnmpSender::ReportResults()
{
    log_.SetSummary(1490);
    for (const auto& [text, state] : states_) {
        if (state != kAccepted) log_.SetSummary(1495);
        if (state == kSent)
            log_ << text << " : no response." << std::endl;
        else if (state == kCommandSent)
            log_ << text << " : timed out." << std::endl;
    }
}

SnmpSetter::SnmpSetter(std::string address, int family, std::unique_ptr<snmp::SnmpMessage> message,
                       std::set<std::string> sources)
    : addressText_(std::move(address)), family_(family), message_(std::move(message)), sources_(std::move(sources))
{}

SnmpSetter::~SnmpSetter() { Close(); }

// Returns true so that callers can end with "return Fail(...)". True means finished, not
// successful: success_ is not set here.
bool SnmpSetter::Fail(const char* text)
{
    ui::AfxMessageBox(QString::fromLatin1(text));
    done_ = true;
    return true;
}

// Returns true once there is nothing more to do, after a good reply or a failure, and false while
// the caller should keep calling. The first call sets up the socket, later ones resend.
bool SnmpSetter::Send()
{
    if (m_hSocket != INVALID_SOCKET) return SendOnce();
    if (done_) return true;
    address_ = NetAddress::CreateForFamily(family_);
    if (!address_) return Fail("Could create SNMP socket using this protocol.");
    const char* failure = nullptr;
    if (!OpenDatagram(*this, *address_, &failure)) return Fail(failure);
    if (!address_->Parse(addressText_)) return Fail("Could not use this address.");
    if (!address_->UseSnmpPort()) return Fail("Could not set port for SNMP socket.");
    // Winsock refuses to send to a broadcast address unless this option is set on the socket.
    const BOOL one = 1;
    if (!SetSockOpt(WS_SO_BROADCAST, &one, sizeof one)) return Fail("Could not set broadcast option for SNMP socket.");
    return SendOnce();
}

bool SnmpSetter::SendOnce()
{
    // A reply that is already waiting ends the job here, before the message is sent once more.
    OnReceive(0);
    if (done_) return true;
    if (!message_ || SendMessage(*this, *address_, *message_) != 1) return Fail("Could not send to SNMP port.");
    return done_;
}

void SnmpSetter::OnReceive(int errorCode)
{
    if (errorCode != 0) {
        ui::AfxMessageBox(QStringLiteral("Communications error using SNMP."));
        Close();
        done_ = true;
        return;
    }
    if (m_hSocket == INVALID_SOCKET || done_) return;
    std::uint8_t buffer[snmp::SnmpMessage::kCapacity];
    ReceiveEach(*this, buffer, sizeof buffer, [&](const SOCKADDR& from, int fromLength, int n) {
        snmp::SnmpMessage message;
        snmp::Pdu pdu;
        snmp::OctetStr community;
        // A reply with an error status is ignored like an unreadable one, so a refusal does not
        // end the wait.
        if (!message.Load(buffer, std::size_t(n)) || !message.Unload(pdu, community) || pdu.GetErrorStatus() != 0)
            return true;
        // An empty set accepts a reply from whatever address it comes. Otherwise the sender must
        // be listed, in the text form that ToString produces.
        if (!sources_.empty()) {
            auto source = NetAddress::CreateForFamily(family_);
            if (!source || !source->SetSockAddr(&from, fromLength) || !sources_.count(source->ToString())) return true;
        }
        done_ = true;
        success_ = true;
        return true;
    });
}

}  // namespace quorvel::admin
