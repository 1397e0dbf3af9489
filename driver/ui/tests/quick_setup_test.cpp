// The quick-setup link: jessaly.ini read into the devmode and written back,
// the model file, the language code, the program's start (recorded, and for
// real with the stub program), the item set and the "Setting" dialog.
#include "quick_setup.h"

#include "context.h"
#include "kelduin_fixture.h"
#include "sheet_context.h"

#include <quorvel/core/machine.h>
#include <quorvel/core/process.h>
#include <quorvel/core/profile.h>
#include <quorvel/testing/golden.h>
#include <quorvel/testing/modal.h>
#include <quorvel/ui/services.h>
#include <quorvel/ui/xwindow.h>

#include <QApplication>
#include <QCheckBox>

#include <fstream>
#include <sstream>

using namespace kelduin_test;
using namespace quorvel::driver::ui;
using namespace quorvel::driver::description;
namespace qt = quorvel::testing;
namespace ui = quorvel::ui;

namespace {

// Qt widgets can't be constructed without an application object, so SetUp calls this before a test
// body makes hosts or dialogs.
QApplication& App() { return qt::Application<QApplication>("driver_ui_quick_setup_test"); }

// The printer these tests share has the ini section [P21]. Each test starts with that file
// deleted, the service record empty and base_ holding a fresh working devmode with the quick-setup
// link on; tests change copies of base_ rather than base_ itself.
class QuickSetupTest : public KelduinTest {
protected:
    // The base fixture goes first because DriverDir and the printer need its machine root. The
    // empty script replaces the real services with recorded ones, so a launch during a test is
    // noted instead of run.
    void SetUp() override
    {
        KelduinTest::SetUp();
        App();
        quorvel::ui::UseScript({});
        quorvel::ui::ClearRecord();
        printer_ = AddMakersPrinter();
        // 1033 is the code for ENG, so a test that sets no other language gets the model file's
        // [ENG] settings.
        ASSERT_TRUE(WriteProfileString("Fevrin", "SplLang", "1033"));
        // copy_file without an option fails when the target exists, so this relies on each test
        // having a new machine root.
        fs::copy_file(fs::path(KELDUIN_TEST_DATA) / "QV2100H.INI", DriverDir() / "QV2100H.INI");
        char system[MAX_PATH] = {};
        GetSystemDirectory(system, sizeof system);
        // The system directory comes back as a Windows path; Resolve gives the host path that the
        // fs calls can use.
        systemDir_ = *path::Resolve(system);
        fs::create_directories(systemDir_);
        fs::copy_file(fs::path(KELDUIN_TEST_DATA) / "QV2100H.INI", systemDir_ / "QV2100H.INI");
        // The working devmode as a sheet of the printer has it, the link on.
        SheetContext* c = CreateSheetContext(printer_, nullptr);
        ASSERT_NE(c, nullptr);
        // The devmode is copied by value before the context that owns it is closed.
        base_ = c->devmode;
        CloseSheetContext(c);
        ASSERT_NE(base_.PrivByte(kPrivQuickPrint), 0) << "the description turns the link on";
        // Creating the sheet context above has already synced the ini file and may have left
        // records. Both are cleared here, or tests that expect missing keys or an empty record
        // would see the leftovers.
        quorvel::profile::DeleteProfile(kQuickSetupIni);
        quorvel::ui::ClearRecord();
    }
    // The log variable is unset here although a single test sets it, so that it doesn't leak into
    // later tests when an assertion leaves that test early.
    void TearDown() override
    {
        quorvel::ui::UseProduct();
        unsetenv("JESSALY_LOG");
        KelduinTest::TearDown();
    }
    // A null value deletes the key, which is how a test takes a mark such as New away again.
    // ASSERT_TRUE in a helper ends only the helper, not the calling test.
    void Ini(const char* section, const char* key, const char* value)
    {
        ASSERT_TRUE(WritePrivateProfileString(section, key, value, kQuickSetupIni));
    }
    std::string Get(const char* section, const char* key)
    {
        char buf[260] = {};
        GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, kQuickSetupIni);
        return buf;
    }
    fs::path IniFile() { return quorvel::profile::ProfilePath(kQuickSetupIni); }
    void PlaceProgram()
    {
        fs::copy_file(fs::path(KELDUIN_TEST_DATA) / "Jessaly.EXE", DriverDir() / "Jessaly.EXE",
                      fs::copy_options::overwrite_existing);
    }
    // Keeps only the launches of the service record, one argument list per start. It sees nothing
    // of programs started after UseProduct, which run for real.
    std::vector<QStringList> Launches()
    {
        std::vector<QStringList> out;
        for (const auto& e : quorvel::ui::Record())
            if (e.kind == "launch") out.push_back(e.args);
        return out;
    }
    // Returns a changed copy, so a test may go on altering the result without touching base_.
    DriverDevmode WithFlag(bool on)
    {
        DriverDevmode dm = base_;
        dm.SetPrivByte(kPrivQuickPrint, on ? 1 : 0);
        return dm;
    }

    HANDLE printer_ = nullptr;
    DriverDevmode base_{};
    fs::path systemDir_;
};

// Needs no printer or ini file, hence a plain TEST without the fixture.
TEST(KelduinQuickSetup, LanguagesAndItemLists)
{
    // 0 is no language id and still gives SCH, so callers get a usable section name for an unknown
    // language.
    const std::pair<int, const char*> languages[] = {{1030, "DEN"}, {1031, "GER"}, {1033, "ENG"}, {1034, "SPA"},
                                                     {1036, "FRE"}, {1040, "ITA"}, {1043, "DUT"}, {1044, "NOR"},
                                                     {1049, "RUS"}, {1053, "SWE"}, {1041, "SCH"}, {0, "SCH"}};
    for (auto [id, code] : languages) EXPECT_STREQ(LanguageCode(id), code) << id;
    // Items 10, 11 and 12 are the bits 0x100, 0x200 and 0x400, items 1 and 2 the bits 0x1 and 0x2.
    // 0x703 therefore holds all five, and the list names the two-digit items first.
    EXPECT_EQ(QuickItemList(0x703), "10,11,12,1,2");
    EXPECT_EQ(QuickItemList(0x101), "10,1");
    EXPECT_EQ(QuickItemBits("10,11,12,1,2"), 0x703u);
    // 2 gives 0x002 and 10 gives 0x100; 3 and 99 add no bit, and the trailing comma does no harm.
    EXPECT_EQ(QuickItemBits("2,3,10,99,"), 0x102u) << "other numbers count for nothing";
}

// What a sync takes from the printer's section, by its Bits.
TEST_F(QuickSetupTest, SyncTakesTheChosenItems)
{
    // keys and scale are the input, the rest is what the devmode must hold afterwards. nup is
    // signed because negative counts are stored in a DWORD and read back as a LONG.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> keys;
        SHORT scale;
        WORD multiple;
        LONG nup;
        SHORT source;  // 0: unchanged
        WORD toner, media, duplex;
    };
    // Read before any sync, so a row can demand that an item outside its Bits keeps its old value.
    const SHORT baseSource = base_.Short(kDmDefaultSource);
    const WORD baseToner = base_.PrivWord(kPrivTonerSave), baseMedia = base_.PrivWord(kPrivMediaType);
    // The first row traced: 0x301 chooses items 10, 11 and 1. "-2" goes to the pages-per-sheet
    // field and leaves the multiple-page word 0; item 11 has no key, so duplex stays 0; 4103 is
    // 0x1007, whose low part gives bin 7. In the last row [ENG] of the model file chooses 10, 11
    // and 12, so key "2" is not taken and the media type stays.
    const Case cases[] = {
        {"negative pages per sheet, a bin with high bits",
         {{"Bits", "0x301"}, {"10", "-2"}, {"1", "4103"}},
         100,
         0,
         -2,
         7,
         baseToner,
         baseMedia,
         0},
        {"a bin without high bits stays",
         {{"Bits", "0x301"}, {"10", "4"}, {"1", "7"}},
         100,
         4,
         4,
         0,
         baseToner,
         baseMedia,
         0},
        {"2 in 1 unscaled: no count for the helper",
         {{"Bits", "0x100"}, {"10", "2"}},
         100,
         2,
         0,
         0,
         baseToner,
         baseMedia,
         0},
        {"2 in 1 scaled: the helper's count", {{"Bits", "0x100"}, {"10", "2"}}, 50, 2, 2, 0, baseToner, baseMedia, 0},
        {"toner and media", {{"Bits", "0x402"}, {"12", "1"}, {"2", "5"}}, 100, 0, 0, 0, 1, 5, 0},
        {"manual duplex", {{"Bits", "0x200"}, {"11", "259"}}, 100, 0, 0, 0, baseToner, baseMedia, 259},
        {"no Bits: the model file's for the language",
         {{"10", "4"}, {"11", "258"}, {"12", "2"}, {"2", "3"}},
         100,
         4,
         4,
         0,
         2,
         baseMedia,
         258},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one section, so keys of the previous row would otherwise count in this
        // one.
        quorvel::profile::DeleteProfile(kQuickSetupIni);
        for (auto [k, v] : c.keys) Ini("P21", k, v);
        DriverDevmode dm = WithFlag(true);
        dm.SetWord(kDmScale, WORD(c.scale));
        // The fields start at 0 so that an expected 0 means the sync wrote no value there.
        dm.SetPrivWord(kPrivMultiplePage, 0);
        dm.SetPrivDword(kPrivPagesPerSheet, 0);
        dm.SetPrivWord(kPrivManualDuplex, 0);
        SyncQuickSetupIni(printer_, &dm, true);
        EXPECT_EQ(dm.PrivWord(kPrivMultiplePage), c.multiple);
        EXPECT_EQ(LONG(dm.PrivDword(kPrivPagesPerSheet)), c.nup);
        EXPECT_EQ(dm.Short(kDmDefaultSource), c.source ? c.source : baseSource);
        EXPECT_EQ(dm.PrivWord(kPrivTonerSave), c.toner);
        EXPECT_EQ(dm.PrivWord(kPrivMediaType), c.media);
        EXPECT_EQ(dm.PrivWord(kPrivManualDuplex), c.duplex);
    }
}

// The same through a new sheet context, as a sheet opens.
TEST_F(QuickSetupTest, ASheetContextSyncs)
{
    Ini("P21", "Bits", "0x301");
    Ini("P21", "10", "-2");
    Ini("P21", "1", "4103");
    SheetContext* c = CreateSheetContext(printer_, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->devmode.PrivWord(kPrivMultiplePage), 0);
    EXPECT_EQ(LONG(c->devmode.PrivDword(kPrivPagesPerSheet)), -2);
    EXPECT_EQ(c->devmode.Short(kDmDefaultSource), 7);
    CloseSheetContext(c);
    // Opening a sheet also notes which printer was synced last and which model file its section
    // belongs to.
    EXPECT_EQ(Get("Jessaly", "Printer"), "P21");
    EXPECT_EQ(Get("P21", "Model"), "QV2100H.INI");
}

TEST_F(QuickSetupTest, LanguageModelAndTheMakersProcessor)
{
    WriteProfileString("Fevrin", "SplLang", "1041");
    DriverDevmode dm = WithFlag(true);
    // Without the maker's processor: the marks of the plain processor.
    SyncQuickSetupIni(printer_, &dm, false);
    EXPECT_EQ(Get("P21", "Lang"), "SCH");
    EXPECT_EQ(Get("P21", "10C"), "10L1");
    EXPECT_EQ(Get("P21", "Proc"), "1");
    EXPECT_EQ(Get("P21", "New"), "1");
    // New is deleted so that the next sync shows by itself whether it found a change.
    Ini("P21", "New", nullptr);
    SyncQuickSetupIni(printer_, &dm, false);
    EXPECT_EQ(Get("P21", "New"), "<none>") << "nothing changed";
    // Turned to the maker's processor: New, and the marks go.
    SyncQuickSetupIni(printer_, &dm, true);
    EXPECT_EQ(Get("P21", "New"), "1");
    EXPECT_EQ(Get("P21", "10C"), "<none>");
    EXPECT_EQ(Get("P21", "Proc"), "<none>");
    // Another language alone is enough for the section's Lang to be rewritten on the next sync.
    WriteProfileString("Fevrin", "SplLang", "1031");
    SyncQuickSetupIni(printer_, &dm, true);
    EXPECT_EQ(Get("P21", "Lang"), "GER");

    // The model file's name: everything after the first dot is "INI".
    struct Case {
        const char* data;
        const char* name;
    } cases[] = {{"X.Y.PPD", "X.INI"}, {"QV2100H.PPD", "QV2100H.INI"}, {"NODOT", "NODOT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // The same description is installed under three names, so the data file's name is the one
        // thing that differs between the rows.
        CopyDescription("QV2100H.PPD", c.data);
        // DRIVER_INFO_3W holds bare pointers into these strings, so they must stay alive until
        // AddPrinterDriverW returns.
        std::u16string n = W(std::string("D_") + c.data), env = spooler::nt::kEnvironment, folder = kDriverFolder;
        std::u16string render = folder + u"KELRAST.DLL", dataFile = folder + W(c.data),
                       config = folder + u"KELDUIN.DLL", none, raw = u"RAW";
        // The dependent files are a list of strings ended by an empty one; this array is the empty
        // list.
        WCHAR deps[] = u"\0";
        DRIVER_INFO_3W info{spooler::nt::kDriverVersion,
                            n.data(),
                            env.data(),
                            render.data(),
                            dataFile.data(),
                            config.data(),
                            none.data(),
                            deps,
                            none.data(),
                            raw.data()};
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&info)));
        HANDLE p = AddPrinter(std::string("Q_") + c.data, std::string("D_") + c.data);
        std::string path, name;
        ASSERT_TRUE(GetModelIniName(p, &path, &name));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(path, "C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2\\" + name);
    }
}

// The start rule, recorded: nothing without the window and the flag; "0"
// with the window and no flag; "1" otherwise; a missing program starts nothing.
TEST_F(QuickSetupTest, WhenTheProgramStarts)
{
    // The program file has to exist even though the launch is only recorded: the end of this test
    // shows that a missing file is reported before any service is asked.
    PlaceProgram();
    struct Host : QWidget, quorvel::ui::CWnd {
        Host() : quorvel::ui::CWnd(this) {}
    };
    struct Case {
        bool window, flag;
        UINT result;
        std::vector<QStringList> launches;
    } cases[] = {
        {false, false, 0, {}},
        {true, false, kWinExecStarted, {{"0"}}},
        {false, true, kWinExecStarted, {{"1"}}},
        {true, true, kWinExecStarted, {{"1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window) + std::to_string(c.flag));
        quorvel::ui::ClearRecord();
        // Each row gets its own window, unregistered before it dies, so the row with the flag but
        // no window doesn't find the previous one.
        Host host;
        if (c.window) {
            ASSERT_TRUE(quorvel::ui::RegisterXWindow(&host, kQuickSetupWindowClass, ""));
        }
        EXPECT_EQ(StartQuickSetupProgram(WithFlag(c.flag)), c.result);
        EXPECT_EQ(Launches(), c.launches);
        if (c.window) quorvel::ui::UnregisterXWindow(&host);
    }
    fs::remove(DriverDir() / "Jessaly.EXE");
    quorvel::ui::ClearRecord();
    EXPECT_EQ(StartQuickSetupProgram(WithFlag(true)), UINT(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(Launches().empty()) << "no service is called for a missing program";
    EXPECT_TRUE(quorvel::ui::Record().empty());
}

// Started for real: the stub notes its arguments, also under a machine root
// whose path holds a blank.
TEST_F(QuickSetupTest, TheProgramRunsWithItsOneArgument)
{
    const fs::path log = dir_.Path() / "jessaly.log";
    // The program is a separate process and learns the log's path from the environment it
    // inherits.
    setenv("JESSALY_LOG", log.c_str(), 1);
    PlaceProgram();
    // Switches from recorded services to real ones, so the calls below start a process.
    quorvel::ui::UseProduct();
    struct Host : QWidget, quorvel::ui::CWnd {
        Host() : quorvel::ui::CWnd(this) {}
    } host;
    ASSERT_TRUE(quorvel::ui::RegisterXWindow(&host, kQuickSetupWindowClass, ""));
    EXPECT_EQ(StartQuickSetupProgram(WithFlag(false)), kWinExecStarted);
    // The process runs on its own time, so the log is polled. "1 0" is the argument count and then
    // the argument; later starts append a line each.
    ASSERT_TRUE(qt::SpinUntil([&] { return ReadAll(log) == "1 0\n"; })) << ReadAll(log);
    quorvel::ui::UnregisterXWindow(&host);
    EXPECT_EQ(StartQuickSetupProgram(WithFlag(true)), kWinExecStarted);
    ASSERT_TRUE(qt::SpinUntil([&] { return ReadAll(log) == "1 0\n1 1\n"; })) << ReadAll(log);

    // A machine root with a blank in its path.
    const fs::path spaced = dir_.Path() / "machine root";
    fs::create_directories(spaced);
    // DriverDir follows this variable, so the folder and the program must be made again under the
    // new root. A count of 1 in the log then shows that the blank in the path did not split the
    // command line.
    setenv("QUORVEL_ROOT", spaced.c_str(), 1);
    fs::create_directories(DriverDir());
    PlaceProgram();
    EXPECT_NE(DriverDir().string().find("machine root"), std::string::npos);
    EXPECT_EQ(StartQuickSetupProgram(WithFlag(true)), kWinExecStarted);
    ASSERT_TRUE(qt::SpinUntil([&] { return ReadAll(log) == "1 0\n1 1\n1 1\n"; })) << ReadAll(log);
    // Back to the fixture's root before TearDown.
    setenv("QUORVEL_ROOT", dir_.Text().c_str(), 1);
}

// The write-back: the model's Set for a printer without one, the values that
// differ, the bin's high bits kept.
TEST_F(QuickSetupTest, SaveWritesTheChosenItemsBack)
{
    PlaceProgram();
    // 4103 is 0x1007: high bits 0x1000 and bin 7.
    Ini("P21", "1", "4103");
    DriverDevmode dm = WithFlag(true);
    dm.SetPrivWord(kPrivMultiplePage, 0);
    dm.SetPrivDword(kPrivPagesPerSheet, DWORD(-4));
    dm.SetPrivWord(kPrivTonerSave, 1);
    dm.SetPrivWord(kPrivManualDuplex, 0x102);
    dm.SetWord(kDmDefaultSource, 9);
    SaveQuickSetupIni(printer_, dm, true);
    EXPECT_EQ(Get("P21", "Set"), "10,11,12") << "from the model file's [ENG]";
    EXPECT_EQ(Get("P21", "Bits"), "0x700");
    EXPECT_EQ(Get("P21", "10"), "-4");
    EXPECT_EQ(Get("P21", "11"), "258");
    EXPECT_EQ(Get("P21", "12"), "1");
    // Bit 0x1 is not in 0x700, so the devmode's bin 9 is not written yet.
    EXPECT_EQ(Get("P21", "1"), "4103") << "not among the items";
    EXPECT_EQ(Launches(), (std::vector<QStringList>{{"1"}}));
    // Now the bin is the one chosen item: 9 replaces the low part of 0x1007 while 0x1000 stays,
    // which gives 4105.
    Ini("P21", "Bits", "0x1");
    SaveQuickSetupIni(printer_, dm, true);
    EXPECT_EQ(Get("P21", "1"), std::to_string(0x1000 | 9)) << "the high bits with the devmode's bin";
    // Flag clear: the program only.
    quorvel::ui::ClearRecord();
    // The whole text is compared, so even a rewritten key with an equal value in another place
    // would show.
    std::string before = ReadAll(IniFile());
    SaveQuickSetupIni(printer_, WithFlag(false), true);
    EXPECT_EQ(ReadAll(IniFile()), before);
    EXPECT_TRUE(Launches().empty()) << "no window, no flag";
}

TEST_F(QuickSetupTest, TheFileAfterSyncAndSaveIsAsExpected)
{
    // The save works on the file the sync left, so the second expected text builds on the first
    // and the order of the two halves matters.
    DriverDevmode dm = WithFlag(true);
    SyncQuickSetupIni(printer_, &dm, true);
    EXPECT_EQ(ReadAll(IniFile()),
              quorvel::testing::Golden(fs::path(KELDUIN_GOLDEN) / "jessaly.sync.ini", ReadAll(IniFile())));
    dm.SetPrivWord(kPrivMultiplePage, 4);
    dm.SetPrivWord(kPrivTonerSave, 2);
    SaveQuickSetupIni(printer_, dm, true);
    EXPECT_EQ(ReadAll(IniFile()),
              quorvel::testing::Golden(fs::path(KELDUIN_GOLDEN) / "jessaly.save.ini", ReadAll(IniFile())));
}

TEST_F(QuickSetupTest, ItemSetsAndTheirSave)
{
    DriverDevmode dm = WithFlag(true);
    EXPECT_EQ(GetQuickSetupItems(printer_, WithFlag(false)), 0u) << "the link is off";
    // No Set anywhere (no model named): every item.
    EXPECT_EQ(GetQuickSetupItems(printer_, dm), 0x703u);
    // The model's Set for the language, copied into the printer's section.
    Ini("P21", "Model", "QV2100H.INI");
    Ini("P21", "Lang", "SCH");
    EXPECT_EQ(GetQuickSetupItems(printer_, dm), 0x101u);
    EXPECT_EQ(Get("P21", "Set"), "10,1");
    EXPECT_EQ(Get("P21", "Bits"), "0x101");
    // The same set again writes nothing; another one writes Set, Bits and New, and starts the program.
    quorvel::ui::ClearRecord();
    SaveQuickSetupItems(printer_, dm, 0x101);
    EXPECT_EQ(Get("P21", "New"), "<none>");
    EXPECT_TRUE(Launches().empty());
    // The next save has a different set and is expected to start the program, which needs the file
    // in place.
    PlaceProgram();
    SaveQuickSetupItems(printer_, dm, 0x402);
    EXPECT_EQ(Get("P21", "Set"), "12,2");
    EXPECT_EQ(Get("P21", "Bits"), "0x402");
    EXPECT_EQ(Get("P21", "New"), "1");
    EXPECT_EQ(Launches(), (std::vector<QStringList>{{"1"}}));
    EXPECT_EQ(GetQuickSetupItems(printer_, dm), 0x402u);
    Ini("P21", "Bits", "0xffff");
    EXPECT_EQ(GetQuickSetupItems(printer_, dm), 0x703u) << "only the items' bits";
}

// The "Setting" dialog: a click sets a clear bit and clears a set one unless
// it is the last; OK 1, Cancel 0, the set handed back either way.
TEST_F(QuickSetupTest, TheSettingDialog)
{
    SheetContext* c = CreateSheetContext(printer_, nullptr);
    ASSERT_NE(c, nullptr);
    DWORD bits = 0x100;
    // The handler is registered first because RunQuickSetupDialog doesn't return until the dialog
    // closes.
    qt::WhenModal("272", [](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Setting");
        auto* multiple = quorvel::ui::FindControlAs<QCheckBox>(d, 273);
        EXPECT_EQ(multiple->text(), "Multiple &Page");
        EXPECT_TRUE(multiple->isChecked());
        multiple->click();
        EXPECT_TRUE(multiple->isChecked()) << "the last one stays";
        qt::Press(d, 277);
        EXPECT_TRUE(quorvel::ui::FindControlAs<QCheckBox>(d, 277)->isChecked());
        multiple->click();
        EXPECT_FALSE(multiple->isChecked());
        qt::Press(d, quorvel::ui::IDOK);
    });
    EXPECT_EQ(RunQuickSetupDialog(nullptr, c, &bits), 1);
    // Box 273 stands for 0x100 and box 277 for 0x002. The first click is refused since 0x100 is
    // the only bit; once 277 adds 0x002, 273 can be cleared, which leaves 0x002.
    EXPECT_EQ(bits, 0x002u);
    qt::WhenModal("272", [](QWidget* d) {
        qt::Press(d, 275);
        qt::Press(d, quorvel::ui::IDCANCEL);
    });
    // Box 275 adds 0x400 to 0x002. Cancel returns 0, yet bits comes back as 0x402, so a caller has
    // to go by the return value and not by a changed set.
    EXPECT_EQ(RunQuickSetupDialog(nullptr, c, &bits), 0);
    EXPECT_EQ(bits, 0x402u);
    CloseSheetContext(c);
}

}  // namespace
