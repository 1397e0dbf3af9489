// Reading and configuring one print server over SNMP: the logic of the
// "Configuring Print Server" dialog, which a thin window (ConfiguratorView) shows.
#pragma once

#include "quorvel/admin/model/configurator_view.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/snmp/snmp_print_server.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/net/asyncsocket.h"
#include "quorvel/admin/model/snmp/snmp.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvel::admin {

// The conversation's connected datagram socket. Read notifications reach the
// owner later, from the event loop, never from inside the socket's own call.
class SnmpSocket : public net::CAsyncSocket {
public:
    // The largest datagram taken in; an answer is never cut to the codec's buffer.
    static constexpr int kReceiveLimit = 65535;

    SnmpSocket() = default;
    ~SnmpSocket() override;

    // True when the view has a window to notify.
    bool SetOwner(ConfiguratorView* view, std::function<void(int)> notify);
    bool Connect(NetAddress& address);
    using CAsyncSocket::Send;
    // Drops one waiting datagram, then sends; false (and closed) unless all went.
    bool Send(const std::uint8_t* data, int length);
    void SetError(std::string text);
    const std::string& GetLastError() const { return lastError_; }

protected:
    void OnReceive(int errorCode) override;

private:
    std::function<void(int)> notify_;
    QObject context_;  // pending notifications die with the socket
    std::string lastError_;
};

// The configuring of one print server over SNMP: the conversation and its dialog.
class SnmpConfigurator : public Configurator, public ConfiguratorEvents {
public:
    // This conversation's modes.
    enum SnmpMode : Mode {
        kReadConfiguration = 0,
        kWriteDifferences = 2,
        kStatus = 4,
        kRestoreDefaults = 5,
        kRestoreAndReset = 6,
    };
    enum State : int {
        kIdle = 0,
        kVerifying = 1,
        kGettingConfiguration = 2,
        kGettingStatus = 3,
        kReconfiguring = 4,
        kRestoring = 5,
        kConfigurationError = 7,
        kCommunicationsError = 8,
    };
    enum : int { kTimer = 1, kTimerMs = 1000, kBatchLimit = 25 };
    // The socket's read notification.
    static constexpr unsigned kSocketMessage = 0x400 + 102;

    SnmpConfigurator(TftpAddress& record, ConfiguratorView& view);
    ~SnmpConfigurator() override;

    // The runs: each opens the dialog, runs its mode and answers the dialog's result.
    // GetEditCopy is the model a Reconfigure writes the differences of.
    int GetConfiguration();
    int GetStatus();
    SnmpPrintServer& GetEditCopy();
    int Reconfigure();
    int RestoreDefaults(bool reset);
    // Address and socket; 1 on success, 2 after a message box.
    int Connect();
    void QueueDifferences();

    // The dialog's events.
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    void OnCancel() override;
    void OnWindowEnd() override;
    void OnSocketReceive(int errorCode);

    // The run's state and result, the request out, the models, the bindings still to ask or
    // set, the objects asked so far, and whether an answer is awaited.
    int GetState() const { return state_; }
    int GetResult() const { return result_; }
    std::uint32_t GetRequestId() const { return requestId_; }
    const SnmpPrintServer& GetReadModel() const { return read_; }
    SnmpPrintServer& GetEditedModel() { return edited_; }
    const std::deque<snmp::Vb>& GetPending() const { return pending_; }
    const std::set<std::string>& GetRequested() const { return requested_; }
    bool IsOutstanding() const { return outstanding_ != nullptr; }
    static const char* StateText(int state);

private:
    int Run();
    void SetState(int state);
    void Send(int state, snmp::Pdu& pdu);
    void VerifyPassword();
    void PasswordRefused();
    void SendNextGetBatch();
    void SendStatusQuery();
    void SendNextSetBatch();
    void SendRestore(bool reset);
    bool StoreAnswer(const snmp::Pdu& pdu);
    // tooBig (or an answer past the codec's buffer) on a batch: the batch goes
    // back to the front of the queue and half of it goes out.
    bool SplitBatch();
    void Dispatch(const snmp::Pdu& pdu);
    void Finish();
    void StopTimer();
    void Show(int id, const std::string& text);

    ConfiguratorView& view_;
    int state_ = kIdle;
    int result_ = ui::IDCANCEL;
    std::uint32_t requestId_ = 0;
    std::string password_;
    std::unique_ptr<NetAddress> address_;
    SnmpSocket socket_;
    std::unique_ptr<snmp::SnmpMessage> outstanding_;
    std::vector<snmp::Vb> batch_;  // the bindings of the outstanding GET or SET batch
    int batchLimit_ = kBatchLimit;
    SnmpPrintServer read_;
    SnmpPrintServer edited_;
    std::set<std::string> requested_;
    std::deque<snmp::Vb> pending_;
    int timer_ = 0;
    unsigned ticks_ = 0;
    int tries_ = 0;
    bool ending_ = false;
};

}  // namespace quorvel::admin
