// WIN.INI and SYSTEM.INI edits as a golden table: files and script before,
// files, backups and private-INI records after.
#include "fixture.h"
#include "ini_edits.h"

#include "quorvel/ui/codes.h"

#include <map>

using namespace quorvel::installer;

namespace {

using Files = std::map<std::string, std::string>;  // name in C:\WINDOWS -> bytes

// The tables fill these fields by position, and a row may stop after records because the last two
// have defaults. A new field therefore goes at the end, with a default of its own, or the existing
// rows shift.
struct IniRow {
    const char* what;
    Files before;
    std::string script;   // INSTALL.INF with [DeleteIni]; empty: the VxD line of QLVXD.386
    Files after;          // every file of C:\WINDOWS afterwards but QUENSY.INI
    std::string records;  // [Install] of the private INI
    // Set in the installer's state before the edit, as if an earlier step had changed a file
    // already. A row that gives answers has to state it too, as the mode 5 row does with 0.
    unsigned iniChangedBefore = 0;
    std::vector<std::string> answers = {};
};

class InstallerIni : public InstallerRoot {
protected:
    // Takes the regular files directly in the folder, not those in subfolders, and the map sorts
    // them by name whatever order the directory yields. QUENSY.INI is left out because Run
    // compares it apart.
    Files Windows()
    {
        Files out;
        for (const auto& e : fs::directory_iterator(Host("c/windows")))
            if (e.is_regular_file() && e.path().filename() != "QUENSY.INI")
                out[e.path().filename().string()] = Slurp(e.path());
        return out;
    }
    // Plays one row from a clean start: files, answers and state, then the edit, then a comparison
    // of the whole folder. A backup the row does not list fails it just as a missing one does.
    void Run(const IniRow& r)
    {
        fs::remove_all(Host("c/windows"));  // a fresh Windows folder per row
        SetUp();
        for (const auto& [name, bytes] : r.before) Write("c/windows/" + name, bytes);
        std::vector<quorvel::ui::ScriptAnswer> answers;
        for (const auto& a : r.answers) answers.push_back({"messagebox", QString::fromStdString(a)});
        quorvel::ui::UseScript(answers);
        in_->state.iniChanged = r.iniChangedBefore;
        SetField(in_->state.modelName, "QL-5380N");
        // An empty script picks the device-line edit, so a row cannot hand ProcessIniEdits an
        // empty script.
        if (r.script.empty()) {
            AddSystemIniDevice(*in_, "QLVXD.386");
        } else {
            UseScript(r.script);
            ProcessIniEdits(*in_);
        }
        EXPECT_EQ(Windows(), r.after) << r.what;
        std::string records;
        auto priv = Host("c/windows/QUENSY.INI");
        // Without a private INI records stays empty, so a row with "" accepts no file as well as
        // an empty one.
        if (fs::exists(priv)) records = Slurp(priv);
        EXPECT_EQ(records, r.records) << r.what;
    }
};

// [386Enh] stands between two other sections, so a line added at its top, at its end or at the end
// of the file gives three different results.
const std::string kSys = "[boot]\r\nshell=Explorer.exe\r\n[386Enh]\r\nkeyboard=*vkd\r\n[NonWindowsApp]\r\n";

TEST_F(InstallerIni, DeviceLineGolden)
{
    // Two rows start from a file without a closing line break, which the edit must add before its
    // own text. The header is found in another letter case ([386ENH]) and keeps its spelling. A
    // file that did not exist has no backup, hence no record.
    const IniRow rows[] = {
        {"no SYSTEM.INI: made", {}, "", {{"SYSTEM.INI", "[386Enh]\r\ndevice=QLVXD.386\r\n"}}, ""},
        {"at the section's top",
         {{"SYSTEM.INI", kSys}},
         "",
         {{"SYSTEM.INI",
           "[boot]\r\nshell=Explorer.exe\r\n[386Enh]\r\ndevice=QLVXD.386\r\nkeyboard=*vkd\r\n[NonWindowsApp]\r\n"},
          {"SYSTEM.B00", kSys}},
         "[Install]\r\nBFileSysIni=C:\\WINDOWS\\SYSTEM.B00\r\n"},
        {"no section: appended",
         {{"SYSTEM.INI", "[boot]\r\nshell=Explorer.exe"}},
         "",
         {{"SYSTEM.INI", "[boot]\r\nshell=Explorer.exe\r\n[386Enh]\r\ndevice=QLVXD.386\r\n"},
          {"SYSTEM.B00", "[boot]\r\nshell=Explorer.exe"}},
         "[Install]\r\nBFileSysIni=C:\\WINDOWS\\SYSTEM.B00\r\n"},
        {"header on the last line",
         {{"SYSTEM.INI", "[boot]\r\n[386ENH]"}},
         "",
         {{"SYSTEM.INI", "[boot]\r\n[386ENH]\r\ndevice=QLVXD.386\r\n"}, {"SYSTEM.B00", "[boot]\r\n[386ENH]"}},
         "[Install]\r\nBFileSysIni=C:\\WINDOWS\\SYSTEM.B00\r\n"},
        // The device was there already: the line moves to the top and nothing of the
        // file's meaning changed, so no backup is kept and none recorded.
        {"an identical line: commented, no backup",
         {{"SYSTEM.INI", "[386Enh]\r\nx=1\r\n device = qlvxd.386\r\ny=2\r\n"}},
         "",
         {{"SYSTEM.INI", "[386Enh]\r\ndevice=QLVXD.386\r\nx=1\r\n; device = qlvxd.386\r\ny=2\r\n"}},
         ""},
    };
    // The check after the loop sees the state the last row left, so the identical-line row has to
    // stay last.
    for (const auto& r : rows) Run(r);
    // No record, and the closing message names no SYSTEM.INI backup.
    EXPECT_EQ(in_->state.iniChanged & kSystemIniChanged, 0u);
}

// With B00 to B99 all taken, the new backup goes to B99: its old bytes are lost, while B00 to B98
// keep theirs.
TEST_F(InstallerIni, HundredBackupsKeepTheFirst)
{
    Files before{{"SYSTEM.INI", kSys}};
    for (int n = 0; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "SYSTEM.B%02d", n);
        before[name] = "backup " + std::to_string(n);
    }
    Files after = before;
    after["SYSTEM.INI"] =
        "[boot]\r\nshell=Explorer.exe\r\n[386Enh]\r\ndevice=QLVXD.386\r\nkeyboard=*vkd\r\n[NonWindowsApp]\r\n";
    after["SYSTEM.B99"] = kSys;
    Run({"B00-B99 present", before, "", after, "[Install]\r\nBFileSysIni=C:\\WINDOWS\\SYSTEM.B99\r\n"});
}

// The list mixes a blank and a comma as separators and gives the wanted item a folder. The same
// program stands under run as well, and an edit of load must leave that line alone.
const std::string kWin = "[windows]\r\nload=a.exe c:\\q\\qlold.exe,c.exe\r\nrun=qlold.exe\r\n[other]\r\n";

// Builds a script with one edit: a quoted line of mode and display name, then for example
// 21:WIN.INI,windows,load,00QLOLD.EXE and the text that goes before a line commented out. In the
// value, a leading 0 takes out the one item and a leading 1 the whole line.
std::string Edit(const std::string& mode, const std::string& value, const std::string& key = "load")
{
    return "[DeleteIni]\r\n\"" + mode + ":QL Monitor or Manager\"\r\n21:WIN.INI,windows," + key + "," + value +
           ",\"Removed by Setup:\"\r\n";
}

TEST_F(InstallerIni, ValueListGolden)
{
    const std::string rec = "[Install]\r\nBFileWinIni=C:\\WINDOWS\\WIN.B00\r\n";
    // A removed item takes the separator after it: a.exe c:\q\qlold.exe,c.exe becomes a.exe c.exe,
    // and the blank stays. The old line is kept below the new one as a comment. Two edits of one
    // file leave one backup, with the bytes from before the first.
    const IniRow rows[] = {
        {"middle item of three",
         {{"WIN.INI", kWin}},
         Edit("3", "00QLOLD.EXE"),
         {{"WIN.INI",
           "[windows]\r\nload=a.exe c.exe\r\n;Removed by Setup: load=a.exe c:\\q\\qlold.exe,c.exe\r\n"
           "run=qlold.exe\r\n[other]\r\n"},
          {"WIN.B00", kWin}},
         rec},
        {"last item takes the separator before it",
         {{"WIN.INI", "[windows]\r\nload=a.exe,qlold.exe\r\n"}},
         Edit("3", "00qlold.exe"),
         {{"WIN.INI", "[windows]\r\nload=a.exe\r\n;Removed by Setup: load=a.exe,qlold.exe\r\n"},
          {"WIN.B00", "[windows]\r\nload=a.exe,qlold.exe\r\n"}},
         rec},
        {"the only item: the line commented out",
         {{"WIN.INI", kWin}},
         Edit("3", "00QLOLD.EXE", "run"),
         {{"WIN.INI",
           "[windows]\r\nload=a.exe c:\\q\\qlold.exe,c.exe\r\n;Removed by Setup: run=qlold.exe\r\n"
           "[other]\r\n"},
          {"WIN.B00", kWin}},
         rec},
        {"value starting with 1: the whole line",
         {{"WIN.INI", kWin}},
         Edit("3", "10QLOLD.EXE"),
         {{"WIN.INI",
           "[windows]\r\n;Removed by Setup: load=a.exe c:\\q\\qlold.exe,c.exe\r\nrun=qlold.exe\r\n"
           "[other]\r\n"},
          {"WIN.B00", kWin}},
         rec},
        {"no such item: untouched, no backup", {{"WIN.INI", kWin}}, Edit("3", "00NONE.EXE"), {{"WIN.INI", kWin}}, ""},
        {"mode 0: skipped", {{"WIN.INI", kWin}}, Edit("0", "00QLOLD.EXE"), {{"WIN.INI", kWin}}, ""},
        {"two edits after bit 1: one backup, recorded",
         {{"WIN.INI", kWin}},
         Edit("3", "00QLOLD.EXE") + "\"3:x\"\r\n21:WIN.INI,windows,run,00QLOLD.EXE,Gone:\r\n",
         {{"WIN.INI",
           "[windows]\r\nload=a.exe c.exe\r\n;Removed by Setup: load=a.exe c:\\q\\qlold.exe,c.exe\r\n"
           ";Gone: run=qlold.exe\r\n[other]\r\n"},
          {"WIN.B00", kWin}},
         rec,
         kWinIniChanged},
        {"mode 5 answered No, then the VxD line goes",
         {{"WIN.INI", kWin}, {"SYSTEM.INI", "[386Enh]\r\ndevice=QLVXD.386\r\n"}},
         Edit("5", "00QLOLD.EXE") + "[VxD]\r\n10QLVXD.386\r\nmessage=TRUE\r\n",
         {{"WIN.INI", kWin},
          {"SYSTEM.INI", "[386Enh]\r\n;Removed by Printer Driver Setup: device=QLVXD.386\r\n"},
          {"SYSTEM.B00", "[386Enh]\r\ndevice=QLVXD.386\r\n"}},
         "[Install]\r\nBFileSysIni=C:\\WINDOWS\\SYSTEM.B00\r\n",
         0,
         {"no"}},
    };
    for (const auto& r : rows) Run(r);
}

TEST_F(InstallerIni, QuestionsAndWarnings)
{
    Write("c/windows/WIN.INI", kWin);
    in_->state.language = 2;
    SetField(in_->state.modelName, "QL-5380N");
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    UseScript(Edit("5", "00QLOLD.EXE"));
    ProcessIniEdits(*in_);
    EXPECT_EQ(in_->state.result, SetupResult::kInstalledRestart);  // Yes: the edit is made
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The display name, with "or" in the language's word, around the texts.
    std::string name = "QL Monitor oder Manager";
    EXPECT_EQ(boxes[0], T(kTextCaptionWarning) + "|" + name + T(kTextRemoveQuestionNote) + T(kTextRemoveQuestionNo) +
                            name + name);
    EXPECT_NE(Slurp(Host("c/windows/WIN.INI")), kWin);

    // The first edit changed the file, so it is put back to give the next one a line to work on.
    Write("c/windows/WIN.INI", kWin);
    quorvel::ui::ClearRecord();
    in_->state.language = 0;
    UseScript(Edit("6", "00QLOLD.EXE"));
    ProcessIniEdits(*in_);
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    name = "QL Monitor or Manager";
    std::string model = T(kTextMonitorModel);
    model.replace(model.find("%s"), 2, "QL-5380N");
    EXPECT_EQ(boxes[0], T(kTextCaptionWarning) + "|" + name + T(kTextMonitorWarning) + name + T(kTextMonitorModels) +
                            name + model + T(kTextMonitorAgain) + name + name);
    EXPECT_NE(Slurp(Host("c/windows/WIN.INI")).find(";Removed by Setup: load="), std::string::npos);

    // The model text's marker takes the model; every other character stays as it is.
    Write("c/windows/WIN.INI", kWin);
    quorvel::ui::ClearRecord();
    // Replaces text 111 of set 0, the set of the language chosen above. The script with mode 6 is
    // still loaded, so the next call gives the same warning again.
    in_->texts.Parse("[LANG 0804]\n111\t%s (%d%%) \n");
    ProcessIniEdits(*in_);
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The %d and the %% have to come through unchanged; a printf-style call would turn %% into %
    // and look for a number that nobody passed.
    EXPECT_NE(boxes[0].find(name + "QL-5380N (%d%%) " + T(kTextMonitorAgain)), std::string::npos) << boxes[0];
}

TEST_F(InstallerIni, BackupNames)
{
    Write("c/windows/system.INI", "x");
    EXPECT_EQ(MakeBackupName(*in_, "C:\\WINDOWS\\SYSTEM.INI"), "C:\\WINDOWS\\SYSTEM.B00");
    // The name on disk is partly in lower case and still counts as SYSTEM.B00, so the next number
    // is taken.
    Write("c/windows/system.B00", "x");
    EXPECT_EQ(MakeBackupName(*in_, "C:\\WINDOWS\\SYSTEM.INI"), "C:\\WINDOWS\\SYSTEM.B01");
    // The dot is looked for after the Windows directory's part of the path.
    SetField(in_->state.windowsDir, "C:\\WIN.95");
    // Cutting at the first dot of the path would give C:\WIN.B00.
    EXPECT_EQ(MakeBackupName(*in_, "C:\\WIN.95\\SYSTEM.INI"), "C:\\WIN.95\\SYSTEM.B00");
    std::string out;
    EXPECT_FALSE(BackupFile(*in_, "C:\\WINDOWS\\NONE.INI", out));
    // From here on drive C: is read-only to the installer, so no backup of WIN.INI can be made.
    Machine("[Drives]\nC.ReadOnly=1\n");
    Write("c/windows/WIN.INI", kWin);
    // A failed backup skips the edit.
    EXPECT_EQ(ApplyIniEdit(*in_, "21:WIN.INI", "windows", "run", "00QLOLD.EXE", "x"), 0);
    EXPECT_EQ(Slurp(Host("c/windows/WIN.INI")), kWin);
}

}  // namespace
