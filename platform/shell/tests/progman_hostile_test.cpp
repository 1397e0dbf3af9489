// progman fed what hostile input feeds it: its groups file and its log bad in
// every way, places where they cannot be written, and no display. Each case
// ends with a non-zero exit naming the file, or, for a command over DDE, a
// negative answer; either way the files stay as they were.
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/ui/dde.h"
#include "quorvel/ui/xwindow.h"

#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QProcess>
#include <QWidget>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <unistd.h>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;
namespace ui = quorvel::ui;

enum : int { kUsage = 2, kBadFile = 3 };

std::string_view Cause(BadInput kind, Reader reader = Reader::Tool)
{
    switch (kind) {
        case BadInput::Folder: return "Is a directory";
        case BadInput::Unreadable: return "Input/output error";
        case BadInput::Fifo:
        case BadInput::Device: return ReadCause(kind, reader);
        default: return {};
    }
}

// A groups file as progman writes it: one group with one item.
const char* const kGroups = "QUORVEL PROGMAN 1\nG\tTools\t\t1\nI\tC:\\TOOL.EXE\tTool\t\t0\n";

// The client's side of one conversation with a running `progman serve`.
class DdeClient : public QWidget, public ui::CWnd {
public:
    DdeClient() : CWnd(this) { ui::RegisterXWindow(this, "ProgmanHostileClient", ""); }
    ~DdeClient() override { ui::UnregisterXWindow(this); }

    bool Connect()
    {
        const ui::ATOM atom = ui::GlobalAddAtom("PROGMAN");
        ui::BroadcastXMessage(ui::WM_DDE_INITIATE, ui::XHandleOf(this), LPARAM(atom) | LPARAM(atom) << 16);
        const bool found = SpinUntil([this] { return server_ != 0; });
        ui::GlobalDeleteAtom(atom);
        return found;
    }
    // Whether the server took the command.
    bool Execute(const std::string& text)
    {
        answered_ = false;
        ui::PostXMessageWithData(server_, ui::WM_DDE_EXECUTE, ui::XHandleOf(this), QByteArray::fromStdString(text));
        EXPECT_TRUE(SpinUntil([this] { return answered_; })) << text;
        return (status_ & ui::kDdeAck) != 0;
    }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg != ui::WM_DDE_ACK) return 0;
        if (!server_) {
            server_ = ui::HWND(wParam);
            return 0;
        }
        ui::UINT_PTR status = 0;
        ui::UnpackDDElParam(msg, lParam, &status, nullptr);
        status_ = WORD(status);
        answered_ = true;
        return 0;
    }

private:
    ui::HWND server_ = 0;
    WORD status_ = 0;
    bool answered_ = false;
};

class ProgmanHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application<QApplication>("progman_hostile_test");
        ASSERT_TRUE(dir_.Valid());
        root_ = dir_ / "root";
        fs::create_directories(Folder());
        options_.env = {{"QUORVEL_ROOT", root_.string()}, {"QT_QPA_PLATFORM", "offscreen"}};
        ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
    }
    void TearDown() override
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(30000);
        }
    }

    fs::path Folder() const { return root_ / "progman"; }
    HostileRun Run(const std::vector<std::string>& args, HostileOptions o = {}) const
    {
        for (const auto& [k, v] : options_.env) o.env.emplace(k, v);
        return RunHostile(PROGMAN, args, o);
    }
    // A server of the test's own, until it prints "ready" (true) or ends.
    bool Serve(std::uint64_t sizeLimit = 0)
    {
        server_.setChildProcessModifier([sizeLimit] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // As RunHostile's runs: a read-only folder is read-only for root too.
            if (::geteuid() == 0)
                for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                    ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
            if (sizeLimit) {
                struct rlimit lim {
                    static_cast<rlim_t>(sizeLimit), static_cast<rlim_t>(sizeLimit)
                };
                ::setrlimit(RLIMIT_FSIZE, &lim);
            }
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        server_.setProcessEnvironment(env);
        server_.start(PROGMAN, {"serve"});
        std::string out;
        SpinUntil([&] {
            out += server_.readAllStandardOutput().toStdString();
            return out.find("ready\n") != std::string::npos || server_.state() == QProcess::NotRunning;
        });
        return out.find("ready\n") != std::string::npos;
    }

    TempDir dir_{"progman-hostile"};
    fs::path root_;
    HostileOptions options_;
    QProcess server_;
};

TEST_F(ProgmanHostile, AGroupsFileThatDoesNotReadIsNamedAndKept)
{
    const fs::path groups = Folder() / "groups";
    WriteFile(Folder() / "log", "the last run's log\n");
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        PlaceBadInput(kind, groups, dir_ / "in", kGroups);
        std::error_code ec;
        const bool file = fs::is_regular_file(groups, ec);
        const std::string bytes = file ? ReadFile(groups) : std::string();
        std::optional<FifoFeed> feed(std::in_place, groups);  // the listing reads a pipe to its end
        HostileRun list = Run({"groups"});
        feed.reset();
        if (kind == BadInput::Missing) {
            // No file yet is no groups.
            EXPECT_EQ(list.exitCode, 0);
            EXPECT_EQ(list.out, "");
            continue;
        }
        EXPECT_TRUE(EndedWell(list, groups.string(), kBadFile, Cause(kind)));
        // A server does not start on it, and leaves the last run's log; it has a window, and
        // refuses a pipe or a device at once.
        feed.emplace(groups);
        EXPECT_TRUE(EndedWell(Run({"serve"}), groups.string(), kBadFile, Cause(kind, Reader::Window)));
        EXPECT_EQ(ReadFile(Folder() / "log"), "the last run's log\n");
        if (file) {
            EXPECT_EQ(ReadFile(groups), bytes);
        }
    }
}

TEST_F(ProgmanHostile, ALogThatDoesNotReadIsNamed)
{
    const fs::path log = Folder() / "log";
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path made = PlaceBadInput(kind, log, dir_ / "in", "initiate PROGMAN PROGMAN\n");
        const FifoFeed feed(log);
        HostileRun run = Run({"log"});
        if (ReadRefuses(kind)) {
            EXPECT_TRUE(EndedWell(run, log.string(), kBadFile, Cause(kind)));
        } else {
            // None yet is an empty log; any other bytes are shown as they are (a pipe's to its end).
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out, kind == BadInput::Missing ? std::string()
                               : kind == BadInput::Fifo  ? ReadFile(MakeBadInput(BadInput::Garbage, dir_ / "garbage"))
                                                         : ReadFile(made));
        }
    }
}

TEST_F(ProgmanHostile, AServerWhoseLogCannotBeWrittenDoesNotStart)
{
    WriteFile(Folder() / "groups", kGroups);
    const fs::path log = Folder() / "log";
    // A folder in the log's place.
    fs::create_directories(log / "inside");
    EXPECT_TRUE(EndedWell(Run({"serve"}), log.string(), kBadFile, "Is a directory"));
    fs::remove_all(log);
    // There is none yet and its folder cannot be written. (An old log the
    // server may write is its to empty: each run has a log of its own.)
    fs::permissions(Folder(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    HostileRun run = Run({"serve"});
    fs::permissions(Folder(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(EndedWell(run, log.string(), kBadFile, "Permission denied"));
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(ReadFile(Folder() / "groups"), kGroups);
}

TEST_F(ProgmanHostile, ACommandWhoseGroupsCannotBeSavedIsRefused)
{
    // Groups larger than the file-size limit: the next change cannot be saved.
    std::string big = "QUORVEL PROGMAN 1\nG\tTools\t\t1\n";
    for (int i = 0; i < 40; ++i)
        big += "I\tC:\\TOOL" + std::to_string(i) + ".EXE\tTool " + std::to_string(i) + "\t\t0\n";
    WriteFile(Folder() / "groups", big);
    fs::create_directories(root_ / "c/ro");
    fs::permissions(root_ / "c/ro", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_TRUE(Serve(1024));
    DdeClient client;
    ASSERT_TRUE(client.Connect());
    EXPECT_FALSE(client.Execute("[creategroup(More)]"));
    EXPECT_EQ(ReadFile(Folder() / "groups"), big);
    // A group file in a folder that cannot be written.
    EXPECT_FALSE(client.Execute("[creategroup(Other,C:\\RO\\OTHER.GRP)]"));
    EXPECT_FALSE(fs::exists(root_ / "c/ro/OTHER.GRP"));
    // A group file on a full disk.
    fs::create_symlink("/dev/full", root_ / "c/FULL.GRP");
    EXPECT_FALSE(client.Execute("[creategroup(Full,C:\\FULL.GRP)]"));
    EXPECT_EQ(ReadFile(Folder() / "groups"), big);
    fs::permissions(root_ / "c/ro", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(ProgmanHostile, WrongWordsAndNoDisplayAreRefused)
{
    EXPECT_TRUE(EndedWell(Run({"groups", "extra"}), "usage", kUsage));
    EXPECT_TRUE(EndedWell(Run({"serve", "--die-at", "x"}), "--die-at", kUsage));
    EXPECT_TRUE(EndedWell(Run({"serve", "--bogus"}), "--bogus", kUsage));
    EXPECT_TRUE(EndedWell(Run({"frobnicate"}), "usage", kUsage));
    // No display at all, and one that names no server.
    for (NoDisplay way : kNoDisplays) {
        SCOPED_TRACE(Name(way));
        HostileRun run = RunHostile(PROGMAN, {"serve"}, WithoutDisplay(way, options_));
        EXPECT_TRUE(EndedWell(run, "display", kUsage));
    }
    EXPECT_FALSE(fs::exists(Folder() / "log"));
}

TEST_F(ProgmanHostile, StandardOutputThatCannotBeWrittenFailsTheRun)
{
    WriteFile(Folder() / "groups", kGroups);
    HostileOptions o;
    o.fullOutput = true;
    HostileRun run = Run({"groups"}, o);
    EXPECT_TRUE(EndedWell(run, "standard output", 1, "No space left on device"));
}

}  // namespace
