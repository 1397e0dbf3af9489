// The pavlin32 program fed what hostile input feeds it, from the sample set:
// the setup script beside the program, the printer's script it names, the
// private INI of an earlier run (read at every start, and named on the command
// line for a removal) and the two script copies that one names; the outputs
// (the Windows folder that takes the script copies, the copy of the printer's
// script, the private INI, the driver files in the system folder); wrong words
// on the command line and a run with no display. Each run is a child process
// driven by a script with its boxes recorded; a row checks that the run ended
// by itself with its exit code, that each box says what it must (the file and
// the cause), and that the machine's files are as the row says afterwards.
#include "quorvel/core/codepage.h"
#include "quorvel/core/strings.h"
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

// What the platform makes of a machine the first time a window opens (its locks, the
// spooler's folders, the temporary folder, drive A), and WIN.INI, where a start that
// goes on writes the parallel ports it found.
bool Layout(const std::string& name, bool started)
{
    for (const char* own : {".quorvel", "a", "c/windows/temp", "c/windows/system/spool"})
        if (name == own || name.rfind(std::string(own) + "/", 0) == 0) return true;
    return started && name == "c/windows/WIN.INI";
}

// The names two snapshots differ in, but for the platform's own.
std::string Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
                        bool started = false)
{
    std::string out;
    for (const auto& [name, bytes] : a) {
        if (Layout(name, started)) continue;
        auto it = b.find(name);
        if (it == b.end())
            out += " gone:" + name;
        else if (it->second != bytes)
            out += " changed:" + name;
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name) && !Layout(name, started)) out += " new:" + name;
    return out;
}

struct Box {
    std::string text, caption;
};

struct PavlinRun {
    HostileRun run;
    std::vector<Box> boxes;
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const Box& b : boxes) out.push_back(b.text);
        return out;
    }
};

// What a box must say: every piece somewhere in its text.
using Said = std::vector<std::string>;

constexpr const char* kDisk = "d/QUORVEL/DISK1";
constexpr const char* kInstallInf = "D:\\QUORVEL\\DISK1\\INSTALL.INF";
constexpr const char* kPrinterInf = "D:\\QUORVEL\\DISK1\\QL5380.INF";
constexpr const char* kPrivateIni = "C:\\WINDOWS\\QUENSY.INI";
constexpr const char* kInf1 = "C:\\WINDOWS\\SYSTEM\\QUENSY.IN1";
constexpr const char* kInf2 = "C:\\WINDOWS\\SYSTEM\\QUENSY.IN2";

// The answers that take a run to the end of the language dialog (Cancel ends it).
const std::string kCancelLanguage = "dialog LANGUAGE\npress 2\n";
// German, Yes to the driver, the one model: the copy of the driver files follows.
const std::string kToTheDriverCopy =
    "dialog LANGUAGE\npress 22\npress 1\nanswer messagebox yes\ndialog SELECTDRV\npress 1\n";

// What a reader of a script says of a kind of bad input.
std::string ScriptCause(BadInput kind)
{
    switch (kind) {
        case BadInput::Empty: return "is empty";
        case BadInput::Folder: return "Is a directory";
        case BadInput::Unreadable: return "Input/output error";
        case BadInput::Garbage: return "no text";
        case BadInput::LongLine: return "larger than";
        case BadInput::BadUtf8: return "no [section]";
        // A pipe or a device is refused at once, never waited on.
        case BadInput::Fifo:
        case BadInput::Device: return std::string(ReadCause(kind, Reader::Window));
        default: return "?";
    }
}

class PavlinHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work_.Valid());
        fs::create_directories(Runtime());
        ::chmod(Runtime().c_str(), 0700);
        texts_.Load(PAVLIN32_STR);
    }
    // Read-only folders a row left, so that the next row's set (and the end) can remove them.
    void TearDown() override { MakeWritable(work_.Path()); }

    fs::path Root() const { return work_ / "root"; }
    fs::path Runtime() const { return work_ / "run"; }
    fs::path Disk() const { return Root() / kDisk; }
    fs::path Windows() const { return Root() / "c" / "windows"; }
    fs::path System() const { return Windows() / "system"; }

    // A new sample set and machine: a copy, times and modes kept, of the one the run made first.
    void Fresh()
    {
        MakeWritable(work_.Path());
        std::error_code ec;
        fs::remove_all(Root(), ec);
        const fs::path& sample = Sample();
        ASSERT_FALSE(sample.empty());
        HostileRun copied = RunHostile("/bin/cp", {"-a", sample.string(), Root().string()});
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
    }
    // The sample set and machine the script makes, once for the whole run: each row's own
    // making of it cost as much as the row.
    static const fs::path& Sample()
    {
        static TempDir dir{"pavlin32-sample"};
        static const fs::path root = [] {
            HostileOptions o;
            o.timeoutMs = 60000;
            const fs::path made = dir.Path() / "root";
            HostileRun run = RunHostile("/bin/sh", {SAMPLE_MAKER, made.string(), BUILD_DIR}, o);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            return run.exitCode == 0 ? made : fs::path();
        }();
        return root;
    }

    // The private INI and script copies of an earlier install, for a removal start.
    void EarlierInstall()
    {
        WriteFile(Windows() / "QUENSY.INI", PrivateIni());
        fs::copy_file(Disk() / "INSTALL.INF", System() / "QUENSY.IN1", fs::copy_options::overwrite_existing);
        fs::copy_file(Disk() / "QL5380.INF", System() / "QUENSY.IN2", fs::copy_options::overwrite_existing);
    }
    static std::string PrivateIni()
    {
        return "[Install]\r\nLanguage=2\r\nInf1=C:\\WINDOWS\\SYSTEM\\QUENSY.IN1\r\n"
               "Inf2=C:\\WINDOWS\\SYSTEM\\QUENSY.IN2\r\n";
    }

    // The bad input of a kind at `at` (a link for the unreadable kind, nothing when missing).
    void PlaceBadInput(BadInput kind, const fs::path& at)
    {
        const std::string good = fs::is_regular_file(at) ? ReadFile(at) : std::string();
        feed_.reset();
        quorvel::testing::PlaceBadInput(kind, at, work_ / "inputs" / std::to_string(++runs_), good);
        feed_ = std::make_unique<FifoFeed>(at);
    }

    PavlinRun Run(const std::string& script, const std::vector<std::string>& args = {}, std::uint64_t sizeLimit = 0,
                  std::map<std::string, std::string> env = {})
    {
        const fs::path file = work_ / ("run" + std::to_string(++runs_) + ".script");
        WriteFile(file, script);
        HostileOptions o;
        o.env = {{"QUORVEL_ROOT", Root().string()},
                 {"XDG_RUNTIME_DIR", Runtime().string()},
                 {"QT_QPA_PLATFORM", "offscreen"},
                 {"QUORVEL_UI_SCRIPT", file.string()},
                 // On standard error: a record file would meet the size limit of a row.
                 {"QUORVEL_UI_RECORD", "/dev/stderr"},
                 {"QUORVEL_UI_TIMEOUT", "20"}};
        for (const auto& [k, v] : env) o.env[k] = v;
        o.fileSizeLimit = sizeLimit;
        o.timeoutMs = 120000;
        PavlinRun r;
        r.run = RunHostile((Disk() / "PAVLIN32.EXE").string(), args, o);
        std::istringstream lines(r.run.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("{\"", 0) != 0) continue;
            QJsonObject obj = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (obj.value("kind").toString() == "messagebox")
                r.boxes.push_back(
                    {obj.value("text").toString().toStdString(), obj.value("caption").toString().toStdString()});
        }
        return r;
    }

    // A script answering the boxes in turn.
    static std::string Answers(const std::vector<Said>& said)
    {
        std::string s;
        for (size_t i = 0; i < said.size(); ++i) s += "answer messagebox ok\n";
        return s;
    }

    std::string T(unsigned id) const { return quorvel::codepage::ToUtf8(quorvel::codepage::kCp936, texts_.Get(id)); }

    TempDir work_{"pavlin32-hostile"};
    std::unique_ptr<FifoFeed> feed_;  // the other end of a FIFO row's input
    int runs_ = 0;
    quorvel::strings::Table texts_;
};

// The setup script beside the program, read as the start's first script.
TEST_F(PavlinHostile, TheSetupScript)
{
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        Fresh();
        PlaceBadInput(kind, Disk() / "INSTALL.INF");
        const auto before = Snapshot(Root());
        if (kind == BadInput::Cut) {
            // A script has no end mark: a cut one is a shorter script, and the start
            // reads the sections it still has.
            PavlinRun r = Run(kCancelLanguage);
            EXPECT_TRUE(EndedWithBoxes(r.run, 0, r.Texts(), {}));
            EXPECT_EQ(Differences(before, Snapshot(Root()), true), "");
            continue;
        }
        std::vector<Said> said;
        if (kind == BadInput::Missing)
            said = {{"INSTALL.INF" + T(132)}};
        else
            said = {{T(131), kInstallInf, ScriptCause(kind)}};
        PavlinRun r = Run(Answers(said));
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        EXPECT_EQ(Differences(before, Snapshot(Root())), "");
    }
}

// The printer's script the setup script names, read at the start and again by
// the driver's phase.
TEST_F(PavlinHostile, ThePrinterScript)
{
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        Fresh();
        PlaceBadInput(kind, Disk() / "QL5380.INF");
        const auto before = Snapshot(Root());
        if (kind == BadInput::Missing) {
            // The start's look for an installed model and the driver's phase each say it is not found.
            const std::vector<Said> said = {{T(19) + T(132)}, {"QL5380.INF" + T(132)}};
            PavlinRun r = Run(Answers(said));
            EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
            EXPECT_EQ(Differences(before, Snapshot(Root()), true), "");
            continue;
        }
        if (kind == BadInput::Cut) {
            // Its first half holds the models but not their copy lists: the box for a
            // name the script lacks, and the install stops before anything is copied.
            const std::vector<Said> said = {{T(139)}, {T(131), "strings = "}};
            PavlinRun r = Run(kToTheDriverCopy + Answers({{}}));
            EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
            EXPECT_FALSE(fs::exists(System() / "QL5380.DRV"));
            continue;
        }
        const std::vector<Said> said = {{T(131), kPrinterInf, ScriptCause(kind)}};
        PavlinRun r = Run(Answers(said));
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        EXPECT_EQ(Differences(before, Snapshot(Root())), "");
    }
}

// The private INI of an earlier run, which every start reads for its folders and language.
TEST_F(PavlinHostile, ThePrivateIniAtTheStart)
{
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        Fresh();
        WriteFile(Windows() / "QUENSY.INI", "[Install]\r\nLanguage=2\r\n");
        PlaceBadInput(kind, Windows() / "QUENSY.INI");
        const auto before = Snapshot(Root());
        if (ReadRefuses(kind, Reader::Window)) {
            const std::vector<Said> said = {{kPrivateIni, ScriptCause(kind)}};
            PavlinRun r = Run(Answers(said));
            EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        } else {
            // None (a first install) and an empty one are a private INI without
            // settings; the profile functions read what lines they can of any text,
            // as the system's do, and take the defaults for the rest.
            PavlinRun r = Run(kCancelLanguage);
            EXPECT_TRUE(EndedWithBoxes(r.run, 0, r.Texts(), {}));
        }
        EXPECT_EQ(Differences(before, Snapshot(Root()), true), "");
    }
}

// The private INI named on the command line: a removal start.
TEST_F(PavlinHostile, ThePrivateIniOfARemoval)
{
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        Fresh();
        EarlierInstall();
        PlaceBadInput(kind, Windows() / "QUENSY.INI");
        const auto before = Snapshot(Root());
        Said first;
        switch (kind) {
            case BadInput::Missing: first = {kPrivateIni + T(132)}; break;
            case BadInput::Folder:
            case BadInput::Unreadable:
            case BadInput::Fifo:
            case BadInput::Device: first = {kPrivateIni, ScriptCause(kind)}; break;
            // The cut file has its Inf1 line and half of its Inf2 line ("I").
            case BadInput::Cut: first = {"ERROR", kPrivateIni, "no Inf2"}; break;
            default: first = {"ERROR", kPrivateIni, "no Inf1"}; break;
        }
        const std::vector<Said> said = {first, {T(131)}};
        PavlinRun r = Run(Answers(said), {kPrivateIni});
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        EXPECT_EQ(Differences(before, Snapshot(Root())), "");
    }
}

// The two script copies the private INI names, put back in place by a removal start.
TEST_F(PavlinHostile, TheScriptCopiesOfARemoval)
{
    for (const char* which : {kInf1, kInf2}) {
        const std::string name = std::string(which).substr(std::string(which).rfind('\\') + 1);
        for (BadInput kind : kBadInputs) {
            SCOPED_TRACE(name + " " + Name(kind));
            Fresh();
            EarlierInstall();
            PlaceBadInput(kind, System() / name);
            const auto before = Snapshot(Root());
            if (kind == BadInput::Cut) {
                // The copy of the setup script is read for the printer's script's name, in
                // its first lines; the printer's script's copy for its models, in its
                // first half: the removal goes on to the language.
                PavlinRun r = Run(kCancelLanguage, {kPrivateIni});
                EXPECT_TRUE(EndedWithBoxes(r.run, 0, r.Texts(), {}));
                EXPECT_EQ(Differences(before, Snapshot(Root()), true), "");
                continue;
            }
            Said first;
            if (kind == BadInput::Missing)
                first = {which + T(132)};
            else
                first = {which, ScriptCause(kind)};
            const std::vector<Said> said = {first, {T(131)}};
            PavlinRun r = Run(Answers(said), {kPrivateIni});
            EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
            EXPECT_EQ(Differences(before, Snapshot(Root())), "");
        }
    }
}

// The outputs: the Windows folder that takes the copies of the scripts, the copy
// of the printer's script, the private INI, and the driver's files.
TEST_F(PavlinHostile, TheOutputs)
{
    {
        SCOPED_TRACE("a read-only Windows folder");
        Fresh();
        const auto before = Snapshot(Root());
        fs::permissions(Windows(), fs::perms::owner_read | fs::perms::owner_exec);
        const std::vector<Said> said = {{"C:\\WINDOWS\\~QV00001.txt", "Permission denied"}};
        PavlinRun r = Run(Answers(said));
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        MakeWritable(work_.Path());
        EXPECT_EQ(Differences(before, Snapshot(Root())), "");
    }
    {
        SCOPED_TRACE("a folder in place of the printer script's copy");
        Fresh();
        WriteFile(Windows() / "~QV00002.txt" / "inside", "kept");
        const auto before = Snapshot(Root());
        const std::vector<Said> said = {{"C:\\WINDOWS\\~QV00002.txt", "Is a directory"}};
        PavlinRun r = Run(Answers(said));
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        EXPECT_EQ(Differences(before, Snapshot(Root()), true), "");
    }
    {
        SCOPED_TRACE("a folder in place of the private INI");
        Fresh();
        WriteFile(Windows() / "QUENSY.INI" / "inside", "kept");
        const auto before = Snapshot(Root());
        const std::vector<Said> said = {{kPrivateIni, "Is a directory"}};
        PavlinRun r = Run(Answers(said));
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        EXPECT_EQ(Differences(before, Snapshot(Root())), "");
    }
    {
        SCOPED_TRACE("the private INI over the file-size limit");
        Fresh();
        // More than the limit: its first rewrite (the language chosen) meets it.
        const std::string big = "[Install]\r\n[Notes]\r\nText=" + std::string(5000, 'n') + "\r\n";
        WriteFile(Windows() / "QUENSY.INI", big);
        const std::vector<Said> said = {{kPrivateIni, "File too large"}};
        PavlinRun r = Run("dialog LANGUAGE\npress 22\npress 1\n" + Answers(said), {}, 4096);
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        EXPECT_EQ(ReadFile(Windows() / "QUENSY.INI"), big);
        EXPECT_FALSE(fs::exists(System() / "QL5380.DRV"));
    }
    {
        SCOPED_TRACE("a read-only system folder");
        Fresh();
        const auto before = Snapshot(System());
        fs::permissions(System(), fs::perms::owner_read | fs::perms::owner_exec);
        std::string failed = T(153);
        failed.replace(failed.find("%s"), 2, T(240));
        const std::vector<Said> said = {
            {T(139)}, {"C:\\WINDOWS\\SYSTEM\\", "Permission denied"}, {"SYSTEM.INI"}, {failed}};
        // The VxD went into SYSTEM.INI before the copy stopped: its backup is told.
        PavlinRun r = Run(kToTheDriverCopy + Answers({{}, {}, {}}));
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        MakeWritable(work_.Path());
        EXPECT_EQ(Differences(before, Snapshot(System())), "");
    }
    {
        SCOPED_TRACE("a folder in place of a driver file");
        Fresh();
        WriteFile(System() / "QL5380.HLP" / "inside", "kept");
        std::string failed = T(153);
        failed.replace(failed.find("%s"), 2, T(240));
        const std::vector<Said> said = {
            {T(139)}, {"C:\\WINDOWS\\SYSTEM\\QL5380.HLP", "Is a directory"}, {"SYSTEM.INI"}, {failed}};
        // The VxD went into SYSTEM.INI before the copy stopped: its backup is told.
        PavlinRun r = Run(kToTheDriverCopy + Answers({{}, {}, {}}));
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        EXPECT_EQ(ReadFile(System() / "QL5380.HLP" / "inside"), "kept");
    }
    {
        SCOPED_TRACE("a full disk under a driver file");
        Fresh();
        fs::create_symlink("/dev/full", System() / "QL5380.HLP");
        std::string failed = T(153);
        failed.replace(failed.find("%s"), 2, T(240));
        const std::vector<Said> said = {
            {T(139)}, {"C:\\WINDOWS\\SYSTEM\\QL5380.HLP", "No space left on device"}, {"SYSTEM.INI"}, {failed}};
        // The VxD went into SYSTEM.INI before the copy stopped: its backup is told.
        PavlinRun r = Run(kToTheDriverCopy + Answers({{}, {}, {}}));
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        EXPECT_TRUE(fs::is_symlink(System() / "QL5380.HLP"));
    }
    {
        SCOPED_TRACE("a driver file over the file-size limit");
        Fresh();
        // An installed driver of a time long past: the choice of an install over it, no
        // question of a newer file. The new driver is larger than the limit.
        const std::string old(3000, 'd');
        WriteFile(System() / "QL5380.DRV", old);
        fs::last_write_time(System() / "QL5380.DRV", fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
        std::string failed = T(153);
        failed.replace(failed.find("%s"), 2, T(240));
        const std::vector<Said> said = {
            {T(139)}, {"C:\\WINDOWS\\SYSTEM\\QL5380.DRV", "File too large"}, {"SYSTEM.INI"}, {failed}};
        PavlinRun r =
            Run("dialog LANGUAGE\npress 22\npress 1\ndialog MODE_INSTALL\npress 620\npress 1\n"
                "answer messagebox yes\ndialog SELECTDRV\npress 1\n" +
                    Answers({{}, {}, {}}),
                {}, 4096);
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
        EXPECT_EQ(ReadFile(System() / "QL5380.DRV"), old);
    }
}

// Words on the command line that name no private INI, and no display.
TEST_F(PavlinHostile, WrongWordsAndNoDisplay)
{
    for (std::vector<std::string> words :
         {std::vector<std::string>{"--help"}, {"/1", "extra"}, {"C:\\WINDOWS\\QUENSY.INI", "two"}}) {
        SCOPED_TRACE(words[0]);
        Fresh();
        EarlierInstall();
        std::string line = words[0];
        for (size_t i = 1; i < words.size(); ++i) line += " " + words[i];
        const std::vector<Said> said = {{line + T(132)}, {T(131)}};
        PavlinRun r = Run(Answers(said), words);
        EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Texts(), said));
    }
    Fresh();
    const auto before = Snapshot(Root());
    for (const std::map<std::string, std::string>& env :
         {std::map<std::string, std::string>{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
          {{"DISPLAY", ":93"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}}) {
        SCOPED_TRACE(env.at("DISPLAY"));
        PavlinRun r = Run("", {}, 0, env);
        EXPECT_TRUE(EndedWell(r.run, "pavlin32", 2, "display"));
    }
    EXPECT_EQ(Differences(before, Snapshot(Root())), "");
}

}  // namespace
