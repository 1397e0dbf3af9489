// The send dialog's search against psim over UDP and IPX: the same-model rows
// in numeric order, repeats and foreign datagrams left out, the header clicks,
// the dialog held open while it runs, and the IPX socket's failure.
#include "messages.h"
#include "quorvel/console/app/document.h"
#include "send_fixture.h"

#include <QKeyEvent>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace sendtest {
namespace {

// Fields not set here keep SearchMessage's defaults, which is where the name "stranger" checked
// further down comes from. The request id and description are the two values a test varies to make
// an answer acceptable or foreign.
std::vector<std::uint8_t> Message(SnmpPdu pdu, std::int32_t id, const std::string& description)
{
    SearchMessage m;
    m.pdu = pdu;
    m.id = id;
    m.description = description;
    return m.Bytes();
}

// Sends the datagrams in the given order from one socket bound to 127.0.0.1. The zeroed sin_port
// makes the system pick a free source port. The ASSERTs leave only this helper, so a caller goes
// on after a failure here.
void SendFromLoopback(int port, const std::vector<std::vector<std::uint8_t>>& datagrams)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self));
    sockaddr_in to = self;
    to.sin_port = htons(std::uint16_t(port));
    for (const auto& d : datagrams)
        EXPECT_EQ(ssize_t(d.size()), ::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
    ::close(s);
}

// Patch compares names, so each of the two calls changes one printer and lets the others through
// untouched. At the scale where 400 becomes 20 ms, the 100 for QL5-3 becomes 5 ms, which puts its
// answer between the two from QL5-2.
QJsonObject SearchProfile()
{
    // .22 answers again 20 ms (scaled) later, and .23's answer comes between the two.
    QJsonObject doc = Printers([](QJsonObject& p) {
        Patch("QL5-2", {{"faults", QJsonObject{{"twice_after_ms", 400}}}})(p);
        Patch("QL5-3", {{"faults", QJsonObject{{"delay_ms", 100}}}})(p);
    });
    AddPrinters(
        doc, {Extra("S9", "127.0.1.9", kModel, "hall"), Extra("S10", "127.0.1.10", kModel),
              Extra("S100", "127.0.1.100", kModel), Extra("D11", "127.0.1.11", "Dravel DX4936N"),
              Extra("S12", "127.0.1.12", "Quorvel QL-5380N series"), Extra("O13", "127.0.1.13", "Quorvel QL-6610C")});
    return doc;
}

TEST_F(ConsoleTest, SearchOverUdp)
{
    Psim r(SearchProfile());
    ASSERT_TRUE(r.Ready()) << r.Error();
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    // The dialog is built with this description and the search matches answers against that model,
    // so a start-up that read something else has to stop the test here.
    ASSERT_EQ(kModel, app.Document().description);

    const int result = RunSendDialog(app, [&](CSendSettingsDlg& d) {
        quorvel::testing::Check(&d, IDC_SEND_MULTIPLE, true);
        Type(&d, "127.0.0.99");
        ASSERT_EQ((std::vector<std::string>{"127.0.0.99"}), Column(&d, IDC_SEND_TARGETS));

        Press(&d, IDC_SEND_SEARCH);
        ASSERT_TRUE(d.IsSearching());
        // Nothing ends the dialog meanwhile: OK, Cancel, Enter, Escape, the close box.
        for (int id : kSearchButtons) EXPECT_FALSE(ui::FindControl(&d, id)->isEnabled()) << id;
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&d, &press);
        }
        d.close();
        // These commands go straight to the dialog and pass by the disabled buttons, so the dialog
        // itself has to refuse them while the search runs.
        d.SendMessage(ui::WM_COMMAND, ui::IDOK);
        d.SendMessage(ui::WM_COMMAND, ui::IDCANCEL);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.IsSearching());

        // Strangers to the search socket: another request's id, a request, another
        // model; then an answer of ours, which shows that the three came in time.
        int port = 0;
        std::int32_t id = 0;
        // The port and the request id come from two different events in psim's log, so the wait
        // lasts until both have been seen; 0 stands for not seen yet.
        ASSERT_TRUE(SpinUntil(
            [&] {
                for (const QJsonObject& e : r.JsonEvents()) {
                    if (e.value("event").toString() == "broadcast" && e.value("transport").toString() == "udp")
                        port = e.value("port").toInt();
                    if (e.value("broadcast").toBool() && e.contains("request_id")) id = e.value("request_id").toInt();
                }
                return port != 0 && id != 0;
            },
            std::chrono::seconds(10)));
        SendFromLoopback(
            port, {Message(SnmpPdu::GetResponse, id + 1, kModel), Message(SnmpPdu::GetRequest, id, kModel),
                   Message(SnmpPdu::GetResponse, id, "Quorvel QL-6610C"), Message(SnmpPdu::GetResponse, id, kModel)});
        EXPECT_TRUE(SpinUntil([&] { return !d.IsSearching(); }, std::chrono::seconds(20)));

        // Exactly the same-model printers, the console's own among them, by number.
        const std::vector<std::string> expected = {"127.0.0.1",  "127.0.0.15", "127.0.0.21", "127.0.0.22",
                                                   "127.0.0.23", "127.0.1.9",  "127.0.1.10", "127.0.1.11",
                                                   "127.0.1.12", "127.0.1.100"};
        // .22 appears once although it answered twice, .11 and .12 are in under their other names,
        // and .13 is missing as another model.
        EXPECT_EQ(expected, Column(&d, IDC_SEND_TARGETS));
        EXPECT_EQ("S9-name", Column(&d, IDC_SEND_TARGETS, 1)[5]);
        EXPECT_EQ("hall", Column(&d, IDC_SEND_TARGETS, 2)[5]);
        EXPECT_EQ("stranger", Column(&d, IDC_SEND_TARGETS, 1)[0]);
        EXPECT_EQ(expected.size(), SendTargetList::Shared().Targets().size());
        for (int id : kSearchButtons) EXPECT_TRUE(ui::FindControl(&d, id)->isEnabled()) << id;
        d.grab().save(ShotPath("send-search.png"));

        // The same header again reverses, and once more puts it back; another column sorts ascending.
        QHeaderView* header = TargetList(&d)->header();
        // The list stands sorted ascending by column 0 after the search, so the first click on
        // that header already reverses it.
        emit header->sectionClicked(0);
        EXPECT_EQ(std::vector<std::string>(expected.rbegin(), expected.rend()), Column(&d, IDC_SEND_TARGETS));
        emit header->sectionClicked(0);
        EXPECT_EQ(expected, Column(&d, IDC_SEND_TARGETS));
        emit header->sectionClicked(2);
        const std::vector<std::string> locations = Column(&d, IDC_SEND_TARGETS, 2);
        EXPECT_TRUE(std::is_sorted(locations.begin(), locations.end()));
        EXPECT_EQ("nowhere", locations.back());
    });
    // The step leaves the dialog open, so RunSendDialog ends it with Cancel and that result comes
    // back here.
    EXPECT_EQ(ui::IDCANCEL, result);
    EXPECT_TRUE(SendTargetList::Shared().Targets().empty()) << "emptied at teardown";
    app.Teardown();
}

TEST_F(ConsoleTest, SearchOverIpx)
{
    Psim r(SearchProfile());
    ASSERT_TRUE(r.Ready()) << r.Error();
    CConsoleApp app("-6 -0.0.0.0 -00000000:00007f000015 -QL5-1 -1");
    ASSERT_TRUE(app.InitInstance());

    RunSendDialog(app, [&](CSendSettingsDlg& d) {
        quorvel::testing::Check(&d, IDC_SEND_MULTIPLE, true);
        Search(d);
        const std::vector<std::string> rows = Column(&d, IDC_SEND_TARGETS);
        ASSERT_EQ(4u, rows.size());
        // The endings 0f, 15, 16 and 17 are hexadecimal for 15, 21, 22 and 23, the same printers
        // as in the UDP list.
        const char* nodes[] = {":00007f00000f", ":00007f000015", ":00007f000016", ":00007f000017"};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Eight network digits, a colon and twelve node digits make 21. Cutting at 8 keeps the
            // colon and leaves the network number out of the comparison.
            EXPECT_EQ(21u, rows[i].size()) << rows[i];
            EXPECT_EQ(nodes[i], rows[i].substr(8)) << rows[i];
            EXPECT_EQ(LowerCase(rows[i]), rows[i]);
            EXPECT_TRUE(IsValidTypedAddress(rows[i], true)) << rows[i];
        }

        // Without IPX: the box, the buttons back, no search.
        ScriptBoxes();
        // The variable is set around this one press only, because it belongs to the whole process
        // and would otherwise reach later tests.
        setenv("QUORVEL_NO_IPX", "1", 1);
        Press(&d, IDC_SEND_SEARCH);
        unsetenv("QUORVEL_NO_IPX");
        EXPECT_FALSE(d.IsSearching());
        EXPECT_EQ((std::vector<std::string>{"Could not create SNMP socket."}), BoxTexts());
        EXPECT_TRUE(ui::FindControl(&d, IDC_SEND_SEARCH)->isEnabled());
        EXPECT_TRUE(ui::FindControl(&d, ui::IDOK)->isEnabled());
    });
    app.Teardown();
}

}  // namespace
}  // namespace sendtest
