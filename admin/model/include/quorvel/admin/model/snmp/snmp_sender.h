// Senders of ready-made SNMP SET messages: a password-guarded command to many
// print servers, and one message resent until it is answered.
#pragma once

#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/net/asyncsocket.h"
#include "quorvel/admin/model/snmp/snmp.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvel::admin {

// The password SET then the command SET to many servers, each server's state logged.
class SnmpSender : public net::CAsyncSocket {
public:
    // Where one server stands.
    enum State : int { kSent = 0, kUnusable = 1, kRefused = 2, kCommandSent = 3, kRejected = 4, kAccepted = 5 };

    SnmpSender(Log& log, const std::vector<const TftpAddress*>& records, std::unique_ptr<snmp::SnmpMessage> password,
               std::unique_ptr<snmp::SnmpMessage> command);
    ~SnmpSender() override;

    // One pass over the devices; the socket's byte Send stays reachable.
    using net::CAsyncSocket::Send;
    int Send();
    int SendPass();
    void ReportResults();
    const std::map<std::string, int>& States() const { return states_; }

protected:
    void OnReceive(int errorCode) override;

private:
    Log& log_;
    std::map<std::string, int> states_;
    std::unique_ptr<snmp::SnmpMessage> password_;
    std::unique_ptr<snmp::SnmpMessage> command_;
    // The ids an answer must carry, so a late answer to a resent verify is
    // never taken for the command's.
    std::int32_t passwordId_ = 0;
    std::int32_t commandId_ = 0;
    std::unique_ptr<NetAddress> address_;
};

// One SET resent until a counting answer comes.
class SnmpSetter : public net::CAsyncSocket {
public:
    // With sources given, only answers from those address texts count.
    SnmpSetter(std::string address, int family, std::unique_ptr<snmp::SnmpMessage> message,
               std::set<std::string> sources = {});
    ~SnmpSetter() override;

    // True once the exchange is over; Succeeded tells how it ended.
    using net::CAsyncSocket::Send;
    bool Send();
    bool SendOnce();
    bool IsDone() const { return done_; }
    bool Succeeded() const { return success_; }

protected:
    void OnReceive(int errorCode) override;

private:
    bool Fail(const char* text);

    std::string addressText_;
    int family_;
    std::unique_ptr<snmp::SnmpMessage> message_;
    std::set<std::string> sources_;
    std::unique_ptr<NetAddress> address_;
    bool done_ = false;
    bool success_ = false;
};

}  // namespace quorvel::admin
