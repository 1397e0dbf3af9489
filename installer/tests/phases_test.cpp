// The phase machine with a recording sink: what each phase posts for the
// cases that decide it, the finish phase's atom and restart, and a driver
// install that the spooler refuses.
#include "background.h"
#include "copy_engine.h"
#include "dialogs.h"
#include "fixture.h"
#include "phases.h"
#include "startup.h"
#include "uninstall.h"

#include "quorvel/core/lz.h"
#include "quorvel/core/registry.h"
#include "quorvel/spooler/win95/spool95.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/xwindow.h"

#include <QPointer>
#include <QTimer>

using namespace quorvel::installer;
using namespace quorvel::testing;
namespace spool = quorvel::spooler::win95;

namespace {

// Stands in for the message queue: a posted phase is noted and not run, so a test calls one phase
// and sees which would follow.
struct Sink : PhaseSink {
    std::vector<UINT> posted;
    void PostPhaseMessage(UINT m) override { posted.push_back(m); }
};

// The finish closes nothing here: the test sees that it got there.
class TestPhases : public SetupPhases {
public:
    using SetupPhases::SetupPhases;
    void CloseWindow() override { closed = true; }
    bool closed = false;
};

// The setup script as it stands on disk 1. It ends with a line break because Set appends further
// sections to it.
constexpr const char* kInstallInf =
    "[PRIVATE.INI]\r\nquensy.ini\r\n[OEM.INF]\r\nQL5380.INF\r\n[PRINTERDRIVER]\r\nPATH=\r\n"
    "[DISK1]\r\n\"Disk 1\",DISK1.TAG\r\n[NEEDED.DiskSpace]\r\n100\r\n";

// Chains the printer to its files: [Manufacturer] names Quorvel.ENU, the model there names
// QL.INSTALL, that names QL.FILES, and [SourceDisksFiles] puts both files on disk 1. Without
// manufacturer the rest stays the same, so the missing section alone decides the outcome.
std::string PrinterInf(bool manufacturer)
{
    std::string t;
    if (manufacturer) t += "[Manufacturer]\r\n\"Quorvel (English)\"=Quorvel.ENU\r\n";
    t += "[Quorvel.ENU]\r\n\"QL-5380N\"=QL.INSTALL,LPTENUM\\QUORVELQL-5380N8D2F\r\n"
         "[QL.INSTALL]\r\nCopyFiles=QL.FILES\r\nDriverFile=QL5380.DRV\r\nHelpFile=QL5380.HLP\r\n"
         "[QL.FILES]\r\nQL5380.DRV\r\nQL5380.HLP\r\n"
         "[SourceDisksFiles]\r\nQL5380.DRV=1\r\nQL5380.HLP=1\r\n";
    return t;
}

class InstallerPhases : public InstallerRoot {
protected:
    void SetUp() override
    {
        InstallerRoot::SetUp();
        runtime_ = std::make_unique<quorvel::testing::TempDir>("installer-phases-rt");
        ::setenv("XDG_RUNTIME_DIR", runtime_->Path().c_str(), 1);
        fs::create_directories(Host("c/windows/system"));
        in_->phases = &sink_;
        // The path to which Set writes its copy of the setup script; the two have to agree.
        SetField(in_->state.scriptCopyPath, "C:\\WINDOWS\\~QV00001.txt");
        in_->state.phaseFlags = kHasDriverPath;
    }
    // Lays out disk 1 on D: and a copy of the setup script in C:\WINDOWS, then loads the copy. A
    // test that changes one of these files or loads another script does so after this call, which
    // writes and loads them anew.
    void Set(bool manufacturer = true, const std::string& extra = "")
    {
        Write("d/QUORVEL/DISK1/INSTALL.INF", kInstallInf + extra);
        Write("d/QUORVEL/DISK1/DISK1.TAG", "");
        Write("d/QUORVEL/DISK1/QL5380.INF", PrinterInf(manufacturer));
        Write("d/QUORVEL/DISK1/QL5380.DRV", "driver");
        Write("d/QUORVEL/DISK1/QL5380.HLP", "help");
        Write("c/windows/~QV00001.txt", kInstallInf + extra);
        in_->scripts.FreeScript();
        ASSERT_EQ(in_->scripts.LoadScript("C:\\WINDOWS\\~QV00001.txt"), ParseStatus::kOk);
    }
    // Returns the recorded text of each message box, in the order of the record; entries of other
    // kinds are passed over.
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> out;
        for (const auto& r : quorvel::ui::Record())
            if (r.kind == "messagebox") out.push_back(r.text.toStdString());
        return out;
    }
    Sink sink_;
    std::unique_ptr<quorvel::testing::TempDir> runtime_;
};

TEST_F(InstallerPhases, DriverPhaseTransitions)
{
    struct Case {
        const char* name;
        bool manufacturer;
        std::vector<quorvel::ui::ScriptAnswer> answers;
        const char* machine;  // extra machine.ini lines
        UINT posted;
    } cases[] = {
        {"no [Manufacturer]: the fonts", false, {}, "", kPhaseFonts},
        {"No to the driver: the demo", true, {{"messagebox", "no"}}, "", kPhaseDemo},
        {"no room for the driver: the fonts",
         true,
         {{"messagebox", "yes"}},
         "[Drives]\nC.FreeBytes=1024\n",
         kPhaseFonts},
    };
    for (const Case& c : cases) {
        sink_.posted.clear();
        Machine(std::string("[Locale]\nLanguage=0x0804\nAnsiCodePage=936\n") + c.machine);
        Set(c.manufacturer);
        quorvel::ui::UseScript(c.answers);
        TestPhases p(*in_);
        p.Driver();
        // Compared as a whole list, so a phase that posts a second message fails the case too.
        EXPECT_EQ(sink_.posted, std::vector<UINT>{c.posted}) << c.name;
    }
}

TEST_F(InstallerPhases, RefusedDriverIsAFailedInstall)
{
    Set();
    ::setenv("QUORVEL_SPOOL95_FAIL", "AddPrinterDriverA:1:5", 1);
    Write("c/windows/system/lpt.bz", "packed");
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    TestPhases p(*in_);
    // The refusal is set in the process environment, which other tests share, so it is taken back
    // right after this call.
    p.Driver();
    ::unsetenv("QUORVEL_SPOOL95_FAIL");
    // The refusal leads straight to the finish, past the demo and the fonts, and leaves neither a
    // driver nor a printer in the spooler.
    EXPECT_EQ(sink_.posted, std::vector<UINT>{kPhaseFinish});
    EXPECT_EQ(in_->state.result, SetupResult::kInstallFailed);
    EXPECT_EQ(spool::ListDrivers(), "");
    EXPECT_EQ(spool::ListPrinters(), "");
    // The files came, but no copies for an uninstall were kept and the VxD was left alone.
    EXPECT_TRUE(fs::exists(Host("c/windows/system/QL5380.DRV")));
    EXPECT_FALSE(fs::exists(Host("c/windows/system/QUENSY.IN1")));
    EXPECT_FALSE(fs::exists(Host("c/windows/system/lpt.vxz")));
    // Called by hand, because the sink has merely noted the finish.
    p.Finish();
    auto boxes = Captions();
    ASSERT_FALSE(boxes.empty());
    std::string failed = T(153);
    // Text 153 carries a %s, which the finish fills with text 240.
    failed.replace(failed.find("%s"), 2, T(240));
    EXPECT_EQ(boxes.back(), failed);
    EXPECT_TRUE(p.closed);
}

// The counterpart of the refused install: the same files and the same answer lead to the demo,
// with a printer in the spooler and the copies kept.
TEST_F(InstallerPhases, GoodInstallGoesToTheDemo)
{
    Set();
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    TestPhases p(*in_);
    p.Driver();
    EXPECT_EQ(sink_.posted, std::vector<UINT>{kPhaseDemo});
    EXPECT_EQ(in_->state.result, SetupResult::kInstalled);
    EXPECT_EQ(spool::ListPrinters(), "QL-5380N | LPT1: | QL-5380N | WinPrint | RAW | 0x804 | 1 | 1\n");
    EXPECT_TRUE(in_->state.iniChanged & kWinIniChanged);
    // The copies an uninstall starts from.
    EXPECT_TRUE(fs::exists(Host("c/windows/system/QUENSY.IN1")));
    EXPECT_TRUE(fs::exists(Host("c/windows/system/QUENSY.IN2")));
}

TEST_F(InstallerPhases, DemoCopiesWithTheSetupScript)
{
    // After a good driver install the printer INF may be the current script
    // (the groups read it); the demo file's disk is the setup script's.
    struct Case {
        const char* name;
        bool onDisk;  // the demo file is there
        UINT posted;
    } cases[] = {
        {"on disk 2", true, kPhaseFonts},
        // Missing, its prompt cancelled: no demo, and the driver stays installed.
        {"missing, the prompt cancelled", false, kPhaseFonts},
    };
    // The two cases share one root, so what the first leaves behind (the record, the installed
    // QLDEMO.PRN, the file on disk 2, the copy state) is cleared at the start of each.
    for (const Case& c : cases) {
        sink_.posted.clear();
        quorvel::ui::ClearRecord();
        fs::remove(Host("c/windows/system/QLDEMO.PRN"));
        Set(true, "[DISK2]\r\n\"Disk 2\",DISK2.TAG\r\n[DEMOFILE]\r\nfile=2:QLDEMO.PRN\r\n");
        Write("d/QUORVEL/DISK2/DISK2.TAG", "");
        fs::remove(Host("d/QUORVEL/DISK2/QLDEMO.PRN"));
        if (c.onDisk) Write("d/QUORVEL/DISK2/QLDEMO.PRN", "a page");
        SetField(in_->state.sourceDir, "D:\\QUORVEL\\DISK1");
        SetField(in_->state.driverDir, "D:\\QUORVEL\\DISK1");
        in_->copy = CopyState{};
        in_->state.hasDemoFile = true;
        in_->state.result = SetupResult::kInstalled;
        in_->scripts.FreeScript();
        // The printer INF has neither [DEMOFILE] nor [DISK2], so the demo file can be copied only
        // if the phase goes back to the setup script.
        ASSERT_EQ(in_->scripts.LoadScript("D:\\QUORVEL\\DISK1\\QL5380.INF"), ParseStatus::kOk);
        InstallDiskPrompt(*in_);
        // The first answer accepts the demo; the second is for the disk prompt, which comes up
        // when the file is missing. Hence one box in the first case and two in the second.
        quorvel::ui::UseScript({{"messagebox", "yes"}, {"messagebox", "cancel"}});
        TestPhases p(*in_);
        p.Demo();
        // The hook is set for the lz library, not in the installer object, so it would stay in
        // force for later tests.
        quorvel::lz::SetPromptHook(nullptr);
        EXPECT_EQ(sink_.posted, std::vector<UINT>{c.posted}) << c.name;
        EXPECT_EQ(in_->state.result, SetupResult::kInstalled) << c.name;
        EXPECT_EQ(fs::exists(Host("c/windows/system/QLDEMO.PRN")), c.onDisk) << c.name;
        EXPECT_EQ(Captions().size(), c.onDisk ? 1u : 2u) << c.name;
    }
}

// Counts the newer-file questions and answers each with "copy".
struct CountingDialogs : DialogHost {
    int verChecks = 0;
    int VerCheck(int) override
    {
        ++verChecks;
        return 1;
    }
};

TEST_F(InstallerPhases, NewerFileIsAskedOnce)
{
    Set();
    Write("c/windows/system/QL5380.DRV", "installed, newer");
    // The low half comes first. The file on the disk gets this old time below, so the one just
    // written to C: counts as newer.
    FILETIME old{0xEA8EDE00u, 0x01BAD719u};
    {
        // The inner braces close the file before the driver phase copies it. SetFileTime needs a
        // handle open for writing, and its two nulls leave the creation and access times alone.
        quorvel::file::File f("D:\\QUORVEL\\DISK1\\QL5380.DRV", GENERIC_WRITE, 0, OPEN_EXISTING);
        ASSERT_TRUE(SetFileTime(f.handle(), nullptr, nullptr, &old));
    }
    CountingDialogs dialogs;
    in_->dialogs = &dialogs;
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    TestPhases p(*in_);
    p.Driver();
    // dialogs is a local, so the installer's pointer to it is cleared once the phase is done.
    in_->dialogs = nullptr;
    // The INF names QL5380.DRV twice, in QL.FILES and as DriverFile, yet the question comes once.
    EXPECT_EQ(dialogs.verChecks, 1);
    EXPECT_EQ(Slurp(Host("c/windows/system/QL5380.DRV")), "driver");
    EXPECT_EQ(sink_.posted, std::vector<UINT>{kPhaseDemo});
}

TEST_F(InstallerPhases, FailedGroupCreationStillFinishes)
{
    // Groups wanted, a Program Manager window there, and nobody answering its conversation.
    Set();
    // Replaces the INF that Set has just written, so it has to come after that call.
    Write("d/QUORVEL/DISK1/QL5380.INF", PrinterInf(true) +
                                            "[PROGMAN.GROUPS.ENU]\r\nQuorvel=QL.GROUP\r\n"
                                            "[QL.GROUP]\r\n\"Readme\",README.TXT\r\n");
    QWidget progman;
    quorvel::ui::CWnd w(&progman);
    ASSERT_TRUE(quorvel::ui::RegisterXWindow(&w, "Progman", "Program Manager"));
    // Four bytes take the closing zero along. The code matches the ending of [PROGMAN.GROUPS.ENU].
    std::memcpy(in_->state.languageCode.data(), "ENU", 4);
    ::setenv("QUORVEL_TIME_SCALE", "0.01", 1);
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    TestPhases p(*in_);
    p.Driver();
    ::unsetenv("QUORVEL_TIME_SCALE");
    // Taken out while w and its widget still exist; both are locals of this test.
    quorvel::ui::UnregisterXWindow(&w);
    EXPECT_EQ(sink_.posted, std::vector<UINT>{kPhaseDemo});
    EXPECT_TRUE(fs::exists(Host("c/windows/system/QUENSY.IN1")));
}

TEST_F(InstallerPhases, FinishAtomAndRestart)
{
    struct Case {
        SetupResult before, after;
        int rebootMode;
        const char* endsession;  // the record's args, "" for none
    } cases[] = {
        {SetupResult::kInstalled, SetupResult::kInstalledRestart, 1, "0 4294967295"},
        {SetupResult::kInstallFailed, SetupResult::kInstallFailed, 2, ""},
        {SetupResult::kDriverRemoved, SetupResult::kDriverRemoved, 2, "2 0"},
    };
    for (const Case& c : cases) {
        quorvel::ui::ClearRecord();
        Set();
        ASSERT_NE(quorvel::ui::GlobalAddAtom(kBiDiAtom), 0);
        in_->state.result = c.before;
        in_->state.rebootMode = c.rebootMode;
        in_->state.iniChanged = 0;
        QPointer<QTimer> t = WhenModal("WIN_RESTART", [](QWidget* d) { Press(d, kRestartButton); });
        TestPhases p(*in_);
        p.Finish();
        // If no dialog came, as after the failed install, the timer could still be waiting and
        // must not press a button in the next case.
        delete t.data();
        EXPECT_EQ(in_->state.result, c.after);
        EXPECT_EQ(quorvel::ui::GlobalFindAtom(kBiDiAtom), 0);
        std::string ended;
        // Without an endsession record the string stays empty, which is what the failed install
        // expects even with rebootMode 2.
        for (const auto& r : quorvel::ui::Record())
            if (r.kind == "endsession") ended = r.args.join(" ").toStdString();
        EXPECT_EQ(ended, c.endsession) << static_cast<int>(c.before);
        EXPECT_TRUE(p.closed);
    }
}

TEST_F(InstallerPhases, FinishEditsFromTheSetupScriptWhateverIsLoaded)
{
    // The [DeleteIni] edits are the setup script's, also after the help phase
    // freed its script or the demo left the printer INF loaded.
    const std::string edits =
        "[DeleteIni]\r\n\"3:QL Monitor\"\r\n21:WIN.INI,windows,load,00QLOLD.EXE,\"Removed by Setup:\"\r\n";
    enum class Loaded { kNone, kPrinterInf, kScriptCopy };
    for (Loaded loaded : {Loaded::kNone, Loaded::kPrinterInf, Loaded::kScriptCopy}) {
        quorvel::ui::ClearRecord();
        Set(true, edits);
        Write("c/windows/WIN.INI", "[windows]\r\nload=qlold.exe\r\nrun=notepad.exe\r\n");
        // With WIN.B00 left from the round before, the backup would go to WIN.B01 and the name in
        // the notice would differ.
        fs::remove(Host("c/windows/WIN.B00"));
        fs::remove(Host("c/windows/QUENSY.INI"));
        in_->scripts.FreeScript();
        // With kNone no script is loaded when Finish starts, and the printer INF has no
        // [DeleteIni], so in both rounds the edit has to come from the setup script's copy on C:.
        if (loaded == Loaded::kPrinterInf) in_->scripts.LoadScript("D:\\QUORVEL\\DISK1\\QL5380.INF");
        if (loaded == Loaded::kScriptCopy) in_->scripts.LoadScript("C:\\WINDOWS\\~QV00001.txt");
        in_->state.result = SetupResult::kInstalled;
        in_->state.rebootMode = 0;
        in_->state.iniChanged = kWinIniChanged;
        in_->winIniBackupRecorded = false;
        quorvel::ui::UseScript({{"messagebox", "ok"}, {"messagebox", "ok"}});
        TestPhases p(*in_);
        p.Finish();
        std::string win = Slurp(Host("c/windows/WIN.INI"));
        EXPECT_EQ(win, "[windows]\r\n;Removed by Setup: load=qlold.exe\r\nrun=notepad.exe\r\n")
            << static_cast<int>(loaded);
        EXPECT_EQ(Slurp(Host("c/windows/WIN.B00")), "[windows]\r\nload=qlold.exe\r\nrun=notepad.exe\r\n");
        auto boxes = Captions();
        ASSERT_FALSE(boxes.empty()) << static_cast<int>(loaded);
        std::string notice = T(158);
        notice.replace(notice.find("%s"), 2, "WIN.B00");
        EXPECT_EQ(boxes.front(), notice + "!") << static_cast<int>(loaded);
    }
}

TEST_F(InstallerPhases, RestsOnlyWhileTheUserIsAsked)
{
    using Scope = Installer::SettledScope;
    // Each scope sets the state for its own stretch, and its end brings back the one outside it:
    // false, true, false, true on the way in, and the same steps in reverse on the way out.
    EXPECT_FALSE(Scope::Settled());
    {
        // A dialog waits; its button starts a copy, over which a question waits.
        Installer::MouseGrabPause dialog(*in_);
        EXPECT_TRUE(Scope::Settled());
        {
            BusyScope copy(*in_);
            EXPECT_FALSE(Scope::Settled());
            {
                Installer::MouseGrabPause question(*in_);
                EXPECT_TRUE(Scope::Settled());
            }
            EXPECT_FALSE(Scope::Settled());
        }
        EXPECT_TRUE(Scope::Settled());
    }
    EXPECT_FALSE(Scope::Settled());
    // The restart question of a finish waits with the program at rest, and the end works again.
    Set();
    in_->state.result = SetupResult::kInstalledRestart;
    in_->state.rebootMode = 2;
    in_->state.iniChanged = 0;
    bool restedAtRestart = false;
    // The state is read inside the handler, while the question is up; once Finish has returned it
    // is false again.
    QPointer<QTimer> t = WhenModal("WIN_RESTART", [&](QWidget* d) {
        restedAtRestart = Scope::Settled();
        Press(d, kReturnButton);
    });
    TestPhases p(*in_);
    p.Finish();
    delete t.data();
    EXPECT_TRUE(restedAtRestart);
    EXPECT_FALSE(Scope::Settled());
}

}  // namespace
