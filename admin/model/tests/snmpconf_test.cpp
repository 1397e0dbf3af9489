// The SNMP configuration conversation against psim, over UDP and over the IPX tunnel.

#include "snmpconf_fixture.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/device_constants.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/snmp_configurator.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

#include <set>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel;
using namespace quorvel::admin;
using convtest::TestView;

namespace {

// The object that a password check writes. psim logs its value as "***", so tests can check that
// it was sent but not which password it carried.
const char* kVerify = "1.3.6.1.4.1.1240.2.3.4.1.6.0";
const char* kRestart = "1.3.6.1.4.1.1240.2.3.4.5.3.7.0";

// One row per way to the device. The name must equal the "transport" text in psim's events,
// because Requests filters on it, and it also becomes the suffix of the test name.
struct Transport {
    const char* name;
    int family;
    const char* address;
};

// Both addresses must agree with the ip, ipx_network and ipx_node that Device() writes, since they
// lead to the same simulated device.
const Transport kTransports[] = {
    {"udp", kFamilyIp, "127.0.0.2"},
    {"ipx", kFamilyIpx, "00000001:00007f000002"},
};

// Builds psim's configuration for one device. The extra text lands inside the device object, so it
// must begin with a comma. It may repeat a key: tests that add a second "password" or
// "mib_version" count on the later value winning.
std::string Device(const std::string& extra = "")
{
    return "{\"devices\": [{\"name\": \"QPS_000002\", \"family\": \"both\", \"ip\": \"127.0.0.2\", "
           "\"ipx_network\": \"00000001\", \"ipx_node\": \"00007f000002\", \"mib_version\": \"1.3\", "
           "\"password\": \"pomelo\"" +
           extra + "}]}";
}

// The record the conversation starts from. The last two arguments are the MIB version, 1 and
// mibMinor, so a test that gives psim "mib_version" 1.1 passes 1 here to keep both sides in step.
TftpAddress Record(const Transport& t, int mibMinor = 3)
{
    return TftpAddress(t.address, t.family, "00:80:77:00:00:02", t.address, "QPS_000002", 1025, "", "3.50", "", "", "",
                       "", false, true, 1, mibMinor);
}

// What psim saw from us: one entry per request, resends included.
struct Request {
    std::string pdu;
    int id = 0;
    // SNMP's error-status: 0 for success, 1 for tooBig. The tests on halving depend on that 1.
    int errorStatus = 0;
    int answerBytes = 0;
    // Parallel to values: oids[i] was sent with values[i], in the order of the bindings in the
    // PDU.
    std::vector<std::string> oids;
    std::vector<std::string> values;
};

// Turns psim's log into Requests in log order, keeping one transport. Resends stay in, so use
// Distinct to count conversation steps and this list to count datagrams.
std::vector<Request> Requests(const convtest::Psim& psim, const Transport& t)
{
    std::vector<Request> out;
    for (const QJsonObject& e : convtest::Events(psim)) {
        if (e.value("transport").toString() != QLatin1String(t.name)) continue;
        Request r;
        r.pdu = e.value("pdu").toString().toStdString();
        r.id = e.value("request_id").toInt();
        r.errorStatus = e.value("error_status").toInt();
        r.answerBytes = e.value("answer_bytes").toInt();
        for (const auto& b : e.value("bindings").toArray()) {
            r.oids.push_back(b.toObject().value("oid").toString().toStdString());
            // Going through QVariant turns a JSON number into text as well, so an integer binding
            // of 1 compares as "1".
            r.values.push_back(b.toObject().value("value").toVariant().toString().toStdString());
        }
        out.push_back(r);
    }
    return out;
}

// The requests by id, once each: a resend keeps its id.
std::vector<Request> Distinct(const std::vector<Request>& all)
{
    std::vector<Request> out;
    // insert().second is true for the first sighting of an id, so the first copy is kept and log
    // order survives. Ids 17, 17, 34 give 17, 34.
    std::set<int> seen;
    for (const Request& r : all)
        if (seen.insert(r.id).second) out.push_back(r);
    return out;
}

// Lets a test compare a whole id sequence at once. The expected ids fit 16 * n + k for the n-th
// request, with k = 1 for a password check, 2 for a configuration read and 3 for a status query: a
// first check is 17, a read sent second is 34.
std::vector<int> Ids(const std::vector<Request>& rs)
{
    std::vector<int> ids;
    for (const Request& r : rs) ids.push_back(r.id);
    return ids;
}

// Runs each TEST_P over both transports. The options and the scripted services are global, so
// SetUp puts them into a known state and a test changes them only after that.
class SnmpConf : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        convtest::App();
        ui::UseScript({});
        ui::ClearRecord();
        // By default the conversation tries "pomelo" first, which is also the password in
        // Device(), so a plain test passes the check without a prompt.
        GlobalOptions().TryDefaultPassword.Set(true);
        GlobalOptions().DefaultPassword.Set(std::string("pomelo"));
    }
    void TearDown() override
    {
        // No secret in anything the scripted services recorded.
        for (const auto& e : ui::Record()) {
            // The texts are searched for the default password and the answers for the one typed in
            // the second-password test. A prompt that recorded its input in the clear would fail
            // here.
            EXPECT_EQ(e.text.toStdString().find("pomelo"), std::string::npos);
            EXPECT_EQ(e.answer.toStdString().find("lantern"), std::string::npos);
        }
        // Drops answers the test left unused, so they cannot feed a later test's prompts.
        ui::UseScript({});
    }
    std::vector<ui::RecordEntry> Prompts() const
    {
        std::vector<ui::RecordEntry> out;
        for (const auto& e : ui::Record())
            if (e.kind == QLatin1String("prompt")) out.push_back(e);
        return out;
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const auto& e : ui::Record())
            if (e.kind == QLatin1String("messagebox")) out.push_back(e.text.toStdString());
        return out;
    }
};

// Reads the whole configuration; checks batches of at most 25 and no OID asked twice.
void ExpectFullRead(const std::vector<Request>& gets, std::size_t limit = 25)
{
    // Shared across the batches, so an OID repeated in a later batch is caught as well. This suits
    // only reads without tooBig: a halved batch asks for its OIDs again and would fail here.
    std::set<std::string> asked;
    for (std::size_t i = 0; i < gets.size(); ++i) {
        EXPECT_LE(gets[i].oids.size(), limit);
        for (const auto& oid : gets[i].oids) EXPECT_TRUE(asked.insert(oid).second) << oid << " asked twice";
    }
}

// Filters by PDU kind and keeps the order, so front() and back() of the result are the first and
// last request of that kind.
std::vector<Request> Of(const std::vector<Request>& rs, const char* pdu)
{
    std::vector<Request> out;
    for (const Request& r : rs)
        if (r.pdu == pdu) out.push_back(r);
    return out;
}

}  // namespace

// Checks the plain path: one password SET, then GETs alone. The 59 objects go out as 25 + 25 + 9,
// and the port row follows in a batch of 1 because its size depends on the count just read.
TEST_P(SnmpConf, DefaultPasswordAcceptedReadsEverythingInBatches)
{
    const Transport t = GetParam();
    // MIB 1.1 with one port and no services: 59 objects, then the port's row once the count is known.
    convtest::Psim psim(Device(", \"mib_version\": \"1.1\", \"ports\": 1, \"services\": 0"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record(t, 1);
    TestView view;
    SnmpConfigurator conf(record, view);
    ASSERT_EQ(conf.GetConfiguration(), 1);
    EXPECT_EQ(view.ended, std::vector<int>{1});
    EXPECT_TRUE(Prompts().empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(view.texts[ConfiguratorView::kName], "QPS_000002");
    EXPECT_EQ(view.texts[ConfiguratorView::kAddress], t.address);
    EXPECT_EQ(view.texts[ConfiguratorView::kProtocol], t.family == kFamilyIp ? "TCP/IP" : "IPX/SPX");
    EXPECT_EQ(view.states.front(), "Verifying Password");
    EXPECT_EQ(view.states.at(1), "Getting Configuration");

    const auto all = Distinct(Requests(psim, t));
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].pdu, "set");
    EXPECT_EQ(all[0].id, 17);
    EXPECT_EQ(all[0].oids, std::vector<std::string>{kVerify});
    EXPECT_EQ(all[0].values, std::vector<std::string>{"***"});
    EXPECT_EQ(all[1].pdu, "get");
    EXPECT_EQ(all[1].id, 34);
    const auto gets = Of(all, "get");
    // All requests but one are GETs, so the password was checked once and nothing else was
    // written.
    EXPECT_EQ(gets.size() + 1, all.size());
    std::vector<std::size_t> sizes;
    for (const auto& g : gets) sizes.push_back(g.oids.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{25, 25, 9, 1}));
    // Ids rise by 16 with each batch: 34, 50, 66, 82. A gap would mean that a request was sent
    // outside this sequence.
    for (std::size_t i = 1; i < gets.size(); ++i) EXPECT_EQ(gets[i].id, 34 + 16 * int(i));
    ExpectFullRead(gets);
    EXPECT_EQ(conf.GetReadModel().PortCount, 1);
    EXPECT_EQ(conf.GetReadModel().ServiceCount, 0);
    EXPECT_EQ(conf.GetReadModel().psNodeName.Get(), "QPS_000002");
}

// With the default switched off, the first check still goes out, carrying an empty password. The
// device's password is empty too, so it is accepted and no prompt appears.
TEST_P(SnmpConf, WithoutTheDefaultAnEmptyPasswordGoesFirst)
{
    const Transport t = GetParam();
    GlobalOptions().TryDefaultPassword.Set(false);
    convtest::Psim psim(Device(", \"password\": \"\""));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record(t);
    TestView view;
    SnmpConfigurator conf(record, view);
    EXPECT_EQ(conf.GetConfiguration(), 1);
    EXPECT_TRUE(Prompts().empty());
    const auto all = Distinct(Requests(psim, t));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].oids, std::vector<std::string>{kVerify});
    EXPECT_EQ(all[0].errorStatus, 0);
}

// The default password is refused first, then the three typed ones, which makes four checks for
// three prompts. The first prompt asks for a password, the next two show the retry text, and a
// message box closes the conversation with result 2.
TEST_P(SnmpConf, RefusedPasswordsPromptThreeTimesThenGiveUp)
{
    const Transport t = GetParam();
    convtest::Psim psim(Device(", \"password\": \"lantern\""));
    ASSERT_TRUE(psim.Ready());
    ui::UseScript({{"prompt", "wrong1"}, {"prompt", "wrong2"}, {"prompt", "wrong3"}});
    TftpAddress record = Record(t);
    TestView view;
    SnmpConfigurator conf(record, view);
    EXPECT_EQ(conf.GetConfiguration(), 2);
    EXPECT_EQ(view.attempts, (std::vector<int>{1, 2, 3}));
    const auto prompts = Prompts();
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[0].text.toStdString(), "This print server requires a password. Please enter it now.");
    EXPECT_EQ(prompts[1].text.toStdString(), LoadAdminString(1037));
    EXPECT_EQ(prompts[2].text.toStdString(), LoadAdminString(1037));
    EXPECT_EQ(Boxes(), std::vector<std::string>{LoadAdminString(1038)});
    const auto all = Distinct(Requests(psim, t));
    ASSERT_EQ(all.size(), 4u);
    // Four checks in a row: 16 * 1 + 1 = 17, then 33, 49 and 65. A new password takes a new id, so
    // Distinct does not fold the attempts together.
    EXPECT_EQ(Ids(all), (std::vector<int>{17, 33, 49, 65}));
    for (const auto& r : all) {
        EXPECT_EQ(r.oids, std::vector<std::string>{kVerify});
        EXPECT_NE(r.errorStatus, 0);
    }
    EXPECT_EQ(view.ended, std::vector<int>{2});
}

// The refusal of request 17 arrives again while request 33 is out. Were a copy taken as the answer
// to 33, the conversation would prompt a second time and attempts would no longer be {1}.
TEST_P(SnmpConf, SecondPasswordAcceptedAndLateCopiesDropped)
{
    // Every answer comes three times: the copies carry old ids once the next request is out.
    const Transport t = GetParam();
    convtest::Psim psim(Device(", \"password\": \"lantern\", \"faults\": {\"duplicate\": 2, \"delay_ms\": 50}"));
    ASSERT_TRUE(psim.Ready());
    ui::UseScript({{"prompt", "lantern"}});
    TftpAddress record = Record(t);
    TestView view;
    SnmpConfigurator conf(record, view);
    EXPECT_EQ(conf.GetConfiguration(), 1);
    EXPECT_EQ(view.attempts, std::vector<int>{1});
    const auto all = Distinct(Requests(psim, t));
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].id, 17);
    EXPECT_EQ(all[1].id, 33);
    // The first read is the third request, so its id is 16 * 3 + 2 = 50, not the 34 seen when the
    // first password is accepted.
    EXPECT_EQ(all[2].id, 50);
    ExpectFullRead(Of(all, "get"));
    EXPECT_EQ(conf.GetReadModel().psNodeName.Get(), "QPS_000002");
}

TEST_P(SnmpConf, SmallAnswerLimitsAreReadInHalves)
{
    // 600 bytes: tooBig halves the batch. 65000 bytes with long texts: answers past
    // 1500 bytes are taken whole.
    const Transport t = GetParam();
    // Six texts of 250 characters make 1500 bytes before any OID or header is added, so an answer
    // that carries them together is longer than 1500 bytes.
    std::string longTexts;
    for (const char* oid :
         {"1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.1.6.0", "1.3.6.1.4.1.1240.2.3.4.5.4.3.0", "1.3.6.1.4.1.1240.2.3.4.5.5.3.0",
          "1.3.6.1.4.1.1240.2.3.4.5.6.3.0", "1.3.6.1.4.1.1240.2.3.4.5.6.5.0"})
        longTexts += std::string(longTexts.empty() ? "" : ", ") + "\"" + oid +
                     "\": {\"type\": \"string\", \"value\": \"" + std::string(250, 'x') + "\"}";
    // The name also selects the expectations below through small, so renaming the first case means
    // changing that comparison too.
    struct Case {
        const char* name;
        std::string extra;
    } cases[] = {
        {"600-byte device", ", \"ports\": 2, \"services\": 3, \"faults\": {\"max_size\": 600}"},
        {"long texts",
         ", \"ports\": 2, \"services\": 8, \"objects\": {" + longTexts + "}, \"faults\": {\"max_size\": 65000}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        convtest::Psim psim(Device(c.extra));
        ASSERT_TRUE(psim.Ready());
        TftpAddress record = Record(t);
        TestView view;
        SnmpConfigurator conf(record, view);
        EXPECT_EQ(conf.GetConfiguration(), 1);
        const auto gets = Of(Distinct(Requests(psim, t)), "get");
        // Each case must raise exactly one of these flags. The small device refuses with tooBig
        // and never sends a long answer, while the other sends a long answer and never refuses.
        bool tooBig = false, overBuffer = false;
        for (const auto& g : gets) {
            tooBig = tooBig || g.errorStatus == 1;
            overBuffer = overBuffer || g.answerBytes > 1500;
        }
        const bool small = std::string(c.name) == "600-byte device";
        EXPECT_EQ(tooBig, small);
        EXPECT_EQ(overBuffer, !small);
        // OIDs of refused batches are left out here. The set equals asked only if each refused OID
        // came back in a smaller batch that succeeded.
        std::set<std::string> answered;
        for (const auto& g : gets)
            if (g.errorStatus == 0) answered.insert(g.oids.begin(), g.oids.end());
        // Everything asked was answered in the end.
        std::set<std::string> asked;
        for (const auto& g : gets) asked.insert(g.oids.begin(), g.oids.end());
        EXPECT_EQ(answered, asked);
        EXPECT_EQ(conf.GetReadModel().ServiceCount, small ? 3 : 8);
        EXPECT_EQ(conf.GetReadModel().psNodeName.Get(), "QPS_000002");
        if (!small) {
            // The long answers were decoded, not split: no OID was asked twice.
            std::size_t oids = 0;
            for (const auto& g : gets) oids += g.oids.size();
            // The sum counts repeats and the set does not, so equality means that no OID was sent
            // twice.
            EXPECT_EQ(oids, asked.size());
            EXPECT_EQ(conf.GetReadModel().sysContact.Get(), std::string(250, 'x'));
        }
    }
}

// Takes one conversation through four steps: no change, a change that needs a restart, one that
// does not, and a restore. Later steps rely on the model left by earlier ones, so their order
// matters.
TEST_P(SnmpConf, WritesOnlyWhatChanged)
{
    const Transport t = GetParam();
    convtest::Psim psim(Device(", \"services\": 2"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record(t);
    TestView view;
    SnmpConfigurator conf(record, view);
    ASSERT_EQ(conf.GetConfiguration(), 1);
    const std::size_t before = Requests(psim, t).size();

    // Unchanged: 1 at once, no dialog, nothing sent.
    conf.GetEditCopy();
    EXPECT_EQ(conf.Reconfigure(), 1);
    // Still 1 from GetConfiguration: with nothing to write, Reconfigure returns without calling
    // DoModal.
    EXPECT_EQ(view.runs, 1);
    // The condition never holds, so this simply runs the event loop for 200 ms and gives a stray
    // request time to reach psim's log.
    convtest::Pump([] { return false; }, 200);
    EXPECT_EQ(Requests(psim, t).size(), before);

    // A NetWare mode change: that binding, then psNetwareRestart.0 = 1 last, in one SET.
    SnmpPrintServer& edit = conf.GetEditCopy();
    // Swaps between 1 and 2, so the value differs from the one read whatever the device started
    // with.
    edit.Services[0].psServiceNetwareServerMode.Set(edit.Services[0].psServiceNetwareServerMode.Get() == 1 ? 2 : 1);
    EXPECT_EQ(conf.Reconfigure(), 1);
    auto all = Distinct(Requests(psim, t));
    ASSERT_GT(all.size(), before);
    // Refers into all, so it must not be used after all is assigned again below.
    const Request& set = all.back();
    EXPECT_EQ(set.pdu, "set");
    ASSERT_EQ(set.oids.size(), 2u);
    EXPECT_EQ(set.oids.back(), kRestart);
    EXPECT_EQ(set.values.back(), "1");
    EXPECT_EQ(set.errorStatus, 0);
    EXPECT_EQ(view.states.back(), "Reconfiguring");

    // Only the TCP/IP timeout: one binding, no restart.
    SnmpPrintServer& edit2 = conf.GetEditCopy();
    // Adding to the current value guarantees a difference. That a single binding follows also
    // shows that the mode written in the previous step is not sent again.
    edit2.psTCPIPTimeout.Set(edit2.psTCPIPTimeout.Get() + 7);
    EXPECT_EQ(conf.Reconfigure(), 1);
    all = Distinct(Requests(psim, t));
    EXPECT_EQ(all.back().oids.size(), 1u);
    EXPECT_NE(all.back().oids.front(), kRestart);

    // Factory defaults with a reset: one SET carrying both guards.
    EXPECT_EQ(conf.RestoreDefaults(true), 1);
    all = Distinct(Requests(psim, t));
    const Request& restore = all.back();
    EXPECT_EQ(restore.pdu, "set");
    ASSERT_EQ(restore.oids.size(), 2u);
    // The default guard comes first and the reset guard second. The comparison fixes that order as
    // well as the values.
    EXPECT_EQ(restore.values, (std::vector<std::string>{std::to_string(device::kSetDefaultGuard),
                                                        std::to_string(device::kResetGuard)}));
    EXPECT_EQ(restore.errorStatus, 0);
    EXPECT_EQ(view.states.back(), "Restoring Defaults");
}

// The first SET holds all the changes and is refused as tooBig. Its parts must then succeed in
// order, so that together they repeat the first list exactly.
TEST_P(SnmpConf, TooBigWriteIsSentInHalves)
{
    // Eight renamed services do not fit one 400-byte answer.
    const Transport t = GetParam();
    convtest::Psim psim(Device(", \"services\": 8, \"faults\": {\"max_size\": 400}"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record(t);
    TestView view;
    SnmpConfigurator conf(record, view);
    ASSERT_EQ(conf.GetConfiguration(), 1);
    // Counted by distinct ids because it is used below as an index into another Distinct list. A
    // raw count would include resends and skip too far.
    const std::size_t before = Distinct(Requests(psim, t)).size();
    SnmpPrintServer& edit = conf.GetEditCopy();
    for (int i = 0; i < 8; ++i) edit.Services[i].psServiceName.Set("RENAMED_SERVICE_NUMBER_" + std::to_string(i));
    EXPECT_EQ(conf.Reconfigure(), 1);
    const auto all = Distinct(Requests(psim, t));
    std::vector<Request> sets(all.begin() + std::ptrdiff_t(before), all.end());
    // One refused SET and at least two parts. More are allowed, since a part that is still too big
    // is halved again.
    ASSERT_GE(sets.size(), 3u);
    EXPECT_EQ(sets.front().errorStatus, 1);
    std::vector<std::string> written;
    for (const auto& r : sets) {
        EXPECT_EQ(r.pdu, "set");
        if (r.errorStatus == 0)
            written.insert(written.end(), r.oids.begin(), r.oids.end());
        else
            EXPECT_EQ(r.errorStatus, 1);
    }
    // Everything went out once, in order, the restart last.
    EXPECT_EQ(written, sets.front().oids);
    EXPECT_EQ(written.back(), kRestart);
}

// A status query sends no password check: its single GET is the first request, hence the id 16 * 1
// + 3 = 19.
TEST_P(SnmpConf, StatusQuery)
{
    const Transport t = GetParam();
    convtest::Psim psim(Device());
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record(t);
    TestView view;
    SnmpConfigurator conf(record, view);
    EXPECT_EQ(conf.GetStatus(), 1);
    const auto all = Distinct(Requests(psim, t));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].pdu, "get");
    EXPECT_EQ(all[0].id, 19);
    EXPECT_EQ(all[0].oids.size(), 5u);
    EXPECT_EQ(conf.GetReadModel().psNodeName.Get(), "QPS_000002");
    EXPECT_EQ(view.states, std::vector<std::string>{"Getting Status"});
}

TEST_P(SnmpConf, RestoreWithoutResetSendsOneGuard)
{
    const Transport t = GetParam();
    convtest::Psim psim(Device());
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record(t);
    TestView view;
    SnmpConfigurator conf(record, view);
    ASSERT_EQ(conf.GetConfiguration(), 1);
    EXPECT_EQ(conf.RestoreDefaults(false), 1);
    // Copied rather than bound by reference, because the list that back() points into is a
    // temporary and is gone after this statement.
    const Request restore = Distinct(Requests(psim, t)).back();
    ASSERT_EQ(restore.oids.size(), 1u);
    EXPECT_EQ(restore.values.front(), std::to_string(device::kSetDefaultGuard));
}

// A 250-character contact cannot fit a 200-byte answer however far the batch is split. Halving
// must therefore stop at one binding and end in an error state rather than repeat.
TEST_P(SnmpConf, TooBigForOneBindingIsAConfigurationError)
{
    // The contact text alone is larger than this device answers.
    const Transport t = GetParam();
    convtest::Psim psim(Device(", \"objects\": {\"1.3.6.1.2.1.1.4.0\": {\"type\": \"string\", \"value\": \"" +
                               std::string(250, 'c') + "\"}}, \"faults\": {\"max_size\": 200}"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record(t);
    TestView view;
    SnmpConfigurator conf(record, view);
    // The dialog stays open in the error state, so the test has to cancel it, which gives the
    // result 2. timedOut staying false shows that the cancel came from this condition and not from
    // the time limit.
    view.cancelWhen = [&] { return conf.GetState() == SnmpConfigurator::kConfigurationError; };
    EXPECT_EQ(conf.GetConfiguration(), 2);
    EXPECT_FALSE(view.timedOut);
    EXPECT_EQ(view.texts[ConfiguratorView::kState], "Configuration Error");
    const auto gets = Of(Distinct(Requests(psim, t)), "get");
    ASSERT_FALSE(gets.empty());
    // Halved down to that single binding, which then fails.
    EXPECT_EQ(gets.front().oids.size(), 25u);
    EXPECT_EQ(gets.front().errorStatus, 1);
    EXPECT_EQ(gets.back().oids, std::vector<std::string>{"1.3.6.1.2.1.1.4.0"});
    EXPECT_EQ(gets.back().errorStatus, 1);
}

// Run under QUORVEL_TIME_SCALE=0.01 by its own ctest entry.
TEST_P(SnmpConf, SilentDeviceGetsEightCopies)
{
    // The device never answers, so the password check goes out once and is resent seven times
    // before the state turns to a communications error. The copies share id 17, which is why the
    // raw Requests list is counted and not Distinct.
    const Transport t = GetParam();
    convtest::Psim psim(Device(", \"faults\": {\"silent\": true}"));
    ASSERT_TRUE(psim.Ready());
    TftpAddress record = Record(t);
    TestView view;
    SnmpConfigurator conf(record, view);
    view.cancelWhen = [&] { return conf.GetState() == SnmpConfigurator::kCommunicationsError; };
    EXPECT_EQ(conf.GetConfiguration(), 2);
    EXPECT_FALSE(view.timedOut);
    EXPECT_EQ(view.texts[ConfiguratorView::kState], "Communications Error");
    // The last copy may still be on its way into psim's log on a loaded machine.
    convtest::Pump([&] { return Requests(psim, t).size() >= 8; }, 30000);
    const auto all = Requests(psim, t);
    ASSERT_EQ(all.size(), 8u);
    for (const auto& r : all) EXPECT_EQ(r.id, 17);
    EXPECT_TRUE(Boxes().empty());
}

// A bad address is turned down before any dialog opens, so runs stays 0 and no psim is needed. The
// family is judged separately: 9 is refused although its address is well formed.
TEST(SnmpConfAddress, BadAddressesShowOneBoxAndNoDialog)
{
    convtest::App();
    ui::UseScript({});
    struct Case {
        int family;
        const char* address;
        const char* box;
    } cases[] = {
        {9, "127.0.0.2", "Invalid address family."},
        {kFamilyIp, "127.0.0", "Invalid address."},
        {kFamilyIpx, "nonsense", "Invalid address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Cleared for each case, since the check below expects exactly one recorded entry.
        ui::ClearRecord();
        TftpAddress record(c.address, c.family, "", c.address, "X", 0, "", "", "", "", "", "", false, true, 1, 3);
        TestView view;
        SnmpConfigurator conf(record, view);
        EXPECT_EQ(conf.GetConfiguration(), 2);
        EXPECT_EQ(view.runs, 0);
        const auto rec = ui::Record();
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(rec[0].text.toStdString(), c.box);
    }
}

// The name becomes part of the test's name, so it must be unique within kTransports and made of
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Transports, SnmpConf, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });
