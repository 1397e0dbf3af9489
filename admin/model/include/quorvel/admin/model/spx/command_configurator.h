// Configuring a print server without the private MIB: the command protocol over one SPX
// connection per run, with the logic of the "Configuring Print Server" dialog, which a thin
// window (ConfiguratorView) shows.
#pragma once

#include "quorvel/admin/model/spx/command_print_server.h"
#include "quorvel/admin/model/configurator_view.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/net/asyncsocket.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::admin {

// Whoever the socket reports to. A notification is always posted: it arrives later, from
// the event loop, never from inside the socket's own call.
class CommandSocketTarget {
public:
    virtual ~CommandSocketTarget() = default;
    // A socket's notification: the message and lParam it was given, wParam its new state.
    virtual void OnSocketMessage(std::uint32_t message, std::uintptr_t wParam, std::int32_t lParam) = 0;
};

// One SPX stream connection to one socket of the print server, one request at a time.
class CommandSocket : public net::CAsyncSocket {
public:
    // Where the socket's one request stands.
    enum State : int {
        kUninitialized = 0,
        kError = 1,
        kOkay = 2,
        kConnecting = 3,
        kSending = 4,
        kWaitingForResponse = 5,
    };
    // The room for a request and for its reply.
    static constexpr int kBufferSize = CommandPrintServer::kBufferSize;
    // Reads that may still find stale bytes before a request counts as a stuck server.
    static constexpr int kMaxStaleReads = 10;

    // Whom a request's end is posted to, and with what.
    struct Notify {
        CommandSocketTarget* target = nullptr;
        std::uint32_t message = 0;
        std::int32_t lParam = 0;
    };

    CommandSocket() = default;
    ~CommandSocket() override;

    // Connects to the address; the end of the connection is posted to the target.
    bool Connect(const Notify& target, NetAddress& address);
    // The platform's Send stays callable beside the request's.
    using net::CAsyncSocket::Send;
    // Sends one request; its end, or its reply's, is posted to the target.
    bool Send(const Notify& target, const std::uint8_t* bytes, int length, bool replyExpected);
    void Close() override;

    // The state's text, and the last error's text.
    void GetStateText(std::string& text) const;
    static const char* StateText(int state);
    const std::string& GetErrorText() const { return errorText_; }
    // Sets the state from outside: okay between requests, or failed with the text shown.
    void SetOkay() { state_ = kOkay; }
    void SetError(std::string_view text);

    // The state, the last reply with its length, and the last error code.
    int GetState() const { return state_; }
    const std::uint8_t* GetReply() const { return reply_.get(); }
    int GetReplyCount() const { return replyCount_; }
    DWORD GetLastErrorCode() const { return lastError_; }

protected:
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    void OnConnect(int errorCode) override;
    void OnClose(int errorCode) override;

private:
    void PostNotify();

    std::string errorText_;
    int state_ = kUninitialized;
    bool replyExpected_ = false;
    DWORD lastError_ = 0;
    bool notifyOnSend_ = false;
    Notify target_;
    std::unique_ptr<NetAddress> address_;
    std::unique_ptr<std::uint8_t[]> request_ = std::make_unique<std::uint8_t[]>(kBufferSize);
    int sendPosition_ = 0;
    int sendLeft_ = 0;
    std::unique_ptr<std::uint8_t[]> reply_ = std::make_unique<std::uint8_t[]>(kBufferSize);
    int replyCount_ = 0;
    QObject context_;  // pending notifications die with the socket
};

// The configuring of one print server over the command protocol: the conversation and its dialog.
class CommandConfigurator : public Configurator, public ConfiguratorEvents, public CommandSocketTarget {
public:
    // This conversation's modes.
    enum CommandMode : Mode {
        kReadConfiguration = 0,
        kReadNetwareService = 1,
        kWriteChanges = 2,
        kWriteNetwareService = 3,
        kResetServer = 5,
    };
    using Operation = int;
    static constexpr std::uint32_t kSocketMessage = 0x400 + 100;
    enum : int { kReplyTimer = 1, kReplyTimeoutMs = 10000 };
    // Results of the runs besides the dialog's own 1 and 2.
    static constexpr int kInvalidAddress = 1462;

    CommandConfigurator(TftpAddress& record, const CommandPrintServer& status, ConfiguratorView& view);
    ~CommandConfigurator() override;

    // The three runs: each opens the dialog, runs its mode and answers the dialog's result.
    int ReadConfiguration();
    int WriteConfiguration();
    int ResetPrintServer();

    // The dialog's events.
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    void OnCancel() override;
    void OnWindowEnd() override;
    void OnSocketMessage(std::uint32_t message, std::uintptr_t wParam, std::int32_t lParam) override;
    void OnSocketNotify(std::uintptr_t wParam, std::int32_t lParam);

    // The queue of the run's operations, sent one at a time.
    void Enqueue(Operation op) { queue_.push_back(op); }
    void Dequeue();
    Operation GetCurrentOperation() const { return queue_.empty() ? 0 : queue_.front(); }
    void UpdateState();
    // Sends one request of the current operation, or the login.
    bool SendRequest(const std::uint8_t* bytes, int length, bool replyExpected);
    void SendLogin();

    // The model a read fills.
    CommandPrintServer& GetReadModel() { return read_; }
    // The caller fills it from the read model before the configure sheet edits it.
    CommandPrintServer& GetEditedModel() { return edited_; }
    const CommandSocket& GetSocket() const { return socket_; }
    const std::deque<Operation>& GetQueue() const { return queue_; }

private:
    // Mode 0, then mode 1 per NetWare service, into one model.
    int ReadInto(CommandPrintServer& model);
    // Address with socket 0x400C + 16 n; false after the message when it is not valid.
    bool SelectSocket(int n, bool showError);
    int Run(Mode mode);
    void Fail(const char* text);
    void ShowError(const std::string& text);

    ConfiguratorView& view_;
    CommandPrintServer status_;  // as given: the start of every read
    CommandPrintServer read_;
    CommandPrintServer edited_;
    CommandPrintServer* readTarget_ = &read_;
    CommandPrintServer* writeSource_ = &edited_;
    std::unique_ptr<std::uint8_t[]> request_ = std::make_unique<std::uint8_t[]>(CommandPrintServer::kBufferSize);
    int requestLength_ = 0;
    std::deque<Operation> queue_;
    NwNetAddress target_;
    CommandSocket socket_;
    std::string password_;
    std::string addressText_;
    std::string protocolText_;
    std::string nodeNameText_;
    int loginAttempts_ = 0;
    bool loggedIn_ = false;
    bool writeInFlight_ = false;  // a write whose send completes later
    bool errorShown_ = false;
    bool running_ = false;
    bool prompting_ = false;  // notices that come while the prompt runs its own loop wait
};

}  // namespace quorvel::admin
