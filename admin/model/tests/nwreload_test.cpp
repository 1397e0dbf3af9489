// The NetWare firmware reload of servers without the private MIB, against psim.

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/device_constants.h"
#include "quorvel/admin/model/netware/nw_load.h"

#include <gtest/gtest.h>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel;
using namespace quorvel::admin;
using convtest::Pump;

namespace {

const std::string kPassword = "0123456789abcdef";                     // 16 characters: no room for a terminator
// Eight characters more than the reload packet keeps of the name, so a test can see the cut: psim
// is expected to report kFile.substr(0, 32).
const std::string kFile = "firmware/abcdefghijklmnopqrstuvwxyz0123";  // 40 characters

std::string Node(int n) { return convtest::kTransports[1].Address(n); }

// One device entry of psim's JSON. `extra` goes in just before the closing brace, so it has to
// bring its own leading comma.
std::string Device(int n, const std::string& extra = {})
{
    // An address reads network:node, eight hex digits and a colon before the node, so substr(9)
    // leaves the node part.
    return R"({"family": "ipx", "ipx_network": "00000001", "ipx_node": ")" + Node(n).substr(9) +
           R"(", "legacy": true, "password": ")" + kPassword + "\"" + extra + "}";
}

// The default `mib` makes a server that is to be reloaded; a test passes MibVersion(1, 1) for one
// the sender has to skip.
TftpAddress Record(int n, int family = kFamilyIpx, MibVersion mib = {})
{
    TftpAddress r;
    r.address = Node(n);
    r.family = family;
    r.mibVersion = mib;
    return r;
}

using convtest::Count;

// The pull's 100 ms ticks until the sender is done, at most 600; `each` after every tick.
int Drive(NwLoadSender& sender, const std::function<void()>& each = {})
{
    int ticks = 0;
    while (ticks < 600) {
        ++ticks;
        // Step returns the number of servers not finished. `each` runs before the test for 0, so
        // it also sees the state after the last tick, and that tick is counted in the result.
        const int left = sender.Step();
        if (each) each();
        if (left == 0) break;
        // The predicate ends the wait after 100 ms; the 1000 is just Pump's upper limit.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        Pump([&] { return std::chrono::steady_clock::now() >= end; }, 1000);
    }
    return ticks;
}

IpAddressParameter Server(const char* ip)
{
    // EXPECT and not ASSERT: the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    IpAddressParameter p;
    EXPECT_TRUE(p.SetText(ip));
    return p;
}

}  // namespace

TEST(NwReload, ReloadsTheServersWithoutMibVersion)
{
    convtest::Psim psim("{\"devices\": [" + Device(0x61) + "," + Device(0x62) + "," + Device(0x63) + "]}");
    ASSERT_TRUE(psim.Ready());
    Log log;
    // The middle server has a MIB version, so two of the three are reloaded. The packets are
    // checked first, before the first Step, then the run itself from the log and from psim's
    // events.
    NwLoadSender sender(log, {Record(0x61), Record(0x62, kFamilyIpx, MibVersion(1, 1)), Record(0x63)}, kPassword,
                        "NWHOST", Server("127.0.0.9"), kFile);
    const std::uint8_t* login = sender.GetLoginPacket();
    EXPECT_EQ(login[0], 0xBF);
    EXPECT_EQ(login[1], 0x01);
    // The password fills bytes 2 to 17 completely, so byte 18 shows that a zero still follows the
    // longest one.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(login + 2), 16), kPassword);
    EXPECT_EQ(login[18], 0);
    const std::uint8_t* reload = sender.GetReloadPacket();
    EXPECT_EQ(reload[0], 0xC9);
    EXPECT_EQ(reload[1], 0x00);
    // The four address bytes go out in the order they are written. Copied to int, they print as
    // numbers and not as characters on a failure.
    EXPECT_EQ(std::vector<int>(reload + 2, reload + 6), (std::vector<int>{127, 0, 0, 9}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reload + 6), 32), kFile.substr(0, 32));
    EXPECT_EQ(reload[38], 0);
    // Read up to the first zero byte, so this also checks the terminator. The name starts at 39
    // and the guard stands at 64, which leaves 25 bytes for the host.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reload + 39)), "NWHOST");
    EXPECT_EQ(reload[64], device::kReloadPacketGuard);

    // The order of "closed by psim" and "success" can't be seen from the end result, so it is
    // checked after each tick: a success line without the matching close event sets the flag.
    bool successBeforeClose = false;
    Drive(sender, [&] {
        const std::string text = log.GetText();
        // The servers are done one after the other and the skipped one opens no connection, so
        // 0x61 has conn_id 1 and 0x63 has conn_id 2.
        for (int n : {0x61, 0x63})
            if (text.find(Node(n) + " : success.") != std::string::npos &&
                psim.Events().find(
                    "\"device\":\"" + Node(n) + "\",\"connection\":0,\"socket\":\"0x400C\",\"conn_id\":" +
                    std::string(n == 0x61 ? "1" : "2") + ",\"event\":\"closed\",\"by\":\"psim\"") == std::string::npos)
                successBeforeClose = true;
    });
    EXPECT_FALSE(successBeforeClose);
    const std::string text = log.GetText();
    for (int n : {0x61, 0x63}) {
        EXPECT_EQ(Count(text, Node(n) + " : using legacy protocol.\n"), 1) << text;
        EXPECT_EQ(Count(text, Node(n) + " : success.\n"), 1) << text;
    }
    EXPECT_EQ(Count(text, Node(0x62)), 0) << text;
    const std::string events = psim.Events();
    EXPECT_EQ(Count(events, "\"login\":\"accepted\""), 2) << events;
    EXPECT_EQ(Count(events, "\"reload\":\"accepted\",\"address\":\"127.0.0.9\",\"file\":\"" + kFile.substr(0, 32) +
                                "\",\"host\":\"NWHOST\""),
              2)
        << events;
    // The skipped server was not contacted at all, and it has no line in the log either.
    EXPECT_EQ(Count(events, "\"device\":\"" + Node(0x62) + "\""), 0);
    EXPECT_EQ(Count(events, kPassword), 0);
}

// The login's answer behind an empty packet: the reload goes on to its end.
TEST(NwReload, EmptyPacketBeforeTheAnswerIsNoEnd)
{
    convtest::Psim psim("{\"devices\": [" + Device(0x64, R"(, "command_faults": {"empty_first": true})") + "]}");
    ASSERT_TRUE(psim.Ready());
    Log log;
    NwLoadSender sender(log, {Record(0x64)}, kPassword, "NWHOST", Server("127.0.0.9"), kFile);
    Drive(sender);
    const std::string text = log.GetText();
    EXPECT_EQ(Count(text, Node(0x64) + " : success.\n"), 1) << text;
    // An empty packet taken for the end of the connection would show up as this line.
    EXPECT_EQ(Count(text, "closed by Print Server"), 0) << text;
    const std::string events = psim.Events();
    // Proves that psim really played the fault; without it the test would pass on an ordinary
    // answer.
    EXPECT_EQ(Count(events, "\"empty_first\":true"), 1) << events;
    EXPECT_EQ(Count(events, "\"reload\":\"accepted\""), 1) << events;
}

TEST(NwReload, StepCountsTheServersNotFinished)
{
    convtest::Psim psim("{\"devices\": [" + Device(0x64, R"(, "command_faults": {"silent": true})") + "]}");
    ASSERT_TRUE(psim.Ready());
    Log log;
    NwLoadSender sender(log, {Record(0x64), Record(0x65, kFamilyIpx, MibVersion(1, 1)), Record(0x66)}, kPassword,
                        "NWHOST", Server("0.0.0.0"), "f.bin");
    // The silent first server runs six ticks; the skipped second counts until passed.
    std::vector<int> left;
    for (int i = 0; i < 6; ++i) {
        // The time-out is counted in steps and not in elapsed time, so 30 ms between them is
        // enough here.
        left.push_back(sender.Step());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        Pump([&] { return std::chrono::steady_clock::now() >= end; }, 1000);
    }
    // Five steps leave all three servers open. The sixth gives up the silent one and returns 2:
    // the skipped 0x65 and the untouched 0x66.
    EXPECT_EQ(left, (std::vector<int>{3, 3, 3, 3, 3, 2}));
    EXPECT_EQ(Count(log.GetText(), Node(0x64) + " : timed out.\n"), 1);
    sender.ReportUnfinished();
    // Two and not three: 0x64 already has its "timed out" line, while the skipped 0x65 is reported
    // like the one whose turn never came.
    EXPECT_EQ(Count(log.GetText(), " : did not reload.\n"), 2);
    EXPECT_EQ(Count(log.GetText(), Node(0x65) + " : did not reload.\n"), 1);
    EXPECT_EQ(Count(log.GetText(), Node(0x66) + " : did not reload.\n"), 1);
}

TEST(NwReload, FailuresEndOneServerEach)
{
    convtest::Psim psim("{\"devices\": [" + Device(0x71, R"(, "command_faults": {"close_after_login": true})") + "," +
                        Device(0x72) + "]}");
    ASSERT_TRUE(psim.Ready());
    struct Case {
        TftpAddress record;
        std::string password;
        // Searched for as a part of the log, so the "cannot connect" case can leave the end of its
        // line open.
        std::string line;
    };
    // psim has just 0x71 and 0x72. The wrong family and the bad address are to be refused from the
    // record itself, with a message of their own and not as a failed connection.
    const Case cases[] = {
        {Record(0x71), kPassword, Node(0x71) + " : socket closed by Print Server.\n"},
        {Record(0x72), "wrong", Node(0x72) + " : password incorrect.\n"},
        {Record(0x73, 2), kPassword, Node(0x73) + " : has wrong family 2\n"},
        {Record(0x75), kPassword, Node(0x75) + " : cannot connect"},  // no server listens there
        {[] {
             TftpAddress r = Record(0x74);
             // Changed after Record has filled in the rest, so the address is the one thing wrong
             // with this record.
             r.address = "not an address";
             return r;
         }(),
         kPassword, "not an address : has invalid address.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Log log;
        NwLoadSender sender(log, {c.record}, c.password, "NWHOST", Server("0.0.0.0"), "f.bin");
        // Six steps is where a silent server times out. The failures here have to end within that
        // and, as checked below, without the time-out line.
        EXPECT_LE(Drive(sender), 6);
        const std::string text = log.GetText();
        EXPECT_EQ(Count(text, c.line), 1) << text;
        EXPECT_EQ(Count(text, " : success."), 0) << text;
        EXPECT_EQ(Count(text, " : timed out."), 0) << text;
    }
    // Asked once after the loop, as psim serves all the cases. Even the server that closed after
    // the login was sent no reload that psim recorded.
    EXPECT_EQ(Count(psim.Events(), "\"reload\""), 0);
}
