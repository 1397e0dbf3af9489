// The main frame and the document in-process against psim: size and tree
// width in the profile, the rows' heights, the fixed bars, Always on Top, the
// unsent-changes question at close and at the session's end, the preferences
// and their hints, the refresh timer, setting files and the home page.
#include "quorvel/console/testing/app.h"

#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/app/document.h"
#include "quorvel/ui/updown.h"

#include "quorvel/core/clock.h"
#include "quorvel/testing/tool.h"
#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/session.h"

#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace quorvel::console::apptest;

namespace {

// Binary mode keeps the bytes as they are, so two results can be compared byte for byte. A file
// that cannot be opened reads as an empty string, not as an error.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The default of -1 stands for a missing entry, so a test can tell "not stored" from a stored 0.
int Profile(const char* entry) { return int(ConsoleProfile().GetProfileInt(kProfileSection, entry, -1)); }

// Frame height for a client (below the menu) of `cy` pixels.
int HeightFor(CMainFrame* f, int cy) { return cy + f->menuBar()->sizeHint().height(); }

// Three consoles run one after another on the same profile: the first stores size and tree width,
// the second must come up with them, and the third closes minimised on an emptied section.
// treeWidth carries the measured width from one block to the next.
TEST_F(ConsoleTest, FrameGeometryBarsAndTopmost)
{
    // Declared ahead of the blocks, so the simulated printers outlive each console that talks to
    // them.
    Psim r(Printers());
    int treeWidth = 0;
    {
        // A stored interval of 0 runs the timer every 10 s, not in a storm.
        ConsoleProfile().WriteProfileInt(kProfileSection, kAutoRefreshInterval, 0);
        CConsoleApp app(Words("127.0.0.10", "QL0", "-1"));
        ASSERT_TRUE(app.InitInstance());
        CMainFrame* f = app.Frame();
        EXPECT_EQ(10, static_cast<CYLMTreeView*>(f->View(0))->TimerInterval());
        // Just the interval was written to the profile, so the size here is the frame's own
        // default. geometry() leaves out the window manager's border, and the stored width and
        // height below are compared on the same measure.
        EXPECT_EQ(QSize(674, 432), f->geometry().size()) << "an empty profile";
        // The tray menu's items.
        std::vector<std::string> tray;
        for (QAction* a : f->TrayMenu()->actions())
            if (!a->isSeparator()) tray.push_back(a->objectName().toStdString());
        // The vectors compare in order, so this checks the sequence of the commands as well as
        // their presence.
        EXPECT_EQ((std::vector<std::string>{"32771", "32785", "57665"}), tray);
        f->grab().save(ShotPath("tessik-main.png"));

        // HeightFor adds the menu bar, so 200 and 400 are heights of the area below it. At 400 the
        // list gets 139, which leaves 261 for the rest; 200 is less than that, and the result is
        // 0, not a negative height.
        f->resize(f->width(), HeightFor(f, 200));
        EXPECT_EQ(0, f->IdealListHeight());
        f->resize(f->width(), HeightFor(f, 400));
        EXPECT_EQ(139, f->IdealListHeight());

        // A press and drag on a fixed bar moves nothing.
        const QList<int> before = f->RowsSplitter()->sizes();
        // Qt numbers a splitter's handles from 0 but keeps handle 0 hidden; handle 1 is the bar
        // between the first two rows.
        QSplitterHandle* h = f->RowsSplitter()->handle(1);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), h->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // A move carries no button of its own: the changed button is NoButton and the held one,
        // Left, goes in the button state. Without the held button a splitter would not take this
        // as a drag, and the check would prove nothing.
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 40), h->mapToGlobal(QPointF(2, 40)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h, &press);
        QApplication::sendEvent(h, &move);
        EXPECT_EQ(before, f->RowsSplitter()->sizes());
        // A stock splitter handle shows a split cursor; the arrow tells the user that this bar
        // cannot be dragged.
        EXPECT_EQ(Qt::ArrowCursor, h->cursor().shape());

        // Tab in the tree moves to the first child of the pane after it: the list.
        auto* tree = static_cast<CYLMTreeView*>(f->View(0));
        // A plain widget refuses keyboard focus by default, so without this policy Tab would have
        // nowhere to land in the list's pane.
        spy->setFocusPolicy(Qt::StrongFocus);
        f->activateWindow();
        ASSERT_TRUE(SpinUntil([&] { return f->isActiveWindow(); }, std::chrono::seconds(10)));
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(tree, &tab);
        EXPECT_EQ(spy, f->focusWidget());

        // The same command toggles: the first send turns the state on, the second off. The
        // window's state and the menu's check mark are both compared, since one could change
        // without the other.
        f->SendMessage(ui::WM_COMMAND, ID_ALWAYS_ON_TOP);
        EXPECT_TRUE(ui::IsTopmost(f));
        EXPECT_TRUE(f->Action(ID_ALWAYS_ON_TOP)->isChecked());
        f->SendMessage(ui::WM_COMMAND, ID_ALWAYS_ON_TOP);
        EXPECT_FALSE(ui::IsTopmost(f));
        EXPECT_FALSE(f->Action(ID_ALWAYS_ON_TOP)->isChecked());

        f->resize(700, 500);
        f->OuterSplitter()->setSizes({180, 500});
        // The splitter fits the requested sizes to the room it has, so 180 may not be what it
        // gives. The width it really took is read back and used for the later comparisons.
        treeWidth = f->OuterSplitter()->sizes().value(0);
        f->close();
        EXPECT_FALSE(f->isVisible());
        EXPECT_EQ(700, Profile(kXMainFrame));
        EXPECT_EQ(500, Profile(kYMainFrame));
        EXPECT_EQ(treeWidth, Profile(kXSubFrame));
        ShotOnFailure(f, "tessik-frame");
    }
    {
        CConsoleApp app(Words("127.0.0.10", "QL0", "-1"));
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(QSize(700, 500), app.Frame()->geometry().size());
        EXPECT_EQ(treeWidth, app.Frame()->OuterSplitter()->sizes().value(0)) << "the tree's width again";
        // Start and close leave the three as they were.
        app.Frame()->close();
        EXPECT_EQ(700, Profile(kXMainFrame));
        EXPECT_EQ(500, Profile(kYMainFrame));
        EXPECT_EQ(treeWidth, Profile(kXSubFrame));
    }
    {
        CConsoleApp app(Words("127.0.0.10", "QL0", "-1"));
        ASSERT_TRUE(app.InitInstance());
        // Closing minimised writes none of the three.
        ConsoleProfile().WriteProfileString(kProfileSection, nullptr, nullptr);
        app.Frame()->showMinimized();
        app.Frame()->close();
        // The section was emptied after the start had read it, so an entry found now could come
        // only from this close. Left in place, the 700 stored by the earlier runs would be read
        // here instead of -1.
        EXPECT_EQ(-1, Profile(kXMainFrame));
        EXPECT_EQ(-1, Profile(kXSubFrame));
    }
}

// Gives items 3 and 4 pending values, 600 and 5, without sending them. Both are made writable by
// hand, whatever the read from the printer said. Two changed items are why the tests below expect
// two more SETs after a Yes.
void ChangeItems(CPrinterSettings& ps)
{
    ps.GetItem(3).writable = 1;
    ps.GetItem(3).SetUpdateInteger(600);
    ps.GetItem(4).writable = 1;
    ps.GetItem(4).SetUpdateInteger(5);
}

// Picks the SETs out of psim's log for one printer, in the order they arrived. The log covers
// psim's whole life, including SETs a console sends at its start, so callers mostly compare
// against a count taken beforehand.
std::vector<QJsonObject> Sets(const Psim& r, const char* printer)
{
    std::vector<QJsonObject> out;
    for (const auto& e : Requests(r, printer))
        if (e.value("pdu").toString() == "set") out.push_back(e);
    return out;
}

TEST_F(ConsoleTest, UnsentChangesAtClose)
{
    // The patch runs on the printer descriptions before psim starts, and the name tests keep the
    // two special cases apart: QL0 stays as it is.
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL5") p["sets_need_verify"] = true;
        // QL1's panel reads disabled (item 10 is 4).
        if (p.value("name").toString() == "QL1") p["objects"] = QJsonObject{{"1.3.6.1.2.1.43.5.1.1.13.1", 4}};
    }));
    {
        CConsoleApp app(Words("127.0.0.10", "QL0", "-1"));
        ASSERT_TRUE(app.InitInstance());
        CMainFrame* f = app.Frame();
        ChangeItems(app.Settings());
        // Taken before the first close, so the total checked after Yes also shows that the
        // cancelled attempts in between sent nothing.
        const std::size_t setsBefore = Sets(r, "QL0").size();
        ScriptBoxes({"cancel"});
        f->close();
        EXPECT_TRUE(f->isVisible()) << "Cancel keeps it open";
        EXPECT_EQ(std::vector<std::string>{ConsoleText(kIdsUnsentChanges).toStdString()}, BoxTexts());
        int beeps = 0;
        for (const auto& e : ui::Record()) beeps += e.kind == "beep";
        EXPECT_EQ(1, beeps);
        // The session's end asks without the beep; Cancel refuses it.
        ScriptBoxes({"cancel", "cancel"});
        // Two ways in are tried, the frame's own handler and then the session-wide call. Both ask,
        // so two answers are scripted.
        EXPECT_FALSE(f->OnQueryEndSession());
        EXPECT_FALSE(ui::QueryEndSession());
        EXPECT_TRUE(f->isVisible());
        // A GET of a registry worker runs against a slow printer; Yes sends after it.
        r.Control(R"({"device": "127.0.0.10", "printer_faults": {"delay_ms": 1000}})");
        // The delay of one second keeps the worker's GET under way when the exit command arrives.
        // AtClose::Finish asks for the worker to be waited for, not cancelled, and the request
        // order checked below shows that the sends came after it.
        const int worker = app.GetWorkers().Start("list", Workers::AtClose::Finish, [&app]() -> UINT {
            app.Settings().GetStatus();
            return 0;
        });
        // The exit must not overtake the worker's start, or there would be no GET to wait for.
        ASSERT_TRUE(SpinUntil([&] { return app.GetWorkers().IsRunning(worker); }));
        ScriptBoxes({"yes"});
        f->SendMessage(ui::WM_COMMAND, ID_APP_EXIT);
        EXPECT_FALSE(f->isVisible());
        auto sets = Sets(r, "QL0");
        ASSERT_EQ(setsBefore + 2, sets.size());
        // The second to last SET is the first of the two just sent; one binding in it means the
        // changes are not packed together.
        EXPECT_EQ(1, sets[sets.size() - 2].value("bindings").toArray().size()) << "one request per item";
        // psim's order: the worker's GET before the sends.
        auto all = Requests(r, "QL0");
        EXPECT_EQ("set", all.back().value("pdu").toString().toStdString());
        // The log must end with get, set, set: the last entry is the second SET, and the third
        // from the end is the worker's GET.
        EXPECT_EQ("get", all[all.size() - 3].value("pdu").toString().toStdString());
    }
    {
        // Panel locked: no question, nothing sent.
        CConsoleApp app(Words("127.0.0.11", "QL1", "-1"));
        ASSERT_TRUE(app.InitInstance());
        ChangeItems(app.Settings());
        // Changes are pending here, so a close would normally ask. Asserting the lock first makes
        // the missing question below attributable to it.
        ASSERT_TRUE(app.Settings().IsPanelLocked());
        ScriptBoxes();
        app.Frame()->close();
        EXPECT_FALSE(app.Frame()->isVisible());
        EXPECT_TRUE(BoxTexts().empty());
        // The log for QL1 holds this one console's requests, so a total of one leaves no room for
        // a SET from the close.
        EXPECT_TRUE(Sets(r, "QL1").size() == 1u) << "the start's empty check only";
    }
    {
        // A print server that takes SETs only after a verify refuses the exit send: the box names item 3.
        CConsoleApp app(Words("127.0.0.15", "QL5", "-1"));
        ASSERT_TRUE(app.InitInstance());
        ChangeItems(app.Settings());
        // The first answer is for the question about unsent changes, the second for the box that
        // reports the refusal. The window still closes after that.
        ScriptBoxes({"yes", "ok"});
        app.Frame()->close();
        EXPECT_FALSE(app.Frame()->isVisible());
        const std::string name = app.Settings().GetItem(3).name;
        // Two items were pending, yet there is one refusal box after the question, and it names
        // item 3, the first of them.
        ASSERT_EQ(2u, BoxTexts().size());
        EXPECT_EQ("The printer did not accept \"" + name + "\".", BoxTexts()[1]);
    }
    {
        // Once this host verified (net-snmp's snmpset of the password), the same send is taken.
        auto verify = quorvel::testing::RunTool(
            "snmpset", {"-v1", "-c", "fernwork", "-r", "2", "-t", "2", "127.0.0.15", kPsPasswordVerify, "s", "abc"});
        // Checked apart from the exit code: a tool that did not finish has no exit code worth
        // reading.
        ASSERT_TRUE(verify.finished) << verify.err;
        ASSERT_EQ(0, verify.exitCode) << verify.err;
        CConsoleApp app(Words("127.0.0.15", "QL5", "-1"));
        ASSERT_TRUE(app.InitInstance());
        ChangeItems(app.Settings());
        ScriptBoxes({"yes"});
        // QL5's log already holds SETs from the refused console, the verify and this start, so the
        // check below is on the difference.
        const std::size_t before = Sets(r, "QL5").size();
        app.Frame()->close();
        EXPECT_FALSE(app.Frame()->isVisible());
        EXPECT_EQ(std::vector<std::string>{ConsoleText(kIdsUnsentChanges).toStdString()}, BoxTexts());
        EXPECT_EQ(before + 2, Sets(r, "QL5").size());
        // A cleared changed mark shows that the item no longer counts as unsent.
        EXPECT_EQ(0, app.Settings().GetItem(3).changed) << "taken";
    }
}

// One console serves the whole test, and each step begins with the profile and timer state the
// step before it left. Moving or removing a step can therefore change what later ones should
// expect.
TEST_F(ConsoleTest, PreferencesHintsAndTimer)
{
    Psim r(Printers());
    CConsoleApp app(Words("127.0.0.10", "QL0", "-1"));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* f = app.Frame();
    auto* tree = static_cast<CYLMTreeView*>(f->View(0));
    EXPECT_TRUE(tree->TimerRunning());
    EXPECT_EQ(30, tree->TimerInterval());

    // Each command's hint.
    struct Command {
        int id;
        LPARAM hint;
    } commands[] = {{ID_REFRESH, kHintRefreshAll}, {ID_ADD_TO_TRAY, kHintToTray}, {ID_RESTORE, kHintFromTray}};
    for (const Command& c : commands) {
        // The command is handled within SendMessage, so the hints can be read as soon as it
        // returns. Clearing first makes the comparison demand exactly one hint for the command.
        spy->hints.clear();
        f->SendMessage(ui::WM_COMMAND, WPARAM(c.id));
        EXPECT_EQ(std::vector<LPARAM>{c.hint}, spy->hints) << c.id;
    }

    // "9", "3601", "abc" are refused with 61404 and the stored interval comes back; "10" is taken.
    auto prefs = [&](std::function<void(QWidget*)> steps) {
        spy->hints.clear();
        // The steps have to be registered before the command, since the command does not return
        // while the modal dialog is open. They must also close the dialog themselves. The hints
        // are returned as a copy, so clearing them for the next call leaves earlier results alone.
        quorvel::testing::WhenModal("133", std::move(steps));
        f->SendMessage(ui::WM_COMMAND, ID_PREFERENCES);
        return spy->hints;
    };
    ScriptBoxes();
    std::vector<std::string> shown;
    auto hints = prefs([&](QWidget* d) {
        for (const char* bad : {"9", "3601", "abc"}) {
            quorvel::testing::SetText(d, IDC_EDIT_1012, bad);
            quorvel::testing::Press(d, ui::IDOK);
            // A refused OK leaves the dialog open, which is why the loop can go on with the same
            // one. The field is read after each press to see the stored 30 put back.
            shown.push_back(quorvel::testing::Text(d, IDC_EDIT_1012).toStdString());
        }
        quorvel::testing::SetText(d, IDC_EDIT_1012, "10");
        quorvel::testing::Press(d, ui::IDOK);
    });
    EXPECT_EQ((std::vector<std::string>{"30", "30", "30"}), shown);
    const std::string range = ConsoleText(kIdsIntervalRange).toStdString();
    // Three refusals give four boxes: 9 and 3601 bring the range message once each, while "abc"
    // brings the integer message and then the range message.
    EXPECT_EQ((std::vector<std::string>{range, range, "Please enter an integer.", range}), BoxTexts());
    EXPECT_EQ(std::vector<LPARAM>{kHintRefreshOn}, hints);
    EXPECT_EQ(10, Profile(kAutoRefreshInterval));
    EXPECT_EQ(1, Profile(kUseAutoRefresh));
    EXPECT_EQ(10, tree->TimerInterval());

    // Unchecked: 3600, the timer stops, UseAutoRefresh 0.
    hints = prefs([](QWidget* d) {
        // 3600 is the upper limit and is accepted, where 3601 was refused above.
        quorvel::testing::SetText(d, IDC_EDIT_1012, "3600");
        quorvel::testing::Check(d, IDC_AUTO_REFRESH, false);
        quorvel::testing::Press(d, ui::IDOK);
    });
    EXPECT_EQ(std::vector<LPARAM>{kHintRefreshOff}, hints);
    EXPECT_EQ(0, Profile(kUseAutoRefresh));
    EXPECT_EQ(3600, Profile(kAutoRefreshInterval));
    EXPECT_FALSE(tree->TimerRunning());

    // A new password: 3602 (off) or 3603 (on); the document keeps it.
    hints = prefs([](QWidget* d) {
        // The steps for the inner dialog are set up before the press that opens it, because that
        // press returns only once the inner dialog has closed. The OK on the outer dialog then
        // confirms the new password.
        quorvel::testing::WhenModal("206", [](QWidget* c) {
            quorvel::testing::SetText(c, IDC_EDIT_1012, "new");
            quorvel::testing::SetText(c, IDC_EDIT_1013, "new");
            quorvel::testing::Press(c, ui::IDOK);
        });
        quorvel::testing::Press(d, IDC_CHANGE_PASSWORD);
        quorvel::testing::Press(d, ui::IDOK);
    });
    // The step before turned automatic refresh off and it is still off, so the "off" form of the
    // password hint is expected.
    EXPECT_EQ(std::vector<LPARAM>{kHintRefreshOffPassword}, hints);
    EXPECT_EQ("new", app.Document().newPassword);

    // Escape: 3605, nothing stored. A stored UseAutoRefresh 2 comes back as a cancel too.
    hints = prefs([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
    EXPECT_EQ(std::vector<LPARAM>{kHintPreferencesCancelled}, hints);
    EXPECT_EQ(0, Profile(kUseAutoRefresh));
    ConsoleProfile().WriteProfileInt(kProfileSection, kUseAutoRefresh, 2);
    hints = prefs([](QWidget* d) { quorvel::testing::Press(d, ui::IDOK); });
    EXPECT_EQ(std::vector<LPARAM>{kHintPreferencesCancelled}, hints);
    EXPECT_EQ(2, Profile(kUseAutoRefresh));

    // The spin wraps: 3600 and Up gives 10.
    int wrapped = 0;
    prefs([&](QWidget* d) {
        auto* spin = dynamic_cast<ui::UpDown*>(ui::FindControl(d, IDC_EDIT_1014));
        ASSERT_TRUE(spin);
        quorvel::testing::SetText(d, IDC_EDIT_1012, "3600");
        // One step up from the upper limit, 3600, lands on the lower limit, 10, not on 3601.
        spin->Step(1);
        wrapped = quorvel::testing::Text(d, IDC_EDIT_1012).toInt();
        static_cast<QDialog*>(d)->reject();
    });
    EXPECT_EQ(10, wrapped);

    // The timer: on again with 30 s; 5964 about every 1.5 s at this time scale.
    ConsoleProfile().WriteProfileInt(kProfileSection, kUseAutoRefresh, 1);
    ConsoleProfile().WriteProfileInt(kProfileSection, kAutoRefreshInterval, 30);
    // The stored 2 had to be replaced first, since a dialog opened on it counts as cancelled even
    // with OK. Accepting the dialog then gets the stopped timer running again.
    prefs([](QWidget* d) {
        quorvel::testing::SetText(d, IDC_EDIT_1012, "30");
        quorvel::testing::Press(d, ui::IDOK);
    });
    EXPECT_TRUE(tree->TimerRunning());
    // Thirty seconds shown as 1.5 means time runs 20 times faster here, so two ticks take about
    // three seconds. Matching hints are counted, so others arriving meanwhile do no harm.
    spy->hints.clear();
    ASSERT_TRUE(
        SpinUntil([&] { return std::count(spy->hints.begin(), spy->hints.end(), LPARAM(kHintAutoRefresh)) >= 2; }));

    // While a worker's retry prompt is open, a tick starts no refresh.
    r.Control(R"({"device": "127.0.0.10", "printer_faults": {"silent": true}})");
    // "hold" leaves the box unanswered, so the silent printer's retry prompt stays open while the
    // tick is tried.
    ui::UseScript({{"messagebox", "hold"}});
    ui::ClearRecord();
    const int worker = app.GetWorkers().Start("list", Workers::AtClose::Cancel, [&app]() -> UINT {
        app.Settings().GetStatus();
        return 0;
    });
    ASSERT_TRUE(SpinUntil([&] { return app.Engine().IsRetryPromptOpen(); }));
    spy->hints.clear();
    tree->SendMessage(ui::WM_TIMER, kRefreshTimer);
    EXPECT_TRUE(spy->hints.empty());
    ui::CancelAll();
    // The held prompt is cancelled first, or the worker could not end and Join would wait on it.
    // Calls are resumed after the worker is gone; the same tick then gives its hint, which shows
    // that the prompt was what held it back.
    app.GetWorkers().Join(worker);
    ui::ResumeCalls();
    tree->SendMessage(ui::WM_TIMER, kRefreshTimer);
    EXPECT_EQ(std::vector<LPARAM>{kHintAutoRefresh}, spy->hints);
}

// The desktop's end with nothing to send: agreed, and the window closes.
TEST_F(ConsoleTest, SessionEndWithoutChanges)
{
    Psim r(Printers());
    CConsoleApp app(Words("127.0.0.10", "QL0", "-1"));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(ui::QueryEndSession());
    EXPECT_FALSE(app.Frame()->isVisible());
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ConsoleTest, SettingFilesAndHomePage)
{
    Psim r(Printers());
    quorvel::testing::TempDir dir("files");
    CConsoleApp app(Words("127.0.0.10", "QL0", "-1"));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* f = app.Frame();
    // The name is given without an extension on purpose: the path expected below has ".quo" added
    // by the program.
    const std::string a = (dir.Path() / "a").string();
    ui::UseScript({{"file", QString::fromStdString(a)}});
    ui::ClearRecord();
    f->SendMessage(ui::WM_COMMAND, ID_FILE_SAVE);
    auto files = ui::Record();
    ASSERT_FALSE(files.empty());
    EXPECT_EQ("file", files[0].kind.toStdString());
    EXPECT_EQ(ProgramFolder(), files[0].args.value(0).toStdString()) << "the first dialog in the program's folder";
    const std::string saved = a + ".quo";
    EXPECT_EQ(saved, app.Document().filePath);
    quorvel::testing::TempDir ref("ref");
    // A second file written straight from the settings serves as the reference for the bytes. The
    // write is asserted because two unreadable files would both read as empty and compare equal.
    ASSERT_TRUE(app.Settings().WriteSettingFile((ref.Path() / "x.quo").string()));
    EXPECT_EQ(Slurp((ref.Path() / "x.quo").string()), Slurp(saved));

    // Save again: no dialog.
    ui::UseScript({});
    ui::ClearRecord();
    f->SendMessage(ui::WM_COMMAND, ID_FILE_SAVE);
    EXPECT_TRUE(ui::Record().empty());

    // Open a file that is no setting file: 61406, and Save asks again.
    const std::string junk = (dir.Path() / "junk.quo").string();
    std::ofstream(junk) << "no setting file";
    // The first answer is for Open, the second for the Save that follows; cancelling that one
    // keeps the test from writing another file.
    ui::UseScript({{"file", QString::fromStdString(junk)}, {"file", "cancel"}});
    ui::ClearRecord();
    f->SendMessage(ui::WM_COMMAND, ID_FILE_OPEN);
    EXPECT_EQ(std::vector<std::string>{LoadConsoleString(kIdsNotSettingFile)}, BoxTexts());
    EXPECT_EQ(saved, app.Document().filePath) << "a refused file is no target";
    // The document still names the file saved earlier, yet Save brings up the dialog, so a known
    // path alone does not decide whether it asks.
    f->SendMessage(ui::WM_COMMAND, ID_FILE_SAVE);
    int dialogs = 0;
    for (const auto& e : ui::Record()) dialogs += e.kind == "file";
    // The record was cleared before Open, so the two are Open's dialog and Save's.
    EXPECT_EQ(2, dialogs);

    // An unreadable file: our message, the path unchanged.
    ui::UseScript({{"file", QString::fromStdString((dir.Path() / "none.quo").string())}});
    ui::ClearRecord();
    f->SendMessage(ui::WM_COMMAND, ID_FILE_OPEN);
    ASSERT_EQ(1u, BoxTexts().size());
    // A find result of 0 means the message begins with this text; what follows it is left open.
    EXPECT_EQ(0u, BoxTexts()[0].find("Cannot open the file "));
    EXPECT_EQ(saved, app.Document().filePath);

    ui::UseScript({});
    ui::ClearRecord();
    f->SendMessage(ui::WM_COMMAND, ID_HOME_PAGE);
    auto rec = ui::Record();
    ASSERT_EQ(1u, rec.size());
    EXPECT_EQ("url", rec[0].kind.toStdString());
    EXPECT_EQ("http://127.0.0.10", rec[0].text.toStdString());
    // This console lives until the end of the test, so it is taken down by hand before the second
    // one starts.
    app.Teardown();

    // A console for IPX without an IP address opens nothing.
    CConsoleApp ipx("-6 -0.0.0.0 -00000000:00007f00000a -QL0 -1");
    // The start must succeed even though the IP address is all zeros; the missing address matters
    // only once the home page is asked for.
    ASSERT_TRUE(ipx.InitInstance());
    ui::UseScript({});
    ui::ClearRecord();
    ipx.Frame()->SendMessage(ui::WM_COMMAND, ID_HOME_PAGE);
    EXPECT_TRUE(ui::Record().empty());
}

}  // namespace
