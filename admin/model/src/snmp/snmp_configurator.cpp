// The SNMP configuration conversation: password, batched reads and writes,
// the status query and the factory restore, over one connected socket.

#include "quorvel/admin/model/snmp/snmp_configurator.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/device_constants.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/zuv_mib.h"
#include "quorvel/ui/services.h"

#include <QMetaObject>

#include <algorithm>
#include <vector>

namespace quorvel::admin {

using namespace quorvel::net;

namespace {

// The SNMPv1 error status tooBig: the answer would not fit into one message. SplitBatch responds
// to it with smaller batches.
constexpr std::int32_t kTooBig = 1;

snmp::OctetStr Community() { return snmp::OctetStr(GlobalOptions().SnmpCommunity.Get()); }

void Box(const char* text) { ui::AfxMessageBox(QString::fromLatin1(text)); }

}  // namespace

// ---- SnmpSocket ----------------------------------------------------------

SnmpSocket::~SnmpSocket() { Close(); }

// A null view, or one without a window, switches notification off; the destructor and OnWindowEnd
// use it that way and ignore the false result.
bool SnmpSocket::SetOwner(ConfiguratorView* view, std::function<void(int)> notify)
{
    if (!view || !view->HasWindow()) {
        notify_ = nullptr;
        return false;
    }
    notify_ = std::move(notify);
    return true;
}

// Connecting a datagram socket sends nothing. It fixes the peer, so Send needs no address and
// datagrams from other senders are not delivered. A failure at any step closes the socket through
// SetError.
bool SnmpSocket::Connect(NetAddress& address)
{
    if (!Socket(WS_SOCK_DGRAM, 0, address.GetSocketProtocol(kSockDgram), address.GetFamily())) {
        SetError("Could not create SNMP socket.");
        return false;
    }
    if (!AsyncSelect(FD_READ)) {
        SetError("Could not attach to socket.");
        return false;
    }
    SOCKADDR to{};
    int toLength = sizeof to;
    if (!address.CopySockAddr(&to, &toLength) || !CAsyncSocket::Connect(&to, toLength)) {
        SetError("Could not connect socket.");
        return false;
    }
    return true;
}

bool SnmpSocket::Send(const std::uint8_t* data, int length)
{
    // A stale datagram waiting in front is dropped unread.
    std::uint8_t drop;
    // Reading one byte of a datagram discards the rest of it, so a one-byte buffer is enough.
    CAsyncSocket::Receive(&drop, 1);
    if (m_hSocket == INVALID_SOCKET || CAsyncSocket::Send(data, length) != length) {
        SetError("Error sending.");
        return false;
    }
    return true;
}

// An error also closes the socket, so later sends fail until Connect opens it again.
void SnmpSocket::SetError(std::string text)
{
    lastError_ = std::move(text);
    Close();
}

void SnmpSocket::OnReceive(int errorCode)
{
    if (!notify_) return;
    // Queued, so the handler runs from the event loop and not inside the socket's own callback,
    // where it might close the socket or open a dialog. notify_ is tested again because the owner
    // may have been cleared while the call waited.
    QMetaObject::invokeMethod(
        &context_,
        [this, errorCode] {
            if (notify_) notify_(errorCode);
        },
        Qt::QueuedConnection);
}

// ---- SnmpConfigurator ----------------------------------------------------

SnmpConfigurator::SnmpConfigurator(TftpAddress& record, ConfiguratorView& view)
    : Configurator(record), view_(view), read_(record.mibVersion), edited_(record.mibVersion)
{
    const Options& options = GlobalOptions();
    if (options.TryDefaultPassword.Get()) password_ = options.DefaultPassword.Get();
}

SnmpConfigurator::~SnmpConfigurator()
{
    // The owner is cleared before closing, so a queued notification finds no handler to call.
    socket_.SetOwner(nullptr, nullptr);
    socket_.Close();
}

const char* SnmpConfigurator::StateText(int state)
{
    switch (state) {
        case kVerifying: return "Verifying Password";
        case kGettingConfiguration: return "Getting Configuration";
        case kGettingStatus: return "Getting Status";
        case kReconfiguring: return "Reconfiguring";
        case kRestoring: return "Restoring Defaults";
        case kConfigurationError: return "Configuration Error";
        case kCommunicationsError: return "Communications Error";
        default: return "";
    }
}

void SnmpConfigurator::Show(int id, const std::string& text) { view_.SetControlText(id, text); }

int SnmpConfigurator::Connect()
{
    Show(ConfiguratorView::kName, record_->nodeName);
    Show(ConfiguratorView::kAddress, record_->address);
    address_ = NetAddress::CreateForFamily(record_->family);
    if (!address_) {
        Box("Invalid address family.");
        result_ = ui::IDCANCEL;
        return ui::IDCANCEL;
    }
    if (!address_->Parse(record_->address) || !address_->UseSnmpPort()) {
        Box("Invalid address.");
        result_ = ui::IDCANCEL;
        return ui::IDCANCEL;
    }
    Show(ConfiguratorView::kProtocol, address_->GetProtocolName());
    // The same object can hold several conversations, and a socket left from the last one is
    // closed first.
    if (socket_.m_hSocket != INVALID_SOCKET) socket_.Close();
    if (!socket_.Connect(*address_)) {
        Box("SNMP communications failed.");
        result_ = ui::IDCANCEL;
        return ui::IDCANCEL;
    }
    result_ = ui::IDOK;
    return ui::IDOK;
}

// Blocks in DoModal while the timer and socket events drive the exchange. The caller sets result_
// to IDCANCEL beforehand, and only a path that completes changes it to IDOK.
int SnmpConfigurator::Run()
{
    ending_ = false;
    outstanding_.reset();
    batch_.clear();
    ticks_ = 0;
    view_.DoModal(*this);
    StopTimer();
    return result_;
}

int SnmpConfigurator::GetConfiguration()
{
    if (Connect() != ui::IDOK) return ui::IDCANCEL;
    mode_ = kReadConfiguration;
    // Both start empty, so the first SendNextGetBatch finds nothing to send and fills pending_
    // from read_'s own list.
    pending_.clear();
    requested_.clear();
    result_ = ui::IDCANCEL;
    return Run();
}

int SnmpConfigurator::GetStatus()
{
    if (Connect() != ui::IDOK) return ui::IDCANCEL;
    password_.clear();
    mode_ = kStatus;
    pending_.clear();
    requested_.clear();
    result_ = ui::IDCANCEL;
    return Run();
}

// Starts again from the values last read, so edits made through an earlier reference are lost.
// Reconfigure later compares this copy with read_.
SnmpPrintServer& SnmpConfigurator::GetEditCopy()
{
    edited_ = read_;
    return edited_;
}

// Does not connect; it uses the socket left open by an earlier GetConfiguration, as
// RestoreDefaults does. Without differences it returns IDOK and shows no dialog.
int SnmpConfigurator::Reconfigure()
{
    QueueDifferences();
    if (pending_.empty()) return ui::IDOK;
    mode_ = kWriteDifferences;
    result_ = ui::IDCANCEL;
    return Run();
}

int SnmpConfigurator::RestoreDefaults(bool reset)
{
    mode_ = reset ? kRestoreAndReset : kRestoreDefaults;
    result_ = ui::IDCANCEL;
    return Run();
}

// Fills pending_ with the edited bindings that differ from read_, in the order in which edited_
// lists them.
void SnmpConfigurator::QueueDifferences()
{
    pending_.clear();
    BindingList readList;
    read_.ListBindings(readList, true);
    BindingIndex index;
    for (const snmp::Vb& vb : readList) index.Add(vb);
    std::set<std::string> mustSend;
    edited_.GetMustSendOids(mustSend, read_);
    BindingList editedList;
    edited_.ListBindings(editedList, true);
    bool restart = false;
    for (const snmp::Vb& vb : editedList) {
        const std::string oid = vb.GetOid().ToString();
        // Bindings in mustSend go out even when unchanged. The others are skipped when the old
        // value prints the same; one without an old value is sent.
        if (!mustSend.count(oid)) {
            const snmp::Vb* old = index.Find(oid);
            if (old && old->ToString() == vb.ToString()) continue;
        }
        pending_.push_back(vb);
        if (!restart && edited_.IsNetwareRestartOid(oid)) restart = true;
    }
    // The restart binding is added last, behind the changes that call for it.
    if (restart || edited_.NetwareRestartRequested.Get()) {
        std::string oid;
        if (edited_.MakeOidText(oid, mib::psNetwareRestart, 0)) {
            snmp::Vb vb{snmp::Oid(oid)};
            vb.Set(std::int32_t(1));
            pending_.push_back(vb);
        }
    }
}

// ---- dialog events -------------------------------------------------------

bool SnmpConfigurator::OnInitDialog()
{
    // The start shows no state text and keeps the request id where it was.
    state_ = kIdle;
    // Without an owner no answer would ever reach the dialog, so it ends at once.
    if (!socket_.SetOwner(&view_, [this](int error) { OnSocketReceive(error); })) {
        Box("Cannot set socket parent.");
        view_.EndDialog(ui::IDCANCEL);
        return false;
    }
    view_.StartTimer(kTimer, kTimerMs);
    timer_ = kTimer;
    switch (mode_) {
        case kReadConfiguration:
            tries_ = 0;
            VerifyPassword();
            break;
        case kWriteDifferences: SendNextSetBatch(); break;
        case kStatus: SendStatusQuery(); break;
        case kRestoreDefaults: SendRestore(false); break;
        case kRestoreAndReset: SendRestore(true); break;
        default: break;
    }
    return true;
}

// Finish comes first, so an answer or tick that arrives while the dialog closes is ignored.
// result_ is still IDCANCEL.
void SnmpConfigurator::OnCancel()
{
    Finish();
    view_.EndDialog(ui::IDCANCEL);
}

void SnmpConfigurator::OnWindowEnd()
{
    StopTimer();
    socket_.SetOwner(nullptr, nullptr);
}

void SnmpConfigurator::StopTimer()
{
    if (timer_) {
        view_.StopTimer(timer_);
        timer_ = 0;
    }
}

void SnmpConfigurator::Finish()
{
    ending_ = true;
    StopTimer();
}

// Ticks 1 to 3 wait, ticks 4 to 10 send the same bytes again, and tick 11 gives up. The request id
// stays the same, so an answer to any of the copies is accepted. After giving up, the dialog stays
// open with its error text.
void SnmpConfigurator::OnTimer(int id)
{
    if (id != kTimer || !outstanding_ || ending_) return;
    ++ticks_;
    if (ticks_ > 10) {
        SetState(kCommunicationsError);
        StopTimer();
        return;
    }
    if (ticks_ > 3) {
        if (!socket_.Send(outstanding_->Data(), int(outstanding_->Length()))) SetState(kCommunicationsError);
    }
}

// ---- sending ---------------------------------------------------------------

void SnmpConfigurator::SetState(int state)
{
    if (state != state_) Show(ConfiguratorView::kState, StateText(state));
    state_ = state;
    // The low four bits hold the state and the rest counts up by one step on every call: from
    // 0x25, state 3 gives 0x33. Entering the same state again also yields a new id, so answers to
    // earlier requests no longer match. States must stay below 16.
    requestId_ = ((requestId_ + 16) & ~std::uint32_t(0xF)) | std::uint32_t(state);
}

void SnmpConfigurator::Send(int state, snmp::Pdu& pdu)
{
    // Must come before SetRequestId, because it makes the new id. The message is kept in
    // outstanding_ for OnTimer to send again.
    SetState(state);
    pdu.SetRequestId(std::int32_t(requestId_));
    outstanding_ = std::make_unique<snmp::SnmpMessage>();
    outstanding_->Load(pdu, Community());
    if (!outstanding_->IsValid() || !socket_.Send(outstanding_->Data(), int(outstanding_->Length())))
        SetState(kConfigurationError);
    ticks_ = 0;
}

// The password is checked by a SET of its own; Dispatch goes on to reading when the answer carries
// no error.
void SnmpConfigurator::VerifyPassword()
{
    snmp::Pdu pdu(snmp::kSetRequest, 0);
    std::string oid;
    read_.MakeOidText(oid, mib::psPasswordVerify, 0);
    snmp::Vb vb{snmp::Oid(oid)};
    vb.Set(snmp::OctetStr(password_));
    pdu.AddVb(vb);
    batch_.clear();
    Send(kVerifying, pdu);
    ++tries_;
}

void SnmpConfigurator::PasswordRefused()
{
    // tries_ is 1 after the first attempt, which uses the stored password. Three typed ones may
    // follow, and the refusal of the fourth attempt ends the dialog.
    if (tries_ > 3) {
        ui::AfxMessageBox(QString::fromStdString(LoadAdminString(1038)));
        Finish();
        view_.EndDialog(ui::IDCANCEL);
        return;
    }
    std::optional<std::string> typed = view_.EnterPassword(tries_);
    // The conversation may have been ended while the prompt was open; nothing more may be sent
    // then.
    if (ending_) return;
    if (!typed) {
        Finish();
        view_.EndDialog(ui::IDCANCEL);
        return;
    }
    password_ = std::move(*typed);
    VerifyPassword();
}

// Moves up to batchLimit_ bindings from pending_ into one GET. When none are left, read_ is listed
// again, since stored answers may have added bindings to it. Reading ends when the list holds
// nothing that was not already requested.
void SnmpConfigurator::SendNextGetBatch()
{
    for (;;) {
        snmp::Pdu pdu(snmp::kGetRequest, 0);
        batch_.clear();
        while (!pending_.empty() && int(batch_.size()) < batchLimit_) {
            snmp::Vb vb = pending_.front();
            pending_.pop_front();
            vb.SetNull();
            requested_.insert(vb.GetOid().ToString());
            pdu.AddVb(vb);
            // Kept so that SplitBatch can put the bindings back if the answer is tooBig.
            batch_.push_back(vb);
        }
        if (!batch_.empty()) {
            Send(kGettingConfiguration, pdu);
            return;
        }
        BindingList list;
        read_.ListBindings(list, false);
        for (const snmp::Vb& vb : list)
            if (!requested_.count(vb.GetOid().ToString())) pending_.push_back(vb);
        if (pending_.empty()) {
            result_ = ui::IDOK;
            Finish();
            view_.EndDialog(ui::IDOK);
            return;
        }
    }
}

void SnmpConfigurator::SendStatusQuery()
{
    std::vector<std::string> oids;
    read_.AppendOidText(oids, mib::psNodeName, 0);
    read_.AppendOidText(oids, mib::psPortCount, 0);
    read_.AppendOidText(oids, mib::psPortStatusString, 1);
    read_.AppendOidText(oids, mib::psPortProtocol, 1);
    read_.AppendOidText(oids, mib::psPortQueueSize, 1);
    snmp::Pdu pdu(snmp::kGetRequest, 0);
    for (const std::string& oid : oids) {
        snmp::Vb vb{snmp::Oid(oid)};
        vb.SetNull();
        pdu.AddVb(vb);
    }
    // An empty batch_ means that this query cannot be split.
    batch_.clear();
    Send(kGettingStatus, pdu);
}

void SnmpConfigurator::SendNextSetBatch()
{
    snmp::Pdu pdu(snmp::kSetRequest, 0);
    batch_.clear();
    while (!pending_.empty() && int(batch_.size()) < batchLimit_) {
        pdu.AddVb(pending_.front());
        batch_.push_back(pending_.front());
        pending_.pop_front();
    }
    if (!batch_.empty()) {
        Send(kReconfiguring, pdu);
        return;
    }
    // Reached when the last batch has been accepted and pending_ is empty.
    result_ = ui::IDOK;
    Finish();
    view_.EndDialog(ui::IDOK);
}

void SnmpConfigurator::SendRestore(bool reset)
{
    snmp::Pdu pdu(snmp::kSetRequest, 0);
    std::string oid;
    read_.MakeOidText(oid, mib::psSetDefault, 0);
    snmp::Vb vb{snmp::Oid(oid)};
    vb.Set(std::int32_t(device::kSetDefaultGuard));
    pdu.AddVb(vb);
    // The reset goes into the same PDU, so both are asked for in one message.
    if (reset) {
        read_.MakeOidText(oid, mib::psReset, 0);
        snmp::Vb r{snmp::Oid(oid)};
        r.Set(std::int32_t(device::kResetGuard));
        pdu.AddVb(r);
    }
    batch_.clear();
    Send(kRestoring, pdu);
}

// ---- answers ---------------------------------------------------------------

void SnmpConfigurator::OnSocketReceive(int errorCode)
{
    if (errorCode != 0) return;
    std::vector<std::uint8_t> buffer(SnmpSocket::kReceiveLimit);
    // Takes all waiting datagrams, and stops when Dispatch has ended the dialog or an error has
    // closed the socket.
    while (socket_.m_hSocket != INVALID_SOCKET && !ending_) {
        const int n = socket_.Receive(buffer.data(), int(buffer.size()));
        if (n < 0) break;
        snmp::SnmpMessage message;
        snmp::Pdu pdu;
        snmp::OctetStr community;
        if (!message.Load(buffer.data(), std::size_t(n)) || !message.Unload(pdu, community)) continue;
        // Drops late and repeated answers: once Dispatch has sent the next request, the id has
        // moved on.
        if (std::uint32_t(pdu.GetRequestId()) != requestId_) continue;
        // Cleared before Dispatch, so the timer neither resends nor gives up while, for example,
        // the password prompt is open.
        outstanding_.reset();
        Dispatch(pdu);
    }
}

// Puts the refused batch back and halves the limit, which also holds for later batches: 10 becomes
// 5, then 2, then 1. A single binding cannot be split, and the caller then reports the error.
bool SnmpConfigurator::SplitBatch()
{
    if ((state_ != kGettingConfiguration && state_ != kReconfiguring) || batch_.size() < 2) return false;
    // Going backwards keeps the order: a, b, c returned in front of d gives a, b, c, d.
    for (auto it = batch_.rbegin(); it != batch_.rend(); ++it) pending_.push_front(*it);
    batchLimit_ = std::max(1, int(batch_.size()) / 2);
    batch_.clear();
    return true;
}

// All or nothing: with an error status or one unreadable binding, no value of the answer reaches
// read_.
bool SnmpConfigurator::StoreAnswer(const snmp::Pdu& pdu)
{
    if (pdu.GetErrorStatus() != 0) {
        SetState(kConfigurationError);
        return false;
    }
    if (pdu.BindingsUnreadable()) {
        SetState(kConfigurationError);
        return false;
    }
    for (const snmp::Vb& vb : pdu.Vbs()) read_.TakeBinding(vb);
    return true;
}

void SnmpConfigurator::Dispatch(const snmp::Pdu& pdu)
{
    const bool tooBig = pdu.GetErrorStatus() == kTooBig;
    // state_ is still the one set when the request was sent, so it tells what this answer belongs
    // to.
    switch (state_) {
        case kVerifying:
            if (pdu.GetErrorStatus() != 0) {
                PasswordRefused();
                return;
            }
            switch (mode_) {
                case kReadConfiguration: SendNextGetBatch(); break;
                default: break;
            }
            return;
        case kGettingConfiguration:
            if (tooBig && SplitBatch()) {
                SendNextGetBatch();
                return;
            }
            if (StoreAnswer(pdu)) SendNextGetBatch();
            return;
        // A tooBig answer is not split here; StoreAnswer turns it into a configuration error like
        // any other.
        case kGettingStatus:
            if (StoreAnswer(pdu)) {
                result_ = ui::IDOK;
                Finish();
                view_.EndDialog(ui::IDOK);
            }
            return;
        case kReconfiguring:
            if (tooBig && SplitBatch()) {
                SendNextSetBatch();
                return;
            }
            if (pdu.GetErrorStatus() != 0) {
                SetState(kConfigurationError);
                return;
            }
            // The accepted bindings left pending_ when they were sent, so this goes on with the
            // rest or ends the dialog with IDOK.
            SendNextSetBatch();
            return;
        case kRestoring:
            if (pdu.GetErrorStatus() != 0) {
                SetState(kConfigurationError);
                return;
            }
            result_ = ui::IDOK;
            Finish();
            view_.EndDialog(ui::IDOK);
            return;
        default: return;
    }
}

}  // namespace quorvel::admin
