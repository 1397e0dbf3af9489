// The command senders against psim over real sockets.

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/snmp/snmp_sender.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel;
using namespace quorvel::admin;
using convtest::Pump;

namespace {

// Set with the password as a string. A device that accepts this set has confirmed the password,
// and the command follows only then.
const char* kVerify = "1.3.6.1.4.1.1240.2.3.4.1.6.0";
// Set with the integer 1. The outcome test also gives this OID to psim as the one to reject, so
// both sides must use the same constant.
const char* kTestPage = "1.3.6.1.4.1.1240.2.3.4.2.1.0";

// Builds a set request with one binding: an octet string if text is given, otherwise the integer,
// in which case text must be null. The community is the same for all messages. EXPECT is used
// because the fatal ASSERT macros cannot stand in a function that returns a value.
std::unique_ptr<snmp::SnmpMessage> Set(const char* oid, const std::string* text, int value, int id)
{
    snmp::Pdu pdu(snmp::kSetRequest, id);
    snmp::Vb vb{snmp::Oid(oid)};
    if (text)
        vb.Set(snmp::OctetStr(*text));
    else
        vb.Set(std::int32_t(value));
    pdu.AddVb(vb);
    auto m = std::make_unique<snmp::SnmpMessage>();
    EXPECT_TRUE(m->Load(pdu, snmp::OctetStr("fernwork")));
    return m;
}

std::unique_ptr<snmp::SnmpMessage> Verify(const std::string& password) { return Set(kVerify, &password, 0, 0); }
std::unique_ptr<snmp::SnmpMessage> TestPage() { return Set(kTestPage, nullptr, 1, 0); }

using convtest::Transport;

// Makes a found record with MIB version 1.3 by default. Passing 0 as the major number gives 0.3,
// which the sender turns away as firmware without SNMP.
TftpAddress Record(const Transport& t, int n, int mibMajor = 1)
{
    const std::string a = t.Address(n);
    return TftpAddress(a, t.family, "", a, "", 1025, "", "", "", "", "", "", false, true, mibMajor, 3);
}

// Every device gets the password "pomelo". The extra text may name the key again, and the later
// value wins: device 3 gets "lantern" that way and refuses "pomelo".
std::string Dev(const Transport& t, int n, const std::string& extra = "")
{
    return "{" + t.DeviceKeys(n) + ", \"password\": \"pomelo\"" + extra + "}";
}

bool PsimSawCommand(const convtest::Psim& psim, const Transport& t, int n)
{
    for (const auto& l : psim.EventLines())
        if (l.find("\"device\":\"" + t.Address(n) + "\"") != std::string::npos &&
            l.find("test_page") != std::string::npos)
            return true;
    return false;
}

class Sender : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        convtest::App();
        ui::UseScript({});
    }
};
using Setter = Sender;

// Passes every 100 ms until one sends nothing, at most `limit` passes.
void Drive(SnmpSender& s, int limit, const std::function<void()>& each = {})
{
    // Send takes in waiting answers first, so a state can change inside it: look after each call too.
    int sent = s.Send();
    if (each) each();
    for (int pass = 1; pass < limit && sent > 0; ++pass) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        // The condition is only the clock, so the event loop runs for the full 100 ms even if
        // answers arrive early. The callback is handed on to look at the states during the wait as
        // well.
        Pump([&] { return std::chrono::steady_clock::now() >= end; }, 1000, each);
        sent = s.Send();
        if (each) each();
    }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Transports, Sender, ::testing::ValuesIn(convtest::kTransports), convtest::TransportName);
// Setter is an alias of the same fixture, but its tests form a suite of their own and would not
// run without an instantiation under that name.
INSTANTIATE_TEST_SUITE_P(Transports, Setter, ::testing::ValuesIn(convtest::kTransports), convtest::TransportName);

TEST_P(Sender, OutcomesAndSummary)
{
    const Transport& t = GetParam();
    const Transport& other = convtest::kTransports[t.Ipx() ? 0 : 1];
    // One device per outcome: 2 accepts everything, 3 has another password, 4 takes the password
    // but rejects the test page, and 5 never answers.
    convtest::Psim psim("{\"devices\": [" + Dev(t, 2) + "," + Dev(t, 3, ", \"password\": \"lantern\"") + "," +
                        Dev(t, 4,
                            std::string(", \"faults\": {\"error_status\": 4, \"error_index\": 1, ") +
                                "\"error_pdu\": \"set\", \"error_oid\": \"" + kTestPage + "\"}") +
                        "," + Dev(t, 5, ", \"faults\": {\"silent\": true}") + "]}");
    ASSERT_TRUE(psim.Ready());
    std::vector<TftpAddress> records{Record(t, 5), Record(t, 2),    Record(t, 3),
                                     Record(t, 4), Record(t, 6, 0), Record(other, 2)};
    std::vector<const TftpAddress*> selected;
    for (const auto& r : records) selected.push_back(&r);
    Log log;
    SnmpSender sender(log, selected, Verify("pomelo"), TestPage());
    // Six records go in and four are tracked. The one with MIB version 0.3 and the one of the
    // other family are dropped with a log line and get no state.
    EXPECT_EQ(sender.States().size(), 4u);
    Drive(sender, 8);
    sender.ReportResults();
    const auto& st = sender.States();
    EXPECT_EQ(st.at(t.Address(2)), SnmpSender::kAccepted);
    EXPECT_EQ(st.at(t.Address(3)), SnmpSender::kRefused);
    EXPECT_EQ(st.at(t.Address(4)), SnmpSender::kRejected);
    // Silence does not change the state: the device stays at kSent, and only ReportResults turns
    // that into "no response" in the log.
    EXPECT_EQ(st.at(t.Address(5)), SnmpSender::kSent);
    const std::string text = log.GetText();
    for (const std::string& line : {t.Address(6) + " : cannot use SNMP with this firmware.\n",
                                    other.Address(2) + " : has wrong protocol family; ignoring it.\n",
                                    t.Address(2) + " : password okay.\n", t.Address(2) + " : command accepted.\n",
                                    t.Address(3) + " : invalid password.\n", t.Address(4) + " : password okay.\n",
                                    t.Address(4) + " : command rejected.\n", t.Address(5) + " : no response.\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // One accepted device does not outweigh the others: any failure is enough for the failure
    // summary.
    EXPECT_EQ(log.GetSummary(), LoadAdminString(1495));
    EXPECT_TRUE(PsimSawCommand(psim, t, 2));
    // After a refused password the command must not go out at all, so psim may not have seen one.
    EXPECT_FALSE(PsimSawCommand(psim, t, 3));
}

TEST_P(Sender, FullSuccessAndLateDuplicatedVerify)
{
    const Transport& t = GetParam();
    const std::string late = t.Address(7);
    // Every answer of device 7 comes 700 ms late and more than once. Copies of the password's
    // answer therefore arrive while the command is still waiting for its own.
    convtest::Psim psim("{\"devices\": [" + Dev(t, 2) + "," +
                        Dev(t, 7, ", \"faults\": {\"delay_ms\": 700, \"duplicate\": 2}") + "]}");
    ASSERT_TRUE(psim.Ready());
    std::vector<TftpAddress> records{Record(t, 2), Record(t, 7)};
    std::vector<const TftpAddress*> selected{&records[0], &records[1]};
    Log log;
    SnmpSender sender(log, selected, Verify("pomelo"), TestPage());
    // psim holds every answer 700 ms, so the command's answer cannot come sooner
    // than that after the password was accepted; a copy of the verify's answer can.
    using Clock = std::chrono::steady_clock;
    // The zero time means "not seen yet". The callback runs many times, and this check keeps the
    // first moment of each state.
    Clock::time_point okay{}, accepted{};
    // Forty passes of 100 ms give about four seconds, enough for the two delayed answers in a row.
    Drive(sender, 40, [&] {
        const int state = sender.States().at(late);
        if (state == SnmpSender::kCommandSent && okay == Clock::time_point{}) okay = Clock::now();
        if (state == SnmpSender::kAccepted && accepted == Clock::time_point{}) {
            accepted = Clock::now();
            EXPECT_TRUE(PsimSawCommand(psim, t, 7));
        }
    });
    sender.ReportResults();
    ASSERT_NE(okay, Clock::time_point{});
    ASSERT_NE(accepted, Clock::time_point{});
    // If a copied password answer were taken for the command's, the gap would be close to zero.
    // The bound is 500 and not 700 because the callback may notice the first state somewhat late.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(accepted - okay).count(), 500);
    EXPECT_EQ(sender.States().at(late), SnmpSender::kAccepted);
    EXPECT_EQ(sender.States().at(t.Address(2)), SnmpSender::kAccepted);
    EXPECT_EQ(log.GetSummary(), LoadAdminString(1490));
    const std::string text = log.GetText();
    EXPECT_EQ(text.find("no response"), std::string::npos);
    EXPECT_EQ(text.find("timed out"), std::string::npos);
}

TEST_P(Sender, WithoutACommandDevicesTimeOut)
{
    // Two silent devices beside it; the report walks the addresses in byte order of their
    // text (127.0.0.10 before 127.0.0.2), whatever order they were selected in.
    const Transport& t = GetParam();
    convtest::Psim psim("{\"devices\": [" + Dev(t, 2) + "," + Dev(t, 9, ", \"faults\": {\"silent\": true}") + "," +
                        Dev(t, 10, ", \"faults\": {\"silent\": true}") + "]}");
    ASSERT_TRUE(psim.Ready());
    std::vector<TftpAddress> records{Record(t, 9), Record(t, 2), Record(t, 10)};
    Log log;
    // No command is given, so after the password there is nothing left that a device could answer.
    SnmpSender sender(log, {&records[0], &records[1], &records[2]}, Verify("pomelo"), nullptr);
    Drive(sender, 5);
    sender.ReportResults();
    // The answering device still moves on to kCommandSent and stays there, which is reported as
    // "timed out". The silent ones never left the password step and get "no response".
    EXPECT_EQ(sender.States().at(t.Address(2)), SnmpSender::kCommandSent);
    const std::string text = log.GetText();
    std::vector<std::pair<std::string, std::string>> lines{
        {t.Address(2), " : timed out.\n"}, {t.Address(9), " : no response.\n"}, {t.Address(10), " : no response.\n"}};
    // Pairs sort by address text first, which gives the byte order the report is expected to
    // follow.
    std::sort(lines.begin(), lines.end());
    std::size_t at = 0;
    for (const auto& [address, outcome] : lines) {
        const auto p = text.find(address + outcome, at);
        ASSERT_NE(p, std::string::npos) << address << outcome << text;
        // The next search begins behind this match, so a line that is present but out of order is
        // not found.
        at = p + 1;
    }
    EXPECT_EQ(log.GetSummary(), LoadAdminString(1495));
}

TEST_P(Setter, ResendsUntilACountedAnswer)
{
    // A broadcast: the limited one, or every node of IPX network 1.
    const Transport& t = GetParam();
    const std::string broadcast = t.Ipx() ? "00000001:ffffffffffff" : "255.255.255.255";
    convtest::Psim psim("{\"devices\": [" + Dev(t, 2) + "]}");
    ASSERT_TRUE(psim.Ready());
    struct Case {
        const char* name;
        std::string password;
        std::set<std::string> sources;
        // An empty source set counts an answer from any device; otherwise only the listed
        // addresses count. In the third case device 2 accepts the password, but device 9 was
        // named, so the setter goes on sending.
        bool success;
    } cases[] = {
        {"accepted", "pomelo", {}, true},
        {"refused: resent every call", "wrong", {}, false},
        {"answer from elsewhere", "pomelo", {t.Address(9)}, false},
        {"answer from the device named", "pomelo", {t.Address(2)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnmpSetter setter(broadcast, t.family, Verify(c.password), c.sources);
        int calls = 0;
        bool done = setter.Send();
        ++calls;
        while (!done && calls < 5) {
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            Pump([&] { return std::chrono::steady_clock::now() >= end; });
            done = setter.Send();
            ++calls;
        }
        EXPECT_EQ(done, c.success);
        EXPECT_EQ(setter.Succeeded(), c.success);
        // Success takes two calls, since the first one sends and the second finds the answer that
        // came in between. Without a counted answer all five allowed calls are used.
        EXPECT_EQ(calls, c.success ? 2 : 5);
    }
    // Nothing recorded by the user interface, in whatever kind of entry, may contain the password.
    for (const auto& e : ui::Record()) EXPECT_EQ(e.text.toStdString().find("pomelo"), std::string::npos);
}

// What cannot be used is said so, with the texts as they are, and nothing is sent.
TEST(SenderErrors, TextsForWhatCannotBeUsed)
{
    convtest::App();
    ui::UseScript({});
    auto boxes = [] {
        std::vector<std::string> out;
        for (const auto& e : ui::Record())
            if (e.kind == "messagebox") out.push_back(e.text.toStdString());
        return out;
    };
    {
        // The record is shared by the whole process, so each block clears it to see its own
        // message boxes only.
        ui::ClearRecord();
        TftpAddress r("x", 9, "", "x", "", 1025, "", "", "", "", "", "", false, true, 1, 3);
        Log log;
        SnmpSender sender(log, {&r}, Verify("pomelo"), TestPage());
        // Send returns the number of messages sent. With an unknown family that is 0, and the user
        // is told by a message box.
        EXPECT_EQ(sender.Send(), 0);
        EXPECT_EQ(boxes(), std::vector<std::string>{"Could create SNMP address."});
    }
    {
        ui::ClearRecord();
        // Here the family is fine and only the address cannot be read. That concerns a single
        // device, so it goes to the log and into the state kUnusable, without a message box.
        TftpAddress r("not-an-address", kFamilyIp, "", "n", "", 1025, "", "", "", "", "", "", false, true, 1, 3);
        Log log;
        SnmpSender sender(log, {&r}, Verify("pomelo"), TestPage());
        EXPECT_EQ(sender.Send(), 0);
        EXPECT_EQ(log.GetText(), "not-an-address : invalid network address.'\n");
        EXPECT_EQ(sender.States().at("not-an-address"), SnmpSender::kUnusable);
        EXPECT_TRUE(boxes().empty());
    }
    {
        ui::ClearRecord();
        SnmpSetter setter("255.255.255.255", 9, Verify("pomelo"), {});
        // True from Send means that there is nothing more to do, not that it worked. A caller
        // looping until true thus stops at once and has to ask Succeeded for the outcome.
        EXPECT_TRUE(setter.Send());
        EXPECT_FALSE(setter.Succeeded());
        EXPECT_EQ(boxes(), std::vector<std::string>{"Could create SNMP socket using this protocol."});
    }
}
