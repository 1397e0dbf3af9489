// The command conversation: one SPX connection per run, a queue of operations, a login of
// at most four tries, and a read after every write to see what the server kept.

#include "quorvel/admin/model/spx/command_configurator.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/core/hex.h"
#include "quorvel/admin/model/snmp/snmp.h"
#include "quorvel/ui/services.h"

#include <QMetaObject>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>

namespace quorvel::admin {

namespace {

void Box(const std::string& text) { ui::AfxMessageBox(QString::fromStdString(text)); }

// "00:c0:..." or "00-C0-..." or bare hex: the first twelve hex digits.
bool ParseMac(const std::string& text, std::uint8_t out[6])
{
    int digits = 0;
    std::memset(out, 0, 6);
    for (char c : text) {
        const int v = HexDigit(c);
        if (v < 0) continue;
        // A thirteenth hex digit fails the parse, so a longer string is refused rather than cut.
        if (digits == 12) return false;
        // High nibble first: the digits c and 0 make 0x0c and then 0xc0.
        out[digits / 2] = static_cast<std::uint8_t>((out[digits / 2] << 4) | v);
        ++digits;
    }
    return digits == 12;
}

}  // namespace

// ---- CommandSocket ------------------------------------------------------

CommandSocket::~CommandSocket() { CAsyncSocket::Close(); }

const char* CommandSocket::StateText(int state)
{
    switch (state) {
        case kUninitialized: return "Uninitialized";
        case kError: return "Error";
        case kOkay: return "Okay";
        case kConnecting: return "Connecting";
        case kSending: return "Sending";
        case kWaitingForResponse: return "Waiting for Response";
        default: return "Unknown";
    }
}

void CommandSocket::GetStateText(std::string& text) const { text = StateText(state_); }

// Tells the target through the Qt event loop instead of calling it from inside a socket callback,
// so the target can send or close without re-entering the method that notified it. Target, message
// and state are copied because target_ and state_ may have changed by the time the call runs.
void CommandSocket::PostNotify()
{
    CommandSocketTarget* target = target_.target;
    if (!target) return;
    const std::uint32_t message = target_.message;
    const std::int32_t lParam = target_.lParam;
    const auto state = static_cast<std::uintptr_t>(state_);
    QMetaObject::invokeMethod(
        &context_, [target, message, state, lParam] { target->OnSocketMessage(message, state, lParam); },
        Qt::QueuedConnection);
}

// Records the failure and closes the connection but notifies nobody; the socket event handlers
// post the notification themselves. The system error is read first because closing may replace it,
// and the base Close is used because CommandSocket::Close would put the state back to
// kUninitialized.
void CommandSocket::SetError(std::string_view text)
{
    lastError_ = net::WSAGetLastError();
    errorText_ = text;
    state_ = kError;
    CAsyncSocket::Close();
}

void CommandSocket::Close()
{
    CAsyncSocket::Close();
    state_ = kUninitialized;
}

// Returns true when the connection stands or is under way; the outcome then reaches the target as
// a notification. On false no notification was posted, so the caller must show the error itself.
bool CommandSocket::Connect(const Notify& target, NetAddress& address)
{
    target_ = target;
    address_ = NetAddress::CreateForFamily(address.GetFamily());
    if (!address_ || !address_->SetSockAddr(&address.GetSockAddr(), address.GetLength())) {
        SetError("Could not create socket.");
        return false;
    }
    CAsyncSocket::Close();
    const net::SOCKET s =
        net::OpenSocket(address_->GetFamily(), net::WS_SOCK_STREAM, address_->GetSocketProtocol(kSockStream));
    if (s == net::INVALID_SOCKET) {
        SetError("Could not create socket.");
        return false;
    }
    if (!Attach(s, net::kAllEvents)) {
        // SetError runs before CloseSocket so that it records the error of the failed Attach. The
        // socket was not taken over, so it has to be closed here by hand.
        SetError("Could not attach socket.");
        net::CloseSocket(s);
        return false;
    }
    std::unique_ptr<NetAddress> wildcard = NetAddress::CreateForFamily(address_->GetFamily());
    net::SOCKADDR local{};
    int localLength = sizeof local;
    if (!wildcard || !wildcard->Clear() || !wildcard->CopySockAddr(&local, &localLength) ||
        !Bind(&local, localLength)) {
        SetError("Could not bind socket.");
        return false;
    }
    net::SOCKADDR remote{};
    int remoteLength = sizeof remote;
    address_->CopySockAddr(&remote, &remoteLength);
    if (CAsyncSocket::Connect(&remote, remoteLength)) {
        state_ = kOkay;
        PostNotify();
        return true;
    }
    if (net::WSAGetLastError() == net::WSAEWOULDBLOCK) {
        state_ = kConnecting;
        return true;
    }
    SetError("Could not connect to socket.");
    return false;
}

void CommandSocket::OnConnect(int errorCode)
{
    if (state_ != kConnecting) return;
    if (errorCode) {
        // SetError takes the code from the last socket error, so the event's code is put there
        // first.
        net::WSASetLastError(static_cast<DWORD>(errorCode));
        SetError("Error during connect.");
    } else {
        state_ = kOkay;
    }
    PostNotify();
}

// The state must be kOkay, which SendRequest checks. True means that the request was accepted, not
// that it went out: a write that fails inside OnSend sets kError and posts a notification, and a
// blocked one stays in kSending.
bool CommandSocket::Send(const Notify& target, const std::uint8_t* bytes, int length, bool replyExpected)
{
    target_ = target;
    if (!bytes || length <= 0 || length > kBufferSize) {
        SetError("Could not send.");
        return false;
    }
    // Whatever the server sent while nobody asked is not the answer to this request; an
    // empty packet is read away like any other.
    for (int reads = 0;; ++reads) {
        const int n = Receive(reply_.get(), kBufferSize);
        if (n == net::SOCKET_ERROR) break;
        if (reads + 1 >= kMaxStaleReads) {
            SetError("Print Server stuck in send mode.");
            return false;
        }
    }
    // The request is copied because a blocked send goes on in later OnSend calls, when the caller
    // may have built something else in its buffer.
    std::memcpy(request_.get(), bytes, static_cast<std::size_t>(length));
    sendPosition_ = 0;
    sendLeft_ = length;
    replyCount_ = 0;
    state_ = kSending;
    replyExpected_ = replyExpected;
    // A send that completes within this call posts no notification: the caller sees kOkay on
    // return and goes on by itself, and an extra message would reach it in the middle of a later
    // step.
    notifyOnSend_ = false;
    OnSend(0);
    notifyOnSend_ = true;
    return true;
}

void CommandSocket::OnSend(int errorCode)
{
    if (state_ != kSending || sendLeft_ <= 0) return;
    if (errorCode) {
        net::WSASetLastError(static_cast<DWORD>(errorCode));
        SetError("Error during send.");
        PostNotify();
        return;
    }
    const int n = CAsyncSocket::Send(request_.get() + sendPosition_, sendLeft_);
    if (n == net::SOCKET_ERROR) {
        if (net::WSAGetLastError() == net::WSAEWOULDBLOCK) return;
        SetError("Could not send.");
        PostNotify();
        return;
    }
    sendPosition_ += n;
    sendLeft_ -= n;
    if (sendLeft_ > 0) return;

    // The state passes through kOkay even when a reply is expected. The notification posted here
    // may be handled when the socket already waits with 0 reply bytes; the parsers take that as
    // not complete yet.
    state_ = kOkay;
    if (notifyOnSend_) PostNotify();
    if (replyExpected_) {
        replyCount_ = 0;
        state_ = kWaitingForResponse;
        // A read event that came in another state was ignored by OnReceive, so one read is tried
        // now; would-block just leaves the socket waiting.
        OnReceive(0);
    }
}

void CommandSocket::OnReceive(int errorCode)
{
    if (state_ != kWaitingForResponse) return;
    if (errorCode) {
        net::WSASetLastError(static_cast<DWORD>(errorCode));
        SetError("Error during receive.");
        PostNotify();
        return;
    }
    if (replyCount_ >= kBufferSize) {
        SetError("Too much data read.");
        PostNotify();
        return;
    }
    // Appends to what is there: a reply may come in several packets, and the target parses the
    // whole collected reply again after each notification.
    const int n = Receive(reply_.get() + replyCount_, kBufferSize - replyCount_);
    if (n == net::SOCKET_ERROR) {
        const DWORD error = net::WSAGetLastError();
        if (error == net::WSAEWOULDBLOCK) return;
        // The end of the stream is no answer.
        SetError(error == net::WSAEDISCON ? "Connection closed by Print Server." : "Could not Receive.");
        PostNotify();
        return;
    }
    // An empty packet is 0 bytes of the reply: counted and told like any other.
    replyCount_ += n;
    PostNotify();
}

void CommandSocket::OnClose(int errorCode)
{
    if (state_ == kUninitialized || state_ == kError) return;
    if (state_ == kWaitingForResponse) {
        // What arrived before the close still counts; the end shows on the next read.
        OnReceive(0);
        if (state_ == kError) return;
    }
    net::WSASetLastError(static_cast<DWORD>(errorCode));
    SetError("Connection closed by Print Server.");
    PostNotify();
}

// ---- CommandConfigurator ------------------------------------------------

CommandConfigurator::CommandConfigurator(TftpAddress& record, const CommandPrintServer& status, ConfiguratorView& view)
    : Configurator(record), view_(view), status_(status), read_(status)
{
    const Options& options = GlobalOptions();
    if (options.TryDefaultPassword.Get()) password_ = options.DefaultPassword.Get();
    addressText_ = record.address;
    nodeNameText_ = record.nodeName;
}

CommandConfigurator::~CommandConfigurator() = default;

// Points target_ at the right port for the next Run: 0 for the print server itself, otherwise a
// service's own port. The record's address is parsed anew because the call before may have changed
// the port.
bool CommandConfigurator::SelectSocket(int n, bool showError)
{
    if (target_.Parse(GetRecord().address) && target_.UseConfigPort(n)) return true;
    if (showError) {
        char text[512];
        std::snprintf(text, sizeof text, "The address %s is not a valid Netware address.", GetRecord().address.c_str());
        Box(text);
    }
    return false;
}

int CommandConfigurator::ReadConfiguration() { return ReadInto(read_); }

// Reads the server in one run and then the NetWare services in a run each, since a service is
// asked on its own port. The service list is known only after the first run, and a result other
// than IDOK ends the sequence and is returned.
int CommandConfigurator::ReadInto(CommandPrintServer& model)
{
    model.GetCurrentService() = 0;
    std::uint8_t mac[6];
    if (ParseMac(GetRecord().macAddress, mac)) {
        snmp::Vb vb;
        vb.Set(snmp::MacAddress(mac));
        model.ifPhysAddress.FromVb(vb);
    }
    model.sysLocation.Set(GetRecord().location);

    if (!SelectSocket(0, true)) return kInvalidAddress;
    addressText_ = target_.ToString();
    protocolText_ = target_.GetProtocolName();

    readTarget_ = &model;
    int result = Run(kReadConfiguration);
    std::list<std::uint16_t> services;
    model.GetNetwareServices(services);
    for (std::uint16_t index : services) {
        if (result != ui::IDOK) break;
        if (!SelectSocket(model.Services[index].psServicePort.Get(), true)) {
            result = kInvalidAddress;
            break;
        }
        // Operations 18 to 20 carry no service number, so this index tells their parsers which
        // slot to fill. It must be set after the first run, whose ResetReadCursors puts it back to
        // 0.
        model.GetCurrentService() = index;
        result = Run(kReadNetwareService);
    }
    // The model may be a local of the caller, as in WriteConfiguration, so the pointer must not
    // outlive this call.
    readTarget_ = &read_;
    return result;
}

int CommandConfigurator::WriteConfiguration()
{
    if (edited_.IsSameConfiguration(read_) && !edited_.IsAnyPasswordChanged()) return ui::IDOK;

    if (!SelectSocket(0, true)) return kInvalidAddress;
    writeSource_ = &edited_;
    int result = Run(kWriteChanges);
    if (result != ui::IDOK) return result;

    // The edited services, on their edited ports: a service newly set to NetWare gets its
    // data, and a moved port is written where the service now listens.
    std::list<std::uint16_t> services;
    edited_.GetNetwareServices(services);
    for (std::uint16_t index : services) {
        edited_.GetCurrentService() = index;
        if (!SelectSocket(edited_.Services[index].psServicePort.Get(), true)) return kInvalidAddress;
        result = Run(kWriteNetwareService);
        if (result != ui::IDOK) return result;
    }

    // Writes are never answered: only a read shows what the server took.
    CommandPrintServer check = status_;
    result = ReadInto(check);
    if (result != ui::IDOK) return result;
    if (!edited_.IsSameConfiguration(check)) {
        Box("The Print Server did not take all changes.");
        return ui::IDCANCEL;
    }
    return ui::IDOK;
}

int CommandConfigurator::ResetPrintServer()
{
    if (!SelectSocket(0, true)) return kInvalidAddress;
    return Run(kResetServer);
}

// Drives one connection from start to end. DoModal blocks while the socket notifications work
// through the queue, and its result is the result of the run. Clearing running_ afterwards makes
// OnSocketNotify ignore notifications that are still under way.
int CommandConfigurator::Run(Mode mode)
{
    mode_ = mode;
    queue_.clear();
    errorShown_ = false;
    writeInFlight_ = false;
    running_ = true;
    const int result = view_.DoModal(*this);
    running_ = false;
    view_.StopTimer(kReplyTimer);
    socket_.Close();
    return result;
}

bool CommandConfigurator::OnInitDialog()
{
    view_.SetControlText(ConfiguratorView::kName, nodeNameText_);
    view_.SetControlText(ConfiguratorView::kAddress, addressText_);
    view_.SetControlText(ConfiguratorView::kProtocol, protocolText_);
    UpdateState();

    if (!socket_.Connect({this, kSocketMessage, 1}, target_)) {
        UpdateState();
        return true;  // shows "Error" until the user cancels
    }
    loginAttempts_ = 0;
    loggedIn_ = false;
    // Four entries are for the four tries; the fifth finds loginAttempts_ at 4 and ends the run,
    // where otherwise the reads would start without a login. After a success the entries left over
    // are taken off without sending.
    for (int i = 0; i < 5; ++i) Enqueue(CommandPrintServer::kOpLogin);

    // Operation 5 comes first because its reply sets the supported flags that decide whether
    // operations such as 4, 6 and 14 are sent. Operation 21 follows 11 because it asks about
    // services that 11 has found.
    static const Operation kRead[] = {5, 4, 6, 7, 8, 9, 10, 11, 21, 12, 13, 15, 17, 16, 14};
    static const Operation kService[] = {19, 20, 18};
    static const Operation kWrite[] = {30, 22, 23, 24, 25, 26, 27, 29, 33, 32, 34, 31, 39};
    static const Operation kWriteService[] = {35, 36, 37, 38};
    switch (mode_) {
        case kReadConfiguration:
            // The service runs must not do this, as it would clear the service count and the
            // current service they work with.
            readTarget_->ResetReadCursors();
            for (Operation op : kRead) Enqueue(op);
            break;
        case kReadNetwareService:
            for (Operation op : kService) Enqueue(op);
            break;
        case kWriteChanges:
            writeSource_->ResetWriteCursors();
            for (Operation op : kWrite) Enqueue(op);
            break;
        case kWriteNetwareService:
            for (Operation op : kWriteService) Enqueue(op);
            break;
        case kResetServer: Enqueue(40); break;
        default: break;
    }
    UpdateState();
    return true;
}

void CommandConfigurator::OnTimer(int id)
{
    if (id != kReplyTimer) return;
    view_.StopTimer(kReplyTimer);
    const int state = socket_.GetState();
    if (!running_ || (state != CommandSocket::kWaitingForResponse && state != CommandSocket::kSending)) return;
    // A server that stays silent is as lost as one that went away.
    socket_.SetError("No response from Print Server.");
    ShowError("Error communicating with Print Server.");
    UpdateState();
}

void CommandConfigurator::OnCancel()
{
    running_ = false;
    view_.StopTimer(kReplyTimer);
    view_.EndDialog(ui::IDCANCEL);
}

void CommandConfigurator::OnWindowEnd() { view_.StopTimer(kReplyTimer); }

void CommandConfigurator::OnSocketMessage(std::uint32_t message, std::uintptr_t wParam, std::int32_t lParam)
{
    if (message == kSocketMessage) OnSocketNotify(wParam, lParam);
}

// Ends the current operation. Putting a waiting socket back to kOkay is what lets the loop in
// OnSocketNotify start the next one.
void CommandConfigurator::Dequeue()
{
    if (!queue_.empty()) queue_.pop_front();
    if (socket_.GetState() == CommandSocket::kWaitingForResponse) socket_.SetOkay();
}

void CommandConfigurator::UpdateState()
{
    if (!view_.HasWindow()) return;
    std::string text;
    socket_.GetStateText(text);
    view_.SetControlText(ConfiguratorView::kState, text);
}

void CommandConfigurator::ShowError(const std::string& text)
{
    view_.StopTimer(kReplyTimer);
    if (errorShown_) return;
    // Set before the box opens, because messages are still handled while it is shown and must not
    // open a second one.
    errorShown_ = true;
    Box(text);
}

// Advances the conversation by one event. A finished reply first takes its operation off the
// queue; then the loop starts operations until one has to wait for the socket or none is left. An
// incomplete reply leaves the state at kWaitingForResponse, so the loop does not run and the reply
// timer goes on.
void CommandConfigurator::OnSocketNotify(std::uintptr_t, std::int32_t)
{
    // The state and the reply are the socket's own, whatever the message carried.
    if (!running_ || prompting_) return;
    const int state = socket_.GetState();
    if (state == CommandSocket::kError) {
        ShowError("Error communicating with Print Server.");
        UpdateState();
        return;
    }
    if (state == CommandSocket::kWaitingForResponse) {
        const Operation op = GetCurrentOperation();
        if (CommandPrintServer::HasParser(op)) {
            const std::uint8_t* reply = socket_.GetReply();
            const int count = socket_.GetReplyCount();
            const bool complete = op == CommandPrintServer::kOpLogin
                                      ? CommandPrintServer::ParseLogin(reply, count, loggedIn_)
                                      : readTarget_->ParseReply(op, reply, count);
            if (complete) {
                view_.StopTimer(kReplyTimer);
                // The lists are read in turns until their builders have nothing to ask.
                if (op == 11 || op == 12 || op == 13 || op == 21) Enqueue(op);
                Dequeue();
            }
        } else {
            Dequeue();
        }
    }

    while (running_ && socket_.GetState() == CommandSocket::kOkay) {
        // A write that blocked has now gone out completely; its operation is still at the head and
        // is removed here instead of being built and sent a second time.
        if (writeInFlight_) {
            writeInFlight_ = false;
            Dequeue();
            continue;
        }
        const Operation op = GetCurrentOperation();
        if (op == 0) {
            running_ = false;
            view_.EndDialog(ui::IDOK);
            return;
        }
        bool write = false;
        if (op == CommandPrintServer::kOpLogin) {
            if (!loggedIn_) {
                if (loginAttempts_ > 3) {
                    Box(LoadAdminString(1038));
                    running_ = false;
                    view_.EndDialog(ui::IDCANCEL);
                    return;
                }
                SendLogin();
                if (!running_) return;
            }
        } else if (op >= CommandPrintServer::kFirstReadOp && op <= CommandPrintServer::kLastReadOp) {
            // A builder that returns false has nothing to ask; the state stays kOkay and the
            // operation is dropped below. That is how the repeated list reads come to an end.
            if (readTarget_->BuildRequest(op, request_.get(), requestLength_, *readTarget_) &&
                !SendRequest(request_.get(), requestLength_, true))
                return;
        } else if (op >= CommandPrintServer::kFirstWriteOp && op <= CommandPrintServer::kLastWriteOp) {
            write = true;
            if (writeSource_->BuildRequest(op, request_.get(), requestLength_, read_)) {
                if (!SendRequest(request_.get(), requestLength_, false)) return;
                // The runs that follow log in with the password just set.
                if (op == 26) password_ = writeSource_->PrintServerPassword.GetText();
                // One request carries one service, so these operations queue themselves again
                // until their builder finds no further change.
                if (op == 29 || op == 39) Enqueue(op);
            }
        }
        const int now = socket_.GetState();
        if (now == CommandSocket::kOkay) {
            Dequeue();
            continue;
        }
        if (now == CommandSocket::kSending && write) writeInFlight_ = true;
        break;
    }
    UpdateState();
}

// The first try uses password_ as it stands; later ones ask the user. The typed password stays in
// password_, so the following runs log in with it on their first try.
void CommandConfigurator::SendLogin()
{
    if (!readTarget_->PasswordSupported.Get()) {
        loggedIn_ = true;
        return;
    }
    if (loginAttempts_ >= 1) {
        // The flag keeps notifications from advancing the queue while the prompt is open, and the
        // check of running_ after it catches a run that was cancelled in the meantime.
        prompting_ = true;
        std::optional<std::string> typed = view_.EnterPassword(loginAttempts_);
        prompting_ = false;
        if (!running_) return;
        if (!typed) {
            running_ = false;
            view_.EndDialog(ui::IDCANCEL);
            return;
        }
        password_ = std::move(*typed);
    }
    CommandPrintServer::BuildLogin(password_, request_.get(), requestLength_);
    if (SendRequest(request_.get(), requestLength_, true)) ++loginAttempts_;
}

bool CommandConfigurator::SendRequest(const std::uint8_t* bytes, int length, bool replyExpected)
{
    if (socket_.GetState() == CommandSocket::kOkay &&
        socket_.Send({this, kSocketMessage, 0}, bytes, length, replyExpected)) {
        if (replyExpected) view_.StartTimer(kReplyTimer, kReplyTimeoutMs);
        UpdateState();
        return true;
    }
    std::string text = socket_.GetErrorText();
    if (socket_.GetState() != CommandSocket::kError) socket_.SetError(text.empty() ? "Could not send." : text);
    ShowError(socket_.GetErrorText());
    UpdateState();
    return false;
}

}  // namespace quorvel::admin
