// The multi-printer send against psim: typed targets, the pre-check's busy and
// lock rules, the replay of the first target's datagrams, refused and silent
// targets, cancel, IPX, the progress and the log, and the document's hints.
#include "send_fixture.h"

#include "quorvel/testing/modal.h"
#include "quorvel/console/app/document.h"

#include <QPointer>
#include <QProgressBar>
#include <QThread>

#include <chrono>

namespace sendtest {
namespace {

using quorvel::testing::Check;

// Set to 1 on a printer, this object makes the pre-check report Printer Busy.
const char* const kBusyObject = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0";
// Set to 4, this one makes the pre-check report Panel Locked, which wins when both are set.
const char* const kDisableObject = "1.3.6.1.2.1.43.5.1.1.13.1";

struct LogRow {
    std::string result, address, reason;
    bool operator==(const LogRow&) const = default;
};
void PrintTo(const LogRow& r, std::ostream* os) { *os << r.result << "|" << r.address << "|" << r.reason; }

// Types the addresses, lists them in ascending order, selects them all and
// sends with the mode at `modeIndex`; the log's rows. `during` acts on the
// progress dialog once it is up.
std::vector<LogRow> SendTo(CConsoleApp& app, const std::vector<std::string>& addresses, int modeIndex = 0,
                           std::function<void(QWidget*)> during = {}, const char* shot = nullptr)
{
    std::vector<LogRow> log;
    const int result = RunSendDialog(app, [&](CSendSettingsDlg& d) {
        Check(&d, IDC_SEND_MULTIPLE, true);
        for (const std::string& a : addresses) Type(&d, a);
        // The sort order lives on between dialogs: clicked until ascending.
        for (int i = 0; i < 2 && addresses.size() > 1 && Column(&d, IDC_SEND_TARGETS).front() != addresses.front(); ++i)
            emit TargetList(&d)->header()->sectionClicked(0);
        // Selected after sorting, since callers compare the log with their addresses position by
        // position; they must pass them in ascending order.
        SelectAll(&d);
        d.SelectRow(IDC_SEND_MODE, modeIndex);
        // The QPointer turns null if the timer is already gone. One still waiting when OK returns
        // is deleted below, so it cannot act on a later progress dialog.
        QPointer<QTimer> progress;
        if (during) progress = WhenModal("263", during);
        // Has to be set up before OK is pressed, because the press does not return until the send
        // and its log are done.
        WhenModal("264", [&](QWidget* w) {
            const auto results = Column(w, IDC_SEND_LOG_LIST, 0), where = Column(w, IDC_SEND_LOG_LIST, 1),
                       reasons = Column(w, IDC_SEND_LOG_LIST, 2);
            for (std::size_t i = 0; i < results.size(); ++i) log.push_back({results[i], where[i], reasons[i]});
            if (shot) w->grab().save(ShotPath(shot));
            Press(w, ui::IDOK);
        });
        Press(&d, ui::IDOK);
        if (progress) delete progress.data();
    });
    EXPECT_EQ(kSentToList, result);
    return log;
}

// The SET datagrams a printer got, as psim logged them.
std::vector<std::string> SetHex(const Psim& r, const char* printer)
{
    // Datagrams keep their logged order, so two printers compare equal only when they got the same
    // bytes in the same sequence.
    std::vector<std::string> out;
    for (const QJsonObject& o : Requests(r, printer))
        // The start-up's password check is logged by its length only.
        if (o.value("pdu").toString() == "set" && o.contains("hex"))
            out.push_back(o.value("hex").toString().toStdString());
    return out;
}

QJsonObject Value(int v) { return QJsonObject{{"type", "integer"}, {"value", v}}; }

// Runs an IP console and then an IPX console through the typed-address rules: what is listed, what
// is refused with which message, and what stays in the field afterwards.
TEST_F(ConsoleTest, AddAndRemove)
{
    Psim r(Printers());
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    RunSendDialog(app, [&](CSendSettingsDlg& d) {
        Check(&d, IDC_SEND_MULTIPLE, true);
        ScriptBoxes();
        Type(&d, "127.0.0.22");
        EXPECT_EQ((std::vector<std::string>{"127.0.0.22"}), Column(&d, IDC_SEND_TARGETS));
        EXPECT_EQ("", quorvel::testing::Text(&d, IDC_SEND_ADDRESS).toStdString());
        Type(&d, "127.0.0.22");
        EXPECT_EQ((std::vector<std::string>{"This address already exists in the list."}), BoxTexts());
        EXPECT_EQ("", quorvel::testing::Text(&d, IDC_SEND_ADDRESS).toStdString()) << "a duplicate empties the field";
        // Refused in turn as all zeros, broadcast, empty, only two parts, a part above 255, and an
        // IPX address on an IP console.
        for (const char* bad : {"0.0.0.0", "255.255.255.255", "", "1.2", "256.1.1.1", "00000000:00007f00000a"}) {
            ScriptBoxes();
            Type(&d, bad);
            EXPECT_EQ((std::vector<std::string>{"This address is Invalid."}), BoxTexts()) << bad;
            EXPECT_EQ(bad, quorvel::testing::Text(&d, IDC_SEND_ADDRESS).toStdString()) << "kept";
        }
        // Neither the duplicate nor a refused address added a row.
        EXPECT_EQ(1u, Column(&d, IDC_SEND_TARGETS).size());

        // Nothing selected: Remove and OK say so (the trailing blank included).
        TargetList(&d)->clearSelection();
        ScriptBoxes();
        Press(&d, IDC_SEND_REMOVE);
        Press(&d, ui::IDOK);
        EXPECT_EQ((std::vector<std::string>{"You must specify an address before you can remove it from the list. ",
                                            "You must specify an address before you can push [OK]."}),
                  BoxTexts());
        EXPECT_TRUE(d.isVisible());
        Type(&d, "127.0.0.23");
        // Two rows are listed by now; removing one must leave one both in the view and in the
        // shared list behind it.
        SelectRows(&d, {0});
        Press(&d, IDC_SEND_REMOVE);
        EXPECT_EQ(1u, Column(&d, IDC_SEND_TARGETS).size());
        EXPECT_EQ(1u, SendTargetList::Shared().Targets().size());
    });
    app.Teardown();

    // An IPX console: the IPX form, kept in lower case, duplicates letter case aside.
    CConsoleApp ipx("-6 -0.0.0.0 -00000000:00007f000015 -QL5-1 -1");
    ASSERT_TRUE(ipx.InitInstance());
    RunSendDialog(ipx, [&](CSendSettingsDlg& d) {
        Check(&d, IDC_SEND_MULTIPLE, true);
        // The first has seven network digits instead of eight, the second a dash where the colon
        // belongs, and the third is an IP address.
        for (const char* bad : {"0000000:00007f00000a", "00000000-00007f00000a", "127.0.0.22"}) {
            ScriptBoxes();
            Type(&d, bad);
            EXPECT_EQ((std::vector<std::string>{"This address is Invalid."}), BoxTexts()) << bad;
        }
        // The boxes are reset once for all three entries, so the single message shows that just
        // the last was refused: it differs from the second in letter case alone.
        ScriptBoxes();
        Type(&d, "00000000:00007F00000B");
        Type(&d, "00000000:00007f00000a");
        Type(&d, "00000000:00007F00000A");
        EXPECT_EQ((std::vector<std::string>{"This address already exists in the list."}), BoxTexts());
        std::vector<std::string> rows = Column(&d, IDC_SEND_TARGETS);
        // Sorted here because the view's own order depends on the sort direction left by earlier
        // clicks.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ((std::vector<std::string>{"00000000:00007f00000a", "00000000:00007f00000b"}), rows);
    });
    ipx.Teardown();
}

// A busy second target is skipped with nothing sent, and the send goes on to the third.
TEST_F(ConsoleTest, SendSkipsBusyAndReplays)
{
    Psim r(Printers(Patch("QL5-2", {{"objects", QJsonObject{{kBusyObject, Value(1)}}}})));
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    const auto log = SendTo(app, {"127.0.0.21", "127.0.0.22", "127.0.0.23"}, 0, {}, "send-log.png");
    EXPECT_EQ(
        (std::vector<LogRow>{{"OK", "127.0.0.21", ""}, {"NG", "127.0.0.22", "Printer Busy"}, {"OK", "127.0.0.23", ""}}),
        log);
    const auto first = SetHex(r, "QL5-1"), third = SetHex(r, "QL5-3");
    // Without this check two empty lists would pass the comparison below.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, third) << "the third target replays the first's datagrams, slot by slot";
    EXPECT_TRUE(SetHex(r, "QL5-2").empty());
    EXPECT_EQ(0, CSendProgressDlg::SendMode()) << "0 again after the send";
    app.Teardown();
}

TEST_F(ConsoleTest, SendSkipsLockedAndPrepares)
{
    Psim r(Printers(Patch("QL5-1", {{"objects", QJsonObject{{kDisableObject, Value(4)}}}})));
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    // Locked first: nothing sent to it, the second prepares in the chosen mode, the third replays.
    const auto log = SendTo(app, {"127.0.0.21", "127.0.0.22", "127.0.0.23"});
    EXPECT_EQ(
        (std::vector<LogRow>{{"NG", "127.0.0.21", "Panel Locked"}, {"OK", "127.0.0.22", ""}, {"OK", "127.0.0.23", ""}}),
        log);
    EXPECT_TRUE(SetHex(r, "QL5-1").empty());
    // The second printer is the first one actually sent to, so its datagrams are the ones the
    // third must repeat.
    const auto second = SetHex(r, "QL5-2");
    EXPECT_FALSE(second.empty());
    EXPECT_EQ(second, SetHex(r, "QL5-3"));

    // Locked and busy: Panel Locked.
    ASSERT_EQ("ok", r.Control(R"({"device": "127.0.0.23", "objects": {")" + std::string(kDisableObject) +
                              R"(": {"type": "integer", "value": 4}, ")" + kBusyObject +
                              R"(": {"type": "integer", "value": 1}}})"));
    EXPECT_EQ((std::vector<LogRow>{{"NG", "127.0.0.23", "Panel Locked"}}), SendTo(app, {"127.0.0.23"}));
    app.Teardown();
}

// Refusal and silence give the same log text but act differently: the refused target has been sent
// to and ends the chosen mode, while the silent one leaves the mode as it was.
TEST_F(ConsoleTest, SendAfterRefusalAndSilence)
{
    Psim r(Printers(Patch("QL5-2", {{"faults", QJsonObject{{"silent", true}}}})));
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    // The first setting item's SET is refused from now on.
    ASSERT_EQ("ok", r.Control(R"({"device": "127.0.0.21", "printer_faults": {"error_object": )"
                              R"("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.1.0", "error_status": 3}})"));
    // A refused SET is a Connection Error; the next target is still sent. A silent
    // one asks at its pre-check; Cancel sends it nothing and the next prepares.
    ScriptBoxes({"cancel"});
    const auto log = SendTo(app, {"127.0.0.21", "127.0.0.22", "127.0.0.23"});
    EXPECT_EQ((std::vector<LogRow>{{"NG", "127.0.0.21", "Connection Error"},
                                   {"NG", "127.0.0.22", "Connection Error"},
                                   {"OK", "127.0.0.23", ""}}),
              log);
    // Only the silent target prompts; a refused SET goes to the log without asking.
    EXPECT_EQ(1, RetryPrompts());
    EXPECT_TRUE(SetHex(r, "QL5-2").empty()) << "nothing sent to the silent target";
    const auto first = SetHex(r, "QL5-1"), third = SetHex(r, "QL5-3");
    // The third list must hold something before its equality with the first means anything.
    // Equality also shows that the refusal did not cut the first target's datagrams short.
    EXPECT_FALSE(third.empty());
    EXPECT_EQ(first, third) << "the refused target was sent to, so the third replays";
    app.Teardown();
}

TEST_F(ConsoleTest, SendCancelAndOneTarget)
{
    // The delay keeps the first target's send running long enough for the progress dialog to be
    // read and cancelled.
    Psim r(Printers(Patch("QL5-1", {{"faults", QJsonObject{{"delay_ms", 1000}}}})));
    CConsoleApp app(Words("127.0.0.22", "QL5-2", "-1"));
    ASSERT_TRUE(app.InitInstance());
    // Cancel during the first target: it finishes, the others are not sent.
    int maximum = -1, shown = -1;
    const auto log = SendTo(app, {"127.0.0.21", "127.0.0.22", "127.0.0.23"}, 0, [&](QWidget* w) {
        // The progress dialog reuses control ids of the send dialog: here IDC_SEND_MULTIPLE is the
        // bar and IDC_SEND_ADD the Cancel button.
        maximum = ui::FindControlAs<QProgressBar>(w, IDC_SEND_MULTIPLE)->maximum();
        Press(w, IDC_SEND_ADD);
    });
    // One step per target. The starting value of -1 would show up here if the progress step had
    // not run.
    EXPECT_EQ(3, maximum);
    EXPECT_EQ(
        (std::vector<LogRow>{{"OK", "127.0.0.21", ""}, {"NG", "127.0.0.22", "Cancel"}, {"NG", "127.0.0.23", "Cancel"}}),
        log);
    EXPECT_TRUE(SetHex(r, "QL5-3").empty());

    // One target: the bar goes from 0 to 1 and the log has one row.
    const auto one = SendTo(app, {"127.0.0.21"}, 0, [&](QWidget* w) {
        auto* bar = ui::FindControlAs<QProgressBar>(w, IDC_SEND_MULTIPLE);
        maximum = bar->maximum();
        shown = bar->value();
    });
    EXPECT_EQ(1, maximum);
    // Read while the delayed printer is still being handled, so no target has been counted yet.
    EXPECT_EQ(0, shown);
    EXPECT_EQ((std::vector<LogRow>{{"OK", "127.0.0.21", ""}}), one);
    app.Teardown();
}

// Sends to sixty printers in one go and checks that each one gets its own OK row, in list order,
// and at least one SET.
TEST_F(ConsoleTest, SendToSixtyTargets)
{
    QJsonObject doc = Printers();
    std::vector<QJsonObject> more;
    std::vector<std::string> addresses;
    static std::vector<std::string> names, ips;
    for (int i = 1; i <= 60; ++i) {
        names.push_back("M" + std::to_string(i));
        ips.push_back("127.0.2." + std::to_string(i));
    }
    // A second loop, because c_str() pointers taken while the vectors still grow could dangle when
    // the strings move.
    for (int i = 0; i < 60; ++i) {
        more.push_back(Extra(names[std::size_t(i)].c_str(), ips[std::size_t(i)].c_str(), kModel));
        addresses.push_back(ips[std::size_t(i)]);
    }
    AddPrinters(doc, more);
    Psim r(doc);
    ASSERT_TRUE(r.Ready()) << r.Error();
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    const auto log = SendTo(app, addresses);
    ASSERT_EQ(60u, log.size());
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ((LogRow{"OK", addresses[i], ""}), log[i]);
        EXPECT_FALSE(SetHex(r, names[i].c_str()).empty()) << names[i];
    }
    app.Teardown();
}

TEST_F(ConsoleTest, SendOverIpxToTheConsolesOwnRow)
{
    Psim r(Printers());
    // The command line names the console's node in upper case; the search finds it in lower case.
    CConsoleApp app("-6 -0.0.0.0 -00000000:00007F000015 -QL5-1 -1");
    ASSERT_TRUE(app.InitInstance());
    CSettingItem& item = app.Settings().GetItem(16);
    // Picks the end of the range the item is not at: at the minimum it takes the maximum,
    // otherwise the minimum. The value has to differ for the item to count as changed.
    const std::int32_t value = item.GetInteger(0) == item.minimum ? item.maximum : item.minimum;
    item.SetUpdateInteger(value);
    ASSERT_TRUE(item.changed);
    std::vector<LogRow> log;
    RunSendDialog(app, [&](CSendSettingsDlg& d) {
        Check(&d, IDC_SEND_MULTIPLE, true);
        Search(d);
        const auto rows = Column(&d, IDC_SEND_TARGETS);
        // Matches the node part alone, whatever network the search reports. The length of 21 is 8
        // digits, a colon and 12 digits; testing it first keeps substr within the text.
        auto own = std::find_if(rows.begin(), rows.end(),
                                [](const std::string& a) { return a.size() == 21 && a.substr(8) == ":00007f000015"; });
        // Inside the lambda a failed ASSERT leaves only the lambda, so the log stays empty and the
        // size check after the dialog fails too.
        ASSERT_NE(rows.end(), own);
        SelectRows(&d, {int(own - rows.begin())});
        d.SelectRow(IDC_SEND_MODE, 2);
        WhenModal("264", [&](QWidget* w) {
            log.push_back({Column(w, IDC_SEND_LOG_LIST, 0)[0], Column(w, IDC_SEND_LOG_LIST, 1)[0],
                           Column(w, IDC_SEND_LOG_LIST, 2)[0]});
            Press(w, ui::IDOK);
        });
        Press(&d, ui::IDOK);
    });
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("OK", log[0].result);
    const std::string oid = SnmpOidText(item.oid);
    // The edited value may sit in any SET datagram, but its oid and value must match within the
    // same binding.
    bool reached = false;
    for (const QJsonObject& o : Requests(r, "QL5-1"))
        if (o.value("pdu").toString() == "set")
            for (const QJsonValue& b : o.value("bindings").toArray())
                reached = reached || (b.toObject().value("oid").toString().toStdString() == oid &&
                                      b.toObject().value("value").toInt() == value);
    EXPECT_TRUE(reached) << "item 16 (" << oid << ") = " << value;
    app.Teardown();
}

// Checks which hint the document sends its views: one for a send to the current printer, another
// after Cancel or a send to a list.
TEST_F(ConsoleTest, SendHints)
{
    Psim r(Printers());
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    InstallSendDialog();
    // Clears the recorded hints, runs the menu command with the given step on the dialog, and
    // returns what was recorded by the time the command ended.
    auto command = [&](std::function<void(QWidget*)> step) {
        spy->hints.clear();
        WhenModal("262", std::move(step));
        app.Document().OnCommand(ID_SEND_SETTINGS);
        return spy->hints;
    };
    EXPECT_EQ(std::vector<LPARAM>{kHintSendCurrent}, command([](QWidget* d) { Press(d, ui::IDOK); }));
    EXPECT_EQ(std::vector<LPARAM>{kHintRefreshAll}, command([](QWidget* d) { Press(d, ui::IDCANCEL); }));
    // Starts non-empty so that the emptiness check below fails if the log step never runs.
    std::vector<LPARAM> atLog{-1};
    EXPECT_EQ(std::vector<LPARAM>{kHintRefreshAll}, command([&](QWidget* d) {
                  Check(d, IDC_SEND_MULTIPLE, true);
                  Type(d, "127.0.0.22");
                  SelectRows(d, {0});
                  WhenModal("264", [&](QWidget* w) {
                      atLog = spy->hints;
                      Press(w, ui::IDOK);
                  });
                  Press(d, ui::IDOK);
              }));
    EXPECT_TRUE(atLog.empty()) << "the hint comes after the log closes";
    // The dialog hook is static and would otherwise stay installed for later tests.
    CYLMDoc::SetSendDialog({});
    app.Teardown();
}

// Closing the program ends a send waiting in its pre-check's prompt.
TEST_F(ConsoleTest, CloseEndsAWaitingSend)
{
    Psim r(Printers(Patch("QL5-2", {{"faults", QJsonObject{{"silent", true}}}})));
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    // Held boxes stay open until ResumeCalls, which leaves the send waiting in its prompt for the
    // silent printer.
    ui::UseScript({{"messagebox", "hold"}});
    ui::ClearRecord();
    const std::vector<std::string> targets = {"127.0.0.22", "127.0.0.23"};
    std::vector<std::uint8_t> results;
    std::chrono::steady_clock::duration took{};
    // Queued before DoModal, which blocks; the timer fires inside the dialog's event loop, waits
    // for the prompt to open and then closes the workers.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(SpinUntil([] { return ui::OpenCalls() == 1; }, std::chrono::seconds(20)));
        const auto t0 = std::chrono::steady_clock::now();
        app.GetWorkers().CloseAll();
        took = std::chrono::steady_clock::now() - t0;
    });
    {
        CSendProgressDlg progress(app, targets, 1, app.Frame());
        progress.DoModal();
        // Copied out before the dialog goes out of scope.
        results = progress.results;
    }
    // The close must break off the wait at once, not sit it out.
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(0, app.GetWorkers().Running());
    ASSERT_FALSE(results.empty());
    // The interrupted target still records a result; the second one gets no entry at all.
    EXPECT_EQ(kSendNoAnswer, results[0]);
    EXPECT_EQ(1u, results.size()) << "no target after the close";
    EXPECT_TRUE(SetHex(r, "QL5-3").empty());
    // Lets the held box finish before the program is torn down.
    ui::ResumeCalls();
    app.Teardown();
}

}  // namespace
}  // namespace sendtest
