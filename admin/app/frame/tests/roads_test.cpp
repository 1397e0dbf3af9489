// The main window against psim: the configure and status commands on both roads,
// with a scripted configure sheet.
#include "psim_frame.h"

#include "quorvel/admin/app/frame/configure_command.h"
#include "quorvel/admin/model/command_ids.h"
#include "quorvel/testing/capture.h"
#include "quorvel/testing/modal.h"
#include "quorvel/testing/psim.h"
#include "quorvel/ui/services.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <map>
#include <optional>

using namespace quorvel::admin::frametest;

// Drives the main window against simulated print servers and checks what it shows as well as what
// it sent. The device tests start psim with a profile, open a Frame on a matching record and wait
// until the list is idle, then select row 0 and send a menu command. Scripted prompts, sheets and
// modal handlers are put in place before the command that meets them, because the command runs
// inside SendMessage. Results are then read from the list, the message boxes and psim's event log.
// The last test needs no device: it switches an option and asks which road a record takes.
class AdminAppRoads : public PsimFrameTest {};

TEST_F(AdminAppRoads, RenameBySnmpSendsTheNameAndRefreshes)
{
    quorvel::testing::Psim psim(Profile({Device("127.0.0.2", "LAB")}));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Frame f({Record("127.0.0.2", "")}, false);
    ASSERT_TRUE(WaitIdle(f.List()));
    // The wire as tshark's SNMP dissector reads it: a peer that shares no code with either side.
    std::optional<quorvel::testing::LoopbackCapture> wire;
    std::string why = "dumpcap and tshark are not installed";
    // wire ends up empty both when the tools are missing and when the capture does not go live.
    // The later test of wire turns either case into a skip that prints why.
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
    // The log is read from psim's start, so a rename sent before the command would be counted too
    // and break the count of one.
    for (const QJsonObject& e : psim.JsonEvents()) {
        if (e["pdu"].toString() != "set") continue;
        // The comparison adds 0 or 1, so verified counts the actions with that text over all SET
        // events.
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
    // The skip comes after the list and log checks, so a machine without a capture still fails
    // when those are wrong.
    if (!wire) GTEST_SKIP() << "no capture, the wire check did not run: " << why;
    wire->Stop();
    // Every SET request: its names and text values. The one naming psNodeName names nothing else.
    const auto sets = wire->Fields("snmp.set_request_element", {"snmp.name", "snmp.value.octets"});
    ASSERT_FALSE(sets.empty()) << wire->File();
    int named = 0;
    for (const auto& p : sets) {
        ASSERT_EQ(p.size(), 2u);
        // The search picks a request that has the name anywhere in its field; the equality below
        // then demands that the field holds nothing more. A second variable in the same request
        // would make the field longer and fail there.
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
    // The handler fills the two locals while the dialog is open and then presses OK, which lets
    // SendMessage return. If the dialog never came up, both would stay empty and the comparisons
    // below would fail.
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
    // Counted once the list is idle, so the events of the first refresh are already in the number
    // and an equal count later means the command sent nothing.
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
    // The hardware address from the original record is still there, which ties the row at the new
    // address to the same device.
    EXPECT_EQ(f.doc.Devices().Records().front()->macAddress, "00:80:77:00:00:03");
}

TEST_F(AdminAppRoads, LegacyServerByTheCommandProtocol)
{
    const std::string legacy = R"({"name": "OLDIPX", "family": "ipx", "ipx_network": "00000001",
        "ipx_node": "00007f000006", "mac": "00:80:77:00:00:06", "legacy": true, "hardware_type": 16,
        "firmware_version": "3.42h"})";
    quorvel::testing::Psim psim(Profile({legacy}));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    // The record's address is the profile's network and node joined by a colon: 00000001 and
    // 00007f000006 give 00000001:00007f000006. The two have to agree for the frame to find the
    // device.
    Frame f({Record("00000001:00007f000006", "", kFamilyIpx, "00:80:77:00:00:06")}, false, kFamilyIpx);
    ASSERT_EQ(f.List().GetFilter(), kFamilyIpx);
    ASSERT_TRUE(WaitIdle(f.List()));
    // The profile says 3.42h and the list shows 3.42H, so the check covers the change to upper
    // case as well as the reading.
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
    // Compared with the name held in the record after the refresh, not with the profile's text.
    EXPECT_EQ(name.toStdString(), record->nodeName);
    EXPECT_FALSE(panel.isEmpty());
    EXPECT_GE(psim.Count([](const QJsonObject& e) { return e["transport"].toString() == "ipx_status"; }), 1);

    // Configure reads the configuration over SPX; a cancelled sheet writes nothing.
    UseSheetAnswer(ui::IDCANCEL);
    const int before = int(psim.EventLines().size());
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigure, 0);
    int spx = 0;
    const std::vector<QJsonObject> events = psim.JsonEvents();
    // Starts at the count taken before the command, so SPX traffic from the earlier steps cannot
    // satisfy the check.
    for (std::size_t i = std::size_t(before); i < events.size(); ++i) spx += events[i]["transport"].toString() == "spx";
    EXPECT_GT(spx, 0);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();

    // Restore Factory Defaults: the protocol can only reset, and the user is told so.
    UseSheetAnswer(kSheetRestoreDefaults);
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigure, 0);
    // No box had been shown up to the cancelled sheet, so comparing the whole list also proves
    // that the reset brings up exactly one.
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"The print server was reset; its factory settings were not restored."}));
}

TEST_F(AdminAppRoads, UseSnmpOffSendsAPrivateMibServerByTheCommandRoad)
{
    App();
    TftpAddress ipx = Record("00000001:00007f000005", "IPX", kFamilyIpx);
    ipx.mibVersion = MibVersion(1, 1);
    // Checked first with the option as it stands, so that the later false can only come from
    // turning UseSnmp off.
    EXPECT_TRUE(ConfigureRoads::UsesSnmp(ipx));
    Options copy(true);
    copy.UseSnmp.Set(false);
    copy.Apply();
    EXPECT_FALSE(ConfigureRoads::UsesSnmp(ipx));
    // Apply changes what UsesSnmp sees outside this copy. Left off, the option would send later
    // tests in the same process down the command road.
    copy.UseSnmp.Set(true);
    copy.Apply();
}
