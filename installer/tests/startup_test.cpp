// The program's start, run as a child from a copy in the sample set: the
// command line's forms, the hand-off file, a second installer, a companion
// run over an installed model, the no-driver run, the newer Windows, a
// disabled language, a failed start, the prompt for a missing file, a second
// run over an installed model, and the background's gradient.
#include "quorvel/core/codepage.h"
#include "quorvel/core/file.h"
#include "quorvel/core/process.h"
#include "quorvel/core/strings.h"
#include "quorvel/testing/folder_watch.h"
#include "quorvel/testing/tempdir.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
extern char** environ;

namespace {

using quorvel::testing::ReadFile;

// The screen of this run (the offscreen configuration the test is given), from SCREEN_SIZE: WxH.
std::pair<int, int> ScreenSize()
{
    const char* s = std::getenv("SCREEN_SIZE");
    int w = 0, h = 0;
    if (!s || std::sscanf(s, "%dx%d", &w, &h) != 2) return {0, 0};
    return {w, h};
}

struct Box {
    std::string text, caption;
};

// A helper program that says "ready" on its output once it is there; its
// output stays open until it is stopped, so it can go on writing.
class Child {
public:
    explicit Child(std::vector<std::string> words)
    {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, words[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Child() { Stop(); }
    bool Ready()
    {
        std::string line;
        char c;
        while (pid_ && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line == "ready";
    }
    void Stop()
    {
        if (pid_) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

private:
    pid_t pid_ = 0;
    int out_ = -1;
};

class InstallerStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Valid());
        t_ = dir_.Path();
        root_ = t_ / "root";
        fs::create_directories(t_ / "run");
        fs::permissions(t_ / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (t_ / "run").c_str(), 1);
        ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
        ASSERT_EQ(Run({SAMPLE_MAKER, root_.string(), BUILD_DIR}), 0);
        texts_.Load(PAVLIN32_STR);
    }
    static int Run(const std::vector<std::string>& args)
    {
        auto p = quorvel::process::Start(args[0], {args.begin() + 1, args.end()});
        return p.started() ? p.Wait().value_or(-1) : -1;
    }
    // Runs the set's copy of the program with a script; its exit code.
    int Program(const std::string& script, const std::vector<std::string>& args = {})
    {
        std::ofstream(t_ / "run.script", std::ios::trunc) << script;
        fs::remove(t_ / "record.jsonl");
        ::setenv("QUORVEL_UI_SCRIPT", (t_ / "run.script").c_str(), 1);
        ::setenv("QUORVEL_UI_RECORD", (t_ / "record.jsonl").c_str(), 1);
        fs::create_directories(t_ / "shots");
        ::setenv("QUORVEL_UI_SHOTS", (t_ / "shots").c_str(), 1);
        ::setenv("QUORVEL_UI_TIMEOUT", "60", 1);
        std::vector<std::string> all{(root_ / "d/QUORVEL/DISK1/PAVLIN32.EXE").string()};
        all.insert(all.end(), args.begin(), args.end());
        int code = Run(all);
        for (const char* v : {"QUORVEL_UI_SCRIPT", "QUORVEL_UI_RECORD", "QUORVEL_UI_SHOTS"}) ::unsetenv(v);
        return code;
    }
    std::vector<Box> Boxes() const
    {
        std::vector<Box> out;
        std::istringstream in(ReadFile(t_ / "record.jsonl"));
        for (std::string line; std::getline(in, line);) {
            QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (o["kind"].toString() == "messagebox")
                out.push_back({o["text"].toString().toStdString(), o["caption"].toString().toStdString()});
        }
        return out;
    }
    // A text of the table as the record shows it.
    std::string T(unsigned id) const { return quorvel::codepage::ToUtf8(quorvel::codepage::kCp936, texts_.Get(id)); }
    void Machine(const std::string& minor)
    {
        std::ofstream(root_ / "machine.ini", std::ios::trunc)
            << "[Version]\nPlatform=1\nMajor=4\nMinor=" << minor << "\nBuild=950\n"
            << "[Locale]\nLanguage=0x0804\nAnsiCodePage=936\n";
    }

    quorvel::testing::TempDir dir_{"installer-startup"};
    fs::path t_, root_;
    quorvel::strings::Table texts_;
};

TEST_F(InstallerStartup, ACompanionLineWithABlankIsAPath)
{
    EXPECT_EQ(Program("answer messagebox ok\nanswer messagebox ok\n", {"/1 "}), 1);
    auto boxes = Boxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes.back().text, T(131));
    EXPECT_EQ(boxes.back().caption, T(163));
}

TEST_F(InstallerStartup, EmptyHandOffIsDeleted)
{
    fs::path handOff = root_ / "c/windows/~QV00001.txt";
    std::ofstream(handOff, std::ios::binary | std::ios::trunc);
    EXPECT_EQ(Program("answer messagebox ok\n"), 1);
    EXPECT_FALSE(fs::exists(handOff));
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, T(170));
    EXPECT_EQ(boxes[0].caption, T(171));
}

// A hand-off names the private INI of the run that wrote it: the run keeps its records there.
TEST_F(InstallerStartup, HandOffNamesThePrivateIni)
{
    fs::path handOff = root_ / "c/windows/~QV00001.txt";
    // The name's line as written bare, by echo, and by an editor of the platform.
    for (const char* end : {"", "\n", "\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(end));
        fs::remove(root_ / "c/windows/HANDED.INI");
        std::ofstream(handOff, std::ios::binary | std::ios::trunc) << "C:\\WINDOWS\\HANDED.INI" << end;
        // The language, then the driver, demo and fonts questions declined.
        const std::string script =
            "dialog LANGUAGE\npress 22\npress 1\nanswer messagebox no\nanswer messagebox no\nanswer messagebox no\n";
        EXPECT_EQ(Program(script), 0);
        EXPECT_FALSE(fs::exists(handOff));
        EXPECT_NE(ReadFile(root_ / "c/windows/HANDED.INI").find("Language=2"), std::string::npos);
        EXPECT_FALSE(fs::exists(root_ / "c/windows/QUENSY.INI"));
    }
}

// What a run that ended without its clean-up left (its copies of the two scripts) is taken
// away by the next start, which then starts as any other.
TEST_F(InstallerStartup, LeftoversOfAnEndedRunAreRemoved)
{
    const fs::path copy = root_ / "c/windows/~QV00001.txt", inf = root_ / "c/windows/~QV00002.txt";
    const std::string start = "dialog LANGUAGE\nshot at_language\n";
    struct Case {
        const char* what;
        std::string script;
        bool kill;
        int code;
    } cases[] = {
        // A box the script does not expect ends the program at once, with 3.
        {"a failed script step", start + "press 22\npress 1\n", false, 3},
        // Killed while it waits for a dialog that never comes.
        {"a kill", start + "dialog NOSUCH\n", true, 128 + SIGKILL},
        // A script copy of an earlier version of the program, alone.
        {"an old script copy", "", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(t_ / "shots");
        if (c.code == -1) {
            std::ofstream(copy, std::ios::binary) << "[PRIVATE.INI]\r\nQUENSY.INI\r\n";
        } else if (!c.kill) {
            EXPECT_EQ(Program(c.script), c.code);
        } else {
            std::ofstream(t_ / "run.script", std::ios::trunc) << c.script;
            fs::create_directories(t_ / "shots");
            ::setenv("QUORVEL_UI_SCRIPT", (t_ / "run.script").c_str(), 1);
            ::setenv("QUORVEL_UI_SHOTS", (t_ / "shots").c_str(), 1);
            ::setenv("QUORVEL_UI_TIMEOUT", "60", 1);
            auto p = quorvel::process::Start((root_ / "d/QUORVEL/DISK1/PAVLIN32.EXE").string(), {});
            for (const char* v : {"QUORVEL_UI_SCRIPT", "QUORVEL_UI_SHOTS"}) ::unsetenv(v);
            ASSERT_TRUE(p.started());
            const bool there = quorvel::testing::WaitForFile(t_ / "shots/01-at_language.png");
            p.Kill(SIGKILL);
            EXPECT_EQ(p.Wait(), c.code);
            ASSERT_TRUE(there);
        }
        ASSERT_TRUE(fs::exists(copy));
        if (c.code != -1) {
            ASSERT_TRUE(fs::exists(inf));
        }
        // The next start is a start: its language dialog, no box.
        EXPECT_EQ(Program("dialog LANGUAGE\npress 2\n"), 0);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_FALSE(fs::exists(inf));
    }
}

// The copy of a run still starting (before its window is there) is left to it: the new
// start is refused as a second installer.
TEST_F(InstallerStartup, ACopyInUseIsLeftToItsRun)
{
    const fs::path copy = root_ / "c/windows/~QV00001.txt";
    const std::string text = "[PRIVATE.INI]\r\nQUENSY.INI\r\n";
    std::ofstream(copy, std::ios::binary) << text;
    {
        // The run's hold on its copy, as the program keeps it while it lives.
        quorvel::file::File hold("C:\\WINDOWS\\~QV00001.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 OPEN_EXISTING);
        ASSERT_TRUE(hold.ok());
        EXPECT_EQ(Program("answer messagebox ok\n"), 0);
    }
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, T(134));
    EXPECT_EQ(boxes[0].caption, T(163));
    EXPECT_EQ(ReadFile(copy), text);
}

TEST_F(InstallerStartup, SecondInstallerIsRefused)
{
    for (const char* cls : {"InstallWClass", "WLInstallWClass"}) {
        Child window({JESSALY_FIXTURE, "--stay", "--class", cls});
        ASSERT_TRUE(window.Ready());
        EXPECT_EQ(Program("answer messagebox ok\n"), 0);
        window.Stop();
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << cls;
        EXPECT_EQ(boxes[0].text, T(134));
        EXPECT_EQ(boxes[0].caption, T(163));
    }
}

// Starts a moment apart, before any of them has a window: one runs (it stays at its language
// dialog until the others have ended), each other is refused as a second installer, round after
// round.
TEST_F(InstallerStartup, StartsAMomentApartRunOne)
{
    constexpr int kStarts = 3, kRounds = 3;
    const std::string program = (root_ / "d/QUORVEL/DISK1/PAVLIN32.EXE").string();
    const fs::path script = t_ / "apart.script";
    std::ofstream(script, std::ios::trunc) << "dialog LANGUAGE\nshot at_language\nshot recorded\ndialog NOSUCH\n";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const fs::path shots = t_ / ("apart-shots" + std::to_string(round));
        fs::create_directories(shots);
        std::vector<quorvel::process::Process> starts;
        // A round that fails half-way leaves none of its starts running.
        struct Ends {
            std::vector<quorvel::process::Process>& starts;
            ~Ends()
            {
                for (quorvel::process::Process& p : starts)
                    if (p.Running()) {
                        p.Kill(SIGKILL);
                        p.Wait();
                    }
            }
        } ends{starts};
        std::vector<fs::path> records;
        for (int i = 0; i < kStarts; ++i) {
            records.push_back(t_ / ("apart" + std::to_string(round) + "-" + std::to_string(i) + ".jsonl"));
            starts.push_back(quorvel::process::Start(
                "/usr/bin/env", {"QUORVEL_UI_SCRIPT=" + script.string(), "QUORVEL_UI_RECORD=" + records.back().string(),
                                 "QUORVEL_UI_SHOTS=" + shots.string(), "QUORVEL_UI_TIMEOUT=300", program}));
            ASSERT_TRUE(starts.back().started());
        }
        // One is at its language dialog, its record saying so (its second shot follows it).
        ASSERT_TRUE(quorvel::testing::WaitForFile(shots / "02-recorded.png", std::chrono::seconds(120)));
        auto reached = [&](int i) {
            return ReadFile(records[static_cast<size_t>(i)]).find("at_language") != std::string::npos;
        };
        // Each other ends by itself (a bound, should one run too) while the one that runs lives on,
        // holding its run; then it is ended.
        std::vector<std::optional<int>> codes(kStarts);
        for (int i = 0; i < kStarts; ++i)
            if (!reached(i)) codes[static_cast<size_t>(i)] = starts[static_cast<size_t>(i)].Wait(120000);
        int ran = 0;
        for (int i = 0; i < kStarts; ++i) {
            quorvel::process::Process& p = starts[static_cast<size_t>(i)];
            std::optional<int> code = codes[static_cast<size_t>(i)];
            if (!code) {
                p.Kill(SIGKILL);
                code = p.Wait();
            }
            if (reached(i)) {
                ++ran;
                continue;
            }
            // The refusal's box is one the script did not expect: the run ends with 3 and names it.
            EXPECT_EQ(code, 3) << i;
            EXPECT_NE(ReadFile(records[static_cast<size_t>(i)]).find(T(134)), std::string::npos) << i;
        }
        std::string said;
        for (const fs::path& r : records) said += "\n" + r.filename().string() + ": " + ReadFile(r).substr(0, 600);
        EXPECT_EQ(ran, 1) << said;
    }
}

TEST_F(InstallerStartup, CompanionRunOverAnInstalledModel)
{
    // A model counts as installed by its driver file. The first copy list is
    // the one without the VxD, so only its *.386 lines (none) are taken and
    // the later lists whole.
    std::ofstream(root_ / "c/windows/system/QL5380.DRV", std::ios::binary) << "old driver";
    fs::path inf = root_ / "d/QUORVEL/DISK1/QL5380.INF";
    std::string text = ReadFile(inf);
    const std::string lists = "CopyFiles=QL.VXD,QL.FILES,QL.UI";
    for (size_t at; (at = text.find(lists)) != std::string::npos;)
        text.replace(at, lists.size(), "CopyFiles=QL.FILES,QL.VXD,QL.UI");
    std::ofstream(inf, std::ios::binary | std::ios::trunc) << text;
    // No MODE_INSTALL, no driver question and no demo: the language, then the fonts and help questions.
    const std::string script =
        "dialog LANGUAGE\npress 22\npress 1\nanswer messagebox no\nanswer messagebox no\n"
        "answer messagebox ok WIN.B00\nanswer messagebox ok SYSTEM.B00\nanswer messagebox ok README\n"
        "dialog WIN_RESTART\npress 1021\n";
    EXPECT_EQ(Program(script, {"/1"}), 0);
    auto boxes = Boxes();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, T(143));
    EXPECT_EQ(boxes[1].text, T(239));
    fs::path sys = root_ / "c/windows/system";
    EXPECT_EQ(ReadFile(sys / "QLBIDI.386"), ReadFile(root_ / "d/QUORVEL/DISK1/QLBIDI.386"));
    EXPECT_EQ(ReadFile(sys / "QLUI.DLL"), ReadFile(root_ / "originals/QLUI.DLL"));
    EXPECT_EQ(ReadFile(sys / "QL5380.DRV"), "old driver");
    for (const char* skipped : {"QL5380.HLP", "QVLM.DLL", "QLDIAG.EXE", "lpt.bz", "QLDEMO.PRN", "PAVLIN32.EXE"})
        EXPECT_FALSE(fs::exists(sys / skipped)) << skipped;
    // Nothing registered with the spooler.
    EXPECT_EQ(ReadFile(root_ / "spool95/drivers"), "");
    EXPECT_EQ(ReadFile(root_ / "spool95/printers"), "");
    std::string ini = ReadFile(root_ / "c/windows/QUENSY.INI");
    EXPECT_NE(ini.find("File0100=C:\\WINDOWS\\SYSTEM\\QLBIDI.386\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("File0101=C:\\WINDOWS\\SYSTEM\\QLUI.DLL\r\n"), std::string::npos) << ini;
}

TEST_F(InstallerStartup, NoDriverRunMakesTheGroupsOfItsLanguage)
{
    // The language of an earlier run, German; Program Manager up; the start
    // waits its two seconds on a clock ten times as fast.
    std::ofstream(root_ / "c/windows/QUENSY.INI", std::ios::binary) << "[Install]\r\nLanguage=2\r\n";
    Child progman({PROGMAN, "serve"});
    ASSERT_TRUE(progman.Ready());
    ::setenv("QUORVEL_TIME_SCALE", "0.1", 1);
    // No language dialog: the fonts and help questions, then the end of an install.
    int code = Program("answer messagebox no\nanswer messagebox no\nanswer messagebox ok\n", {"/ND"});
    ::unsetenv("QUORVEL_TIME_SCALE");
    EXPECT_EQ(code, 0);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, T(143));
    EXPECT_EQ(boxes[1].text, T(239));
    EXPECT_EQ(boxes[2].text.substr(0, T(156).find("%s")), T(156).substr(0, T(156).find("%s")));
    // The German set's group, and the copies an uninstall starts from.
    std::string groups = ReadFile(root_ / "progman/groups");
    EXPECT_NE(groups.find("Quorvel Drucker"), std::string::npos) << groups;
    EXPECT_EQ(groups.find("Quorvel Printer"), std::string::npos) << groups;
    EXPECT_TRUE(fs::exists(root_ / "c/windows/system/QUENSY.IN1"));
    EXPECT_TRUE(fs::exists(root_ / "c/windows/system/QUENSY.IN2"));
    EXPECT_FALSE(fs::exists(root_ / "c/windows/system/QL5380.DRV"));
}

TEST_F(InstallerStartup, NewerWindowsSkipsTheDriver)
{
    std::ofstream(root_ / "d/QUORVEL/DISK1/INSTALL.INF", std::ios::app) << "[WIN95SETUP]\r\n1\r\n";
    struct Case {
        const char* minor;
        const char* answers;  // after the language
        bool driverAsked;
    } cases[] = {
        // A newer Windows brings the driver itself: the notice, the fonts question declined.
        {"10", "answer messagebox no\nanswer messagebox ok\n", false},
        // Windows 95 itself gets the driver: its question, the demo's and the fonts' declined.
        {"0", "answer messagebox no\nanswer messagebox no\nanswer messagebox no\n", true},
    };
    for (const Case& c : cases) {
        Machine(c.minor);
        EXPECT_EQ(Program(std::string("dialog LANGUAGE\npress 22\npress 1\n") + c.answers), 0) << c.minor;
        auto boxes = Boxes();
        ASSERT_FALSE(boxes.empty()) << c.minor;
        const std::string notice = T(178) + T(179) + T(180) + T(181);
        if (c.driverAsked) {
            EXPECT_EQ(boxes[0].text, T(139)) << c.minor;
            for (const Box& b : boxes) EXPECT_NE(b.text, notice) << c.minor;
        } else {
            EXPECT_NE(boxes[0].text, T(139)) << c.minor;
            EXPECT_EQ(boxes.back().text, notice) << c.minor;
        }
        EXPECT_FALSE(fs::exists(root_ / "c/windows/system/QL5380.DRV")) << c.minor;
    }
}

TEST_F(InstallerStartup, DisabledLanguageIsRefused)
{
    std::ofstream(root_ / "d/QUORVEL/DISK1/INSTALL.INF", std::ios::binary | std::ios::app)
        << "[Disable.Win95]\r\nDeutsch=1\r\n";
    struct Case {
        int radio;
        const char* answers;
        bool refused;
    } cases[] = {
        // German is disabled: the way through the Add Printer wizard, and nothing copied.
        {22, "answer messagebox ok\n", true},
        // English is not: the driver question (and the demo's and the fonts', declined).
        {20, "answer messagebox no\nanswer messagebox no\nanswer messagebox no\n", false},
    };
    for (const Case& c : cases) {
        std::string script = "dialog LANGUAGE\npress " + std::to_string(c.radio) + "\npress 1\n" + c.answers;
        EXPECT_EQ(Program(script), 0) << c.radio;
        auto boxes = Boxes();
        ASSERT_FALSE(boxes.empty()) << c.radio;
        if (c.refused) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, T(178) + T(179) + T(180) + T(181));
            EXPECT_EQ(boxes[0].caption, T(162));
        } else {
            EXPECT_EQ(boxes[0].text, T(139));
        }
        EXPECT_FALSE(fs::exists(root_ / "c/windows/system/QL5380.DRV")) << c.radio;
        EXPECT_FALSE(fs::exists(root_ / "c/windows/system/QLBIDI.386")) << c.radio;
    }
}

TEST_F(InstallerStartup, FailedStartLeavesNoScriptCopy)
{
    // The disk path of an earlier run names a folder whose INSTALL.INF is
    // empty: the copy is made, then cannot be read.
    std::ofstream(root_ / "c/windows/QUENSY.INI", std::ios::binary) << "[Install]\r\nDiskPath=D:\\EMPTY\r\n";
    fs::create_directories(root_ / "d/EMPTY");
    std::ofstream(root_ / "d/EMPTY/INSTALL.INF", std::ios::binary);
    EXPECT_EQ(Program("answer messagebox ok\n"), 1);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, T(131) + "\nD:\\EMPTY\\INSTALL.INF: the file is empty");
    EXPECT_FALSE(fs::exists(root_ / "c/windows/~QV00001.txt"));
    // So the next start is a start, not a hand-off: its language dialog comes.
    fs::remove(root_ / "c/windows/QUENSY.INI");
    EXPECT_EQ(Program("dialog LANGUAGE\npress 2\n"), 0);
    EXPECT_TRUE(Boxes().empty());

    // An uninstall start whose copy of INSTALL.INF is empty: what it put in place goes again.
    fs::path sys = root_ / "c/windows/system";
    std::ofstream(sys / "QUENSY.IN1", std::ios::binary);
    std::ofstream(sys / "QUENSY.IN2", std::ios::binary) << "[Manufacturer]\r\n";
    std::ofstream(root_ / "c/windows/QUENSY.INI", std::ios::binary)
        << "[Install]\r\nInf1=C:\\WINDOWS\\SYSTEM\\QUENSY.IN1\r\nInf2=C:\\WINDOWS\\SYSTEM\\QUENSY.IN2\r\n";
    EXPECT_EQ(Program("answer messagebox ok\nanswer messagebox ok\n", {"C:\\WINDOWS\\QUENSY.INI"}), 1);
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, T(131));
    EXPECT_FALSE(fs::exists(sys / "INSTALL.INF"));
    EXPECT_FALSE(fs::exists(root_ / "c/windows/~QV00001.txt"));
}

TEST_F(InstallerStartup, MissingFileIsAskedFor)
{
    // A driver file missing under both its names: the prompt names it and the
    // folder looked in; Cancel fails the install.
    fs::remove(root_ / "d/QUORVEL/DISK1/QL5380.HLP");
    const std::string script =
        "dialog LANGUAGE\npress 22\npress 1\nanswer messagebox yes\ndialog SELECTDRV\npress 1\n"
        "answer messagebox retry QL5380.HLP\nanswer messagebox cancel QL5380.HLP\n"
        "answer messagebox ok SYSTEM.B00\nanswer messagebox ok\n";
    EXPECT_EQ(Program(script), 0);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[1].text, boxes[2].text);
    EXPECT_NE(boxes[1].text.find("QL5380.HLP" + T(132)), std::string::npos) << boxes[1].text;
    EXPECT_NE(boxes[1].text.find("D:\\QUORVEL\\DISK1"), std::string::npos) << boxes[1].text;
    std::string failed = T(153);
    failed.replace(failed.find("%s"), 2, T(240));
    EXPECT_EQ(boxes.back().text, failed);
    EXPECT_EQ(ReadFile(root_ / "spool95/printers"), "");
}

// Every file of the machine root but the set's originals, the platform's
// own folder and Program Manager's log, with a digest of its bytes.
std::map<std::string, size_t> MachineFiles(const fs::path& root)
{
    std::map<std::string, size_t> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = "./" + fs::relative(it->path(), root).generic_string();
        if (it->is_directory() && (rel == "./originals" || rel == "./.quorvel")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || rel == "./progman/log") continue;
        out[rel] = std::hash<std::string>{}(ReadFile(it->path()));
    }
    return out;
}

TEST_F(InstallerStartup, SecondRunOffersRemoval)
{
    Child progman({PROGMAN, "serve"});
    ASSERT_TRUE(progman.Ready());
    auto before = MachineFiles(root_);
    ASSERT_EQ(Program(ReadFile(fs::path(SAMPLE_DIR) / "install.script")), 0);
    ASSERT_NE(ReadFile(root_ / "spool95/printers"), "");
    // The set's installer again, with no words: the model is installed, so
    // it asks Install or Uninstall, and the removal goes as an uninstall start's.
    const std::string again =
        "dialog LANGUAGE\npress 22\npress 1\n"
        "dialog MODE_INSTALL\nsettled\nshot mode_install_again\npress 621\npress 1\n"
        "dialog SELECTDRVMULTI\nselect 119 QL-5380N\npress 1\n"
        "answer messagebox ok\ndialog WIN_RESTART\npress 1021\n";
    EXPECT_EQ(Program(again), 0);
    auto boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text.substr(0, T(155).find("%s")), T(155).substr(0, T(155).find("%s")));
    EXPECT_EQ(ReadFile(root_ / "spool95/printers"), "");
    EXPECT_FALSE(fs::exists(root_ / "c/windows/system/QL5380.DRV"));
    EXPECT_FALSE(fs::exists(root_ / "c/windows/QUENSY.INI"));
    std::string system = ReadFile(root_ / "c/windows/SYSTEM.INI");
    EXPECT_EQ(system.find("\r\ndevice=QLBIDI.386"), std::string::npos) << system;
    // What the install and the removal together leave: the list the install demo keeps.
    std::set<std::string> left;
    for (const auto& [path, digest] : MachineFiles(root_)) {
        auto was = before.find(path);
        if (was == before.end() || was->second != digest) left.insert(path);
    }
    std::set<std::string> want;
    std::istringstream list(ReadFile(LEFT_LIST));
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) want.insert(line);
    EXPECT_EQ(left, want);
}

TEST_F(InstallerStartup, BackgroundBands)
{
    const std::string script = "dialog LANGUAGE\nwindow InstallWClass\nshot background\ndialog LANGUAGE\npress 2\n";
    EXPECT_EQ(Program(script), 0);
    QImage shot(QString::fromStdString((t_ / "shots/01-background.png").string()));
    ASSERT_FALSE(shot.isNull());
    const auto [width, height] = ScreenSize();
    ASSERT_GT(height, 0) << "SCREEN_SIZE gives no WIDTHxHEIGHT";
    const int h = height - 1;
    const int band = (h / 255) * 2 + 2;
    const int blue = 2 * (h / band);
    EXPECT_EQ(shot.height(), h);
    EXPECT_EQ(shot.width(), width - 1);
    EXPECT_EQ(shot.pixelColor(3, 0), QColor(0, 0, blue));
    EXPECT_EQ(shot.pixelColor(3, band), QColor(0, 0, blue - 2));
    EXPECT_EQ(shot.pixelColor(3, band - 1), QColor(0, 0, blue));
}

}  // namespace
