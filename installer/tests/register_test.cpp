// Spooler registration over the Windows 95 spooler in this process, on a
// fresh root: the three records, taken printer names, the run line, the Plug
// and Play entries, the ECP flags, the VxD replacement and the private lines.
#include "dialogs.h"
#include "file_table.h"
#include "fixture.h"
#include "spooler_setup.h"

#include "quorvel/core/process.h"
#include "quorvel/core/registry.h"
#include "quorvel/spooler/win95/spool95.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/codes.h"

#include <QLineEdit>

using namespace quorvel::installer;
using namespace quorvel::testing;
namespace spool = quorvel::spooler::win95;

namespace {

// A printer INF of one model; %MODEL%, %ID% and %EXTRA% (more install keys) are filled in.
std::string PrinterInf(const std::string& model, const std::string& id, const std::string& extra)
{
    // `extra` is placed directly before the next section header, so it must be empty or end in
    // CRLF. QLUI.DLL is the target name and QLUI.DL_ the name on the disk, which is why
    // SourceDisksFiles lists the latter. It is on disk 2, so the sort by disk has two disks to
    // order.
    return "[Manufacturer]\r\n\"Quorvel (ENU)\"=Quorvel.ENU\r\n"
           "[Quorvel.ENU]\r\n\"" +
           model + "\"=QL.INSTALL," + id +
           "\r\n"
           "[QL.INSTALL]\r\nCopyFiles=QL.FILES,QL.UI\r\nDriverFile=QL5380.DRV\r\nHelpFile=QL5380.HLP\r\n" +
           extra +
           "[QL.FILES]\r\nQL5380.DRV\r\nQL5380.HLP\r\n[QL.UI]\r\nQLUI.DLL,QLUI.DL_\r\n"
           "[SourceDisksFiles]\r\nQL5380.DRV=1\r\nQL5380.HLP=1\r\nQLUI.DL_=2\r\n";
}

// The quotes keep the comma inside one INF value; the installer then splits it into the monitor's
// name and its DLL.
constexpr const char* kMonitorLine = "LanguageMonitor=\"Quorvel Language Monitor,QVLM.DLL\"\r\n";
// The part behind the backslash becomes the device key under Enum\LptEnum. An id without a
// backslash gets no such key.
constexpr const char* kId = "LPTENUM\\QUORVELQL-5380N8D2F";

class InstallerRegister : public InstallerRoot {
protected:
    void SetUp() override
    {
        InstallerRoot::SetUp();
        fs::create_directories(Host("c/windows/system"));
        // The monitor DLL that kMonitorLine names, in the system folder before the monitor is
        // registered.
        fs::copy_file(SPOOL95_FIXTURE_MONITOR, Host("c/windows/system/QVLM.DLL"));
        // The machine's parallel port nodes, as Windows 95 enumerates them.
        Key("Enum\\BIOS\\*PNP0400\\0F");
        // Two nodes, one under BIOS and one under Root, so a registration has to write two Plug
        // and Play entries.
        Key("Enum\\Root\\*PNP0401\\0000");
    }
    // Creates the key with any parents it lacks. A failing assertion leaves this helper, not the
    // calling test.
    static void Key(const std::string& path)
    {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // The model's file table and values, as the driver phase builds them.
    void Model(const std::string& model = "QL-5380N", const std::string& id = kId,
               const std::string& extra = kMonitorLine)
    {
        // RegisterPrinter frees the value list it uses, so a test calls Model again before each
        // further registration that is meant to succeed. Loading the script comes first, since the
        // table is built from its Manufacturer section.
        UseScript(PrinterInf(model, id, extra));
        ASSERT_TRUE(BuildModelFileTable(*in_, FindScriptSection(in_->script(), "Manufacturer"), 0, 0));
        ASSERT_TRUE(SortFileTableByDisk(*in_));
    }
    // The structure takes writable char pointers, so the strings are taken by value and stay alive
    // until the call is over. Port LPT2: tells these printers from the installer's own on LPT1:.
    // The caller has to close the returned handle.
    static HANDLE AddPrinter(std::string name, std::string driver = "")
    {
        std::string port = "LPT2:";
        PRINTER_INFO_2A p{};
        p.pPrinterName = name.data();
        p.pPortName = port.data();
        p.pDriverName = driver.data();
        return AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&p));
    }
    // Returns the value up to its first NUL, while `size` reports all the stored bytes. A short
    // text padded to 80 bytes thus compares as plain text, and a binary value that starts with a
    // zero byte reads as "". The two marker texts tell an absent key from an absent value; in both
    // cases `size` and `type` stay untouched.
    static std::string RegText(const std::string& key, const char* value, DWORD* size = nullptr, DWORD* type = nullptr)
    {
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
        char buf[512] = {};
        DWORD n = sizeof buf, t = 0;
        LONG r = RegQueryValueEx(k, value, nullptr, &t, reinterpret_cast<BYTE*>(buf), &n);
        RegCloseKey(k);
        if (r != ERROR_SUCCESS) return "<no value>";
        if (size) *size = n;
        if (type) *type = t;
        return buf;
    }
    static bool KeyExists(const std::string& key)
    {
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
    // `args` holds the program first and must not be empty. A program that cannot be started, or
    // that yields no exit code, gives -1, which a test for 0 reports as a failure.
    int Run(const std::vector<std::string>& args)
    {
        auto p = quorvel::process::Start(args[0], {args.begin() + 1, args.end()});
        return p.started() ? p.Wait().value_or(-1) : -1;
    }
};

TEST_F(InstallerRegister, TheThreeRecords)
{
    Model();
    EXPECT_NE(RegisterPrinter(*in_), 0);
    // Dependent files in table order, the renamed one by its target name.
    EXPECT_EQ(spool::ListDrivers(),
              "QL-5380N | Windows 4.0 | 1024 | QL5380.DRV | QL5380.DRV | QL5380.DRV | "
              "QL5380.HLP | Quorvel Language Monitor | RAW | QL5380.DRV,QL5380.HLP,QLUI.DLL\n");
    // The driver and the printer share the model's name here because no other printer has taken
    // it.
    EXPECT_EQ(spool::ListPrinters(), "QL-5380N | LPT1: | QL-5380N | WinPrint | RAW | 0x804 | 1 | 1\n");
    EXPECT_EQ(spool::ListMonitors(), "Quorvel Language Monitor | Windows 4.0 | QVLM.DLL\n");
    // WinPrint is used when the INF names no processor, and is not added as a new one.
    EXPECT_EQ(spool::ListProcessors(), "");
    EXPECT_TRUE(in_->driverInfo.empty());  // the value list is freed
    // Every printer handle opened during the registration must be closed again, not just the last.
    EXPECT_EQ(spool::OpenPrinterHandles(), 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(InstallerRegister, InstallSectionVariants)
{
    struct Case {
        const char* name;
        std::string extra;
        // Shows in the attribute column: 0x804 when set, 0x800 when not, so the difference of 4 is
        // the default printer flag.
        bool setDefault;
        const char* driver;  // the monitor and data type columns of the driver row
        const char* printer;
        const char* processors;
    } cases[] = {
        {"no monitor", "", true, "|  | RAW |", "QL-5380N | LPT1: | QL-5380N | WinPrint | RAW | 0x804 | 1 | 1\n", ""},
        {"own processor and data type", "PrintProcessor=\"QVPP,QVPP.DLL\"\r\nDefaultDataType=EMF\r\n", true,
         "|  | EMF |", "QL-5380N | LPT1: | QL-5380N | QVPP | EMF | 0x804 | 1 | 1\n", "QVPP | Windows 4.0 | QVPP.DLL\n"},
        {"WinPrint named in any case", "PrintProcessor=winprint\r\n", false, "|  | RAW |",
         "QL-5380N | LPT1: | QL-5380N | winprint | RAW | 0x800 | 1 | 1\n", ""},
    };
    for (const Case& c : cases) {
        // Empties the spooler. With the previous case's printer still there the name would be
        // taken, and the name dialog would open in a test that does not expect it.
        fs::remove_all(Host("spool95"));
        in_->state.setDefaultPrinter = c.setDefault;
        Model("QL-5380N", kId, c.extra);
        EXPECT_NE(RegisterPrinter(*in_), 0) << c.name;
        EXPECT_NE(spool::ListDrivers().find(c.driver), std::string::npos) << c.name << ": " << spool::ListDrivers();
        EXPECT_EQ(spool::ListPrinters(), c.printer) << c.name;
        // The third case expects an empty list: "winprint" is recognised in any case and not
        // added, though the printer record keeps the INF's spelling.
        EXPECT_EQ(spool::ListProcessors(), c.processors) << c.name;
        // `extra` replaces the default monitor line, so none of these models names a monitor.
        EXPECT_EQ(spool::ListMonitors(), "") << c.name;
    }
}

TEST_F(InstallerRegister, RefusalsAreFailures)
{
    // A processor that cannot be added leaves its printer refused (1798): no printer, 0.
    Model("QL-5380N", kId, "PrintProcessor=QVPP\r\n");
    // The processor line has a name but no DLL. The Plug and Play key is absent too, so a refused
    // printer ends the registration before those entries are written.
    EXPECT_EQ(RegisterPrinter(*in_), 0);
    EXPECT_EQ(spool::ListPrinters(), "");
    EXPECT_FALSE(KeyExists("Enum\\LptEnum"));
    // A driver the spooler refuses: nothing further.
    fs::remove_all(Host("spool95"));
    // A driver name with "|" in it is one the spooler turns down.
    Model("QL|5380N", kId, "");
    EXPECT_EQ(RegisterPrinter(*in_), 0);
    EXPECT_EQ(spool::ListDrivers(), "");
    EXPECT_EQ(spool::ListPrinters(), "");
    // No value list: nothing at all.
    in_->driverInfo.clear();
    EXPECT_EQ(RegisterPrinter(*in_), 0);
}

TEST_F(InstallerRegister, TakenNames)
{
    EXPECT_EQ(AppendCopySuffix("QL-5380N", 2), "QL-5380N (Copy 2)");
    // The result is kept to 30 characters by cutting the name, never the suffix. " (Copy 12)" is
    // 10 long, which leaves 20; " (Copy 2)" is 9 long, which leaves 21. So 21 letters just fit,
    // and of 22 one is lost.
    EXPECT_EQ(AppendCopySuffix(std::string(40, 'M'), 12), std::string(20, 'M') + " (Copy 12)");
    EXPECT_EQ(AppendCopySuffix(std::string(21, 'M'), 2), std::string(21, 'M') + " (Copy 2)");
    EXPECT_EQ(AppendCopySuffix(std::string(22, 'M'), 2), std::string(21, 'M') + " (Copy 2)");

    // The second case takes both the name and its first copy in other letter case. Names compare
    // without regard to case, so the proposal moves on to 3.
    struct Case {
        std::vector<std::string> taken;
        const char* proposed;
    } cases[] = {{{"QL-5380N"}, "QL-5380N (Copy 2)"}, {{"ql-5380n", "QL-5380N (COPY 2)"}, "QL-5380N (Copy 3)"}};
    for (const Case& c : cases) {
        fs::remove_all(Host("spool95"));
        for (const auto& t : c.taken) {
            HANDLE h = AddPrinter(t);
            ASSERT_NE(h, nullptr);
            ClosePrinter(h);
        }
        Model();
        QString proposed;
        // Set up before RegisterPrinter, because that call does not return while the dialog is
        // open; the lambda runs inside it.
        WhenModal("PRINTERNAME", [&](QWidget* d) {
            proposed = Text(d, kPrinterNameEdit);
            EXPECT_EQ(quorvel::ui::FindControlAs<QLineEdit>(d, kPrinterNameEdit)->maxLength(), 31);
            Press(d, quorvel::ui::IDOK);
        });
        EXPECT_NE(RegisterPrinter(*in_), 0);
        EXPECT_EQ(proposed.toStdString(), c.proposed);
        // The printer gets the new name, while the driver column keeps the model's. The port rules
        // out a match with a printer added by the test.
        EXPECT_NE(spool::ListPrinters().find(std::string(c.proposed) + " | LPT1: | QL-5380N"), std::string::npos)
            << spool::ListPrinters();
    }
}

TEST_F(InstallerRegister, PrinterNameDialog)
{
    // Two taken names: the model's own makes the dialog open, and "Office" is there to be typed
    // into it.
    for (const char* t : {"QL-5380N", "Office"}) {
        HANDLE h = AddPrinter(t);
        ASSERT_NE(h, nullptr);
        ClosePrinter(h);
    }
    Model();
    // A taken name is refused with the warning and the dialog stays; Cancel asks, No goes back.
    quorvel::ui::UseScript({{"messagebox", "ok"}, {"messagebox", "no"}});
    // The scripted box answers are used up in order: "ok" for the warning about the taken name,
    // then "no" for the question that Cancel raises.
    WhenModal("PRINTERNAME", [&](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), in_->texts.Show(226));
        EXPECT_EQ(GetDlgText(d, 2107), "QL-5380N");
        // Differs from the existing "Office" in case alone and must still count as taken.
        SetText(d, kPrinterNameEdit, "office");
        Press(d, quorvel::ui::IDOK);
        EXPECT_TRUE(d->isVisible());
        // No name, or only blanks, is none: OK is off, and its command keeps the dialog.
        for (const char* none : {"", "   "}) {
            SetText(d, kPrinterNameEdit, none);
            EXPECT_FALSE(d->findChild<QWidget*>("1")->isEnabled()) << '"' << none << '"';
            // Goes past the disabled button, so this checks that the command handler itself
            // refuses a blank name.
            dynamic_cast<quorvel::ui::CWnd*>(d)->SendMessage(quorvel::ui::WM_COMMAND, quorvel::ui::IDOK, 0);
            EXPECT_TRUE(d->isVisible()) << '"' << none << '"';
        }
        SetText(d, kPrinterNameEdit, "office");
        EXPECT_TRUE(d->findChild<QWidget*>("1")->isEnabled());
        Press(d, quorvel::ui::IDCANCEL);
        // Registered from within the first handler, since answering No brings the dialog up again
        // in the same RegisterPrinter call.
        WhenModal("PRINTERNAME", [&](QWidget* again) {
            SetText(again, kPrinterNameEdit, "Lab printer");
            Press(again, quorvel::ui::IDOK);
        });
    });
    EXPECT_NE(RegisterPrinter(*in_), 0);
    EXPECT_NE(spool::ListPrinters().find("Lab printer | LPT1: | QL-5380N"), std::string::npos);
    auto boxes = Boxes();
    // Two boxes and no more: the blank names were turned away without a message.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Warning|Another printer already has this name.Use a different name");
    EXPECT_EQ(boxes[1], T(161) + "|" + T(123));
    // Cancel and Yes: the user gave up, no printer.
    fs::remove(Host("spool95/printers"));
    HANDLE h = AddPrinter("QL-5380N");
    ClosePrinter(h);
    Model();
    // The first half has settled on a name. Were it kept, the registration would use it without
    // opening the dialog that is to be cancelled here.
    in_->state.alternativeName.clear();
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    WhenModal("PRINTERNAME", [&](QWidget* d) { Press(d, quorvel::ui::IDCANCEL); });
    EXPECT_EQ(RegisterPrinter(*in_), 0);
    // What remains is the printer the test added itself, known by its LPT2: port and its empty
    // driver column.
    EXPECT_EQ(spool::ListPrinters(), "QL-5380N | LPT2: |  | WinPrint | RAW | 0x0 | 0 | 0\n");
}

TEST_F(InstallerRegister, ChooseBeforeCopying)
{
    Model();
    SetField(in_->state.modelName, "QL-5380N");
    in_->state.alternativeName = "left over";
    // The spooler is still empty, so there is no such driver. The call also drops a name left from
    // an earlier choice, as the next check shows.
    EXPECT_FALSE(DriverExists(*in_, "ql-5380n"));
    EXPECT_TRUE(in_->state.alternativeName.empty());
    ASSERT_NE(RegisterPrinter(*in_), 0);
    // The same question after the registration is answered with yes, whatever the letter case.
    EXPECT_TRUE(DriverExists(*in_, "ql-5380n"));
    EXPECT_TRUE(PrinterNameExists("ql-5380N"));
    // Pressing OK at once accepts the proposed copy name, which then ends up in `alternativeName`.
    WhenModal("PRINTERNAME", [&](QWidget* d) { Press(d, quorvel::ui::IDOK); });
    EXPECT_TRUE(ChooseUniquePrinterName(*in_));
    EXPECT_EQ(in_->state.alternativeName, "QL-5380N (Copy 2)");
    // Registered under the settled name without a question.
    Model();
    in_->state.alternativeName = "QL-5380N (Copy 2)";
    EXPECT_NE(RegisterPrinter(*in_), 0);
    // No dialog handler is waiting in this part: a settled name has to pass straight through to
    // the printer record.
    EXPECT_NE(spool::ListPrinters().find("QL-5380N (Copy 2) | LPT1: | QL-5380N | WinPrint | RAW | 0x804"),
              std::string::npos);
}

TEST_F(InstallerRegister, RunLine)
{
    // The program has to exist in the system folder to be put on the run line; MISSING.EXE in the
    // cases below is left out for that reason.
    Write("c/windows/system/QVDIAG.EXE", "diag");
    struct Case {
        const char* program;
        // Passing null to WriteProfileString deletes the key, which gives the case without a run
        // line.
        const char* before;  // null: no run key
        // The full path goes in front of what is there, separated by a comma. An entry that
        // already names the program, in any letter case, leaves the line as it was.
        const char* after;
    } cases[] = {
        {"QVDIAG.EXE", nullptr, "C:\\WINDOWS\\SYSTEM\\QVDIAG.EXE"},
        {"QVDIAG.EXE", "NOTEPAD.EXE", "C:\\WINDOWS\\SYSTEM\\QVDIAG.EXE,NOTEPAD.EXE"},
        {"QVDIAG.EXE", "c:\\windows\\system\\qvdiag.exe,X.EXE", "c:\\windows\\system\\qvdiag.exe,X.EXE"},
        {"MISSING.EXE", "X.EXE", "X.EXE"},
        {"", "X.EXE", "X.EXE"},
    };
    for (const Case& c : cases) {
        fs::remove_all(Host("spool95"));
        WriteProfileString("windows", "run", c.before);
        // Bounded by the field's size and always terminated, also for the empty name that stands
        // for no program.
        std::snprintf(in_->state.diagnosticProgram.data(), in_->state.diagnosticProgram.size(), "%s", c.program);
        Model();
        ASSERT_NE(RegisterPrinter(*in_), 0);
        char run[256] = {};
        GetProfileString("windows", "run", "", run, sizeof run);
        EXPECT_STREQ(run, c.after) << c.program << " " << (c.before ? c.before : "-");
    }
    // A second install does not add it twice.
    fs::remove_all(Host("spool95"));
    Model();
    ASSERT_NE(RegisterPrinter(*in_), 0);
    char run[256] = {};
    GetProfileString("windows", "run", "", run, sizeof run);
    EXPECT_STREQ(run, "X.EXE");
}

TEST_F(InstallerRegister, PlugAndPlayEntries)
{
    // The device key comes from the part of kId behind the backslash. Below it there is one key
    // for each port node, named by the node's path with "&" in place of the backslashes:
    // BIOS\*PNP0400\0F becomes BIOS&*PNP0400&0F.
    const std::string device = "Enum\\LptEnum\\QUORVELQL-5380N8D2F";
    Model();
    ASSERT_NE(RegisterPrinter(*in_), 0);
    // The BIOS port and the root port: two nodes; the ROOT node is named by the root string.
    for (const char* node : {"BIOS&*PNP0400&0F", "ROOT&*PNP0401&0000"}) {
        std::string key = device + "\\" + node;
        DWORD size = 0, type = 0;
        EXPECT_EQ(RegText(key, "Class", &size, &type), "printer") << node;
        // A short text is stored in a value of 80 bytes, not in its own length plus one.
        EXPECT_EQ(size, 80u);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(RegText(key, "DeviceDesc"), "QL-5380N");
        EXPECT_EQ(RegText(key, "Model"), "QL-5380N");
        EXPECT_EQ(RegText(key, "HardwareID"), kId);
        EXPECT_EQ(RegText(key, "Manufacturer", &size), "");
        EXPECT_EQ(size, 80u);
        // Four bytes that begin with a zero byte, hence the empty text; size and type tell it from
        // a string.
        EXPECT_EQ(RegText(key, "ConfigFlags", &size, &type), "");
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(type, REG_BINARY);
    }
    // The root port's id must not turn up under the BIOS prefix: each entry keeps the prefix of
    // the branch its node was found in.
    EXPECT_FALSE(KeyExists(device + "\\BIOS&*PNP0401&0000"));
    // A node key already there keeps its values.
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (device + "\\BIOS&*PNP0400&0F").c_str(), 0, KEY_ALL_ACCESS, &k),
              ERROR_SUCCESS);
    // Five bytes: four letters and the NUL.
    RegSetValueEx(k, "Model", 0, REG_SZ, reinterpret_cast<const BYTE*>("Mine"), 5);
    RegCloseKey(k);
    // Only the spooler is emptied; the registry stays. The name is free again, while the
    // registration meets the node key changed above.
    fs::remove_all(Host("spool95"));
    Model();
    ASSERT_NE(RegisterPrinter(*in_), 0);
    EXPECT_EQ(RegText(device + "\\BIOS&*PNP0400&0F", "Model"), "Mine");

    // A 100-character model name is stored whole, with its NUL.
    fs::remove_all(Host("spool95"));
    std::string longName(100, 'L');
    Model(longName, "LPTENUM\\LONG");
    ASSERT_NE(RegisterPrinter(*in_), 0);
    DWORD size = 0;
    EXPECT_EQ(RegText("Enum\\LptEnum\\LONG\\BIOS&*PNP0400&0F", "DeviceDesc", &size), longName);
    // A hundred letters and the NUL. The 80 bytes seen above are thus no upper limit that would
    // cut a longer name.
    EXPECT_EQ(size, 101u);

    // An id without a backslash writes no entry.
    ASSERT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "Enum\\LptEnum"), ERROR_SUCCESS);
    fs::remove_all(Host("spool95"));
    Model("QL-5380N", "QUORVELQL-5380N", "");
    ASSERT_NE(RegisterPrinter(*in_), 0);
    // The missing key is no failure: the printer itself was registered with a nonzero result.
    EXPECT_FALSE(KeyExists("Enum\\LptEnum\\QUORVELQL-5380N"));
}

TEST_F(InstallerRegister, EcpPorts)
{
    // Removes the port nodes made by SetUp, so that each case has exactly the nodes it lists.
    ASSERT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "Enum"), ERROR_SUCCESS);
    struct Case {
        std::vector<std::pair<std::string, std::string>> nodes;  // key, PortName
        // One digit for each port, "1" where an ECP node names it. For example, PortName "LPT2" on
        // a *PNP0401 node gives "010", and so does "COM2", whose fourth character is also 2. In
        // the last case the node for LPT1 is the ninth subkey and is not reached, hence "000".
        const char* flags;                                       // LPT1 LPT2 LPT3
    } cases[] = {
        {{}, "000"},
        {{{"Enum\\Root\\*PNP0401\\0000", "LPT2"}}, "010"},
        {{{"Enum\\BIOS\\*CPQA0E0\\00", "LPT1"}, {"Enum\\BIOS\\*PNP0401\\01", "LPT3"}}, "101"},
        // Only the fourth character counts; the plain port id marks nothing.
        {{{"Enum\\BIOS\\*PNP0400\\0F", "LPT1"},
          {"Enum\\Root\\*PNP0401\\0001", "LPT"},
          {"Enum\\Root\\*PNP0401\\0002", "COM2"}},
         "010"},
        // Up to eight subkeys are looked at.
        {{{"Enum\\Root\\*PNP0401\\00", "LPT9"},
          {"Enum\\Root\\*PNP0401\\01", "LPT9"},
          {"Enum\\Root\\*PNP0401\\02", "LPT9"},
          {"Enum\\Root\\*PNP0401\\03", "LPT9"},
          {"Enum\\Root\\*PNP0401\\04", "LPT9"},
          {"Enum\\Root\\*PNP0401\\05", "LPT9"},
          {"Enum\\Root\\*PNP0401\\06", "LPT9"},
          {"Enum\\Root\\*PNP0401\\07", "LPT9"},
          {"Enum\\Root\\*PNP0401\\08", "LPT1"}},
         "000"},
    };
    for (const Case& c : cases) {
        // The result is ignored because in the first round there is no tree to delete.
        RegDeleteTree(HKEY_LOCAL_MACHINE, "Enum");
        for (const auto& [key, port] : c.nodes)
            ASSERT_EQ(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "PortName", port), ERROR_SUCCESS);
        DetectEcpPorts(*in_);
        std::string got;
        for (const char* k : {"LPT1", "LPT2", "LPT3"}) {
            // The default "?" makes a flag that was never written differ from one written as 0.
            char v[8] = {};
            GetProfileString("quensy", k, "?", v, sizeof v);
            got += v;
        }
        EXPECT_EQ(got, c.flags) << c.nodes.size();
    }
}

TEST_F(InstallerRegister, ReplaceLptVxd)
{
    const fs::path pe = SHELL_PE_FIXTURES;
    std::string v950 = Slurp(pe / "V950.DLL");
    // The new VxD: a PE image whose first two bytes are not "MZ", compressed.
    std::string image = Slurp(pe / "V900.DLL");
    // The installer has to put "MZ" back after unpacking; `want` below is the image with these two
    // bytes restored.
    image[0] = 'Q';
    image[1] = 'V';
    // Makes the new file differ from the plain V900.DLL, which serves as the installed file in one
    // of the cases.
    image += "the new one";
    Write("peer/LPT.VXD", image);
    // Leaves the compressed copy beside the source, with an underscore added to its name.
    ASSERT_EQ(Run({"/usr/bin/mscompress", Host("peer/LPT.VXD").string()}), 0);
    std::string packed = Slurp(Host("peer/LPT.VXD_"));
    std::string want = image;
    want[0] = 'M';
    want[1] = 'Z';

    struct Case {
        const char* name;
        std::string vxd;  // the installed lpt.vxd ("" none)
        std::string bz;   // lpt.bz ("" none)
        bool replaced;
    } cases[] = {
        {"4.0.0.950 replaced", v950, packed, true},
        {"another version", Slurp(pe / "V900.DLL"), packed, false},
        {"no lpt.bz", v950, "", false},
        {"a cut lpt.bz", v950, packed.substr(0, packed.size() / 2), false},
    };
    for (const Case& c : cases) {
        // Clears the results of the previous case. An old lpt.bz would otherwise remain for the
        // case that wants none, and an old lpt.vxz could pass for a fresh backup.
        for (const char* f : {"lpt.vxd", "lpt.vxz", "lpt.bz"}) fs::remove(Host(std::string("c/windows/system/") + f));
        Write("c/windows/system/lpt.vxd", c.vxd);
        if (!c.bz.empty()) Write("c/windows/system/lpt.bz", c.bz);
        ReplaceLptVxd(*in_);
        std::string now = Slurp(Host("c/windows/system/lpt.vxd"));
        // The two checks together allow just two outcomes, the whole new file or the whole old
        // one. For the cut lpt.bz this means that a failed unpacking leaves the installed driver
        // as it was.
        EXPECT_EQ(now == want, c.replaced) << c.name;
        EXPECT_EQ(now == c.vxd, !c.replaced) << c.name;
        if (!c.replaced) {
            EXPECT_EQ(now, c.vxd) << c.name;
        } else {
            // The replaced driver is kept under this name, byte for byte.
            EXPECT_EQ(Slurp(Host("c/windows/system/lpt.vxz")), c.vxd) << c.name;
            quorvel::file::File f("C:\\WINDOWS\\SYSTEM\\LPT.VXD", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
            FILETIME t{};
            ASSERT_TRUE(GetFileTime(f.handle(), nullptr, nullptr, &t));
            // The new file carries a fixed time stamp, not the time of the run.
            EXPECT_EQ(t.dwHighDateTime, 0x01BAD719u);
            EXPECT_EQ(t.dwLowDateTime, 0xEA8EDE00u);
        }
        // Nothing is left beside it.
        for (const auto& e : fs::directory_iterator(Host("c/windows/system")))
            EXPECT_NE(e.path().filename().string().front(), '~') << c.name << ": " << e.path();
    }
}

TEST_F(InstallerRegister, PrivateIniLines)
{
    // Each line gives file, section, key and value. Quotes hold a text with a blank together and
    // are not part of what is written. The last line has two fields and is to be skipped without
    // creating its file.
    UseScript(
        "[WRITEPRIVATE.INI]\r\nJESSALY.INI,Setup,Printer,QL-5380N\r\n"
        "C:\\WINDOWS\\CORSTY.INI,\"Water mark\",Text,\"Top secret\"\r\nSHORT.INI,OnlySection\r\n");
    WritePrivateIniLines(*in_);
    char v[64] = {};
    GetPrivateProfileString("Setup", "Printer", "", v, sizeof v, "JESSALY.INI");
    EXPECT_STREQ(v, "QL-5380N");
    // Written by its full path and read by its bare name: a profile name without a path is looked
    // up in the Windows folder, so both mean the same file.
    GetPrivateProfileString("Water mark", "Text", "", v, sizeof v, "CORSTY.INI");
    EXPECT_STREQ(v, "Top secret");
    EXPECT_FALSE(fs::exists(Host("c/windows/SHORT.INI")));
}

}  // namespace
