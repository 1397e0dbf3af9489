// Models and the file table from a printer INF.
#include "file_table.h"
#include "fixture.h"

#include "quorvel/core/process.h"
#include "quorvel/testing/folder_watch.h"
#include "quorvel/ui/xwindow.h"

#include <csignal>

using namespace quorvel::installer;
using namespace std::string_literals;

namespace {

// Model QL-5380N uses both copy lists and QL-5380 just the common one. The entries differ on
// purpose: a renamed file, a .386 driver, "Drv" in mixed case, a name with .386 in its middle, and
// a help file listed twice in different case.
const std::string kInf = R"INF([Manufacturer]
"Quorvel (ENU)"=Models.ENU

[Models.ENU]
"QL-5380N" = QL5380N, LPTENUM\QL5380N, x
"QL-5380" = QL5380, LPTENUM\QL5380

[QL5380N]
CopyFiles=Files.Common,Files.N
DriverFile=QL5380N.DRV
DefaultDataType=RAW
HelpFile=QL.HLP
LanguageMonitor="QL Monitor,QLMON.DLL"

[QL5380]
CopyFiles=Files.Common
DriverFile=QL5380.DRV

[Files.Common]
QL.HLP
A.DRV,A.DR_
QLVXD.386
QLCFG.Drv
OLD.386.BAK

[Files.N]
QL5380N.DRV
ql.hlp
QLMON.DLL

[SourceDisksFiles]
QL.HLP=2
A.DR_=2
QLVXD.386=1
QLCFG.Drv=1
OLD.386.BAK=1
QL5380N.DRV=1
QLMON.DLL=2
)INF";

// Gives the table as text, up to the first empty entry. An entry reads as a flag character, the
// disk digit, a colon and the name, so "12:QL.HLP" has flag 1 and disk 2; a renamed file has its
// target added.
std::vector<std::string> Entries(const Installer& in)
{
    std::vector<std::string> out;
    for (const auto& e : in.files) {
        if (e.Empty()) break;
        std::string s = e.text.data();
        if (e.Kind() == kKindRenamed) s += " -> " + e.targetName;
        out.push_back(s);
    }
    return out;
}

class InstallerFileTable : public InstallerRoot {
protected:
    // Looks the section up anew at each call, because a pointer from before UseScript would belong
    // to the former script.
    const char* Manufacturer() { return FindScriptSection(in_->script(), "Manufacturer"); }
};

TEST_F(InstallerFileTable, TwoModelsGiveExactEntries)
{
    UseScript(kInf);
    ASSERT_EQ(ListModels(*in_, Manufacturer(), 0), 2);
    EXPECT_STREQ(in_->models[0].data(), "QL-5380N");
    EXPECT_STREQ(in_->models[1].data(), "QL-5380");
    // Listing does not choose anything; the models start without the chosen mark.
    EXPECT_EQ(in_->models[1][kModelMarkAt], kMarkNotChosen);
    EXPECT_EQ(in_->models[2][0], 0);

    ASSERT_TRUE(BuildModelFileTable(*in_, Manufacturer(), 0, 0));
    EXPECT_EQ(Field(in_->state.modelName), "QL-5380N");
    EXPECT_EQ(Field(in_->state.hardwareId), "LPTENUM\\QL5380N");
    // The byte above 0x7F stands in a literal of its own because a hex escape takes in every hex
    // digit after it: "\xB62" would be read as one escape and not as a byte followed by disk 2.
    const std::vector<std::string> built = {
        "12:QL.HLP",
        "\xB6"
        "2:A.DR_ -> A.DRV",  // renamed, asks before replacing (its target is a .DRV)
        "\xB2"
        "1:QLVXD.386",  // a VxD
        "\xB1"
        "1:QLCFG.Drv",  // "drv" in any case
        "11:OLD.386.BAK",
        "\xB1"
        "1:QL5380N.DRV",
        "02:ql.hlp",  // listed twice: copied once
        "12:QLMON.DLL",
    };
    EXPECT_EQ(Entries(*in_), built);
    // An index whose key is absent from the section gives an empty string, as 4 does, while an
    // index outside the known keys, such as 6, gives no value at all.
    EXPECT_EQ(GetDriverInfoValue(*in_, 0), "QL5380N.DRV");
    EXPECT_EQ(GetDriverInfoValue(*in_, 4), "");  // no PortMonitor key
    auto monitor = GetDriverInfoValue(*in_, 3);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(*monitor, "QL Monitor,QLMON.DLL");  // the comma is quoted: unquoted whole
    EXPECT_EQ(GetCommaField(*monitor, 1), "QL Monitor");
    EXPECT_EQ(GetCommaField(*monitor, 2), "QLMON.DLL");
    EXPECT_FALSE(GetDriverInfoValue(*in_, 6));
    char name[64] = {};
    // The model's name has to be in the private INI file by now; the empty default makes an absent
    // entry fail the comparison.
    GetPrivateProfileString("Install", "DriverName", "", name, sizeof name, "C:\\WINDOWS\\QUENSY.INI");
    EXPECT_STREQ(name, "QL-5380N");

    // Sorting brings disk 1 ahead of disk 2 and keeps the order within a disk, so the disks are
    // needed one after the other. The flags travel with their entries.
    ASSERT_TRUE(SortFileTableByDisk(*in_));
    const std::vector<std::string> sorted = {
        "\xB2"
        "1:QLVXD.386",
        "\xB1"
        "1:QLCFG.Drv",
        "11:OLD.386.BAK",
        "\xB1"
        "1:QL5380N.DRV",
        "12:QL.HLP",
        "\xB6"
        "2:A.DR_ -> A.DRV",
        "02:ql.hlp",
        "12:QLMON.DLL",
    };
    EXPECT_EQ(Entries(*in_), sorted);
    EXPECT_TRUE(Boxes().empty());

    // The table grows over the run: the next model's entries follow.
    ASSERT_TRUE(BuildModelFileTable(*in_, Manufacturer(), 0, 1));
    // The first model gave 8 entries and the second adds the 5 of Files.Common, which makes 13.
    // QL.HLP is in the table already, so its new entry has flag 0.
    EXPECT_EQ(Entries(*in_).size(), 13u);
    EXPECT_EQ(Entries(*in_)[8], "02:QL.HLP");
}

TEST_F(InstallerFileTable, VxdSetinfZeroAndCompanionMode)
{
    UseScript(kInf);
    // With this set the VxD's flag byte is B3, where the test above has B2.
    in_->state.vxdPlainCopy = true;
    in_->state.modeFlags = kCompanionMode;
    ASSERT_TRUE(BuildModelFileTable(*in_, Manufacturer(), 0, 0));
    // Only the VxD of the first section; every file of later sections.
    const std::vector<std::string> want = {
        "\xB3"
        "1:QLVXD.386",
        "\xB1"
        "1:QL5380N.DRV",
        "12:ql.hlp", "12:QLMON.DLL"};
    EXPECT_EQ(Entries(*in_), want);
}

// One fault put into kInf: the first occurrence of from is replaced by to. listModels tells which
// of the two calls must refuse the script, and named is the text its message has to contain.
struct BadRow {
    const char* what;
    std::string from, to;
    bool listModels;
    std::string named;
};

TEST_F(InstallerFileTable, ScriptFaultsAreRefused)
{
    std::string nine = "[Models.ENU]\n";
    for (int i = 0; i < 9; ++i) nine += "\"M" + std::to_string(i) + "\"=QL5380N\n";
    std::string many = "[Files.N]\n", disks;
    // Files.Common fills 5 entries and F0 to F154 another 155, which makes 160. F155.BIN is the
    // 161st, so it is the name expected in the message.
    for (int i = 0; i < 160; ++i) {
        many += "F" + std::to_string(i) + ".BIN\n";
        disks += "F" + std::to_string(i) + ".BIN=1\n";
    }
    std::string longName(120, 'N');
    const BadRow rows[] = {
        {"disk x", "QL.HLP=2", "QL.HLP=x", false, "QL.HLP"},
        {"disk 0", "QL.HLP=2", "QL.HLP=0", false, "QL.HLP"},
        {"not on any disk", "QLMON.DLL=2\n", "\n", false, "QLMON.DLL"},
        {"nine models", "[Models.ENU]\n", nine, true, "Models.ENU"},
        {"a 120-character name", "\"QL-5380\" =", "\"" + longName + "\" =", true, longName},
        {"161 entries", "[Files.N]\n", many, false, "F155.BIN"},
        {"missing copy section", "CopyFiles=Files.Common,Files.N", "CopyFiles=Files.Common,Files.X", false, "Files.X"},
    };
    for (const auto& r : rows) {
        std::string inf = kInf;
        size_t at = inf.find(r.from);
        ASSERT_NE(at, std::string::npos) << r.what;
        inf.replace(at, r.from.size(), r.to);
        // SourceDisksFiles is the last section of kInf, so lines added at the end belong to it.
        // Without them the row would fail for want of a disk and not for the table's size.
        if (std::string(r.what) == "161 entries") inf += disks;
        // A new installer drops the models and entries of the row before. The folders and the INI
        // path are lost with the old one and have to be set again.
        in_ = std::make_unique<Installer>();
        SetField(in_->state.systemDir, "C:\\WINDOWS\\SYSTEM");
        SetField(in_->state.privateIniPath, "C:\\WINDOWS\\QUENSY.INI");
        UseScript(inf);
        quorvel::ui::ClearRecord();
        bool ok =
            r.listModels ? ListModels(*in_, Manufacturer(), 0) > 0 : BuildModelFileTable(*in_, Manufacturer(), 0, 0);
        EXPECT_FALSE(ok) << r.what;
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << r.what;
        // rfind from position 0 can match only at the very start, so this checks how the message
        // begins; the line after it looks for the name anywhere.
        EXPECT_EQ(boxes[0].rfind("Error|" + T(kTextCannotReadInf) + "\n strings = ", 0), 0u) << r.what;
        EXPECT_NE(boxes[0].find(r.named), std::string::npos) << r.what << ": " << boxes[0];
    }
}

TEST_F(InstallerFileTable, InstalledModelByItsDriverFile)
{
    // The first model counts as installed when its driver file is in the
    // system folder, however its install section is written.
    struct Case {
        const char* name;
        std::string install;  // the install section's lines
        bool driverThere, installed;
    } cases[] = {
        {"copy lists first, then the driver", "CopyFiles=Files.A,Files.B\r\nDriverFile=QL5380N.DRV\r\n", true, true},
        {"the driver line first", "DriverFile=QL5380N.DRV\r\nCopyFiles=Files.A\r\n", true, true},
        {"a single-file copy naming the driver", "CopyFiles=@QL5380N.DRV,Files.A\r\n", true, true},
        {"the driver not installed", "CopyFiles=Files.A,Files.B\r\nDriverFile=QL5380N.DRV\r\n", false, false},
    };
    for (const Case& c : cases) {
        // Emptied for each case, because a driver file left by the case before would count as
        // installed.
        fs::remove_all(Host("c/windows/system"));
        fs::create_directories(Host("c/windows/system"));
        if (c.driverThere) Write("c/windows/system/QL5380N.DRV", "driver");
        // A file of a copy list's name is no driver.
        if (!c.driverThere) Write("c/windows/system/Files.A", "not a driver");
        Write("d/QUORVEL/DISK1/QL.INF",
              "[Manufacturer]\r\n\"Quorvel (English)\"=Models.ENU\r\n[Models.ENU]\r\n"
              "\"QL-5380N\"=QL5380N,LPTENUM\\QL5380N\r\n[QL5380N]\r\n" +
                  c.install);
        // The script just names the INF, which lies on the source disk; the models are read from
        // that second file.
        UseScript("[OEM.INF]\r\nQL.INF\r\n");
        EXPECT_EQ(FindInstalledOemModels(*in_), c.installed) << c.name;
        EXPECT_EQ(std::string(Field(in_->state.modelName)), "QL-5380N") << c.name;
        EXPECT_EQ(std::string(Field(in_->state.hardwareId)), "LPTENUM\\QL5380N") << c.name;
        // The search must not leave the INF it read behind as the current script.
        EXPECT_EQ(in_->script(), nullptr) << c.name;
        EXPECT_TRUE(Boxes().empty()) << c.name;
    }
}

TEST_F(InstallerFileTable, FileInUseStopsTheTable)
{
    UseScript("[Manufacturer]\nQ=M\n[M]\nQ=I\n[I]\nCopyFiles=F\n[F]\nA.DRV\n[SourceDisksFiles]\nA.DRV=1\n");
    auto marker = Host("held");
    // A second process holds the driver open and creates the marker when it does. Without waiting
    // for the marker, the check could run before the file is held.
    auto p = quorvel::process::Start(CORE_HELPER, {"hold", "C:\\WINDOWS\\SYSTEM\\A.DRV", marker.string()});
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(quorvel::testing::WaitForFile(marker));
    // The name has no folder and differs in case from the held file, yet it has to be found in the
    // system folder.
    EXPECT_TRUE(IsFileInUse(*in_, "a.drv"));
    EXPECT_FALSE(BuildModelFileTable(*in_, Manufacturer(), 0, 0));
    // Killing and then waiting makes sure the process is gone and its hold with it, which the last
    // check depends on.
    p.Kill(SIGKILL);
    p.Wait();
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], T(kTextCaptionWarning) + "|" + T(kTextDriverInUse) + T(kTextWaitOrClose));
    EXPECT_FALSE(IsFileInUse(*in_, "A.DRV"));
}

// Building the table is what triggers the restart: the script's one file is the monitor's program,
// and its window is up by then.
TEST_F(InstallerFileTable, StatusMonitorRestartsWhenItRuns)
{
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    fs::create_directories(root_ / "run");
    auto log = root_ / "jessaly.log";
    ::setenv("JESSALY_LOG", log.c_str(), 1);
    // The link and the script spell the name in different case, so the match must not depend on
    // case.
    fs::create_symlink(JESSALY_FIXTURE, Host("c/windows/system/Jessaly.EXE"));
    UseScript("[Manufacturer]\nQ=M\n[M]\nQ=I\n[I]\nCopyFiles=F\n[F]\nJESSALY.exe\n[SourceDisksFiles]\nJESSALY.exe=1\n");

    // No window: nothing is started.
    EXPECT_EQ(RestartStatusMonitor("Jessaly.EXE"), 0u);
    EXPECT_FALSE(fs::exists(log));

    // The window registers in the desktop's folder, which the watch sees.
    const fs::path windows = root_ / "run" / "quorvel";
    // The folder has to exist before it can be watched, and the watch starts before the process
    // does, so the window's registration cannot slip by unseen.
    fs::create_directories(windows);
    quorvel::testing::FolderWatch registered(windows);
    auto p = quorvel::process::Start(JESSALY_FIXTURE, {"--stay"});
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(registered.WaitUntil([] { return quorvel::ui::FindXWindow("Jessaly", {}).IsValid(); }));
    // Made before the build for the same reason: the restarted program may write its log line at
    // once.
    quorvel::testing::FolderWatch logged(root_);
    ASSERT_TRUE(BuildModelFileTable(*in_, Manufacturer(), 0, 0));
    EXPECT_EQ(Entries(*in_), std::vector<std::string>{"11:JESSALY.exe"});
    std::string got;
    // The outcome of the wait is not checked here. If the line never comes, got holds what was
    // logged so far and the comparison below shows it.
    logged.WaitUntil([&] {
        got = Slurp(log);
        return got.find("[0]") != std::string::npos;
    });
    EXPECT_EQ(got, "[]\n[0]\n");  // the first copy, then the restart with the one argument "0"
    // The monitor's window is still up, so it is the other program name that makes this return 0.
    EXPECT_EQ(RestartStatusMonitor("OTHER.EXE"), 0u);
    p.Kill(SIGKILL);
    p.Wait();
    ::unsetenv("JESSALY_LOG");
}

}  // namespace
