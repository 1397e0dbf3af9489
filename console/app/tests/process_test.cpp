// tessik as a process against psim: the refused starts, a start by the
// administration program's link, one copy per node and the hand-over.
#include "quorvel/console/testing/printers.h"

#include "quorvel/core/process.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/ui/window.h"
#include "quorvel/ui/xwindow.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using quorvel::console::consoletest::Printers;
using quorvel::console::consoletest::Requests;
using quorvel::testing::Psim;
using quorvel::testing::TempDir;
namespace ui = quorvel::ui;
namespace fs = std::filesystem;

const char* kLink = "C:\\Quorvel\\Tessik\\Tessik.exe";

// Cuts at each single space with no quoting: "-QL5 -1" gives "-QL5" and "-1". Two spaces in a row
// would give an empty word between them, which the program would receive as an argument.
std::vector<std::string> Split(const std::string& words)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : words) {
        if (c == ' ') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last word has no space after it, so it is added here. An empty line adds nothing, which
    // is how the first case of RefusedStarts starts the program with no arguments at all.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// One console run: its folder, record, runtime folder (single instance is per
// user and across namespaces, so each test keeps its own) and machine root with
// the administration program's link to the program.
struct Run : ::testing::Test {
    // Declared before the record path, which is built from it: members are initialised in the
    // order of their declaration.
    TempDir dir{"tessik-run"};
    fs::path record = dir / "record.jsonl";

    void SetUp() override
    {
        quorvel::testing::Application();
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        fs::create_directories(dir / "root/c/Quorvel/Tessik");
        fs::create_symlink(TESSIK_PROGRAM, dir / "root/c/Quorvel/Tessik/Tessik.exe");
        fs::create_directories(dir / "empty");
        // The settings go into this test process's own environment, from which the started
        // programs take them. They have to be in place before the first Start, and the next test's
        // SetUp overwrites them with its own folders.
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        setenv("QUORVEL_ROOT", (dir / "root").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        UseRecord(record);
    }
    // Reaches only programs started afterwards; one already running keeps the record file it was
    // started with. This is how OneCopyPerNode tells the records of two copies apart.
    static void UseRecord(const fs::path& file) { setenv("QUORVEL_UI_RECORD", file.c_str(), 1); }

    // Started through the link from an empty folder, as the administration program does.
    static quorvel::process::Process Start(const std::string& words, const fs::path& from)
    {
        return quorvel::process::Start(kLink, Split(words), from.string());
    }
    // Reads one JSON object per line and may be called while the program still writes. A line that
    // does not parse becomes an empty object, whose missing kind makes Texts pass over it; a file
    // not there yet gives an empty list.
    static std::vector<QJsonObject> Record(const fs::path& file)
    {
        std::vector<QJsonObject> out;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return out;
    }
    static std::vector<std::string> Texts(const fs::path& file, const char* kind)
    {
        std::vector<std::string> out;
        for (const QJsonObject& o : Record(file))
            if (o.value("kind").toString() == kind) out.push_back(o.value("text").toString().toStdString());
        return out;
    }
    // Polls for up to 30 seconds for the main window, told apart by node name. Tests wait for it
    // before Close, which needs a window to post to.
    static bool WindowFor(const char* node)
    {
        return quorvel::testing::SpinUntil([&] { return ui::FindXWindow("Hide Made Tessik", node).IsValid(); },
                                           std::chrono::seconds(30));
    }
    // Only posts the message and returns at once, so the caller waits on the process afterwards to
    // see it end.
    static void Close(const char* node)
    {
        ui::PostXMessage(ui::FindXWindow("Hide Made Tessik", node), ui::WM_CLOSE, 0, 0);
    }
};

TEST_F(Run, RefusedStarts)
{
    // No case should reach a printer, but psim runs all the same so that its empty request log can
    // prove it at the end.
    Psim r(Printers());
    struct Case {
        const char* words;
        const char* message;
    } cases[] = {
        {"", "Please execute from Marovin32."},
        {"-3 -1.2.3.4 -00000000:000000000000 -N", "Unknown Error"},
        {"-2 -0.0.0.0 -00000000:000000000000 -N", "IP Address Error"},
        {"-6 -0.0.0.0 -00000000:000000000000 -N", "IPX Address Error"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // A record of its own for each case, so the comparison below sees that start's single
        // message and not those of earlier cases.
        const fs::path rec = dir / ("refused-" + std::to_string(n++) + ".jsonl");
        UseRecord(rec);
        auto p = Start(c.words, dir / "empty");
        ASSERT_TRUE(p.started());
        EXPECT_EQ(1, p.Wait(30000));
        EXPECT_EQ(std::vector<std::string>{c.message}, Texts(rec, "messagebox"));
        EXPECT_FALSE(ui::FindXWindow("Hide Made Tessik", "").IsValid());
    }
    EXPECT_TRUE(Requests(r).empty()) << "nothing sent";
}

TEST_F(Run, StartsByTheLinkOverUdpAndIpx)
{
    Psim r(Printers());
    {
        auto p = Start("-2 -127.0.0.10 -00000000:000000000000 -QL0", dir / "empty");
        ASSERT_TRUE(WindowFor("QL0"));
        EXPECT_TRUE(Texts(record, "messagebox").empty());
        Close("QL0");
        EXPECT_EQ(0, p.Wait(30000));
        auto q = Requests(r, "QL0");
        ASSERT_GE(q.size(), 3u);
        // The password check's SET goes out before the first GET, even for a printer without a
        // password.
        EXPECT_EQ("set", q[0].value("pdu").toString().toStdString());
        EXPECT_EQ("get", q[1].value("pdu").toString().toStdString());
        EXPECT_FALSE(ui::FindXWindow("Hide Made Tessik", "QL0").IsValid());
    }
    {
        // psim's log still holds the UDP run's requests for the same printer. The count taken here
        // lets the loop below check the IPX run's entries alone.
        const std::size_t before = Requests(r, "QL0").size();
        // The same printer by another transport: the node's last four bytes, 7f 00 00 0a, are
        // 127.0.0.10.
        auto p = Start("-6 -0.0.0.0 -00000000:00007f00000a -QL0 -1", dir / "empty");
        ASSERT_TRUE(WindowFor("QL0"));
        Close("QL0");
        EXPECT_EQ(0, p.Wait(30000));
        auto q = Requests(r, "QL0");
        ASSERT_GE(q.size(), before + 3);
        for (std::size_t i = before; i < q.size(); ++i)
            EXPECT_EQ("ipx", q[i].value("transport").toString().toStdString());
    }
    {
        // QL5 wants a password; "-1" says the caller verified it: no prompt.
        auto p = Start("-2 -127.0.0.15 -00000000:000000000000 -QL5 -1", dir / "empty");
        ASSERT_TRUE(WindowFor("QL5"));
        Close("QL5");
        EXPECT_EQ(0, p.Wait(30000));
        EXPECT_TRUE(Texts(record, "messagebox").empty());
    }
}

TEST_F(Run, OneCopyPerNode)
{
    // QL2 is made silent from the start, which holds its console in the connect dialog for the
    // last part of this test.
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL2") p["faults"] = QJsonObject{{"silent", true}};
    }));
    const fs::path firstRecord = dir / "first.jsonl";
    UseRecord(firstRecord);
    auto first = Start("-2 -127.0.0.10 -00000000:000000000000 -QL0", dir / "empty");
    ASSERT_TRUE(WindowFor("QL0"));
    const fs::path secondRecord = dir / "second.jsonl";
    UseRecord(secondRecord);
    auto second = Start("-2 -127.0.0.10 -00000000:000000000000 -QL0", dir / "empty");
    // The second copy ends with 0 while the first still runs: a hand-over counts as success, not
    // as a refused start.
    EXPECT_EQ(0, second.Wait(30000));
    // It handed over at once: no window of its own came forward, no connect dialog either.
    EXPECT_TRUE(Texts(secondRecord, "front").empty());
    // The dialogs bring themselves forward as they open; the hand-over brings the frame.
    EXPECT_TRUE(quorvel::testing::SpinUntil([&] { return Texts(firstRecord, "front").back() == "128"; }));
    EXPECT_EQ((std::vector<std::string>{"170", "128"}), Texts(firstRecord, "front"));

    // Another node runs beside it.
    UseRecord(dir / "other.jsonl");
    auto other = Start("-2 -127.0.0.11 -00000000:000000000000 -QL1", dir / "empty");
    ASSERT_TRUE(WindowFor("QL1"));
    Close("QL1");
    EXPECT_EQ(0, other.Wait(30000));
    // Closed only after QL1 has come and gone, so the first copy must have lived through the other
    // node's whole run.
    Close("QL0");
    EXPECT_EQ(0, first.Wait(30000));
    EXPECT_FALSE(ui::FindXWindow("Hide Made Tessik", "").IsValid());

    // While the first still connects (a silent printer), a hand-over brings nothing forward.
    const fs::path waitingRecord = dir / "waiting.jsonl";
    UseRecord(waitingRecord);
    auto waiting = Start("-2 -127.0.0.12 -00000000:000000000000 -QL2 -1", dir / "empty");
    // Both waits are needed before the second start: the requests show that the console is trying
    // the printer, the record shows that its dialog has already come forward. Otherwise the
    // dialog's own "170" might not be there yet when the list is compared.
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return Requests(r, "QL2").size() >= 2; }));
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return !Texts(waitingRecord, "front").empty(); }));
    UseRecord(dir / "late.jsonl");
    auto late = Start("-2 -127.0.0.12 -00000000:000000000000 -QL2 -1", dir / "empty");
    EXPECT_EQ(0, late.Wait(30000));
    EXPECT_EQ(std::vector<std::string>{"170"}, Texts(waitingRecord, "front")) << "the connect dialog's own only";
    // Still connecting to a printer that never answers, it is ended by signal 15 (SIGTERM) instead
    // of through Close. Its exit code is not checked.
    waiting.Kill(15);
    waiting.Wait(30000);
}

// The whole program driven by a script: every window it shows, shot.
TEST_F(Run, ScriptedTour)
{
    Psim r(Printers());
    const fs::path shots = fs::path(TESSIK_SHOTS);
    // Pictures of an earlier run are removed, so the checks at the end can only find those this
    // run made.
    fs::remove_all(shots);
    fs::create_directories(shots);
    setenv("QUORVEL_UI_SCRIPT", TESSIK_SCRIPTS "/tour.script", 1);
    setenv("QUORVEL_UI_SHOTS", shots.c_str(), 1);
    // Without "-1" the password prompt for QL5 opens, which the first picture needs.
    auto p = Start("-2 -127.0.0.15 -00000000:000000000000 -QL5", dir / "empty");
    const auto status = p.Wait(120000);
    // SetUp does not reset these two, so left in place they would make programs started by later
    // tests follow the script too.
    unsetenv("QUORVEL_UI_SCRIPT");
    unsetenv("QUORVEL_UI_SHOTS");
    // Steps that failed in the script are reported with their own text before the exit code is
    // checked, so the log says what went wrong and not just that the status was not 0.
    for (const QJsonObject& o : Record(record))
        if (o.value("kind").toString() == "fail") ADD_FAILURE() << o.value("text").toString().toStdString();
    EXPECT_EQ(0, status);
    for (const char* shot : {"01-password.png", "02-main.png", "03-preferences.png", "04-about.png"})
        EXPECT_TRUE(fs::exists(shots / shot)) << shot;
    // The preferences were taken.
}

}  // namespace
