// The status poll of a refresh: one GET per record not yet found, asking less after an error.
#pragma once

#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/net/asyncsocket.h"
#include "quorvel/admin/model/snmp/snmp.h"

#include <memory>

namespace quorvel::admin {

// The SNMP status poll of one family's records, within a budget of requests per tick.
class SnmpStatusFetcher : public net::CAsyncSocket {
public:
    // Tries a record gets before it counts as silent.
    static constexpr int kRetryLimit = 5;
    // Room for a whole poll's answers while a poll is still sending (the default holds
    // about 160 of them); asked for, not required.
    static constexpr int kReceiveBuffer = 1 << 20;

    SnmpStatusFetcher(Log& log, TftpAddressMap& devices, int family, int budget);
    ~SnmpStatusFetcher() override;

    // One tick: opens the socket at the first, takes what came, sends the next queries;
    // the number sent.
    int Poll();
    int SendQueries();
    // The request sent to the i-th record asked.
    const snmp::SnmpMessage& GetRequest(int i) const { return requests_[i]; }

    // One received answer from source.
    void TakeAnswer(const std::uint8_t* data, std::size_t length, const void* source, int sourceLength);

protected:
    void OnReceive(int errorCode) override;

private:
    Log& log_;
    TftpAddressMap& devices_;
    int family_;
    int budget_;
    // The requests ask for the model in brand mode; the answers are read the same way.
    bool brand_;
    snmp::SnmpMessage requests_[3];
    std::unique_ptr<NetAddress> address_;
};

}  // namespace quorvel::admin
