// The program's start, run as a child from a copy in the sample set: the
// command line's forms, the hand-off file, a second installer, the
// no-driver run, the newer Windows, and the background's gradient.
#include "quorvel/core/process.h"
#include "quorvel/core/strings.h"
#include "quorvel/testing/tempdir.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
extern char** environ;

namespace {

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Box {
    std::string text, caption;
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
        std::istringstream in(Slurp(t_ / "record.jsonl"));
        for (std::string line; std::getline(in, line);) {
            QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (o["kind"].toString() == "messagebox")
                out.push_back({o["text"].toString().toStdString(), o["caption"].toString().toStdString()});
        }
        return out;
    }
    // A text of the table as the record shows it.
    std::string T(unsigned id) const { return FromGbk(texts_.Get(id)); }
    static std::string FromGbk(const std::string& bytes)
    {
        std::string out;
        fs::path tmp = fs::temp_directory_path() / ("gbk-" + std::to_string(::getpid()));
        std::ofstream(tmp, std::ios::binary | std::ios::trunc) << bytes;
        std::string cmd = "iconv -f GBK -t UTF-8 " + tmp.string();
        if (FILE* f = ::popen(cmd.c_str(), "r")) {
            char buf[512];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
            ::pclose(f);
        }
        fs::remove(tmp);
        return out;
    }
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
    EXPECT_EQ(Program("answer messagebox ok\nanswer messagebox ok\n", {"/1 "}), 0);
    auto boxes = Boxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes.back().text, T(131));
    EXPECT_EQ(boxes.back().caption, T(163));
}

TEST_F(InstallerStartup, BadHandOffIsDeleted)
{
    for (std::string content : {std::string(), std::string("[PRIVATE.INI]\r\nQUENSY.INI\r\n")}) {
        fs::path handOff = root_ / "c/windows/~QV00001.txt";
        std::ofstream(handOff, std::ios::binary | std::ios::trunc) << content;
        EXPECT_EQ(Program("answer messagebox ok\n"), 0);
        EXPECT_FALSE(fs::exists(handOff));
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << content;
        EXPECT_EQ(boxes[0].text, T(170));
        EXPECT_EQ(boxes[0].caption, T(171));
    }
}

TEST_F(InstallerStartup, SecondInstallerIsRefused)
{
    for (const char* cls : {"InstallWClass", "WLInstallWClass"}) {
        // The window is there once the fixture says so on its output.
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string exe = JESSALY_FIXTURE;
        std::vector<std::string> words{exe, "--stay", "--class", cls};
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        char buf[8] = {};
        size_t got = 0;
        while (got < 6) {
            ssize_t n = ::read(out[0], buf + got, 6 - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(out[0]);
        ASSERT_EQ(std::string(buf, got), "ready\n");
        EXPECT_EQ(Program("answer messagebox ok\n"), 0);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << cls;
        EXPECT_EQ(boxes[0].text, T(134));
        EXPECT_EQ(boxes[0].caption, T(163));
    }
}

TEST_F(InstallerStartup, NewerWindowsSkipsTheDriver)
{
    std::ofstream(root_ / "d/QUORVEL/DISK1/INSTALL.INF", std::ios::app) << "[WIN95SETUP]\r\n1\r\n";
    const std::string script =
        "dialog LANGUAGE\npress 22\npress 1\nanswer messagebox no\n"
        "answer messagebox ok\n";
    Machine("10");
    EXPECT_EQ(Program(script), 0);
    auto boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, T(178) + T(179) + T(180) + T(181));
    EXPECT_FALSE(fs::exists(root_ / "c/windows/system/QL5380.DRV"));
}

TEST_F(InstallerStartup, BackgroundBands)
{
    const std::string script = "dialog LANGUAGE\nwindow InstallWClass\nshot background\ndialog LANGUAGE\npress 2\n";
    EXPECT_EQ(Program(script), 0);
    QImage shot(QString::fromStdString((t_ / "shots/01-background.png").string()));
    ASSERT_FALSE(shot.isNull());
    const int h = SCREEN_HEIGHT - 1;
    const int band = (h / 255) * 2 + 2;
    const int blue = 2 * (h / band);
    EXPECT_EQ(shot.height(), h);
    EXPECT_EQ(shot.width(), SCREEN_WIDTH - 1);
    EXPECT_EQ(shot.pixelColor(3, 0), QColor(0, 0, blue));
    EXPECT_EQ(shot.pixelColor(3, band), QColor(0, 0, blue - 2));
    EXPECT_EQ(shot.pixelColor(3, band - 1), QColor(0, 0, blue));
}

}  // namespace
