// The Control page, the Configure Printer page and the password dialog.

#include "sheet_fixture.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/app/configure/change_password.h"
#include "quorvel/admin/app/configure/control_pages.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/ui/app_profile.h"

#include <QTimer>

using namespace sheet_test;

namespace {

// Checks the Control page, the password dialog and the page that launches the printer console,
// mostly through the message boxes shown and the model's state. Script sets the answers to coming
// boxes and starts a new record, so Boxes then lists just what appeared since. Some tests open a
// sheet they can work step by step; modal windows instead get a handler armed before the button or
// call that opens them. The texts below are compared whole, so a change of wording in the dialogs
// has to be made here too.
const char* const kInterrupt = "This will interrupt any current print job.";
const char* const kBothOff =
    "You have disabled both TCP/IP and IPX/SPX, and will no longer be able to communicate to this device.";
const char* const kEthernetWarning =
    "Your changes will only take effect when the print server is reset.\r\nNOTE: if you incorrectly configure the "
    "Ethernet mode, you may not be\r\nable to communicate with the print server.";

// Gives a compact text to compare before and after: TCP/IP and NetWare on, the other four off,
// mode 0 and name X read 110000|0|X.
std::string Serialized(const PrintServer& m)
{
    // The members the Control page edits, and one of another page.
    std::string s;
    for (const BoolParameter* b : {&m.psTCPIPEnable, &m.psNetwareEnable, &m.psAppleTalkEnable, &m.psLATEnable,
                                   &m.TestPageRequested, &m.ResetRequested})
        s += b->Get() ? '1' : '0';
    return s + "|" + std::to_string(m.psEnetMode.Get()) + "|" + m.psNodeName.Get();
}

// Shows that restoring defaults ends the sheet with its own result and drops edits, for an SNMP
// model with and without reset and for a command model.
TEST(ControlPage, RestoreDefaultsEndsAtOnceWithoutSaving)
{
    App();
    struct Case {
        bool reset;
        bool command;
        int result;
    };
    for (const Case& c :
         {Case{false, false, ConfigureSheet::kRestoreDefaults}, Case{true, false, ConfigureSheet::kRestoreAndReset},
          Case{false, true, ConfigureSheet::kRestoreDefaults}}) {
        SCOPED_TRACE(std::to_string(c.result) + (c.command ? " command" : " snmp"));
        TftpAddress record = Record();
        FullSnmp snmp;
        CommandPrintServer command;
        FillFull(command);
        // The two models have different types, so one branch is cast to the base for the
        // conditional to yield one reference.
        PrintServer& model = c.command ? static_cast<PrintServer&>(command) : snmp;
        const std::string before = Serialized(model);
        // The second answer is used just in the reset case, where the warning on ticking Reset
        // comes before the restore question.
        Script({{"messagebox", "ok"}, {"messagebox", "ok"}});
        quorvel::testing::WhenModal(QStringLiteral("ConfigureSheet"), [&](QWidget* w) {
            auto* sheet = static_cast<ConfigureSheet*>(w);
            ASSERT_TRUE(sheet->SetActivePage(1));
            QWidget* page = sheet->GetPage(1);
            EXPECT_EQ(Enabled(page, ConfigureControl::kReset), !c.command);
            EXPECT_TRUE(Enabled(page, ConfigureControl::kRestoreDefaults));
            // An edit made on purpose: were the page saved on the way out, the comparison with
            // before could show it.
            quorvel::testing::Check(page, ConfigureControl::kTcpIp, false);
            if (c.reset) quorvel::testing::Check(page, ConfigureControl::kReset, true);
            quorvel::testing::Press(page, ConfigureControl::kRestoreDefaults);
        });
        EXPECT_EQ(RunConfigureSheet(nullptr, "Configure LASER_ONE", record, model), c.result);
        EXPECT_EQ(Serialized(model), before);
        std::vector<std::string> boxes{LoadAdminString(1450)};
        if (c.reset) boxes.insert(boxes.begin(), kInterrupt);
        EXPECT_EQ(Boxes(), boxes);
    }
    // Cancelling the question keeps the sheet.
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("Control");
    Script({{"messagebox", "cancel"}});
    quorvel::testing::Press(page, ConfigureControl::kRestoreDefaults);
    EXPECT_TRUE(s.sheet.isVisible());
    EXPECT_EQ(Boxes().size(), 1u);
}

// Turns off five capabilities and expects their five controls to follow; IPP is disabled as well
// without a flag changed here, and the second list proves the page is not disabled as a whole.
TEST(ControlPage, EnablingFollowsTheModel)
{
    TftpAddress record = Record();
    FullSnmp model;
    model.psLATSupported.Set(false);
    model.FactoryDefaultsSupported.Set(false);
    model.PasswordSupported.Set(false);
    model.TestPageSupported.Set(false);
    model.psEnetModeSupported.Set(false);
    Sheet s(model, &record);
    QWidget* page = s.Open("Control");
    ASSERT_NE(page, nullptr);
    for (int id : {ConfigureControl::kLat, ConfigureControl::kRestoreDefaults, ConfigureControl::kChangePassword,
                   ConfigureControl::kTestPage, ConfigureControl::kEthernetMode, ConfigureControl::kIpp})
        EXPECT_FALSE(Enabled(page, id)) << id;
    for (int id :
         {ConfigureControl::kTcpIp, ConfigureControl::kNetware, ConfigureControl::kReset, ConfigureControl::kEmail})
        EXPECT_TRUE(Enabled(page, id)) << id;
    EXPECT_EQ(ui::FindControlAs<QComboBox>(page, ConfigureControl::kEthernetMode)->count(), 5);
}

// Three picks, one warning: choosing the present mode is no change, the first real change warns,
// and the next one stays quiet.
TEST(ControlPage, EthernetModeWarnsOncePerSheet)
{
    TftpAddress record = Record();
    FullSnmp model;
    model.SetEthernetMode(0);
    Sheet s(model, &record);
    QWidget* page = s.Open("Control");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(EditText(page, ConfigureControl::kEthernetMode), "Automatic");
    Script();
    quorvel::testing::Pick(page, ConfigureControl::kEthernetMode, QStringLiteral("Automatic"));
    EXPECT_TRUE(Boxes().empty());
    quorvel::testing::Pick(page, ConfigureControl::kEthernetMode, QStringLiteral("Full Duplex 100BaseTX"));
    quorvel::testing::Pick(page, ConfigureControl::kEthernetMode, QStringLiteral("Half Duplex 10BaseT"));
    EXPECT_EQ(Boxes(), std::vector<std::string>{kEthernetWarning});
    s.sheet.PressOK();
    // Half Duplex 10BaseT is the last of the five choices, so it is stored as 4, counting from 0.
    EXPECT_EQ(model.GetEthernetMode(), 4);
}

// Runs the same edit with both answers: cancel keeps the sheet open on the Control page, while ok
// closes it and saves both protocols as off.
TEST(ControlPage, BothProtocolsOffAsksFirst)
{
    for (const char* answer : {"cancel", "ok"}) {
        SCOPED_TRACE(answer);
        TftpAddress record = Record();
        FullSnmp model;
        Sheet s(model, &record);
        QWidget* page = s.Open("Control");
        quorvel::testing::Check(page, ConfigureControl::kTcpIp, false);
        quorvel::testing::Check(page, ConfigureControl::kNetware, false);
        Script({{"messagebox", answer}});
        s.sheet.PressOK();
        EXPECT_EQ(Boxes(), std::vector<std::string>{kBothOff});
        const bool ok = std::string(answer) == "ok";
        EXPECT_EQ(s.sheet.isVisible(), !ok);
        EXPECT_EQ(s.sheet.GetActiveIndex(), 1);
        if (ok) {
            EXPECT_EQ(s.sheet.result(), ui::IDOK);
        }
        if (ok) {
            EXPECT_FALSE(model.psTCPIPEnable.Get());
            EXPECT_FALSE(model.psNetwareEnable.Get());
        }
    }
}

// The count grows with each tick and with cancelling: ticking gives 1, clearing adds none, ticking
// again gives 2 and cancelling with the box ticked gives 3.
TEST(ControlPage, ResetBoxWarnsWhenSetAndAgainOnCancel)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("Control");
    Script();
    quorvel::testing::Check(page, ConfigureControl::kReset, true);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kInterrupt});
    quorvel::testing::Check(page, ConfigureControl::kReset, false);
    EXPECT_EQ(Boxes().size(), 1u);
    quorvel::testing::Check(page, ConfigureControl::kReset, true);
    s.sheet.PressCancel();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kInterrupt, kInterrupt, kInterrupt}));
    EXPECT_EQ(s.sheet.result(), ui::IDCANCEL);
    EXPECT_FALSE(model.ResetRequested.Get());
}

// Runs the password dialog from a page's button and answers it with the steps' pairs.
struct PasswordRun {
    std::vector<std::pair<QString, QString>> pairs;
    // An accepted pair leaves no entry, as the dialog is closed by then; a lone "|" means both
    // boxes were emptied.
    std::vector<std::string> afterEach;  // the two boxes' texts after each OK
    std::string caption, prompt;
    bool focusOnFirst = false;
};

// Arms the handler, then presses the button, which returns when the dialog has ended; run must
// live until then because the handler fills it by reference.
void RunPassword(QWidget* page, int button, PasswordRun& run)
{
    quorvel::testing::WhenModal(QStringLiteral("ChangePassword"), [&](QWidget* w) {
        run.caption = w->windowTitle().toStdString();
        run.prompt = EditText(w, ChangePassword::kPrompt);
        run.focusOnFirst = ui::ControlId(w->focusWidget()) == ChangePassword::kNewPassword;
        Shot(w, "change_password_" + run.caption);
        for (const auto& [first, second] : run.pairs) {
            quorvel::testing::SetText(w, ChangePassword::kNewPassword, first);
            quorvel::testing::SetText(w, ChangePassword::kRetype, second);
            quorvel::testing::Press(w, ui::IDOK);
            // OK closes the dialog when the pair is accepted; later pairs are then not used.
            if (!w->isVisible()) return;
            run.afterEach.push_back(quorvel::testing::Text(w, ChangePassword::kNewPassword).toStdString() + "|" +
                                    quorvel::testing::Text(w, ChangePassword::kRetype).toStdString());
        }
        // With the pairs used up and the dialog still open, it must be cancelled or the press
        // below would not return.
        quorvel::testing::Press(w, ui::IDCANCEL);
    });
    quorvel::testing::Press(page, button);
}

TEST(PasswordDialog, RefusalsEmptyBothBoxesAndAcceptanceSetsAtOnce)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("Control");
    Script();
    PasswordRun run;
    // In turn: two texts that differ, seventeen characters that match but are refused, and a good
    // pair. The first two give the two boxes and the two empty entries checked below.
    run.pairs = {{"abc", "abd"}, {QString(17, 'a'), QString(17, 'a')}, {"Secret", "Secret"}};
    RunPassword(page, ConfigureControl::kChangePassword, run);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Passwords did not match.", "Invalid Password."}));
    EXPECT_EQ(run.afterEach, (std::vector<std::string>{"|", "|"}));
    EXPECT_EQ(run.caption, "Change Print Server Password");
    EXPECT_EQ(run.prompt, "To change the password for the Print Server, enter it in each box below.");
    EXPECT_TRUE(run.focusOnFirst);
    EXPECT_EQ(model.PrintServerPassword.GetText(), "Secret");
    EXPECT_TRUE(model.PrintServerPassword.IsSet());
    // Set at once: a cancelled sheet keeps it in the model.
    s.sheet.PressCancel();
    EXPECT_EQ(model.PrintServerPassword.GetText(), "Secret");

    // Case matters, and an empty pair is taken when the minimum allows it.
    FullSnmp second;
    Sheet t(second, &record);
    page = t.Open("Control");
    PasswordRun empty;
    // The first pair differs in case alone and is refused, giving the single entry; the second is
    // accepted.
    empty.pairs = {{"Abc", "abc"}, {"", ""}};
    RunPassword(page, ConfigureControl::kChangePassword, empty);
    EXPECT_EQ(empty.afterEach, std::vector<std::string>{"|"});
    // IsSet tells an empty password that was chosen from one never entered.
    EXPECT_TRUE(second.PrintServerPassword.IsSet());
    EXPECT_EQ(second.PrintServerPassword.GetText(), "");
}

// One dialog serves several kinds of password; the button that opens it decides the caption and
// prompt.
TEST(PasswordDialog, CaptionsByKind)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    Script();
    struct Case {
        const char* tab;
        int button;
        const char* caption;
        const char* prompt;
    };
    const Case cases[] = {
        {"Internet", ConfigureInternet::kChangePassword, "Change POP3 Password",
         "To change the POP3 password, enter it in each box below."},
        {"Banyan Vines", ConfigureBanyan::kChangePassword, "Change Banyan Vines Password",
         "To change the Banyan Vines password, enter it in each box below."},
    };
    for (const Case& c : cases) {
        QWidget* page = s.Open(c.tab);
        ASSERT_NE(page, nullptr);
        PasswordRun run;
        run.pairs = {{"pw", "pw"}};
        RunPassword(page, c.button, run);
        EXPECT_EQ(run.caption, c.caption);
        EXPECT_EQ(run.prompt, c.prompt);
        // The Internet page's id is used on the Banyan Vines page too, so the status label needs
        // the same number on both.
        EXPECT_EQ(EditText(page, ConfigureInternet::kPasswordStatus), "Password is set.");
    }
    EXPECT_EQ(model.BanyanPassword.GetText(), "pw");
    Shot(&s.sheet, "banyan_after_password");
}

// The console page starts the console with the record's words.
class ConsolePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // The root is set before the profile is used, and the last argument replaces a value
        // already in the environment.
        setenv("QUORVEL_ROOT", root_.Path().c_str(), 1);
        ui::AppProfile profile(kProgramName);
        profile.SetRegistryKey(kCompanyName);
        profile.WriteProfileString("Tamberly", "PrinterConsoleDir", "C:\\Tessik\\Tessik.exe");
    }
    // Runs before root_ is destroyed, so the variable does not outlive the directory object it was
    // taken from.
    void TearDown() override { unsetenv("QUORVEL_ROOT"); }
    quorvel::testing::TempDir root_{"console"};
};

// Tries an IPX record with a launch that works and an IP record with one that fails; the sheet
// stays open in both.
TEST_F(ConsolePage, LaunchesWithTheRecordsWords)
{
    struct Case {
        const char* what;
        TftpAddress record;
        const char* answer;
        QStringList args;
        bool failed;
    };
    TftpAddress ipx("0000A1B2:0040AF001122", kFamilyIpx, "00:40:af:00:11:22", "", "LASER ONE", 2183, "", "", "", "", "",
                    "", false, true, 1, 3);
    TftpAddress ip = Record();
    // Each word has a dash in front, so a missing IP address is a bare dash, while a missing IPX
    // address is sent as zeros; the space in LASER ONE becomes an underscore.
    const Case cases[] = {
        {"IPX without TCP/IP address", ipx, "ok", {"-6", "-", "-0000A1B2:0040AF001122", "-LASER_ONE", "-1"}, false},
        {"IP", ip, "fail", {"-2", "-192.168.7.20", "-00000000:000000000000", "-LASER_ONE", "-1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TftpAddress record = c.record;
        FullSnmp model;
        Sheet s(model, &record);
        QWidget* page = s.Open("Configure Printer");
        ASSERT_NE(page, nullptr);
        Script({{"launch", c.answer}});
        quorvel::testing::Press(page, ConfigureTessik::kConfigurePrinter);
        std::vector<ui::RecordEntry> launches;
        // The record holds message boxes as well, so launches are picked out by kind.
        for (const ui::RecordEntry& e : ui::Record())
            if (e.kind == QLatin1String("launch")) launches.push_back(e);
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].args, c.args);
        EXPECT_TRUE(launches[0].text.endsWith(QStringLiteral("Tessik.exe"), Qt::CaseInsensitive))
            << launches[0].text.toStdString();
        EXPECT_EQ(Boxes(),
                  c.failed ? std::vector<std::string>{"Unable to configure printer"} : std::vector<std::string>{});
        EXPECT_TRUE(s.sheet.isVisible());
    }
    // No console path: nothing happens.
    ui::AppProfile profile(kProgramName);
    profile.SetRegistryKey(kCompanyName);
    profile.WriteProfileString("Tamberly", "PrinterConsoleDir", "");
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("Configure Printer");
    Script();
    quorvel::testing::Press(page, ConfigureTessik::kConfigurePrinter);
    // The whole record is checked, so neither a launch nor an error box may appear.
    EXPECT_TRUE(ui::Record().empty());
}

}  // namespace
