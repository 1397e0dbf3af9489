// The main window against psim: the refresh through the list (icons, the poll's
// budget, a record deleted meanwhile) and the configure and status commands on
// both roads, with a scripted configure sheet.
#include "frame_fixture.h"

#include "quorvel/admin/app/configure_command.h"
#include "quorvel/admin/command_ids.h"
#include "quorvel/testing/capture.h"
#include "quorvel/testing/modal.h"
#include "quorvel/testing/psim.h"
#include "quorvel/ui/services.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <map>
#include <optional>

using namespace frametest;

namespace {

constexpr const char* kNodeNameOid = "1.3.6.1.4.1.1240.2.3.4.1.1.0";

std::string Device(const std::string& ip, const std::string& name, const std::string& extra = "")
{
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:80:77:00:00:%02x", std::stoi(ip.substr(ip.rfind('.') + 1)));
    return R"({"name": ")" + name + R"(", "family": "ip", "ip": ")" + ip + R"(", "mac": ")" + mac +
           R"(", "password": "demo", "services": 0)" + extra + "}";
}

std::string Profile(const std::vector<std::string>& devices)
{
    std::string s = R"({"devices": [)";
    for (std::size_t i = 0; i < devices.size(); ++i) s += (i ? "," : "") + devices[i];
    return s + "]}";
}

bool WaitIdle(DeviceList& list)
{
    return quorvel::testing::SpinUntil([&] { return !list.IsBusy(); }, std::chrono::seconds(60));
}

std::map<std::string, int> Icons(app::TelvarView& view)
{
    std::map<std::string, int> out;
    QAbstractItemModel* m = view.model();
    for (int r = 0; r < m->rowCount(); ++r)
        out[m->index(r, 1).data().toString().toStdString()] = m->index(r, 0).data(ui::kIconPositionRole).toInt();
    return out;
}

int RowOf(app::TelvarView& view, const std::string& address)
{
    QAbstractItemModel* m = view.model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 1).data().toString().toStdString() == address) return r;
    return -1;
}

std::vector<std::string> Boxes()
{
    std::vector<std::string> out;
    for (const ui::RecordEntry& e : ui::Record())
        if (e.kind == "messagebox") out.push_back(e.text.toStdString());
    return out;
}

// In place of the sheet: the test's change, then OK.
void UseSheet(std::function<void(PrintServer&)> change)
{
    app::SetConfigureSheetRunner([change](QWidget*, const std::string&, TftpAddress&, PrintServer& server) {
        change(server);
        return int(ui::IDOK);
    });
}

// In place of the sheet: an answer and no change.
void UseSheetAnswer(int answer)
{
    app::SetConfigureSheetRunner([answer](QWidget*, const std::string&, TftpAddress&, PrintServer&) { return answer; });
}

class AdminAppRoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ui::UseScript({});
        ui::ClearRecord();
    }
    void TearDown() override
    {
        app::SetConfigureSheetRunner({});
        ui::UseProduct();
    }
};

}  // namespace

TEST_F(AdminAppRoads, RefreshIconsSilentServerAndTheCommandRoadGivesUp)
{
    quorvel::testing::Psim psim(
        Profile({Device("127.0.0.2", "FULL"), Device("127.0.0.3", "OLDER", R"(, "mib_version": "1.1")"),
                 Device("127.0.0.4", "QUIET", R"(, "faults": {"silent": true})")}));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Frame f({Record("127.0.0.2", ""), Record("127.0.0.3", ""), Record("127.0.0.4", "")}, false);
    ASSERT_TRUE(f.List().IsBusy());
    ASSERT_TRUE(WaitIdle(f.List()));
    EXPECT_EQ(Icons(f.View()), (std::map<std::string, int>{{"127.0.0.2", 17}, {"127.0.0.3", 17}, {"127.0.0.4", 3}}));
    const std::string log = f.List().GetLog().GetText();
    std::size_t n = 0;
    for (std::size_t at = log.find(" : no response."); at != std::string::npos;
         at = log.find(" : no response.", at + 1))
        ++n;
    EXPECT_EQ(n, 1u) << log;

    // The silent server's record: the command road says it cannot reach it, and sends nothing.
    const int sets = psim.CountLines("\"pdu\":\"set\"");
    f.View().SelectItems({RowOf(f.View(), "127.0.0.4")}, RowOf(f.View(), "127.0.0.4"));
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigure, 0);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Sorry. Cannot communicate with Print Server."}));
    EXPECT_EQ(psim.CountLines("\"pdu\":\"set\""), sets);
}

TEST_F(AdminAppRoads, PeriodicPollStaysWithinItsBudgetAndDeletedRecordsStayDeleted)
{
    std::vector<std::string> devices;
    std::vector<TftpAddress> records;
    for (int i = 2; i < 14; ++i) {
        const std::string ip = "127.0.0." + std::to_string(i);
        devices.push_back(Device(ip, "S" + std::to_string(i)));
        records.push_back(Record(ip, ""));
    }
    quorvel::testing::Psim psim(Profile(devices));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Options copy(true);
    copy.AutoRefreshInterval.Set(60);
    copy.Apply();
    Frame f(records, false);
    // A record deleted while the full refresh runs does not come back with its copy.
    f.doc.Devices().RemoveDevice("127.0.0.5");
    f.frame->UpdateAllViews();
    ASSERT_TRUE(WaitIdle(f.List()));
    EXPECT_EQ(RowOf(f.View(), "127.0.0.5"), -1);
    EXPECT_EQ(f.doc.Devices().CountFamily(kFamilyIp), 11);

    f.List().StartRefresh(DeviceList::kPeriodic);
    EXPECT_EQ(f.List().SendBudget(), 11 / 60 + 5);
    int most = f.List().LastPollSent();
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return !f.List().IsBusy(); }, std::chrono::seconds(60),
                                            [&] { most = std::max(most, f.List().LastPollSent()); }));
    EXPECT_LE(most, 5);
    EXPECT_GT(most, 0);
}

TEST_F(AdminAppRoads, RenameBySnmpSendsTheNameAndRefreshes)
{
    quorvel::testing::Psim psim(Profile({Device("127.0.0.2", "LAB")}));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Frame f({Record("127.0.0.2", "")}, false);
    ASSERT_TRUE(WaitIdle(f.List()));
    // The wire as tshark's SNMP dissector reads it: a peer that shares no code with either side.
    std::optional<quorvel::testing::LoopbackCapture> wire;
    std::string why = "dumpcap and tshark are not installed";
    if (quorvel::testing::LoopbackCapture::Available()) {
        wire.emplace(psim.Dir() / "lo.pcap", "udp port 161 and host 127.0.0.2");
        if (!wire->Live(why)) wire.reset();
    }
    ui::UseScript({{"prompt", "demo"}});
    UseSheet([](PrintServer& s) { s.psNodeName.Set("LAB_2"); });
    f.View().SelectItems({0}, 0);
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigure, 0);
    ASSERT_TRUE(WaitIdle(f.List()));
    EXPECT_EQ(Names(f.View()), (std::vector<std::string>{"LAB_2"}));
    int renames = 0, verified = 0;
    for (const QJsonObject& e : psim.JsonEvents()) {
        if (e["pdu"].toString() != "set") continue;
        for (const QJsonValue& a : e["actions"].toArray()) verified += a.toString() == "verified";
        for (const QJsonValue& b : e["bindings"].toArray())
            if (b["oid"].toString() == kNodeNameOid) {
                ++renames;
                EXPECT_EQ(b["value"].toString(), "LAB_2");
                EXPECT_EQ(e["error_status"].toInt(), 0);
            }
    }
    EXPECT_GE(verified, 1);
    EXPECT_EQ(renames, 1);
    if (!wire) {
        std::fprintf(stderr, "no capture: %s\n", why.c_str());
        return;
    }
    wire->Stop();
    // Every SET request: its names and text values. The one naming psNodeName names nothing else.
    const auto sets = wire->Fields("snmp.set_request_element", {"snmp.name", "snmp.value.octets"});
    ASSERT_FALSE(sets.empty()) << wire->File();
    int named = 0;
    for (const auto& p : sets) {
        ASSERT_EQ(p.size(), 2u);
        if (p[0].find(kNodeNameOid) == std::string::npos) continue;
        ++named;
        EXPECT_EQ(p[0], kNodeNameOid);
        EXPECT_EQ(p[1], "4c41425f32");  // "LAB_2"
    }
    EXPECT_EQ(named, 1);
}

TEST_F(AdminAppRoads, StatusBySnmpShowsTheFirstPort)
{
    quorvel::testing::Psim psim(Profile({Device("127.0.0.2", "LAB")}));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Frame f({Record("127.0.0.2", "")}, false);
    ASSERT_TRUE(WaitIdle(f.List()));
    QString name, panel;
    quorvel::testing::WhenModal("145", [&](QWidget* d) {
        name = quorvel::testing::Text(d, 1042);
        panel = quorvel::testing::Text(d, 1068);
        quorvel::testing::Press(d, ui::IDOK);
    });
    f.View().SelectItems({0}, 0);
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kGetStatus, 0);
    EXPECT_EQ(name.toStdString(), "LAB");
    EXPECT_EQ(panel.toStdString(), "READY");
}

TEST_F(AdminAppRoads, NoPrivateMibOverIpAsksForNewFirmwareAndSendsNothing)
{
    quorvel::testing::Psim psim(Profile({Device("127.0.0.4", "OLD", R"(, "mib_version": "0.0")")}));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Frame f({Record("127.0.0.4", "")}, false);
    ASSERT_TRUE(WaitIdle(f.List()));
    const int before = int(psim.EventLines().size());
    f.View().SelectItems({0}, 0);
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigure, 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("the firmware must be upgraded"), std::string::npos) << Boxes()[0];
    EXPECT_EQ(int(psim.EventLines().size()), before);
}

TEST_F(AdminAppRoads, ReaddressedServerIsListedAtItsNewAddressOnly)
{
    quorvel::testing::Psim psim(Profile({Device("127.0.0.3", "MOVER", R"(, "mib_version": "1.1")")}));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Frame f({Record("127.0.0.3", "", kFamilyIp, "00:80:77:00:00:03")}, false);
    ASSERT_TRUE(WaitIdle(f.List()));
    ui::UseScript({{"prompt", "demo"}});
    UseSheet([](PrintServer& s) { s.psTCPIPAddress.SetText("127.0.0.9"); });
    f.View().SelectItems({0}, 0);
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigure, 0);
    ASSERT_TRUE(WaitIdle(f.List()));
    QAbstractItemModel* m = f.View().model();
    ASSERT_EQ(m->rowCount(), 1) << Names(f.View()).size();
    EXPECT_EQ(m->index(0, 1).data().toString().toStdString(), "127.0.0.9");
    EXPECT_EQ(m->index(0, 0).data(ui::kIconPositionRole).toInt(), 17);
    EXPECT_EQ(f.doc.Devices().Records().front()->macAddress, "00:80:77:00:00:03");
}

TEST_F(AdminAppRoads, LegacyServerByTheCommandProtocol)
{
    const std::string legacy = R"({"name": "OLDIPX", "family": "ipx", "ipx_network": "00000001",
        "ipx_node": "00007f000006", "mac": "00:80:77:00:00:06", "legacy": true, "hardware_type": 16,
        "firmware_version": "3.42h"})";
    quorvel::testing::Psim psim(Profile({legacy}));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Frame f({Record("00000001:00007f000006", "", kFamilyIpx, "00:80:77:00:00:06")}, false, kFamilyIpx);
    ASSERT_EQ(f.List().GetFilter(), kFamilyIpx);
    ASSERT_TRUE(WaitIdle(f.List()));
    ASSERT_EQ(Column(f.View(), 6), (std::vector<std::string>{"3.42H"}));
    const TftpAddress* record = f.doc.Devices().Records().front();
    EXPECT_FALSE(ConfigureRoads::UsesSnmp(*record));

    // The status: the legacy exchange's reply, shown from its first port.
    QString name, panel;
    quorvel::testing::WhenModal("145", [&](QWidget* d) {
        name = quorvel::testing::Text(d, 1042);
        panel = quorvel::testing::Text(d, 1068);
        quorvel::testing::Press(d, ui::IDOK);
    });
    f.View().SelectItems({0}, 0);
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kGetStatus, 0);
    EXPECT_EQ(name.toStdString(), record->nodeName);
    EXPECT_FALSE(panel.isEmpty());
    EXPECT_GE(psim.Count([](const QJsonObject& e) { return e["transport"].toString() == "ipx_status"; }), 1);

    // Configure reads the configuration over SPX; a cancelled sheet writes nothing.
    UseSheetAnswer(ui::IDCANCEL);
    const int before = int(psim.EventLines().size());
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigure, 0);
    int spx = 0;
    const std::vector<QJsonObject> events = psim.JsonEvents();
    for (std::size_t i = std::size_t(before); i < events.size(); ++i) spx += events[i]["transport"].toString() == "spx";
    EXPECT_GT(spx, 0);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();

    // Restore Factory Defaults: the protocol can only reset, and the user is told so.
    UseSheetAnswer(kSheetRestoreDefaults);
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigure, 0);
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"The print server was reset; its factory settings were not restored."}));
}

TEST_F(AdminAppRoads, UseSnmpOffSendsAPrivateMibServerByTheCommandRoad)
{
    App();
    TftpAddress ipx = Record("00000001:00007f000005", "IPX", kFamilyIpx);
    ipx.mibVersion = MibVersion(1, 1);
    EXPECT_TRUE(ConfigureRoads::UsesSnmp(ipx));
    Options copy(true);
    copy.UseSnmp.Set(false);
    copy.Apply();
    EXPECT_FALSE(ConfigureRoads::UsesSnmp(ipx));
    copy.UseSnmp.Set(true);
    copy.Apply();
}
