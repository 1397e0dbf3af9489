// The uninstall over the Windows 95 spooler in this process: which printers,
// drivers, files and records go, the WIN.INI removals, the help tool's files,
// the start from a private INI, and a driver of many files.
#include "fixture.h"
#include "uninstall.h"

#include "quorvel/core/profile.h"
#include "quorvel/spooler/win95/spool95.h"

using namespace quorvel::installer;
namespace spool = quorvel::spooler::win95;

namespace {

// Fixture that seeds the spooler with drivers and printers, the host directory with installed
// files and their INI records, and in_ with the model table, so that each test can run one
// uninstall step and look at what is left. The order matters: the tests add a driver before the
// printer that names it, and Choose must follow Models, because Models zeroes the records together
// with their marks.
class InstallerUninstall : public InstallerRoot {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the lines below already use its host directory and
        // in_.
        InstallerRoot::SetUp();
        fs::create_directories(Host("c/windows/system"));
        // The script copy names QUENSY.INI as the private INI, the same file in which Installed
        // writes its records.
        Write("c/windows/~QV00001.txt", "[PRIVATE.INI]\r\nQUENSY.INI\r\n");
        SetField(in_->state.scriptCopyPath, "C:\\WINDOWS\\~QV00001.txt");
    }
    // The first file doubles as driver, data and configuration file, and the whole list is also
    // passed as the dependent files. An empty list falls back to X.DRV.
    static void AddDriver(std::string name, const std::vector<std::string>& files)
    {
        // The structure takes writable char pointers, so the values live in local strings that
        // must last until the call returns.
        std::string env = "Windows 4.0", drv = files.empty() ? "X.DRV" : files[0], type = "RAW";
        std::string dep;
        // The dependent files form a list of null-terminated names closed by one more null: A.DRV
        // and B.DLL become "A.DRV\0B.DLL\0\0".
        for (const auto& f : files) dep += f + '\0';
        dep += '\0';
        DRIVER_INFO_3A d{};
        d.cVersion = 1024;
        d.pName = name.data();
        d.pEnvironment = env.data();
        d.pDriverPath = d.pDataFile = d.pConfigFile = drv.data();
        d.pDependentFiles = dep.data();
        d.pDefaultDataType = type.data();
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&d))) << name;
    }
    // The tests pass 0x804 or 0x800; the difference, 0x004, is PRINTER_ATTRIBUTE_DEFAULT, so 0x804
    // makes the printer the default one.
    static void AddPrinter(std::string name, std::string driver, DWORD attributes)
    {
        std::string port = "LPT1:", proc = "WinPrint", type = "RAW";
        PRINTER_INFO_2A p{};
        p.pPrinterName = name.data();
        p.pPortName = port.data();
        p.pDriverName = driver.data();
        p.pPrintProcessor = proc.data();
        p.pDatatype = type.data();
        p.Attributes = attributes;
        p.Priority = p.DefaultPriority = 1;
        HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&p));
        ASSERT_NE(h, nullptr) << name;
        ClosePrinter(h);
    }
    // Installed files with the copy engine's records of them.
    void Installed(const std::vector<std::string>& files)
    {
        // Numbering starts again at 0 on each call, so a second call in the same test would
        // overwrite the records of the first, from File0100 on.
        int i = 0;
        for (const auto& f : files) {
            Write("c/windows/system/" + f, f);
            char key[32];
            std::snprintf(key, sizeof key, "File01%02d", i++);
            // The file is written through its host path, but the record holds the Windows path,
            // which is what the uninstall reads.
            WritePrivateProfileString("Install", key, ("C:\\WINDOWS\\SYSTEM\\" + f).c_str(), "C:\\WINDOWS\\QUENSY.INI");
        }
    }
    // Zeroing first clears old marks and also supplies the terminator, since only the characters
    // of the name are copied. There must be no more names than records, and each must be shorter
    // than a record.
    void Models(const std::vector<std::string>& names)
    {
        for (auto& m : in_->models) m.fill(0);
        for (size_t i = 0; i < names.size(); ++i) std::memcpy(in_->models[i].data(), names[i].data(), names[i].size());
    }
    // Takes positions in the model table. Records not listed are set to not chosen, so an earlier
    // marking does not survive.
    void Choose(const std::vector<int>& chosen)
    {
        for (auto& m : in_->models) m[kModelMarkAt] = kMarkNotChosen;
        for (int c : chosen) in_->models[static_cast<size_t>(c)][kModelMarkAt] = kMarkChosen;
    }
    bool Sys(const std::string& f) const { return fs::exists(Host("c/windows/system/" + f)); }
};

// Two drivers share both files and only the first model is chosen, so its printer and driver go
// while the files stay for the second.
TEST_F(InstallerUninstall, OneOfTwoModelsKeepsTheFiles)
{
    AddDriver("QL-5380N", {"QL5380.DRV", "QLCOMMON.DLL"});
    AddDriver("QL-5380N 600", {"QL5380.DRV", "QLCOMMON.DLL"});
    AddPrinter("Office", "QL-5380N", 0x804);
    AddPrinter("Lab", "QL-5380N 600", 0x800);
    Installed({"QL5380.DRV", "QLCOMMON.DLL"});
    Models({"QL-5380N", "QL-5380N 600"});
    in_->installedCount = MarkInstalledModels(*in_, 2);
    EXPECT_EQ(in_->installedCount, 2);
    // Comes after the marking, because it rewrites the mark of each record.
    Choose({0});
    // The result is 2 here, where one model stays installed; the tests that remove their only
    // model get 1.
    EXPECT_EQ(RemoveModelFiles(*in_), 2);
    EXPECT_EQ(in_->state.result, SetupResult::kDriverRemoved);
    // Only Office counts. The driver name must match as a whole, as "QL-5380N" is also the
    // beginning of Lab's "QL-5380N 600".
    EXPECT_EQ(DeleteModelPrinters(*in_, 0), 1);
    EXPECT_TRUE(Sys("QL5380.DRV"));
    EXPECT_TRUE(Sys("QLCOMMON.DLL"));
    // The default moved to the other driver's printer.
    EXPECT_EQ(spool::ListPrinters(), "Lab | LPT1: | QL-5380N 600 | WinPrint | RAW | 0x804 | 1 | 1\n");
    // The " |" after the name keeps this search from hitting "QL-5380N 600 |".
    EXPECT_EQ(spool::ListDrivers().find("QL-5380N |"), std::string::npos);
}

// The only model goes, and of its four files just the one that is recorded, unshared and not the
// monitor's is deleted.
TEST_F(InstallerUninstall, FullRemovalSparesSharedAndMonitorFiles)
{
    AddDriver("QL-5380N", {"QL5380.DRV", "SHARED.DLL", "QVLM.DLL", "UNRECORDED.DLL"});
    AddDriver("Other", {"OTHER.DRV", "SHARED.DLL"});
    AddPrinter("QL-5380N", "QL-5380N", 0x804);
    Installed({"QL5380.DRV", "SHARED.DLL", "QVLM.DLL"});
    // Written directly and not through Installed, so the file exists without a record.
    Write("c/windows/system/UNRECORDED.DLL", "x");
    UseScript("[Printer1]\r\nLanguageMonitor=\"Quorvel Language Monitor,QVLM.DLL\"\r\n");
    Models({"QL-5380N"});
    in_->installedCount = MarkInstalledModels(*in_, 1);
    EXPECT_EQ(RemoveModelFiles(*in_), 1);
    EXPECT_FALSE(Sys("QL5380.DRV"));
    EXPECT_TRUE(Sys("SHARED.DLL"));      // another driver lists it
    EXPECT_TRUE(Sys("QVLM.DLL"));        // the language monitor's
    EXPECT_TRUE(Sys("UNRECORDED.DLL"));  // never copied by this product
    char v[64] = {};
    // File0100 is QL5380.DRV, whose record goes with the file. File0101 is SHARED.DLL, which stays
    // and keeps its record. The empty default makes a missing key read as "".
    GetPrivateProfileString("Install", "File0100", "", v, sizeof v, "C:\\WINDOWS\\QUENSY.INI");
    EXPECT_STREQ(v, "");
    GetPrivateProfileString("Install", "File0101", "", v, sizeof v, "C:\\WINDOWS\\QUENSY.INI");
    EXPECT_STREQ(v, "C:\\WINDOWS\\SYSTEM\\SHARED.DLL");
}

// Sixty names make a dependent list of 771 bytes: 10 names of 12 bytes and 50 of 13, nulls
// included, plus the closing null. The records run from File0100 to File0159.
TEST_F(InstallerUninstall, ManyDependentFiles)
{
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i) files.push_back("QLFILE" + std::to_string(i) + ".DLL");
    AddDriver("QL-5380N", files);
    AddPrinter("QL-5380N", "QL-5380N", 0x804);
    Installed(files);
    Models({"QL-5380N"});
    in_->installedCount = MarkInstalledModels(*in_, 1);
    EXPECT_EQ(RemoveModelFiles(*in_), 1);
    for (const auto& f : files) EXPECT_FALSE(Sys(f)) << f;
}

TEST_F(InstallerUninstall, InteractiveFilesByEveryKey)
{
    // The numbers leave gaps on purpose of the check: a scan that stopped at the first missing
    // key, 01, would leave files 2 and 4 behind.
    for (int n : {0, 2, 4}) {
        std::string f = "HELP" + std::to_string(n) + ".HLP";
        Write("c/tolberd/" + f, "h");
        char key[32];
        std::snprintf(key, sizeof key, "InteractiveFile%02d", n);
        WritePrivateProfileString("Install", key, ("C:\\TOLBERD\\" + f).c_str(), "C:\\WINDOWS\\QUENSY.INI");
    }
    // The result is 1 although three files go, so it is not a count of files.
    EXPECT_EQ(DeleteRecordedFiles(*in_, {}), 1);
    for (int n : {0, 2, 4}) EXPECT_FALSE(fs::exists(Host("c/tolberd/HELP" + std::to_string(n) + ".HLP"))) << n;
    EXPECT_EQ(Slurp(Host("c/windows/QUENSY.INI")).find("Interactive"), std::string::npos);
}

TEST_F(InstallerUninstall, DelWinIniMatches)
{
    // The text must begin with the whole model name, in either case: "ql-5380n Port" matches,
    // "QL-53" is too short and "Other QL-5380N" has the name too late.
    struct Case {
        const char* text;
        bool match;
    } cases[] = {{"", false}, {"QL-5380N", true}, {"ql-5380n Port", true}, {"QL-53", false}, {"Other QL-5380N", false}};
    for (const Case& c : cases) EXPECT_EQ(MatchesModel("QL-5380N", c.text), c.match) << c.text;

    // An empty key asks for the whole section, which goes only if its name matches the model. With
    // a key, the entry goes only if its value equals the line's: LPT1: is removed, LPT2: stays.
    struct Row {
        const char* name;
        std::string line;  // the [DEL.WIN.INI] line: section, key, value
        std::string before, after;
    } rows[] = {
        {"empty key, section of the model", "QL-5380N,,", "[QL-5380N]\r\na=1\r\n[Keep]\r\nb=2\r\n",
         "[Keep]\r\nb=2\r\n"},
        {"empty key, other section", "Devices,,", "[Devices]\r\na=1\r\n", "[Devices]\r\na=1\r\n"},
        {"value equal: the key goes", "Devices,QL-5380N,LPT1:", "[Devices]\r\nQL-5380N=LPT1:\r\nx=1\r\n",
         "[Devices]\r\nx=1\r\n"},
        {"value different: kept as it is", "Devices,QL-5380N,LPT1:", "[Devices]\r\nQL-5380N=LPT2:\r\n",
         "[Devices]\r\nQL-5380N=LPT2:\r\n"},
        {"absent key", "Devices,Gone,LPT1:", "[Devices]\r\nx=1\r\n", "[Devices]\r\nx=1\r\n"},
    };
    for (const Row& r : rows) {
        Write("c/windows/WIN.INI", r.before);
        UseScript("[DEL.WIN.INI]\r\n" + r.line + "\r\n");
        Models({"QL-5380N"});
        Choose({0});
        // The second argument selects the work: 2 reaches the WIN.INI removals here, 1 the [VxD]
        // entry in the next test.
        RestoreIniEntries(*in_, 2);
        std::string got = Slurp(Host("c/windows/WIN.INI"));
        EXPECT_EQ(got, r.after) << r.name;
    }
}

TEST_F(InstallerUninstall, VxdLineAsTheScriptWritesIt)
{
    // [VxD]'s first line is the edit's value as it stands: two characters, then the file.
    Write("c/windows/SYSTEM.INI", "[386Enh]\r\ndevice=QLBIDI.386\r\nkeyboard=*vkd\r\n");
    // Without its first two characters, "10", the line gives QLBIDI.386, the value of the device
    // entry to look for.
    UseScript("[VxD]\r\n10QLBIDI.386\r\nmessage=TRUE\r\nsetinf=1\r\n");
    RestoreIniEntries(*in_, 1);
    // The entry is turned into a comment in its place, not deleted, and the text before the edit
    // is kept in SYSTEM.B00.
    EXPECT_EQ(Slurp(Host("c/windows/SYSTEM.INI")),
              "[386Enh]\r\n;Removed by Printer Driver Uninstall: device=QLBIDI.386\r\nkeyboard=*vkd\r\n");
    EXPECT_EQ(Slurp(Host("c/windows/SYSTEM.B00")), "[386Enh]\r\ndevice=QLBIDI.386\r\nkeyboard=*vkd\r\n");
}

// Each case gets one step further than the one before: the INI, Inf1, Inf2, then the file Inf2
// names. Each must refuse with exactly one message.
TEST_F(InstallerUninstall, StartUninstallMessages)
{
    struct Case {
        const char* name;
        std::string ini;  // the private INI's text; empty: no file
        std::string shown;
    } cases[] = {
        {"no private INI", "", "C:\\WINDOWS\\GONE.INI" + T(kTextNotFound)},
        {"no Inf1", "[Install]\r\nLanguage=2\r\n", "ERROR\nC:\\WINDOWS\\QUENSY.INI: no Inf1 in its [Install] section"},
        {"no Inf2", "[Install]\r\nInf1=C:\\WINDOWS\\SYSTEM\\QUENSY.IN1\r\n",
         "ERROR\nC:\\WINDOWS\\QUENSY.INI: no Inf2 in its [Install] section"},
        {"Inf2 missing",
         "[Install]\r\nInf1=C:\\WINDOWS\\SYSTEM\\QUENSY.IN1\r\nInf2=C:\\WINDOWS\\SYSTEM\\QUENSY.IN2\r\n",
         "C:\\WINDOWS\\SYSTEM\\QUENSY.IN2" + T(kTextNotFound)},
    };
    // Present for the whole loop, so the last case fails on the missing QUENSY.IN2 and not on this
    // file.
    Write("c/windows/system/QUENSY.IN1", "[OEM.INF]\r\nQL5380.INF\r\n");
    for (const Case& c : cases) {
        // Boxes recorded by the previous case would otherwise spoil the count of one.
        quorvel::ui::ClearRecord();
        fs::remove(Host("c/windows/QUENSY.INI"));
        if (!c.ini.empty()) Write("c/windows/QUENSY.INI", c.ini);
        SetField(in_->state.commandLine, c.ini.empty() ? "C:\\WINDOWS\\GONE.INI" : "C:\\WINDOWS\\QUENSY.INI");
        EXPECT_FALSE(StartUninstall(*in_)) << c.name;
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0], T(kTextCaptionWarning) + "|" + c.shown) << c.name;
    }
}

// A copy of the setup script that names no printer's script is told with the file and the section.
TEST_F(InstallerUninstall, ASetupScriptCopyWithoutItsSectionIsRefused)
{
    // Both copies exist, so the only thing missing is the [OEM.INF] section.
    Write("c/windows/system/QUENSY.IN1", "[Other]\r\nQL5380.INF\r\n");
    Write("c/windows/system/QUENSY.IN2", "[Manufacturer]\r\n");
    Write("c/windows/QUENSY.INI",
          "[Install]\r\nInf1=C:\\WINDOWS\\SYSTEM\\QUENSY.IN1\r\nInf2=C:\\WINDOWS\\SYSTEM\\QUENSY.IN2\r\n");
    SetField(in_->state.commandLine, "C:\\WINDOWS\\QUENSY.INI");
    quorvel::ui::ClearRecord();
    EXPECT_FALSE(StartUninstall(*in_));
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{T(kTextCaptionWarning) + "|" + T(kTextNoMemory) +
                                       "\nC:\\WINDOWS\\SYSTEM\\QUENSY.IN1: no [" + T(kTextOemInf) + "] section in it"});
    EXPECT_TRUE(in_->troubled);
}

// The start replaces an INSTALL.INF already in the system directory with the copy named by Inf1,
// and DeleteScriptCopies brings the earlier content back.
TEST_F(InstallerUninstall, AnotherProductsScriptIsPutBack)
{
    Write("c/windows/system/INSTALL.INF", "other product");
    Write("c/windows/system/QUENSY.IN1", "[OEM.INF]\r\nQL5380.INF\r\n");
    Write("c/windows/system/QUENSY.IN2", "[Manufacturer]\r\n");
    Write("c/windows/QUENSY.INI",
          "[Install]\r\nInf1=C:\\WINDOWS\\SYSTEM\\QUENSY.IN1\r\nInf2=C:\\WINDOWS\\SYSTEM\\QUENSY.IN2\r\n");
    SetField(in_->state.commandLine, "C:\\WINDOWS\\QUENSY.INI");
    ASSERT_TRUE(StartUninstall(*in_));
    EXPECT_EQ(Slurp(Host("c/windows/system/INSTALL.INF")), "[OEM.INF]\r\nQL5380.INF\r\n");
    // The file name comes from the line under [OEM.INF] in the copy, joined to the system
    // directory.
    EXPECT_EQ(Field(in_->state.printerInfPath), "C:\\WINDOWS\\SYSTEM\\QL5380.INF");
    // Has to follow a successful start, which is why the start is an ASSERT: only then is there
    // something to put back.
    DeleteScriptCopies(*in_, false);
    EXPECT_EQ(Slurp(Host("c/windows/system/INSTALL.INF")), "other product");
    EXPECT_FALSE(Sys("QL5380.INF"));
}

}  // namespace
