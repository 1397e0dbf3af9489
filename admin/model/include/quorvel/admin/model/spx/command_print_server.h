// The print-server model as it travels by the SPX command protocol: request packets built
// from the model, replies parsed into it, the 68-byte legacy status reply, and the
// comparison that decides which writes to send.
#pragma once

#include "quorvel/admin/model/print_server.h"

#include <cstdint>
#include <string_view>

namespace quorvel::admin {

// The print-server model with its command-protocol codec.
class CommandPrintServer : public PrintServer {
public:
    // Room of the request and reply buffers of one exchange.
    static constexpr int kBufferSize = 10000;
    // The legacy status reply has exactly this many bytes.
    static constexpr int kStatusReplySize = 68;

    // Operation numbers: 3 login, 4-21 reads, 22-40 writes.
    static constexpr int kOpLogin = 3;
    static constexpr int kFirstReadOp = 4;
    static constexpr int kLastReadOp = 21;
    static constexpr int kFirstWriteOp = 22;
    static constexpr int kLastWriteOp = 40;

    CommandPrintServer();
    CommandPrintServer(const CommandPrintServer&) = default;
    CommandPrintServer& operator=(const CommandPrintServer&) = default;

    // The legacy status reply into the model; false when it is not one.
    bool ParseStatus(const std::uint8_t* reply, int length, int family, int currentService);
    // The protocol flags the family implies, and the cursors of the services and strings
    // read and written, back to their start.
    void PresetProtocols(int family);
    void ResetReadCursors();
    void ResetWriteCursors();
    // The service a NetWare read or write is at.
    int& GetCurrentService() { return currentService_; }
    int GetCurrentService() const { return currentService_; }

    // Builds the request of an operation into a buffer of kBufferSize bytes. A write
    // operation runs on the edited model and compares it with read. False: nothing to send.
    bool BuildRequest(int op, std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    // The login request carries the conversation's password, not a model value.
    static bool BuildLogin(std::string_view password, std::uint8_t* buffer, int& length);

    // A read operation's parser over everything received so far: true when the reply is
    // complete. Never reads past count.
    bool ParseReply(int op, const std::uint8_t* reply, int count);
    // The login reply: complete at one byte; loggedIn only for exactly one byte 0.
    static bool ParseLogin(const std::uint8_t* reply, int count, bool& loggedIn);
    static bool HasParser(int op) { return op == kOpLogin || (op >= kFirstReadOp && op <= kLastReadOp); }

    // Whether nothing of the configuration differs, group by group.
    bool IsSameConfiguration(const CommandPrintServer& other) const;

    // The groups of the comparison, each with its condition read from this model.
    bool SameTcpIp(const CommandPrintServer& other) const;
    bool SameNetBeui(const CommandPrintServer& other) const;
    bool SameEnabledProtocols(const CommandPrintServer& other) const;
    bool SamePop3Name(const CommandPrintServer& other) const;
    bool SameEmail(const CommandPrintServer& other) const;
    bool SameServerName(const CommandPrintServer& other) const;
    bool SameBanyan(const CommandPrintServer& other) const;
    bool SameNetware(const CommandPrintServer& other) const;
    bool SameServices(const CommandPrintServer& other) const;
    // NetWare data of one service: on only with the edited NetWare flag.
    bool SameNetwareData(const CommandPrintServer& other, int index) const;

    // The protocol bits the server supports, and those enabled, as the protocol carries them.
    std::uint16_t GetSupportedMask() const;
    std::uint16_t GetEnabledMask() const;

    bool ServicesDone = false;
    bool PortsDone = false;
    int ServiceWriteCursor = 0;
    int ServiceStringNumber = 1;
    int VinesNameCursor = 0;

private:
    void NarrowByteFields();

    // Reads
    bool ParseTcpIp(const std::uint8_t* reply, int count);
    bool ParseProtocols(const std::uint8_t* reply, int count);
    bool ParseEmail(const std::uint8_t* reply, int count);
    bool ParsePop3Name(const std::uint8_t* reply, int count);
    bool ParsePasswordFlag(Password& password, const std::uint8_t* reply, int count);
    bool ParseServerName(const std::uint8_t* reply, int count);
    bool ParseSerialNumber(const std::uint8_t* reply, int count);
    bool ParseServiceEntry(const std::uint8_t* reply, int count);
    bool ParseServiceString(const std::uint8_t* reply, int count);
    bool ParsePort(const std::uint8_t* reply, int count);
    bool ParseNetBeuiDomain(const std::uint8_t* reply, int count);
    bool ParseBanyanLoginName(const std::uint8_t* reply, int count);
    bool ParseBanyanNumbers(const std::uint8_t* reply, int count);
    bool ParseNetwareData(const std::uint8_t* reply, int count);
    bool ParseNdsTree(const std::uint8_t* reply, int count);
    bool ParseNdsContext(const std::uint8_t* reply, int count);
    bool ParseVinesName(const std::uint8_t* reply, int count);

    bool BuildRead(int op, std::uint8_t* buffer, int& length) const;
    bool BuildWrite(int op, std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildServiceEntry(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildVinesName(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildNetwareData(std::uint8_t* buffer, int& length, const CommandPrintServer& read) const;
    bool BuildNetwareWrite(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    // One write request each (operations 22 to 40); false when there is nothing to write.
    bool BuildTcpIp(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildPop3Name(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildServerName(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildEmail(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildPassword(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildPop3Password(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildEnabledProtocols(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildNetBeuiDomain(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildBanyanLogin(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildBanyanPassword(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildBanyanNumbers(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildServiceName(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildNdsTree(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildNdsContext(std::uint8_t* buffer, int& length, const CommandPrintServer& read);
    bool BuildReset(std::uint8_t* buffer, int& length, const CommandPrintServer& read);

    int currentService_ = 0;
};

}  // namespace quorvel::admin
