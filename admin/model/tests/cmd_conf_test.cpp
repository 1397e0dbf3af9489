// The command conversation against psim's SPX command server: the runs, the login, replies
// in pieces, writes and their check, and the failures that must end in an error.

#include "snmpconf_fixture.h"

#include "quorvel/sim/events.h"

#include "quorvel/admin/model/spx/command_configurator.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/core/clock.h"
#include "quorvel/ui/services.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel::admin;
using convtest::Psim;

namespace {

using View = convtest::TestView;

// The node appears in both constants: Profile puts kNode and network 00000001 into the simulated
// device, and Record hands kAddress to the configurator. Change them together, or the record no
// longer points at the device psim plays.
const char* kNode = "00007f000031";
const char* kAddress = "00000001:00007f000031";

// A device with two NetWare services on ports 1 and 3 and a TCP/IP one between them.
std::string Profile(const std::string& extra, const std::string& password = "pomelo",
                    const std::string& version = "3.50")
{
    return R"({"devices": [
    {"family": "ipx", "ipx_network": "00000001", "ipx_node": ")" +
           std::string(kNode) + R"(",
     "mac": "00:80:77:00:00:31", "name": "OLD_31", "legacy": true, "password": ")" +
           password + R"(", "firmware_version": ")" + version + R"(", "hardware_type": 801,
     "command": {
       "tcpip": {"address": "10.1.2.3", "mask": "255.255.0.0", "gateway": "10.1.0.1", "timeout": 9,
                 "boot_tries": 4, "method": 5, "rarp_gateway": true},
       "supported": ["tcpip", "netware", "nds", "email"], "enabled": ["netware", "tcpip"],
       "email": {"pop3": "10.1.0.5", "smtp": "10.1.0.6", "poll": 45, "timeout": 20, "mailbox": "prn"},
       "services": [
         {"name": "OLD_31_P1", "port": 1, "protocols": ["netware"], "remote_printer": 3, "server_mode": 1,
          "servers": ["FS_B", "FS_A"], "nds_tree": "TREE", "nds_context": "OU=Print.O=Q"},
         {"name": "LPT", "port": 2, "protocols": ["tcpip"], "filter": 1, "bot": 2, "eot": 3},
         {"name": "OLD_31_NW", "port": 3, "protocols": ["netware"], "servers": ["FS_C"]}],
       "service_strings": ["\u001bE", "RESET"],
       "ports": ["P1", "P2"]})" +
           extra + R"(}
  ]})";
}

// The status model as the legacy status query leaves it: 68 bytes parsed.
CommandPrintServer Status(int major, int minor1, int minor2)
{
    // Bytes that are not set below stay zero. Bytes 4 to 6 carry the version parts, and 8 and 9
    // the hardware type with its high byte first: 801 is 0x0321, so they become 0x03 and 0x21,
    // matching the profile's hardware_type.
    std::uint8_t reply[68] = {};
    reply[4] = static_cast<std::uint8_t>(major);
    reply[5] = static_cast<std::uint8_t>(minor1);
    reply[6] = static_cast<std::uint8_t>(minor2);
    reply[8] = 801 >> 8;
    reply[9] = 801 & 0xFF;
    CommandPrintServer m;
    // ASSERT_TRUE cannot be used here because it returns without a value. A failed parse is
    // therefore recorded, but the model still goes back to the test.
    EXPECT_TRUE(m.ParseStatus(reply, 68, kFamilyIpx, 0));
    return m;
}

TftpAddress Record()
{
    TftpAddress r;
    r.address = kAddress;
    r.family = kFamilyIpx;
    r.macAddress = "00:80:77:00:00:31";
    r.nodeName = "OLD_31";
    // The profile has no location, so a "Hall 2" in the read model can only have come from this
    // record.
    r.location = "Hall 2";
    r.legacy = true;
    return r;
}

// The server's SPX events once it has seen every connection close: a conversation
// has ended when it returns, but the server may log its last lines a little later.
std::vector<QJsonObject> Spx(const Psim& psim)
{
    // Filled from inside the lambda, which runs over the whole log on each pass. It is cleared
    // there first, otherwise a second pass would append the same events again.
    std::vector<QJsonObject> out;
    convtest::Pump([&] {
        out.clear();
        // Balance of connections: an accept adds one and a closed event takes one away, so zero
        // means that no logged connection is still open.
        int open = 0;
        for (const std::string& line : psim.EventLines()) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (o.value("transport").toString() != "spx") continue;
            out.push_back(o);
            open += o.value("event").toString() == "accept";
            open -= o.value("event").toString() == "closed";
        }
        // A log without any accept also balances to zero. The wait covers connections already
        // logged, not one that psim has yet to notice; ResetSendsTheGuardedRequest loops around
        // this function for that reason.
        return open == 0;
    });
    return out;
}

std::vector<std::string> Sockets(const std::vector<QJsonObject>& events)
{
    // Keeps the order in which psim accepted the connections, and keeps repeats, so callers can
    // compare the sequence or count the visits to one socket. Lower case makes the comparison
    // independent of how the log writes hex digits.
    std::vector<std::string> out;
    for (const QJsonObject& o : events)
        if (o.value("event").toString() == "accept")
            out.push_back(o.value("socket").toString().toLower().toStdString());
    return out;
}

int CountOp(const std::vector<QJsonObject>& events, int op)
{
    int n = 0;
    // The contains check matters because toInt gives 0 for a missing key, which would let accept
    // and closed events count as op 0.
    for (const QJsonObject& o : events) n += o.contains("op") && o.value("op").toInt() == op;
    return n;
}

bool AnyWrite(const std::vector<QJsonObject>& events)
{
    // The presence of the key is enough, whatever its value, so a write that psim did not store
    // would count too.
    for (const QJsonObject& o : events)
        if (o.contains("write")) return true;
    return false;
}

std::vector<std::string> Boxes()
{
    std::vector<std::string> out;
    // Prompts and other recorded UI events are left out, so an empty result means only that no
    // message box was shown.
    for (const auto& e : quorvel::ui::Record())
        if (e.kind == "messagebox") out.push_back(e.text.toStdString());
    return out;
}

// The options and the UI record are global and outlive a test, so SetUp puts them back each time.
// LoginPromptsFromTheSecondAttempt switches the default password off and relies on this to leave
// the later tests unaffected.
class CommandConf : public ::testing::Test {
protected:
    void SetUp() override
    {
        convtest::App();
        quorvel::ui::UseScript({});
        quorvel::ui::ClearRecord();
        // The default equals the password that Profile gives the device unless told otherwise, so
        // tests that are not about the login get through without a prompt.
        GlobalOptions().TryDefaultPassword.Set(true);
        GlobalOptions().DefaultPassword.Set("pomelo");
    }
    void TearDown() override { quorvel::ui::UseProduct(); }
};

}  // namespace

TEST_F(CommandConf, ReadsEveryServiceOnItsOwnSocket)
{
    Psim psim(Profile(""));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    // Throughout these tests 1 means the run went through and 2 that it failed or was cancelled; a
    // malformed address gives 1462.
    ASSERT_EQ(conf.ReadConfiguration(), 1);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(view.texts[ConfiguratorView::kProtocol], "IPX/SPX");
    EXPECT_EQ(view.texts[ConfiguratorView::kName], "OLD_31");

    const auto events = Spx(psim);
    // The first connection serves the print server itself, the others one NetWare service each.
    // The port number sits in the third hex digit: port 1 is 0x401c and port 3 is 0x403c. Port 2
    // speaks only TCP/IP, so 0x402c must not appear.
    EXPECT_EQ(Sockets(events), (std::vector<std::string>{"0x400c", "0x401c", "0x403c"}));

    const CommandPrintServer& m = conf.GetReadModel();
    EXPECT_EQ(m.psTCPIPAddress.GetText(), "10.1.2.3");
    EXPECT_EQ(m.psTCPIPSubnetMask.GetText(), "255.255.0.0");
    EXPECT_EQ(m.psTCPIPGateway.GetText(), "10.1.0.1");
    EXPECT_EQ(m.psTCPIPTimeout.Get(), 9);
    EXPECT_EQ(m.psTCPIPBootTries.Get(), 4);
    EXPECT_EQ(m.psTCPIPMethod.Get(), 5);
    EXPECT_TRUE(m.psTCPIPRARPGateway.Get());
    EXPECT_TRUE(m.psNDSSupported.Get());
    // Banyan is missing from the profile's "supported" list.
    EXPECT_FALSE(m.psBanyanSupported.Get());
    EXPECT_TRUE(m.psNetwareEnable.Get());
    // Email is in "supported" but not in "enabled". Its settings are still expected below, so
    // reading them must not depend on the enabled flag.
    EXPECT_FALSE(m.psEmailEnabled.Get());
    EXPECT_EQ(m.psPOP3Address.GetText(), "10.1.0.5");
    EXPECT_EQ(m.psSMTPAddress.GetText(), "10.1.0.6");
    EXPECT_EQ(m.psPOP3PollFreq.Get(), 45);
    EXPECT_EQ(m.psPOP3Timeout.Get(), 20);
    EXPECT_EQ(m.psPOP3Name.Get(), "prn");
    EXPECT_EQ(m.psNodeName.Get(), "OLD_31");
    EXPECT_EQ(m.sysLocation.Get(), "Hall 2");
    EXPECT_EQ(m.ifPhysAddress.GetText(), "00:80:77:00:00:31");
    // The TCP/IP service is counted as well, although it gets no connection of its own: its entry
    // comes with the print server's data.
    ASSERT_EQ(m.GetServiceCount(), 3);
    EXPECT_EQ(m.Services[0].psServiceName.Get(), "OLD_31_P1");
    // The profile lists FS_B before FS_A, so the model is expected to hold the servers sorted, not
    // in device order.
    EXPECT_EQ(m.Services[0].NetwareServers, (std::vector<std::string>{"FS_A", "FS_B"}));
    EXPECT_EQ(m.Services[0].psServiceNetwareRemotePrinterNum.Get(), 3);
    EXPECT_EQ(m.Services[0].psServiceNetwareServerMode.Get(), 1);
    EXPECT_EQ(m.Services[0].psServiceNDSTree.Get(), "TREE");
    EXPECT_EQ(m.Services[0].psServiceNDSContext.Get(), "OU=Print.O=Q");
    EXPECT_EQ(m.Services[1].psServiceName.Get(), "LPT");
    EXPECT_EQ(m.Services[1].psServicePort.Get(), 2);
    EXPECT_EQ(m.Services[1].psServiceFilter.Get(), 1);
    EXPECT_EQ(m.Services[1].psServiceBOT.Get(), 2);
    EXPECT_EQ(m.Services[1].psServiceEOT.Get(), 3);
    EXPECT_TRUE(m.Services[1].psServiceProtocolTCPIP.Get());
    EXPECT_FALSE(m.Services[1].psServiceProtocolNetware.Get());
    EXPECT_EQ(m.Services[2].NetwareServers, (std::vector<std::string>{"FS_C"}));
    ASSERT_EQ(m.GetServiceStringCount(), 2);
    // The literal is split because E is a hex digit: written in one piece, \x1BE would be read as
    // a single escape instead of ESC followed by the letter.
    EXPECT_EQ(m.ServiceStrings[0],
              "\x1B"
              "E");
    EXPECT_EQ(m.ServiceStrings[1], "RESET");
    ASSERT_EQ(m.GetPortCount(), 2);
    EXPECT_EQ(m.PortNames[0], "P1");
    EXPECT_EQ(m.PortNames[1], "P2");
    EXPECT_EQ(CountOp(events, quorvel::sim::kOpReadTcpip), 1);
    EXPECT_FALSE(AnyWrite(events));
}

TEST_F(CommandConf, NoLoginWithoutPasswordSupport)
{
    Psim psim(Profile("", ""));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(0, 0, 0), view);
    // Makes sure that version 0.0.0 really switches password support off; without that the missing
    // login below would prove nothing.
    ASSERT_FALSE(conf.GetReadModel().PasswordSupported.Get());
    EXPECT_EQ(conf.ReadConfiguration(), 1);
    const auto events = Spx(psim);
    // An empty log would also contain no login, so the test first checks that a conversation took
    // place.
    EXPECT_FALSE(Sockets(events).empty());
    EXPECT_EQ(CountOp(events, quorvel::sim::kOpLogin), 0);  // no BF packet
    EXPECT_EQ(conf.GetReadModel().GetServiceCount(), 3);
}

TEST_F(CommandConf, LoginPromptsFromTheSecondAttempt)
{
    // With the default password off, the first login goes out empty and prompts begin with the
    // next one. Each block starts its own psim, so its events and login counts begin at zero.
    GlobalOptions().TryDefaultPassword.Set(false);
    {
        // No device password: the first, empty login is taken without a prompt.
        Psim psim(Profile("", ""));
        ASSERT_TRUE(psim.Ready());
        TftpAddress record = Record();
        View view;
        CommandConfigurator conf(record, Status(3, 5, 0), view);
        EXPECT_EQ(conf.ReadConfiguration(), 1);
        EXPECT_TRUE(view.attempts.empty());
    }
    {
        Psim psim(Profile(""));
        ASSERT_TRUE(psim.Ready());
        quorvel::ui::UseScript({{"prompt", "wrong1"}, {"prompt", "wrong2"}, {"prompt", "wrong3"}});
        TftpAddress record = Record();
        View view;
        CommandConfigurator conf(record, Status(3, 5, 0), view);
        EXPECT_EQ(conf.ReadConfiguration(), 2);
        // The numbers are those passed to the prompt, so the silent empty login does not appear
        // among them. After the third wrong answer the run gives up with a single box.
        EXPECT_EQ(view.attempts, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(Boxes(), (std::vector<std::string>{"Sorry, your password cannot be validated."}));
        const auto events = Spx(psim);
        // One empty login plus the three typed ones. They share one connection, as the socket
        // count shows: a refusal leads to another try, not to a reconnect.
        EXPECT_EQ(CountOp(events, quorvel::sim::kOpLogin), 4);
        EXPECT_EQ(Sockets(events).size(), 1u);
        for (const QJsonObject& o : events)
            if (o.value("op").toInt() == quorvel::sim::kOpLogin) {
                EXPECT_EQ(o.value("login").toString(), "refused");
            }
    }
    {
        Psim psim(Profile(""));
        ASSERT_TRUE(psim.Ready());
        quorvel::ui::UseScript({{"prompt", "pomelo"}});
        TftpAddress record = Record();
        View view;
        CommandConfigurator conf(record, Status(3, 5, 0), view);
        EXPECT_EQ(conf.ReadConfiguration(), 1);
        // The typed password becomes the conversation's: the per-service runs log in with it.
        EXPECT_EQ(view.attempts, (std::vector<int>{1}));
        // The refused empty login and the accepted typed one on the first connection, then one for
        // each of the two NetWare services. The single prompt above shows that the services did
        // not ask again.
        EXPECT_EQ(CountOp(Spx(psim), quorvel::sim::kOpLogin), 4);
    }
}

TEST_F(CommandConf, ReplyInTwoPiecesIsParsedOnce)
{
    // The reply to op 4 arrives as 10 bytes and, 200 ms later, the rest. A reader that took the
    // first piece for the whole reply would fill the model from incomplete data.
    Psim psim(Profile(R"(, "command_faults": {"split_at": 10, "split_pause_ms": 200, "ops": [4]})"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    ASSERT_EQ(conf.ReadConfiguration(), 1);
    // Exactly one request: the pause between the pieces must not make the conversation ask again.
    EXPECT_EQ(CountOp(Spx(psim), quorvel::sim::kOpReadTcpip), 1);
    EXPECT_EQ(conf.GetReadModel().psTCPIPMethod.Get(), 5);
    EXPECT_EQ(conf.GetReadModel().psTCPIPTimeout.Get(), 9);
}

// Every reply behind an empty packet: the empty packets are 0 bytes of the replies, and
// the read goes through as it does without them.
TEST_F(CommandConf, EmptyPacketsBeforeTheRepliesAreNoEnd)
{
    Psim psim(Profile(R"(, "command_faults": {"empty_first": true})"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    ASSERT_EQ(conf.ReadConfiguration(), 1);
    EXPECT_TRUE(Boxes().empty());
    const auto events = Spx(psim);
    EXPECT_EQ(Sockets(events), (std::vector<std::string>{"0x400c", "0x401c", "0x403c"}));
    int emptyFirst = 0;
    for (const QJsonObject& o : events) {
        emptyFirst += o.value("empty_first").toBool();
        if (o.value("event").toString() == "closed") {
            // If psim is the side that closed, the conversation broke off early; here the client
            // has to end each connection itself.
            EXPECT_NE(o.value("by").toString(), "psim");
        }
    }
    // Shows that the fault was really in force over the run. Without this the test would also pass
    // if psim ignored the setting.
    EXPECT_GT(emptyFirst, 15);
    const CommandPrintServer& m = conf.GetReadModel();
    EXPECT_EQ(m.psTCPIPAddress.GetText(), "10.1.2.3");
    EXPECT_EQ(m.psPOP3Name.Get(), "prn");
    ASSERT_EQ(m.GetServiceCount(), 3);
    EXPECT_EQ(m.Services[0].psServiceNDSContext.Get(), "OU=Print.O=Q");
    EXPECT_EQ(m.Services[2].NetwareServers, (std::vector<std::string>{"FS_C"}));
    EXPECT_EQ(m.PortNames[1], "P2");
}

TEST_F(CommandConf, WritesOnlyWhatChangedAndReadsItBack)
{
    Psim psim(Profile(""));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    ASSERT_EQ(conf.ReadConfiguration(), 1);
    // Spx returns the log from its start, so this size is the index of the first event that
    // belongs to the writes.
    const std::size_t afterRead = Spx(psim).size();

    // The write compares the edited model with the read one, so a test copies the read model first
    // and then changes single fields. An unchanged copy has to return 1 without any traffic.
    conf.GetEditedModel() = conf.GetReadModel();
    EXPECT_EQ(conf.WriteConfiguration(), 1);
    EXPECT_EQ(Spx(psim).size(), afterRead);  // no connection at all

    conf.GetEditedModel().psNodeName.Set("NEWNAME");
    EXPECT_EQ(conf.WriteConfiguration(), 1);
    EXPECT_TRUE(Boxes().empty());
    const auto events = Spx(psim);
    int cd00 = 0;
    std::size_t writeAt = 0;
    for (std::size_t i = afterRead; i < events.size(); ++i) {
        if (events[i].value("op").toInt() == quorvel::sim::kOpWriteServerName) {
            EXPECT_EQ(events[i].value("head").toString().toLower(), "cd00");
            EXPECT_EQ(events[i].value("write").toString(), "stored");
            ++cd00;
            // Remembers where the write stands, so that the search below accepts only a name read
            // that comes after it.
            writeAt = i;
        }
    }
    EXPECT_EQ(cd00, 1);
    // The checking read follows: a new connection on 0x400C that reads the name.
    bool readBack = false;
    for (std::size_t i = writeAt + 1; i < events.size(); ++i)
        readBack |= events[i].value("op").toInt() == quorvel::sim::kOpReadServerName;
    EXPECT_TRUE(readBack);
}

TEST_F(CommandConf, NewPasswordServesTheRunsThatFollow)
{
    Psim psim(Profile(""));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    ASSERT_EQ(conf.ReadConfiguration(), 1);
    const std::size_t afterRead = Spx(psim).size();
    conf.GetEditedModel() = conf.GetReadModel();
    // Set can refuse a value, and a refused password would leave nothing to write, so the test
    // stops here in that case.
    ASSERT_TRUE(conf.GetEditedModel().PrintServerPassword.Set("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(conf.WriteConfiguration(), 1);
    EXPECT_TRUE(view.attempts.empty());
    const auto events = Spx(psim);
    int logins = 0, changes = 0;
    for (std::size_t i = afterRead; i < events.size(); ++i) {
        const QJsonObject& o = events[i];
        // The log must record that the password was written but not the packet's bytes, since
        // these would put the password into the log.
        EXPECT_FALSE(o.contains("data") && o.value("op").toInt() == quorvel::sim::kOpWritePassword)
            << "a password packet was dumped";
        if (o.value("op").toInt() == quorvel::sim::kOpWritePassword) ++changes;
        if (o.value("op").toInt() == quorvel::sim::kOpLogin) {
            ++logins;
            // The first login still uses the old password, and those after the change need the new
            // one. A run that kept the old password would show up here as refused.
            EXPECT_EQ(o.value("login").toString(), "accepted");
        }
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(logins, 6);  // the write, two services, the check and its two services
}

TEST_F(CommandConf, DroppedWriteIsReported)
{
    Psim psim(Profile(R"(, "command_faults": {"drop_write": [24]})"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    ASSERT_EQ(conf.ReadConfiguration(), 1);
    conf.GetEditedModel() = conf.GetReadModel();
    conf.GetEditedModel().psNodeName.Set("NEWNAME");
    // Writes carry no answer, so nothing fails while the change is being sent. Only the checking
    // read finds the old name still in place and turns the result into 2.
    EXPECT_EQ(conf.WriteConfiguration(), 2);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"The Print Server did not take all changes."}));
}

TEST_F(CommandConf, ServiceNewlySetToNetwareGetsItsDataOnItsNewPort)
{
    Psim psim(Profile(""));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    ASSERT_EQ(conf.ReadConfiguration(), 1);
    const std::size_t afterRead = Spx(psim).size();
    CommandPrintServer& e = conf.GetEditedModel();
    e = conf.GetReadModel();
    // Service 1 listens on port 2 and was TCP/IP only, so the read never connected to 0x402c. The
    // write has to choose its sockets by the edited protocols, not by the ones it read.
    e.Services[1].psServiceProtocolNetware.Set(true);
    e.Services[1].SetNetwareServers({"FS_NEW"});
    EXPECT_EQ(conf.WriteConfiguration(), 1);
    const auto events = Spx(psim);
    bool nwData = false;
    for (std::size_t i = afterRead; i < events.size(); ++i)
        nwData |= events[i].value("op").toInt() == quorvel::sim::kOpWriteNetware &&
                  events[i].value("socket").toString().toLower() == "0x402c";
    EXPECT_TRUE(nwData);
}

// A moved port is written on connection 0 and the service's NetWare data goes where it now
// listens; every changed service entry leaves as a packet of its own.
TEST_F(CommandConf, MovedServiceGetsItsDataOnItsNewPort)
{
    // The write carries no answer, so the next connection can reach port 5 before psim has read
    // the write: psim listens there from the start.
    Psim psim(Profile(R"(, "command_faults": {"listen_ports": [5]})"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    ASSERT_EQ(conf.ReadConfiguration(), 1);
    const std::size_t afterRead = Spx(psim).size();
    CommandPrintServer& e = conf.GetEditedModel();
    e = conf.GetReadModel();
    // Service 0 moves from port 1 to port 5 and gets new servers, while service 1 changes only its
    // filter. That makes two changed entries but NetWare data for one service.
    e.Services[0].psServicePort.Set(5);
    e.Services[0].SetNetwareServers({"FS_MOVED"});
    e.Services[1].psServiceFilter.Set(2);
    EXPECT_EQ(conf.WriteConfiguration(), 1);
    EXPECT_TRUE(Boxes().empty());
    const auto all = Spx(psim);
    // Drops the events of the first read, which did visit 0x401c and would spoil the zero expected
    // for the old port below.
    const std::vector<QJsonObject> events(all.begin() + static_cast<long>(afterRead), all.end());
    int entries = 0, onNew = 0, onOld = 0;
    for (const QJsonObject& o : events) {
        const std::string socket = o.value("socket").toString().toLower().toStdString();
        if (o.value("op").toInt() == quorvel::sim::kOpWriteService) {
            // Service entries belong to the print server's own connection, whichever port the
            // service uses; only the NetWare data goes to the service's socket.
            EXPECT_EQ(socket, "0x400c");
            ++entries;
        }
        if (o.value("op").toInt() == quorvel::sim::kOpWriteNetware) {
            onNew += socket == "0x405c";
            onOld += socket == "0x401c";
        }
    }
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(onNew, 1);
    EXPECT_EQ(onOld, 0);
    // The checking read found the service on its new port with its new servers.
    const auto sockets = Sockets(events);
    EXPECT_EQ(std::count(sockets.begin(), sockets.end(), "0x405c"), 2);  // the write and the check
    // Neither the write nor the check may go back to port 1, so the check also has to take its
    // sockets from the new ports.
    EXPECT_EQ(std::count(sockets.begin(), sockets.end(), "0x401c"), 0);

    // A second write walks the services from the first again: the first one's entry goes out.
    e.Services[0].psServiceEOT.Set(4);
    EXPECT_EQ(conf.WriteConfiguration(), 1);
    const auto later = Spx(psim);
    bool eot = false;
    // The start index is the size of the full log, not of the shortened events vector, because
    // later again begins with the first read.
    for (std::size_t i = all.size(); i < later.size(); ++i)
        eot |= later[i].value("op").toInt() == quorvel::sim::kOpWriteService &&
               later[i].value("head").toString().toLower() == "cb00";
    EXPECT_TRUE(eot);
}

TEST_F(CommandConf, ServerClosingAfterLoginIsAnError)
{
    Psim psim(Profile(R"(, "command_faults": {"close_after_login": "answered"})"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    // The condition holds only once a box is up, so the cancel cannot come before the error and
    // hide it. The box text below then proves that the error was reported first.
    view.cancelWhen = [] { return !Boxes().empty(); };
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    EXPECT_EQ(conf.ReadConfiguration(), 2);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Error communicating with Print Server."}));
    EXPECT_FALSE(view.timedOut);
    // Looks for the state anywhere in the list, since the view may show others after it.
    EXPECT_NE(std::find(view.states.begin(), view.states.end(), "Error"), view.states.end());
}

// A reply past the 10000-byte buffer is complete within it; the rest is thrown away before
// the next request instead of landing in its reply.
TEST_F(CommandConf, OversizeReplyStaysOutOfTheNextReply)
{
    // The reply to op 4 is 2000 bytes longer than the buffer. If those bytes stayed queued, the
    // next request would read them as the start of its own reply, which is why the email and
    // service data are checked as well as the TCP/IP address.
    Psim psim(Profile(R"(, "command_faults": {"oversize": 12000, "ops": [4]})"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    EXPECT_EQ(conf.ReadConfiguration(), 1);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(conf.GetReadModel().psTCPIPAddress.GetText(), "10.1.2.3");
    EXPECT_EQ(conf.GetReadModel().psPOP3Name.Get(), "prn");
    EXPECT_EQ(conf.GetReadModel().GetServiceCount(), 3);
}

TEST_F(CommandConf, CancelDuringReadWritesNothing)
{
    Psim psim(Profile(R"(, "command_faults": {"split_at": 5, "split_pause_ms": 300})"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    // Cancels once the view has shown four states, while the split replies with their 300 ms
    // pauses keep the read going.
    view.cancelWhen = [&] { return view.states.size() >= 4; };
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    EXPECT_EQ(conf.ReadConfiguration(), 2);
    EXPECT_FALSE(view.timedOut);
    // A cancel returns 2 just as a failure does; the missing box is what tells them apart.
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(AnyWrite(Spx(psim)));
}

// Runs under QUORVEL_TIME_SCALE=0.01: the 10 s wait for a reply lasts 0.1 s.
TEST_F(CommandConf, SilentServerIsAnError)
{
    // Stops at once when the scale is not set, with a hint on how to run it, instead of sitting
    // through the full wait.
    ASSERT_LT(quorvel::clock::Scale(), 0.5) << "run with QUORVEL_TIME_SCALE=0.01";
    Psim psim(Profile(R"(, "command_faults": {"silent": true, "ops": [5]})"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    view.cancelWhen = [] { return !Boxes().empty(); };
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    EXPECT_EQ(conf.ReadConfiguration(), 2);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Error communicating with Print Server."}));
    EXPECT_FALSE(view.timedOut);
    // Every request that wants an answer waits 10 s on the clock for it.
    ASSERT_FALSE(view.timerMs.empty());
    // The view records the unscaled times, so 10000 is expected even though the real wait is
    // shorter. An empty list would satisfy this equality too, hence the check before it.
    EXPECT_EQ(std::count(view.timerMs.begin(), view.timerMs.end(), 10000), static_cast<long>(view.timerMs.size()));
}

TEST_F(CommandConf, ResetSendsTheGuardedRequest)
{
    Psim psim(Profile(""));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record();
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    EXPECT_EQ(conf.ResetPrintServer(), 1);
    // The reset has no answer: wait for the server to have logged it.
    int resets = 0;
    // Spx can return before psim has seen the connection, as an empty log has nothing open. This
    // outer loop repeats the query until the reset appears, counting from zero on each pass
    // because the whole log is read again.
    convtest::Pump([&] {
        resets = 0;
        for (const QJsonObject& o : Spx(psim))
            resets += o.value("op").toInt() == quorvel::sim::kOpReset && o.value("action").toString() == "reset";
        return resets > 0;
    });
    // The loop ends at one or more resets, so this is what rules out a request sent twice.
    EXPECT_EQ(resets, 1);
}

TEST_F(CommandConf, BadAddressIsRefusedBeforeAnyTraffic)
{
    // No psim is started here: the address has to be rejected while it is being parsed, before a
    // connection is tried. The separate result 1462 keeps this case apart from a failed
    // conversation, and the box quotes the address as it was given.
    TftpAddress record = Record();
    record.address = "not-an-address";
    View view;
    CommandConfigurator conf(record, Status(3, 5, 0), view);
    EXPECT_EQ(conf.ReadConfiguration(), 1462);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"The address not-an-address is not a valid Netware address."}));
}
