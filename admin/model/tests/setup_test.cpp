// The set-up of factory-fresh print servers against psim.

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/setup_new_server.h"
#include "quorvel/testing/capture.h"
#include "quorvel/testing/recording_view.h"
#include "quorvel/admin/model/snmp/snmp_status_fetcher.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel;
using namespace quorvel::admin;
using convtest::Pump;

namespace {

// Short name for the list's control id, which keys the view's widths, columns, rows and selection
// throughout these tests.
constexpr int kList = SetupNewServer::kList;

// The dialog, its list 80 pixels wide, and the address step's answer.
struct View : quorvel::testing::RecordingView<SetupNewServerView> {
    // 80 less the 10 the dialog takes off would be 70, so this width also exercises the column's
    // lower bound of 100.
    View() { widths[kList] = 80; }
    std::optional<SetupAddresses> answer;
    int asked = 0;
    // The comma counts the question first and then returns the canned answer. With no answer set,
    // the dialog gets nullopt.
    std::optional<SetupAddresses> AskAddresses() override { return ++asked, answer; }
};

// Counts the psim log lines that hold both the device's address and a SET. Each line adds 0 or 1.
// The search is plain text, so it depends on the log writing its JSON without a blank after the
// colon.
int Sets(const convtest::Psim& psim, const std::string& device)
{
    int n = 0;
    for (const auto& l : psim.EventLines())
        n += l.find("\"device\":\"" + device + "\"") != std::string::npos &&
             l.find("\"pdu\":\"set\"") != std::string::npos;
    return n;
}

// Counts the message boxes whose text matches exactly. The record grows until ui::ClearRecord, so
// a count covers everything since the last clearing.
int Messages(const std::string& text)
{
    int n = 0;
    for (const auto& e : ui::Record()) n += e.kind == "messagebox" && e.text.toStdString() == text;
    return n;
}

// Ticks every 100 ms of real time until the set-up ends, at most 6 ticks.
int RunTicks(SetupNewServer& dialog, View& view)
{
    int ticks = 0;
    // The limit of 6 keeps a set-up that fails to stop its timer from hanging the test; the
    // callers then see a wrong tick count.
    while (view.TimerRunning(SetupNewServer::kTimer) && ticks < 6) {
        // The wait goes through Pump and ends 300 ms from now. The tick itself is then given to
        // the dialog by hand, so the pace is set here and not by the interval the dialog asked
        // for.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        Pump([&] { return std::chrono::steady_clock::now() >= end; });
        dialog.OnTimer(SetupNewServer::kTimer);
        ++ticks;
    }
    return ticks;
}

// The options, the script and the record are global and outlive a test, so they are reset before
// each one. ListAndRefusals, for example, switches the protocol to IPX on its way.
class Setup : public ::testing::Test {
protected:
    void SetUp() override
    {
        convtest::App();
        ui::UseScript({});
        ui::ClearRecord();
        GlobalOptions().NetworkProtocol.Set(kFamilyIp);
    }
};

}  // namespace

// Covers what happens before a set-up can start: the dialog closes itself when it has nothing to
// do, lists the servers otherwise, and refuses bad input without touching the document.
TEST_F(Setup, ListAndRefusals)
{
    TelvarDoc doc;
    {
        View view;
        SetupNewServer dialog(view, doc);
        dialog.OnInitDialog();
        EXPECT_EQ(view.Result(), ui::IDCANCEL);  // nothing to set up
    }
    // Added as b, a, c and expected below as c, b, a. That is descending order; mere reversal of
    // the adding order would give c, a, b.
    for (const char* mac : {"b", "a", "c"}) doc.AddUnconfiguredServer({mac, 0, 0, 0});
    // The servers are waiting now, but under IPX the dialog still cancels itself.
    GlobalOptions().NetworkProtocol.Set(kFamilyIpx);
    {
        View view;
        SetupNewServer dialog(view, doc);
        dialog.OnInitDialog();
        EXPECT_EQ(view.Result(), ui::IDCANCEL);
    }
    GlobalOptions().NetworkProtocol.Set(kFamilyIp);
    View view;
    SetupNewServer dialog(view, doc);
    dialog.OnInitDialog();
    // No result yet means the dialog has stayed open.
    EXPECT_EQ(view.Result(), std::nullopt);
    EXPECT_EQ(view.rows[kList], (std::vector<std::string>{"c", "b", "a"}));
    ASSERT_EQ(view.columns[kList].size(), 1u);
    // The list is 80 wide, so the column falls back to 100.
    EXPECT_EQ(view.columns[kList][0], std::make_pair(std::string("Ethernet Address"), 100));
    // The column is the list's width less 10, and never below 100.
    for (auto [list, column] : {std::pair{110, 100}, {111, 101}, {300, 290}}) {
        SCOPED_TRACE(list);
        View wide;
        wide.widths[kList] = list;
        SetupNewServer d(wide, doc);
        d.OnInitDialog();
        ASSERT_EQ(wide.columns[kList].size(), 1u);
        EXPECT_EQ(wide.columns[kList][0].second, column);
    }

    // An empty selection is refused before the address matters.
    view.SetSelection(kList, {});
    dialog.OnConfigure();
    EXPECT_EQ(Messages("Please select a server to setup."), 1);
    view.SetSelection(kList, {0});
    // An empty text, all zeros, the broadcast address and one with three parts. Gateway and mask
    // stay the same, so the address alone changes between the four refusals.
    for (const char* bad : {"", "0.0.0.0", "255.255.255.255", "1.2.3"}) {
        view.answer = SetupAddresses{bad, "0.0.0.0", "255.0.0.0"};
        dialog.OnConfigure();
    }
    EXPECT_EQ(Messages("Please enter a valid IP address."), 4);
    // After the refusals no set-up runs, the three servers still wait and no device was added.
    EXPECT_FALSE(dialog.IsSettingUp());
    EXPECT_EQ(doc.Unconfigured().size(), 3u);
    EXPECT_TRUE(doc.Devices().IsEmpty());
}

// Runs two set-ups in one dialog: the first reaches a played server and moves it from the
// unconfigured list to the devices, the second gets no answer and must leave both as they were.
TEST_F(Setup, FactoryServerTakesItsAddress)
{
    // The first device has the MAC of an entry below. The second matches neither entry, but psim
    // logs the SETs that reach its address, and the last part counts its tries there.
    convtest::Psim psim(R"({"devices": [
        {"ip": "192.0.0.192", "family": "ip", "mac": "00:80:77:01:02:03"},
        {"ip": "192.189.207.254", "family": "ip", "mac": "00:80:77:09:09:09"}]})");
    ASSERT_TRUE(psim.Ready());
    TelvarDoc doc;
    doc.AddUnconfiguredServer({"00:80:77:01:02:03", 0, 0, 0});
    doc.AddUnconfiguredServer({"00:80:77:0a:0b:0c", 0, 0, 0});  // nobody has this one
    View view;
    SetupNewServer dialog(view, doc);
    dialog.OnInitDialog();
    // Descending order puts 0a:0b:0c first, so the server that psim plays is row 1.
    ASSERT_EQ(view.rows[kList], (std::vector<std::string>{"00:80:77:0a:0b:0c", "00:80:77:01:02:03"}));

    view.SetSelection(kList, {1});
    view.answer = SetupAddresses{"127.0.0.50", "127.0.0.1", "255.0.0.0"};
    dialog.OnConfigure();
    EXPECT_TRUE(dialog.IsSettingUp());
    EXPECT_EQ(view.timers, (std::map<int, int>{{SetupNewServer::kTimer, 500}}));
    // The view is asked for addresses once in all: the second press stops before the question.
    dialog.OnConfigure();  // a second press while one runs
    EXPECT_EQ(view.asked, 1);
    // Nothing changes before the server answers.
    EXPECT_EQ(doc.Unconfigured().count("00:80:77:01:02:03"), 1u);
    EXPECT_EQ(doc.Devices().Find("127.0.0.50"), nullptr);
    // One tick is enough, and a single SET was logged: an answered set-up is not repeated.
    EXPECT_EQ(RunTicks(dialog, view), 1);
    EXPECT_FALSE(dialog.IsSettingUp());
    EXPECT_EQ(Sets(psim, "192.0.0.192"), 1);
    EXPECT_EQ(doc.Unconfigured().count("00:80:77:01:02:03"), 0u);
    ASSERT_NE(doc.Devices().Find("127.0.0.50"), nullptr);
    EXPECT_EQ(doc.Devices().Find("127.0.0.50")->macAddress, "00:80:77:01:02:03");
    EXPECT_EQ(view.rows[kList], (std::vector<std::string>{"00:80:77:0a:0b:0c"}));
    EXPECT_EQ(Messages("Sorry, no response from Print Server."), 0);

    // The SET as psim logged it: no request id, and the bindings in order with their values:
    // address, mask, gateway, method 7, then the MAC that names the server.
    std::string setLine;
    for (const auto& l : psim.EventLines())
        if (l.find("\"device\":\"192.0.0.192\"") != std::string::npos && l.find("\"pdu\":\"set\"") != std::string::npos)
            setLine = l;
    EXPECT_NE(setLine.find("\"request_id\":0,"), std::string::npos) << setLine;
    EXPECT_NE(
        setLine.find("\"bindings\":["
                     "{\"oid\":\"1.3.6.1.4.1.1240.2.3.4.5.2.3.0\",\"type\":\"ipaddress\",\"value\":\"127.0.0.50\"},"
                     "{\"oid\":\"1.3.6.1.4.1.1240.2.3.4.5.2.4.0\",\"type\":\"ipaddress\",\"value\":\"255.0.0.0\"},"
                     "{\"oid\":\"1.3.6.1.4.1.1240.2.3.4.5.2.5.0\",\"type\":\"ipaddress\",\"value\":\"127.0.0.1\"},"
                     "{\"oid\":\"1.3.6.1.4.1.1240.2.3.4.5.2.6.0\",\"type\":\"integer\",\"value\":7},"
                     "{\"oid\":\"1.3.6.1.4.1.1240.2.3.4.5.2.12.0\",\"type\":\"hex\",\"value\":\"008077010203\"}]"),
        std::string::npos)
        << setLine;

    // It now answers at its new address.
    TftpAddressMap map;
    map.AddCopy(TftpAddress("127.0.0.50", kFamilyIp, "", "", "", 0, "", "", "", "", "", "", false, false, 0, 0));
    Log log;
    SnmpStatusFetcher fetcher(log, map, kFamilyIp, 10);
    fetcher.Poll();
    // Polling the new address shows that the device really took it, beyond the dialog's own
    // bookkeeping. The MAC confirms that it is the same server.
    EXPECT_TRUE(Pump([&] { return map.Find("127.0.0.50")->found; }, 5000));
    EXPECT_EQ(map.Find("127.0.0.50")->macAddress, "00:80:77:01:02:03");

    // A server nobody plays: five SETs, the message, and the entry kept.
    ui::ClearRecord();
    // Row 0 is the entry left over from the first set-up.
    view.SetSelection(kList, {0});
    view.answer = SetupAddresses{"127.0.0.51", "127.0.0.1", "255.0.0.0"};
    // The first set-up may have sent SETs here too, so they are subtracted from the final count.
    const int before = Sets(psim, "192.189.207.254");
    dialog.OnConfigure();
    EXPECT_EQ(RunTicks(dialog, view), 4);
    // The last SET may show up in the log after the last tick, so the count is awaited for up to 3
    // seconds.
    EXPECT_TRUE(Pump([&] { return Sets(psim, "192.189.207.254") - before == 5; }, 3000));
    EXPECT_EQ(Messages("Sorry, no response from Print Server."), 1);
    EXPECT_EQ(doc.Unconfigured().count("00:80:77:0a:0b:0c"), 1u);
    EXPECT_EQ(doc.Devices().Find("127.0.0.51"), nullptr);
    EXPECT_EQ(view.rows[kList].size(), 1u);
}

// The SET on the wire, as a capture of lo and tshark's decoder see it.
TEST_F(Setup, SetOnTheWire)
{
    if (!quorvel::testing::LoopbackCapture::Available()) GTEST_SKIP() << "dumpcap and tshark are not installed";
    convtest::Psim psim(R"({"devices": [{"ip": "192.0.0.192", "family": "ip", "mac": "00:80:77:01:02:03"}]})");
    ASSERT_TRUE(psim.Ready());
    // Declared before the capture, so the folder is destroyed after it and outlasts the file's
    // use.
    const convtest::TempDir dir("conv-capture");
    quorvel::testing::LoopbackCapture wire(dir / "lo.pcap", "udp port 161");
    std::string why;
    // The capture must be live before OnConfigure sends the SET, or the packet would be missed.
    if (!wire.Live(why)) GTEST_SKIP() << why;

    TelvarDoc doc;
    doc.AddUnconfiguredServer({"00:80:77:01:02:03", 0, 0, 0});
    View view;
    SetupNewServer dialog(view, doc);
    dialog.OnInitDialog();
    view.SetSelection(kList, {0});
    view.answer = SetupAddresses{"127.0.0.50", "127.0.0.1", "255.0.0.0"};
    dialog.OnConfigure();
    // The tick count is not checked here; the device entry below proves that the set-up succeeded.
    RunTicks(dialog, view);
    ASSERT_NE(doc.Devices().Find("127.0.0.50"), nullptr);
    // Stopped before the file is read, so that the decoder sees a finished capture.
    wire.Stop();

    const auto sets = wire.Fields("snmp.set_request_element", {"snmp.name"});
    // One row for one SET packet. Its single field holds the five binding names joined by commas,
    // in sending order.
    ASSERT_EQ(sets.size(), 1u) << wire.File();
    ASSERT_EQ(sets[0].size(), 1u);
    EXPECT_EQ(sets[0][0],
              "1.3.6.1.4.1.1240.2.3.4.5.2.3.0,1.3.6.1.4.1.1240.2.3.4.5.2.4.0,1.3.6.1.4.1.1240.2.3.4.5.2.5.0,"
              "1.3.6.1.4.1.1240.2.3.4.5.2.6.0,1.3.6.1.4.1.1240.2.3.4.5.2.12.0");
}
