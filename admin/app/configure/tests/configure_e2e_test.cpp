// The configure command's SNMP road end to end against psim over loopback: the server's
// configuration read, the real sheet edited as a user would, and what is written.

#include "sheet_fixture.h"

#include "quorvel/sim/events.h"
#include "quorvel/admin/app/configure/configuring_dialog.h"
#include "quorvel/admin/model/spx/command_configurator.h"
#include "quorvel/admin/app/configure/control_pages.h"
#include "quorvel/admin/app/configure/general_pages.h"
#include "quorvel/admin/app/configure/services_page.h"
#include "quorvel/admin/model/device_constants.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/snmp_configurator.h"
#include "quorvel/admin/model/zuv_mib.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/psim.h"

#include <QJsonArray>
#include <QJsonObject>

#include <set>

using namespace sheet_test;

namespace {

// Runs the configure path against a simulated print server: read the configuration, edit it on the
// modal sheet, write it, then check the requests the simulator logged. The SNMP tests share a
// fixture and note how many requests the read made, so that later set requests can be told from
// it; the legacy test does the same with SPX operation codes. A handler for each modal window is
// armed before the call that opens it, since that call blocks. Two tests then read with a fresh
// configurator to show that the values arrived.
const char* const kProfile =
    "{\"devices\": [{\"ip\": \"127.0.0.2\", \"family\": \"ip\", \"password\": \"pomelo\", \"name\": \"QPS_000002\", "
    "\"mib_version\": \"1.3\", \"ports\": 3, \"services\": 2, \"service_strings\": 2}]}";

// One SNMP request from the log; oids and values run in parallel, so oids[i] belongs to values[i].
struct Request {
    int id = 0;
    std::string pdu;
    std::vector<std::string> oids;
    std::vector<std::string> values;
};

// The requests psim saw, once each (a resend keeps its id).
std::vector<Request> Requests(const quorvel::testing::Psim& psim)
{
    // Order of first appearance is kept, which lets a caller take the list's size now and use it
    // later as the start of the newer requests.
    std::vector<Request> out;
    std::set<int> seen;
    for (const QJsonObject& e : psim.JsonEvents()) {
        if (!e.contains("pdu")) continue;
        Request r;
        r.id = e.value("request_id").toInt();
        // insert reports false for an id already seen, so ids 7, 7, 8 give two entries; events
        // without an id would all read as 0 and count as one.
        if (!seen.insert(r.id).second) continue;
        r.pdu = e.value("pdu").toString().toStdString();
        for (const auto& b : e.value("bindings").toArray()) {
            r.oids.push_back(b.toObject().value("oid").toString().toStdString());
            // Going through QVariant turns numbers into text too; QJsonValue::toString gives an
            // empty string for anything but a string.
            r.values.push_back(b.toObject().value("value").toVariant().toString().toStdString());
        }
        out.push_back(r);
    }
    return out;
}

std::vector<Request> Sets(const std::vector<Request>& all, std::size_t from)
{
    std::vector<Request> sets;
    for (std::size_t i = from; i < all.size(); ++i)
        if (all[i].pdu == "set") sets.push_back(all[i]);
    return sets;
}

class ConfigureE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        Script();
        GlobalOptions().TryDefaultPassword.Set(true);
        // The preset equals the password in the profile, so the read can get in without a prompt.
        GlobalOptions().DefaultPassword.Set(std::string("pomelo"));
        ASSERT_TRUE(psim_.Ready()) << psim_.Error();
    }
    // The configuration read: the requests seen so far.
    std::size_t Read()
    {
        // Should the preset password not be tried, the prompt gets it.
        Script({{"prompt", "pomelo"}});
        // ASSERT cannot be used in a function that returns a value, so a failed read is reported
        // and the count still comes back.
        EXPECT_EQ(conf_.GetConfiguration(), ui::IDOK);
        return Requests(psim_).size();
    }
    // Builds the text from the read model; index 0 is used for single values, while service rows
    // count from 1, so Services[0] is row 1.
    std::string Oid(int id, int index) const
    {
        std::string oid;
        conf_.GetReadModel().MakeOidText(oid, id, index);
        return oid;
    }

    quorvel::testing::Psim psim_{kProfile};
    TftpAddress record_{"127.0.0.2",
                        kFamilyIp,
                        "00:80:77:00:00:01",
                        "127.000.000.002",
                        "QPS_000002",
                        1025,
                        "",
                        "3.50",
                        "",
                        "",
                        "",
                        "",
                        false,
                        true,
                        1,
                        3};
    ConfiguringView view_;
    // Declaration order matters: conf_ takes record_ and view_, so they come first and are
    // destroyed after it.
    SnmpConfigurator conf_{record_, view_};
};

TEST_F(ConfigureE2e, EditedOnTheSheetWrittenAsChanged)
{
    const std::size_t read = Read();
    Script({{"messagebox", "ok"}});
    SnmpPrintServer& edited = conf_.GetEditCopy();
    const int timeout = edited.psTCPIPTimeout.Get() + 5;
    // The new value is sure to differ from the present one: with five choices, (4 + 1) % 5 wraps
    // to 0 and stays a valid list index.
    const int filter = (edited.Services[0].psServiceFilter.Get() + 1) % 5;
    const int mode = (edited.GetEthernetMode() + 1) % 5;
    quorvel::testing::WhenModal(QStringLiteral("ConfigureSheet"), [&](QWidget* w) {
        auto* sheet = static_cast<ConfigureSheet*>(w);
        auto open = [&](const char* tab) -> QWidget* {
            // Tabs are found by caption because which pages exist depends on the model; the page
            // is fetched only after it could be made active.
            for (int i = 0; i < sheet->GetPageCount(); ++i)
                if (sheet->TabText(i) == QLatin1String(tab) && sheet->SetActivePage(i)) return sheet->GetPage(i);
            ADD_FAILURE() << "no tab " << tab;
            return nullptr;
        };
        QWidget* page = open("General");
        quorvel::testing::SetText(page, ConfigureGeneral::kNodeName, QStringLiteral("RENAMED_PS"));
        page = open("TCP/IP");
        quorvel::testing::SetText(page, ConfigureIp::kTimeout, QString::number(timeout));
        page = open("Services");
        quorvel::testing::Select(page, ConfigureServices::kList,
                                 QString::fromStdString(edited.Services[0].psServiceName.Get()));
        // A second handler, nested in the first, since pressing Edit opens the service editor on
        // top of the still running sheet.
        quorvel::testing::WhenModal(QStringLiteral("ConfigureService"), [&](QWidget* editor) {
            auto* combo = ui::FindControlAs<QComboBox>(editor, ConfigureService::kFilter);
            // The model value serves as the list index, so the order of the choices must match the
            // stored numbers.
            quorvel::testing::Pick(editor, ConfigureService::kFilter, combo->itemText(filter));
            quorvel::testing::Press(editor, ui::IDOK);
        });
        quorvel::testing::Press(page, ConfigureServices::kEdit);
        page = open("Control");
        auto* modes = ui::FindControlAs<QComboBox>(page, ConfigureControl::kEthernetMode);
        quorvel::testing::Pick(page, ConfigureControl::kEthernetMode, modes->itemText(mode));
        quorvel::testing::Press(w, ui::IDOK);
    });
    // The sheet puts its changes into edited, the configurator's own copy, which is what
    // Reconfigure then sends.
    ASSERT_EQ(RunConfigureSheet(nullptr, "Configure " + record_.nodeName, record_, edited), ui::IDOK);
    EXPECT_EQ(Boxes().size(), 1u);  // the Ethernet-mode warning
    std::set<std::string> must;
    edited.GetMustSendOids(must, conf_.GetReadModel());
    ASSERT_EQ(conf_.Reconfigure(), ui::IDOK);

    // The write needs no second verify: the read verified this host.
    std::vector<Request> sets;
    // A set may reach the log a little later, so the log is polled; the wait ends at the first set
    // after the read or after ten seconds.
    quorvel::testing::SpinUntil([&] { return !(sets = Sets(Requests(psim_), read)).empty(); },
                                std::chrono::seconds(10));
    ASSERT_FALSE(sets.empty());
    std::set<std::string> written;
    // A write may be spread over several requests, so their OIDs are joined before comparing; a
    // std::set loses the sending order, which is why the last OID is checked apart.
    for (const Request& r : sets) written.insert(r.oids.begin(), r.oids.end());
    std::set<std::string> expected = must;
    for (const std::string& oid :
         {Oid(mib::psNodeName, 0), Oid(mib::psTCPIPTimeout, 0), Oid(mib::psServiceFilter, 1), Oid(mib::psEnetMode, 0)})
        expected.insert(oid);
    // A service's change restarts its NetWare side: the model adds that command last.
    expected.insert(Oid(mib::psNetwareRestart, 0));
    EXPECT_EQ(sets.back().oids.back(), Oid(mib::psNetwareRestart, 0));
    EXPECT_EQ(written, expected);
    // The server holds the new values: a second read sees them.
    SnmpConfigurator again(record_, view_);
    ASSERT_EQ(again.GetConfiguration(), ui::IDOK);
    EXPECT_EQ(again.GetReadModel().psNodeName.Get(), "RENAMED_PS");
    EXPECT_EQ(again.GetReadModel().psTCPIPTimeout.Get(), timeout);
    EXPECT_EQ(again.GetReadModel().Services[0].psServiceFilter.Get(), filter);
    EXPECT_EQ(again.GetReadModel().GetEthernetMode(), mode);
}

// Never calls Reconfigure: what it shows is that the sheet itself sends nothing when an edit is
// cancelled.
TEST_F(ConfigureE2e, CancelWritesNothing)
{
    const std::size_t read = Read();
    quorvel::testing::WhenModal(QStringLiteral("ConfigureSheet"), [](QWidget* w) {
        auto* sheet = static_cast<ConfigureSheet*>(w);
        quorvel::testing::SetText(sheet->GetPage(0), ConfigureGeneral::kNodeName, QStringLiteral("NEVER"));
        quorvel::testing::Press(w, ui::IDCANCEL);
    });
    EXPECT_EQ(RunConfigureSheet(nullptr, "Configure " + record_.nodeName, record_, conf_.GetEditCopy()), ui::IDCANCEL);
    EXPECT_TRUE(Sets(Requests(psim_), read).empty());
}

// Checks the combined request, where both OIDs travel in one set with the default command ahead of
// the reset.
TEST_F(ConfigureE2e, RestoreDefaultsWithResetSendsBothGuards)
{
    const std::size_t read = Read();
    // One answer for the warning when Reset is ticked, one for the question Restore Defaults asks.
    Script({{"messagebox", "ok"}, {"messagebox", "ok"}});
    quorvel::testing::WhenModal(QStringLiteral("ConfigureSheet"), [](QWidget* w) {
        auto* sheet = static_cast<ConfigureSheet*>(w);
        ASSERT_TRUE(sheet->SetActivePage(1));
        QWidget* page = sheet->GetPage(1);
        quorvel::testing::Check(page, ConfigureControl::kReset, true);
        quorvel::testing::Press(page, ConfigureControl::kRestoreDefaults);
    });
    const int sheet = RunConfigureSheet(nullptr, "Configure " + record_.nodeName, record_, conf_.GetEditCopy());
    ASSERT_EQ(sheet, ConfigureSheet::kRestoreAndReset);
    ASSERT_EQ(conf_.RestoreDefaults(true), ui::IDOK);
    std::vector<Request> sets;
    quorvel::testing::SpinUntil([&] { return !(sets = Sets(Requests(psim_), read)).empty(); },
                                std::chrono::seconds(10));
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().oids, (std::vector<std::string>{Oid(mib::psSetDefault, 0), Oid(mib::psReset, 0)}));
    EXPECT_EQ(sets.back().values, (std::vector<std::string>{std::to_string(device::kSetDefaultGuard),
                                                            std::to_string(device::kResetGuard)}));
}

// The command road: a legacy server over SPX through the platform's IPX tunnel.
namespace legacy {

const char* const kProfile = R"({"devices": [
    {"family": "ipx", "ipx_network": "00000001", "ipx_node": "00007f000031", "mac": "00:80:77:00:00:31",
     "name": "OLD_31", "legacy": true, "password": "pomelo", "firmware_version": "3.50", "hardware_type": 801,
     "command": {
       "supported": ["tcpip", "netware", "nds", "email"], "enabled": ["netware", "tcpip"],
       "services": [
         {"name": "OLD_31_P1", "port": 1, "protocols": ["netware"], "remote_printer": 3, "server_mode": 1,
          "servers": ["FS_B"]},
         {"name": "LPT", "port": 2, "protocols": ["tcpip"], "filter": 1, "bot": 2, "eot": 3}],
       "service_strings": ["\u001bE", "RESET"],
       "ports": ["P1", "P2"]}}]})";

// The status the legacy status query leaves: 68 bytes parsed.
CommandPrintServer Status()
{
    // Four bytes are set and the rest stay zero; the hardware type goes high byte first: 801 is 3
    // * 256 + 33, so bytes 8 and 9 are 3 and 33.
    std::uint8_t reply[68] = {};
    reply[4] = 3;
    reply[5] = 5;
    reply[8] = 801 >> 8;
    reply[9] = 801 & 0xFF;
    CommandPrintServer m;
    EXPECT_TRUE(m.ParseStatus(reply, 68, kFamilyIpx, 0));
    return m;
}

// The ops of the server's SPX requests, once every connection closed.
std::vector<int> Ops(const quorvel::testing::Psim& psim)
{
    std::vector<int> ops;
    quorvel::testing::SpinUntil(
        [&] {
            // Each poll goes through the whole log again, so the list is emptied first or codes
            // would appear twice.
            ops.clear();
            int open = 0;
            for (const QJsonObject& o : psim.JsonEvents()) {
                if (o.value("transport").toString() != QLatin1String("spx")) continue;
                // Each bool adds or takes one: two accepts and one closed leave 1, and the wait
                // goes on until 0 or for twenty seconds, so that late requests are counted.
                open += o.value("event").toString() == QLatin1String("accept");
                open -= o.value("event").toString() == QLatin1String("closed");
                if (o.contains("op")) ops.push_back(o.value("op").toInt());
            }
            return open == 0;
        },
        std::chrono::seconds(20));
    return ops;
}

TEST(ConfigureE2eLegacy, NodeNameWrittenOnceThenReadBack)
{
    App();
    Script({{"prompt", "pomelo"}});
    GlobalOptions().TryDefaultPassword.Set(true);
    GlobalOptions().DefaultPassword.Set(std::string("pomelo"));
    quorvel::testing::Psim psim(kProfile);
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    TftpAddress record;
    record.address = "00000001:00007f000031";
    record.family = kFamilyIpx;
    record.macAddress = "00:80:77:00:00:31";
    record.nodeName = "OLD_31";
    record.legacy = true;
    ConfiguringView view;
    CommandConfigurator conf(record, Status(), view);
    ASSERT_EQ(conf.ReadConfiguration(), ui::IDOK);
    const std::size_t read = Ops(psim).size();
    CommandPrintServer& edited = conf.GetEditedModel();
    // Starts the edited model from what the server reported, so the sheet opens on those values
    // and the test changes just the name.
    edited = conf.GetReadModel();

    // The command road's model: no Netware Control, Reset disabled, Restore Defaults enabled.
    quorvel::testing::WhenModal(QStringLiteral("ConfigureSheet"), [](QWidget* w) {
        auto* sheet = static_cast<ConfigureSheet*>(w);
        for (int i = 0; i < sheet->GetPageCount(); ++i) EXPECT_NE(sheet->TabText(i), QStringLiteral("Netware Control"));
        ASSERT_TRUE(sheet->SetActivePage(1));
        EXPECT_FALSE(Enabled(sheet->GetPage(1), ConfigureControl::kReset));
        ASSERT_TRUE(sheet->SetActivePage(0));
        quorvel::testing::SetText(sheet->GetPage(0), ConfigureGeneral::kNodeName, QStringLiteral("NEW_31"));
        quorvel::testing::Press(w, ui::IDOK);
    });
    ASSERT_EQ(RunConfigureSheet(nullptr, "Configure " + record.nodeName, record, edited), ui::IDOK);
    ASSERT_EQ(conf.WriteConfiguration(), ui::IDOK);
    const std::vector<int> ops = Ops(psim);
    ASSERT_GT(ops.size(), read);
    // Operations from before the write are cut off by the count taken after the read.
    const std::vector<int> after(ops.begin() + std::ptrdiff_t(read), ops.end());
    EXPECT_EQ(std::count(after.begin(), after.end(), quorvel::sim::kOpWriteServerName), 1);
    const auto write = std::find(after.begin(), after.end(), quorvel::sim::kOpWriteServerName);
    ASSERT_NE(write, after.end());
    // The checking read follows the writes.
    EXPECT_NE(std::find(write, after.end(), quorvel::sim::kOpReadServerName), after.end());
    // The server holds it: a new read sees it.
    CommandConfigurator again(record, Status(), view);
    ASSERT_EQ(again.ReadConfiguration(), ui::IDOK);
    EXPECT_EQ(again.GetReadModel().psNodeName.Get(), "NEW_31");
}

}  // namespace legacy

}  // namespace
