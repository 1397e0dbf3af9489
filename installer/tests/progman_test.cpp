// Program Manager groups over DDE, against the shell's progman started for
// each test: what the installer sends, what Program Manager then holds, and
// how a missing, refusing, silent or dying Program Manager is handled.
#include "fixture.h"
#include "progman_groups.h"

#include "quorvel/core/clock.h"
#include "quorvel/testing/tool.h"
#include "quorvel/ui/dde.h"
#include "quorvel/ui/xwindow.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>

namespace ui = quorvel::ui;
using quorvel::installer::CreateProgmanGroups;
using quorvel::installer::DeleteProgmanGroups;
using steady = std::chrono::steady_clock;

namespace {

// Every test process has a runtime folder of its own, so no other test's
// Program Manager answers it; progman inherits it.
QTemporaryDir& Runtime()
{
    // A static local is set up once per process, so the first call fixes the folder for the whole
    // run. `dir` has to come before `set`, whose initializer reads its path. A progman started
    // before the first call would inherit the old XDG_RUNTIME_DIR.
    static QTemporaryDir dir;
    static bool set = (::setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()).constData(), 1), true);
    (void)set;
    return dir;
}

// A `progman serve` of this test; each event it prints reaches onLine, also
// while the installer waits inside a conversation.
class Progman {
public:
    // Returns once the child has printed "ready" or has ended, whichever comes first. A test
    // therefore has to assert `ready` before it goes on.
    explicit Progman(const QStringList& options = {})
    {
        // Runs in the child between fork and exec; the death signal setting is kept across the
        // exec.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });  // never outlives the test
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            // One signal can bring several lines or half of one. The loop takes each complete line
            // and leaves a partial one buffered for the next signal.
            while (process.canReadLine()) {
                std::string line = process.readLine().trimmed().toStdString();
                // The flag is set before the callback. `onLine` is still empty while the
                // constructor waits, so a test that assigns it afterwards does not see the "ready"
                // line that ended that wait.
                if (line == "ready") ready = true;
                if (onLine) onLine(line);
            }
        });
        QObject::connect(&process, &QProcess::finished, [this] { finished = true; });
        process.start(PROGMAN, QStringList{"serve"} + options);
        quorvel::testing::SpinUntil([this] { return ready || finished; });
    }
    ~Progman() { Kill(); }
    void Kill()
    {
        // A progman that has ended by itself, as with --die-at, needs no kill. Otherwise the wait
        // of up to 30 s lets the old process go before the next case starts another one.
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(30000);
    }
    ui::HWND Window() const { return ui::FindXWindow("Progman", "Program Manager").handle; }

    QProcess process;
    bool ready = false, finished = false;
    // Runs from the event loop, so it can be called while CreateProgmanGroups has not yet
    // returned. The tests use that to kill progman or sample the cursor in the middle of a wait.
    std::function<void(const std::string&)> onLine;
};

// Runs progman a second time as a short-lived command and returns its output. It also works after
// the serving process has ended, so a test can read the log of a killed one. A failure is
// recorded, but the test goes on with whatever was printed.
std::string Tool(const std::string& verb)
{
    auto r = quorvel::testing::RunTool(PROGMAN, {verb});
    EXPECT_TRUE(r.finished && r.exitCode == 0) << r.err;
    return r.out;
}

// A final newline adds no empty element, and empty text gives an empty vector, so the line counts
// in the tests are counts of logged events.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, or the loop would not end. Text without a match comes back
// unchanged, which is why callers that alter the INF assert that the result differs.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// What the "groups" verb prints after a full run: group lines start at the margin, their items are
// indented. There are six items, three in each group, and the tests below count from that. The
// uninstall test cuts this text at "Quorvel Tools", so the order of the groups matters too.
const char* const kGroups =
    "Quorvel Printer | C:\\WINDOWS\\QUORVEL.GRP | 1\n"
    "  C:\\WINDOWS\\SYSTEM\\QVSETUP.EXE  | Printer Setup | C:\\WINDOWS\\SYSTEM\\QVSETUP.ICO | 2\n"
    "  C:\\WINDOWS\\NOTEPAD.EXE C:\\WINDOWS\\QVREADME.TXT | Read Me |  | 0\n"
    "  C:\\WINDOWS\\SYSTEM\\pavlin32.exe  | Uninstall |  | 0\n"
    "Quorvel Tools |  | 2\n"
    "  C:\\QUORVEL\\STATUS.EXE  | Status Monitor |  | 7\n"
    "  C:\\WINDOWS\\SYSTEM\\QVFONT.EXE C:\\WINDOWS\\SYSTEM\\QVFONT.HLP | Font Tool |  | 0\n"
    "    | Gone Program |  | 0\n";

class ProgmanTest : public InstallerRoot {
protected:
    // The runtime folder is set first, because each progman started later takes its environment
    // from this process.
    void SetUp() override
    {
        Runtime();
        InstallerRoot::SetUp();
        // Four bytes: the three letters and their NUL.
        std::memcpy(in_->state.languageCode.data(), "ENU", 4);
        for (const char* f : {"c/windows/system/QVSETUP.EXE", "c/windows/system/QVSETUP.ICO", "c/windows/NOTEPAD.EXE",
                              "c/windows/QVREADME.TXT", "c/windows/QVREADME.ICO", "c/windows/system/pavlin32.exe",
                              "c/windows/system/QVFONT.EXE", "c/windows/system/QVFONT.HLP"})
            Write(f, "x");
        // `inf_` stays as read, so each test can derive its variants from the same text and load
        // them with UseScript. An empty read fails here, and the test body then does not run.
        inf_ = Slurp(fs::path(PROGMAN_DATA) / "progman.inf");
        ASSERT_FALSE(inf_.empty());
        UseScript(inf_);
    }
    // The log of a full run with a restored window. Tests for other situations derive their
    // expected log from it by replacement instead of keeping further files.
    std::string Golden() const { return Slurp(fs::path(PROGMAN_DATA) / "progman.log"); }
    std::string Box(const std::string& text) const
    {
        return "Error|" + T(quorvel::installer::kTextCannotReadInf) + "\n strings = " + text;
    }
    // The installer's end of the conversation is a window of this class. One still found after the
    // call would mean that the conversation was not cleaned up.
    static bool ClientGone() { return !ui::FindXWindow("InsDDEClass", "").IsValid(); }

    std::string inf_;
};

TEST_F(ProgmanTest, CreatesTheGroupsAndItemsOfTheLanguage)
{
    const struct {
        const char* name;
        QStringList options;
        const char* shown;  // how the installer asks Program Manager's window to show
    } cases[] = {
        {"a restored window", {}, "request restore"},
        {"a maximised window", {"--maximized"}, "request maximize"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the stored groups and the group file must go between cases. A QUORVEL.GRP left by
        // the first case would suppress delete commands in the second, as the next test shows, and
        // the log would no longer match.
        fs::remove_all(Host("progman"));
        fs::remove(Host("c/windows/QUORVEL.GRP"));
        Progman pm(c.options);
        ASSERT_TRUE(pm.ready) << pm.process.readAllStandardError().toStdString();
        QWidget background;
        background.showMinimized();
        in_->window = &background;

        EXPECT_TRUE(CreateProgmanGroups(*in_));
        // The two window states differ in this one request; all the other lines must be the same.
        EXPECT_EQ(Tool("log"), Replaced(Golden(), "request restore", c.shown));
        EXPECT_EQ(Tool("groups"), kGroups);  // the item whose argument file is missing is not there
        EXPECT_TRUE(fs::is_regular_file(Host("c/windows/QUORVEL.GRP")));
        EXPECT_TRUE(Boxes().empty());
        EXPECT_TRUE(ClientGone());
        EXPECT_FALSE(background.isMinimized());  // left its minimised state on the way out
        ui::XWindowState st;
        ASSERT_TRUE(ui::GetXWindowState(pm.Window(), &st));
        EXPECT_TRUE(st.enabled);  // disabled only for the conversation
        EXPECT_EQ(st.maximized, c.options.contains("--maximized"));
        // `background` is destroyed at the end of this round, so the installer must not keep its
        // address.
        in_->window = nullptr;
    }
}

TEST_F(ProgmanTest, AGroupFileAlreadyThereEndsTheDeletesFromItsGroupOn)
{
    // Swaps the two group lines so that the group with a file comes second. The match includes the
    // CRLF line ends; the assertion below catches an INF that no longer contains this text.
    const std::string swapped = Replaced(inf_, "Quorvel_Printer.ENU,QUORVEL.GRP\r\nQuorvel_Tools.ENU\r\n",
                                         "Quorvel_Tools.ENU\r\nQuorvel_Printer.ENU,QUORVEL.GRP\r\n");
    ASSERT_NE(swapped, inf_);
    const struct {
        const char* name;
        std::string inf;
        // With the file's group first, no delete is sent at all. With it second, the delete for
        // Quorvel Tools has already gone out; it is refused because the emptied Program Manager
        // holds no such group.
        std::vector<std::string> deletes;
    } cases[] = {
        {"the first group has it", inf_, {}},
        {"the second group has it", swapped, {"execute [deletegroup(Quorvel Tools)] nack"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Host("progman"));
        // Written again in each round, so that both cases start with the group file present.
        Write("c/windows/QUORVEL.GRP", "an older group file");
        UseScript(c.inf);
        Progman pm;
        ASSERT_TRUE(pm.ready);
        EXPECT_TRUE(CreateProgmanGroups(*in_));
        std::vector<std::string> deletes;
        for (const std::string& l : Lines(Tool("log")))
            if (l.find("deletegroup") != std::string::npos) deletes.push_back(l);
        EXPECT_EQ(deletes, c.deletes);
        // The old file stops the deletes but not the creation: the group is still made and tied to
        // that file.
        EXPECT_NE(Tool("groups").find("Quorvel Printer | C:\\WINDOWS\\QUORVEL.GRP | 1"), std::string::npos);
    }
}

TEST_F(ProgmanTest, ATextThatWouldChangeTheCommandsIsNeverSent)
{
    const struct {
        const char* name;
        // `from` is replaced by `to` in the INF. In the first case the title closes the additem
        // call and opens a deletegroup(Main), so sending it unchecked would delete the group
        // seeded below.
        std::string from, to;
        std::string reported;
        std::vector<std::string> absent;  // no log line holds these
        // Counted from the six items of kGroups: a refused title or path costs one, 6 - 1 = 5; a
        // refused group file costs the group and its three items, 6 - 3 = 3.
        size_t additems;
    } cases[] = {
        {"an item title",
         "\"Read Me\",0xxxxNOTEPAD.EXE",
         "\")][deletegroup(Main)][(\",0xxxxNOTEPAD.EXE",
         ")][deletegroup(Main)][(",
         {"Main", "QVREADME.TXT"},
         5},
        {"a command path",
         "7xxxxC:\\QUORVEL\\STATUS.EXE",
         "7xxxxC:\\QUORVEL\\STATUS(2).EXE",
         "C:\\QUORVEL\\STATUS(2).EXE",
         {"Status Monitor"},
         5},
        {"a group file",
         "Quorvel_Printer.ENU,QUORVEL.GRP",
         "Quorvel_Printer.ENU,\"QUO,VEL.GRP\"",
         "C:\\WINDOWS\\QUO,VEL.GRP",
         {"Printer Setup", "creategroup(Quorvel Printer", "Uninstall"},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The boxes of the previous case would otherwise be counted in this one.
        quorvel::ui::ClearRecord();
        // A group that a cut command could delete.
        fs::create_directories(Host("progman"));
        // Written before progman starts, which loads it. Truncating also drops the groups that the
        // previous case stored.
        std::ofstream(Host("progman/groups"), std::ios::binary | std::ios::trunc)
            << "QUORVEL PROGMAN 1\nG\tMain\t\t1\n";
        const std::string inf = Replaced(inf_, c.from, c.to);
        ASSERT_NE(inf, inf_);
        UseScript(inf);
        Progman pm;
        ASSERT_TRUE(pm.ready);
        EXPECT_TRUE(CreateProgmanGroups(*in_));
        // Exactly one box, even where the refused text takes a whole group with three items along.
        EXPECT_EQ(Boxes(), std::vector<std::string>{Box(c.reported)});
        const std::vector<std::string> log = Lines(Tool("log"));
        size_t additems = 0;
        for (const std::string& l : log) {
            for (const std::string& a : c.absent) EXPECT_EQ(l.find(a), std::string::npos) << l;
            if (l.find("[additem(") != std::string::npos) ++additems;
        }
        EXPECT_EQ(additems, c.additems);  // every other item went
        // A refused text does not break off the conversation; it still ends with the regular exit
        // command.
        EXPECT_EQ(log.back(), "execute [exitprogman(1)] ack");
        EXPECT_EQ(Lines(Tool("groups")).front(), "Main |  | 1");
    }
}

TEST_F(ProgmanTest, UninstallDeletesTheGroupsWithAGroupFile)
{
    {
        // The inner scope ends this progman before the next one starts. What it created has to
        // survive in its stored state for the uninstall to find.
        Progman first;
        ASSERT_TRUE(first.ready);
        ASSERT_TRUE(CreateProgmanGroups(*in_));
    }
    ASSERT_TRUE(fs::exists(Host("c/windows/QUORVEL.GRP")));
    Progman pm;  // a later Program Manager finds the groups
    ASSERT_TRUE(pm.ready);
    EXPECT_TRUE(DeleteProgmanGroups(*in_));
    // The log starts anew with each progman, so the creation is not in it. The one delete names
    // the group that has a group file; Quorvel Tools has none and is left in place.
    EXPECT_EQ(Tool("log"),
              "initiate PROGMAN PROGMAN\n"
              "request top\n"
              "request restore\n"
              "request disable\n"
              "execute [deletegroup(Quorvel Printer,0)] ack\n"
              "request enable\n"
              "execute [exitprogman(1)] ack\n");
    EXPECT_EQ(Tool("groups"), std::string(kGroups).substr(std::string(kGroups).find("Quorvel Tools")));
    EXPECT_FALSE(fs::exists(Host("c/windows/QUORVEL.GRP")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(ClientGone());

    // A language without a group section: nothing to do, and false.
    std::memcpy(in_->state.languageCode.data(), "DEU", 4);
    // Both calls return before any conversation is opened: the log keeps the seven lines listed
    // above, without a second initiate.
    EXPECT_FALSE(DeleteProgmanGroups(*in_));
    EXPECT_FALSE(CreateProgmanGroups(*in_));
    EXPECT_EQ(Lines(Tool("log")).size(), 7u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ProgmanTest, RefusedCommandsDoNotStopTheGroups)
{
    Progman pm({"--refuse", "additem"});
    ASSERT_TRUE(pm.ready);
    EXPECT_TRUE(CreateProgmanGroups(*in_));
    std::string want = Golden();
    // Each additem line of the golden log loses its last three characters, "ack", and gets "nack".
    // Lines returns a copy, so changing `want` inside the loop is fine. A refusal changes the
    // answers but not the sequence of commands, nor the result.
    for (const std::string& l : Lines(want))
        if (l.rfind("execute [additem(", 0) == 0) want = Replaced(want, l, l.substr(0, l.size() - 3) + "nack");
    EXPECT_EQ(Tool("log"), want);
}

// Receives whatever is broadcast while no Program Manager runs.
class Spy : public QWidget, public ui::CWnd {
public:
    // QWidget is the first base and so already constructed when CWnd is given the object.
    Spy() : CWnd(this) {}
    std::vector<std::pair<UINT, WPARAM>> got;

protected:
    LRESULT OnMessage(UINT m, WPARAM w, LPARAM) override
    {
        // Recording the message without sending an acknowledgement leaves the installer with no
        // conversation partner, just as if no window had heard it.
        got.emplace_back(m, w);
        return 0;
    }
};

TEST_F(ProgmanTest, WithoutProgramManagerNothingIsSent)
{
    Spy spy;
    ASSERT_TRUE(ui::RegisterXWindow(&spy, "Spy", "Spy"));
    // The difference of two DWORD ticks stays right even if the counter wraps between them.
    const DWORD start = GetTickCount();
    EXPECT_FALSE(CreateProgmanGroups(*in_));
    EXPECT_GE(GetTickCount() - start, 1000u);  // the initiate's whole wait
    // The broadcast may still be on its way when the call returns, so the event loop runs until it
    // arrives.
    quorvel::testing::SpinUntil([&] { return !spy.got.empty(); });
    ASSERT_EQ(spy.got.size(), 1u);  // the initiate, and nothing after it
    EXPECT_EQ(spy.got[0].first, UINT(ui::WM_DDE_INITIATE));
    // In a DDE initiate, wParam is the client's window, which a server needs in order to answer.
    EXPECT_NE(spy.got[0].second, 0u);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(ClientGone());
    // Application and topic are both "PROGMAN", so they share one global atom with a reference
    // count. It is gone only when both references have been released; one forgotten delete would
    // leave it findable.
    EXPECT_EQ(ui::GlobalFindAtom("PROGMAN"), 0);  // both atoms deleted again
}

// The wait for an answer ends when Program Manager goes away during it (the
// client window looks every 2 seconds), in real time.
TEST_F(ProgmanTest, AProgramManagerThatGoesAwayEndsTheWait)
{
    const struct {
        const char* name;
        QStringList options;
        // Neither list ends with "request enable" or the exit command, because the window that
        // would get them no longer exists. With --die-at 3 two commands are answered, the delete
        // and the creategroup, and the third never is.
        std::vector<std::string> log;
    } cases[] = {
        {"killed while the installer waits",
         {"--no-execute-ack"},
         {"initiate PROGMAN PROGMAN", "request top", "request restore", "request disable",
          "execute [deletegroup(Quorvel Printer)] unanswered"}},
        {"ends before its third answer",
         {"--die-at", "3"},
         {"initiate PROGMAN PROGMAN", "request top", "request restore", "request disable",
          "execute [deletegroup(Quorvel Printer)] nack",
          "execute [creategroup(Quorvel Printer,C:\\WINDOWS\\QUORVEL.GRP)] ack"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Progman pm(c.options);
        ASSERT_TRUE(pm.ready);
        // No later than Program Manager's end: the kill, or the answer before the command it ends at.
        std::optional<steady::time_point> before;
        // Called while CreateProgmanGroups is waiting for its answer, which is how the kill lands
        // inside the wait.
        pm.onLine = [&](const std::string& l) {
            if (l.find("unanswered") != std::string::npos) {
                before = steady::now();
                pm.process.kill();  // kill -9 during the wait
            }
            if (l.find("creategroup") != std::string::npos) before = steady::now();
        };
        EXPECT_FALSE(CreateProgmanGroups(*in_));
        const auto end = steady::now();
        ASSERT_TRUE(before.has_value());
        // The client looks every 2000 ms, so an end just after one look is noticed at the next;
        // the remaining 500 ms are for everything else. A full answer time-out would far exceed
        // this.
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(end - *before).count(), 2500);
        EXPECT_TRUE(ClientGone());
        ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return pm.finished; }));
        EXPECT_EQ(Lines(Tool("log")), c.log);  // nothing after
        EXPECT_TRUE(Boxes().empty());
    }
}

// Run with QUORVEL_TIME_SCALE=0.1: the 30 s a silent Program Manager is given.
class ProgmanScaled : public ProgmanTest {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp before the fixture is built, and the test body is not run.
        // At normal speed each silent wait would take its full 30 s.
        if (quorvel::clock::Scale() >= 1.0) GTEST_SKIP() << "needs QUORVEL_TIME_SCALE below 1";
        ProgmanTest::SetUp();
    }
};

TEST_F(ProgmanScaled, ASilentProgramManagerCostsOneTimeOut)
{
    Progman pm({"--no-execute-ack"});
    ASSERT_TRUE(pm.ready);
    bool enabled = false;  // the window given back reaches progman after the call has returned
    // Latches: once the line has been seen, later lines do not clear it.
    pm.onLine = [&](const std::string& line) { enabled = enabled || line == "request enable"; };
    const DWORD start = GetTickCount();
    EXPECT_FALSE(CreateProgmanGroups(*in_));
    EXPECT_GE(GetTickCount() - start, 30000u);
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return enabled; }));
    // After the unanswered command come no creategroup, no additem and no exit command. One
    // time-out is paid, not one for each command.
    EXPECT_EQ(Lines(Tool("log")),
              (std::vector<std::string>{"initiate PROGMAN PROGMAN", "request top", "request restore", "request disable",
                                        "execute [deletegroup(Quorvel Printer)] unanswered", "request enable"}));
    ui::XWindowState st;
    ASSERT_TRUE(ui::GetXWindowState(pm.Window(), &st));
    EXPECT_TRUE(st.enabled);  // it gets its window back, though nothing more is sent
    EXPECT_TRUE(ClientGone());
    EXPECT_TRUE(Boxes().empty());

    // The uninstall's one command is given up the same way, under the wait cursor.
    bool waitCursor = false;
    // Must be cleared, or the wait below would be satisfied by the first conversation's line.
    enabled = false;
    pm.onLine = [&](const std::string& l) {
        // The cursor is sampled when progman reports the command, while the installer is still
        // inside the call; after it returns the cursor is already restored.
        if (l.find("deletegroup(Quorvel Printer,0)") != std::string::npos)
            waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        enabled = enabled || l == "request enable";
    };
    EXPECT_FALSE(DeleteProgmanGroups(*in_));
    EXPECT_TRUE(waitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return enabled; }));
    EXPECT_EQ(Lines(Tool("log")).back(), "request enable");
    // The same progman served both conversations, so its log goes on: six lines from the creation
    // and six from the uninstall (initiate, three requests, the unanswered delete, and enable).
    EXPECT_EQ(Lines(Tool("log")).size(), 12u);
}

TEST_F(ProgmanScaled, AProgramManagerThatEndsMidwayEndsTheGroups)
{
    Progman pm({"--die-at", "3"});
    ASSERT_TRUE(pm.ready);
    EXPECT_FALSE(CreateProgmanGroups(*in_));
    EXPECT_TRUE(ClientGone());
    // The initiate, three requests and two answered commands make six; nothing follows the end of
    // Program Manager.
    EXPECT_EQ(Lines(Tool("log")).size(), 6u);
    EXPECT_FALSE(ui::FindXWindow("Progman", "").IsValid());
}

}  // namespace
