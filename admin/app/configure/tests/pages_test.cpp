// The general and protocol pages: each control edits its member, a refused value keeps the
// tab with the member's message and the focus on the control; the TCP/IP method radios, the
// Internet page's polling checks and the shown-once texts.

#include "sheet_fixture.h"

#include "quorvel/admin/app/configure/change_password.h"
#include "quorvel/admin/app/configure/control_pages.h"
#include "quorvel/admin/app/configure/general_pages.h"
#include "quorvel/admin/app/configure/netware_pages.h"

#include <QFocusEvent>
#include <QMessageBox>
#include <QTimer>

using namespace sheet_test;

namespace {

// One control under test. The good text is both what is typed and what the member must read back
// as, so it has to be in the member's own text form. A null bad means there is no refusal to test,
// and message is then unused.
struct Row {
    const char* tab;
    int id;
    const char* good;
    std::function<std::string(const PrintServer&)> member;
    const char* bad;
    const char* message;
};

// Lets numeric members be compared with the typed text.
std::string Num(int v) { return std::to_string(v); }

TEST(PageControls, EachControlEditsItsMemberAndRefusesWhatItMayNotHold)
{
    // The rows keep plain pointers into these strings, so the strings must outlive the table. They
    // sit on either side of the length limits: 31 fits the node name and 32 does not, while 32
    // fits the POP3 name and the zone and 33 does not.
    const std::string n31(31, 'N'), n32(32, 'N'), p32(32, 'p'), p33(33, 'p');
    // Many of the number pairs stand right at a limit: hop count 15 is taken and 16 refused,
    // circuit timer 10 is taken and 9 refused.
    const Row rows[] = {
        {"General", ConfigureGeneral::kNodeName, n31.c_str(), [](const PrintServer& m) { return m.psNodeName.Get(); },
         n32.c_str(), "Enter no more than 31 characters."},
        {"General", ConfigureGeneral::kLocation, "Hall", [](const PrintServer& m) { return m.sysLocation.Get(); },
         nullptr, nullptr},
        {"TCP/IP", ConfigureIp::kAddress, "10.1.2.3", [](const PrintServer& m) { return m.psTCPIPAddress.GetText(); },
         "1.2.3", "Please enter a valid IP address."},
        {"TCP/IP", ConfigureIp::kTimeout, "77", [](const PrintServer& m) { return Num(m.psTCPIPTimeout.Get()); },
         "32768", "Please enter an integer between 0 and 32767."},
        {"Internet", ConfigureInternet::kPop3Name, p32.c_str(), [](const PrintServer& m) { return m.psPOP3Name.Get(); },
         p33.c_str(), "Enter no more than 32 characters."},
        {"Internet", ConfigureInternet::kTimeout, "30", [](const PrintServer& m) { return Num(m.psPOP3Timeout.Get()); },
         "9", "Please enter an integer between 10 and 32767."},
        {"NetBIOS", ConfigureNetBEUI::kPrimaryWins, "10.0.0.9",
         [](const PrintServer& m) { return m.psNetBIOSPrimaryNameServer.GetText(); }, "10.0.0",
         "Please enter a valid IP address."},
        {"Banyan Vines", ConfigureBanyan::kHopCount, "15",
         [](const PrintServer& m) { return Num(m.psBanyanHopCount.Get()); }, "16",
         "Please enter an integer between 0 and 15."},
        {"Banyan Vines", ConfigureBanyan::kTimeout, "16384",
         [](const PrintServer& m) { return Num(m.psBanyanTimeout.Get()); }, "16385",
         "Please enter an integer between 0 and 16384."},
        {"LAT", ConfigureLat::kCircuitTimer, "10", [](const PrintServer& m) { return Num(m.psLATCircuitTimer.Get()); },
         "9", "Please enter an integer between 10 and 500."},
        {"LAT", ConfigureLat::kKeepAlive, "65535",
         [](const PrintServer& m) { return Num(m.psLATKeepAliveTimer.Get()); }, "65536",
         "Please enter an integer between 0 and 65535."},
        {"AppleTalk", ConfigureAppleTalk::kZone, p32.c_str(),
         [](const PrintServer& m) { return m.psAppleTalkZone.Get(); }, p33.c_str(),
         "Enter no more than 32 characters."},
        {"Netware Control", ConfigureNetwareControl::kPolling, "60",
         [](const PrintServer& m) { return Num(m.psNetwarePollFreq.Get()); }, "61",
         "Please enter an integer between 2 and 60."},
        {"Netware Control", ConfigureNetwareControl::kAdvertising, "210",
         [](const PrintServer& m) { return Num(m.psNetwareAdvFreq.Get()); }, "9",
         "Please enter an integer between 10 and 210."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.tab) + " " + std::to_string(r.id));
        // The refused value gets a model and sheet of its own, so nothing from it can help or
        // hinder the good value below.
        if (r.bad) {
            TftpAddress record = Record();
            FullSnmp model;
            // A copy from before the edit, to prove that a refusal leaves the member as it was.
            const FullSnmp before = model;
            Sheet s(model, &record);
            QWidget* page = s.Open(r.tab);
            ASSERT_NE(page, nullptr);
            const int tab = s.sheet.GetActiveIndex();
            SetEdit(page, r.id, r.bad);
            // Starts a fresh list of boxes, so the comparison below sees just the message from
            // this OK.
            Script();
            s.sheet.PressOK();
            EXPECT_EQ(Boxes(), std::vector<std::string>{r.message});
            EXPECT_TRUE(s.sheet.isVisible());
            // Another tab is refused as well, and the focus is on the control.
            EXPECT_FALSE(s.sheet.SetActivePage(tab == 0 ? 1 : 0));
            // The refused change of tab must also leave the index where it was. The tab asked for
            // is 0, or 1 when the page under test is itself tab 0, so it differs from the current
            // one.
            EXPECT_EQ(s.sheet.GetActiveIndex(), tab);
            EXPECT_EQ(ui::ControlId(page->focusWidget()), r.id);
            EXPECT_EQ(r.member(model), r.member(before));
        }
        // New record, model and sheet: the good value has to pass on a page that has shown no
        // message.
        TftpAddress record = Record();
        FullSnmp model;
        Sheet s(model, &record);
        QWidget* page = s.Open(r.tab);
        ASSERT_NE(page, nullptr);
        SetEdit(page, r.id, r.good);
        Script();
        s.sheet.PressOK();
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(s.sheet.result(), ui::IDOK);
        EXPECT_EQ(r.member(model), r.good);
    }
}

TEST(GeneralPage, ShownOnceTextsAndReadOnlyBoxes)
{
    struct Case {
        const char* serial;
        const char* boot;
        bool command;
        const char* shownSerial;
        const char* shownBoot;
    };
    // The serial "-" and the boot revision "0.0" are placeholders that the page shows as "not
    // applicable"; other values are shown as they are.
    const Case cases[] = {
        {"-", "0.0", false, "not applicable", "not applicable"},
        {"SN-1", "1.4", true, "SN-1", "1.4"},
    };
    for (const Case& c : cases) {
        TftpAddress record = Record();
        FullSnmp snmp;
        CommandPrintServer command;
        FillFull(command);
        // The cast gives both branches a common base, so model is a reference to one of the two
        // objects and not a sliced copy. What the page writes therefore reaches the object itself.
        PrintServer& model = c.command ? static_cast<PrintServer&>(command) : snmp;
        model.psSerialNumber.Set(c.serial);
        model.psBootRevision.Set(c.boot);
        Sheet s(model, &record);
        QWidget* page = s.Open("General");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(EditText(page, ConfigureGeneral::kSerialNumber), c.shownSerial);
        EXPECT_EQ(EditText(page, ConfigureGeneral::kBootRevision), c.shownBoot);
        EXPECT_EQ(EditText(page, ConfigureGeneral::kPrinterType), "KT-410p");
        for (int id : {ConfigureGeneral::kLocation, ConfigureGeneral::kContact})
            EXPECT_EQ(ui::FindControlAs<QLineEdit>(page, id)->isReadOnly(), c.command) << id;
        // Shown once: a text typed into them is never read back.
        SetEdit(page, ConfigureGeneral::kSerialNumber, "typed");
        s.sheet.PressOK();
        // For the first case this also shows that the replacement text does not get into the
        // model: it still holds "-".
        EXPECT_EQ(model.psSerialNumber.Get(), c.serial);
    }
}

TEST(TcpIpPage, RadiosStandForTheMethodCodesAndCapabilityBitsDisable)
{
    // Entry i of codes belongs to entry i of radios. The codes are neither sorted nor consecutive,
    // so a radio's position can't stand in for its code.
    const int codes[] = {0, 7, 3, 6, 5};
    const int radios[] = {ConfigureIp::kAuto, ConfigureIp::kStatic, ConfigureIp::kDhcp, ConfigureIp::kRarp,
                          ConfigureIp::kBootp};
    for (int load = 0; load < 5; ++load) {
        // Two places further round the table, so it differs from the loaded one: load 0 saves 2,
        // load 4 saves 1. Over the five rounds each radio is loaded once and saved once.
        const int save = (load + 2) % 5;
        TftpAddress record = Record();
        FullSnmp model;
        model.psTCPIPMethod.Set(codes[load]);
        Sheet s(model, &record);
        QWidget* page = s.Open("TCP/IP");
        ASSERT_NE(page, nullptr);
        // Exactly the radio of the loaded code is set, and the other four are clear.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(s.sheet.GetActivePage()->GetCheck(radios[i]), i == load ? 1 : 0);
        quorvel::testing::Check(page, radios[save], true);
        s.sheet.PressOK();
        EXPECT_EQ(model.psTCPIPMethod.Get(), codes[save]) << load;
    }

    struct Case {
        const char* caps;
        bool method;
        // The complete list for the case: an id checked below that is missing here must be
        // enabled.
        std::vector<int> disabled;
    };
    const Case cases[] = {
        {"", true, {}},
        {"04 02 01 F0 FF",
         true,
         {ConfigureIp::kDhcp, ConfigureIp::kRarp, ConfigureIp::kBootp, ConfigureIp::kNoRouter, ConfigureIp::kNoSubnet}},
        {"04 02 00 80 FF", true, {ConfigureIp::kRarp}},
        {"04 02 00 20 FF",
         false,
         {ConfigureIp::kNoRouter, ConfigureIp::kAuto, ConfigureIp::kStatic, ConfigureIp::kMethodGroup}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        TftpAddress record = Record();
        FullSnmp model;
        model.psSupported.Set(c.caps);
        // The method flag is a second input beside the capability text. In the row where it is
        // false, kAuto, kStatic and the group are expected disabled, while kDhcp, kRarp and kBootp
        // are expected enabled.
        model.IpMethodSupported.Set(c.method);
        Sheet s(model, &record);
        QWidget* page = s.Open("TCP/IP");
        ASSERT_NE(page, nullptr);
        for (int id : {ConfigureIp::kNoRouter, ConfigureIp::kNoSubnet, ConfigureIp::kMethodGroup, ConfigureIp::kAuto,
                       ConfigureIp::kStatic, ConfigureIp::kDhcp, ConfigureIp::kRarp, ConfigureIp::kBootp}) {
            const bool off = std::find(c.disabled.begin(), c.disabled.end(), id) != c.disabled.end();
            EXPECT_EQ(Enabled(page, id), !off) << id;
        }
    }
}

TEST(NetBiosPage, WinsRadiosAndDomainByCapability)
{
    TftpAddress record = Record();
    FullSnmp model;
    model.psSupported.Set("06 01 80 FF");
    // Without IP support both WINS addresses and both radios are disabled; the computer name is
    // still shown.
    model.psNetBIOSIPSupported.Set(false);
    Sheet s(model, &record);
    QWidget* page = s.Open("NetBIOS");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Enabled(page, ConfigureNetBEUI::kDomain));
    for (int id : {ConfigureNetBEUI::kPrimaryWins, ConfigureNetBEUI::kSecondaryWins, ConfigureNetBEUI::kWinsAuto,
                   ConfigureNetBEUI::kWinsStatic})
        EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_EQ(EditText(page, ConfigureNetBEUI::kComputerName), model.GetNetBiosName());

    // A second model with the fixture's own capabilities, because the radios of the first sheet
    // are disabled and can't show a change.
    FullSnmp second;
    Sheet t(second, &record);
    page = t.Open("NetBIOS");
    ASSERT_NE(page, nullptr);
    const int loaded = second.GetNetBiosNameServerMethod();
    // Picks the method that is not loaded, so the test doesn't depend on the model's starting
    // value. Method 0 belongs to the automatic radio and 1 to the static one.
    const int other = loaded == 0 ? 1 : 0;
    EXPECT_EQ(
        t.sheet.GetActivePage()->GetCheck(other == 0 ? ConfigureNetBEUI::kWinsAuto : ConfigureNetBEUI::kWinsStatic), 0);
    // The radio was just seen clear, so the stored method can change only through this click and
    // the OK.
    quorvel::testing::Check(page, other == 0 ? ConfigureNetBEUI::kWinsAuto : ConfigureNetBEUI::kWinsStatic, true);
    t.sheet.PressOK();
    EXPECT_EQ(second.GetNetBiosNameServerMethod(), other);
}

// Sends the event straight to the polling box. It is handled before sendEvent returns, needs no
// active window and does not itself move the focus.
void FocusOut(QWidget* page)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(ui::FindControl(page, ConfigureInternet::kPolling), &out);
}

TEST(InternetPage, PollingChecksOnFocusLossAndOnLeaving)
{
    struct Case {
        const char* what;
        const char* caps;
        const char* typed;
        const char* message;  // null: none
        const char* written;
    };
    // Two ranges apply: 10 to 32767 when the bit is available, 0 to 3600 when it is not. So 5 is
    // refused in the first and taken in the second, and 4000 the other way round. A refused value
    // is replaced by the limit it crossed, 10 or 3600, and text without a number becomes 10.
    const Case cases[] = {
        {"bit available, 5", "", "5", "Please enter an integer between 10 and 32767.", "10"},
        {"bit available, text without a number", "05 01 00 FF", "x1", "Please enter an integer between 10 and 32767.",
         "10"},
        {"bit unavailable, 4000", "05 01 20 FF", "4000", "Please enter an integer between 0 and 3600.", "3600"},
        {"bit unavailable, 5", "05 01 20 FF", "5", nullptr, "5"},
        {"bit available, 4000", "", "4000", nullptr, "4000"},
    };
    for (const Case& c : cases) {
        // Both ways out of the box must give the same result: losing the focus and choosing
        // another tab.
        for (bool leaving : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (leaving ? " leaving" : " focus"));
            TftpAddress record = Record();
            FullSnmp model;
            model.psSupported.Set(c.caps);
            Sheet s(model, &record);
            QWidget* page = s.Open("Internet");
            ASSERT_NE(page, nullptr);
            const int tab = s.sheet.GetActiveIndex();
            SetEdit(page, ConfigureInternet::kPolling, c.typed);
            Script();
            if (leaving)
                s.sheet.SetActivePage(0);
            else
                FocusOut(page);
            // The whole list is compared, so a message shown twice on the way out would fail as
            // well.
            EXPECT_EQ(Boxes(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
            EXPECT_EQ(EditText(page, ConfigureInternet::kPolling), c.written);
            // After a message the tab has to stay and the focus has to be in the polling box,
            // although the text is already corrected. Without a message the tab may change, so it
            // is not checked.
            if (c.message) {
                EXPECT_EQ(ui::ControlId(page->focusWidget()), ConfigureInternet::kPolling);
                EXPECT_EQ(s.sheet.GetActiveIndex(), tab);
            }
        }
    }
}

TEST(InternetPage, EscapeWithFiveShowsNothing)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("Internet");
    ASSERT_NE(page, nullptr);
    // The same value that brings up a box and turns into 10 in the test after this one.
    SetEdit(page, ConfigureInternet::kPolling, "5");
    Script();
    // Goes to the sheet itself, which closes with Cancel before the focus loss arrives.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&s.sheet, &esc);
    FocusOut(page);  // the focus leaves as the sheet closes
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(s.sheet.result(), ui::IDCANCEL);
    // The model's starting value: neither the typed 5 nor a corrected 10 was stored.
    EXPECT_EQ(model.psPOP3PollFreq.Get(), 60);
}

// A real box takes the focus from the polling box: that loss is not checked again.
TEST(InternetPage, AProductBoxIsShownOnce)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("Internet");
    ASSERT_NE(page, nullptr);
    SetEdit(page, ConfigureInternet::kPolling, "5");
    // From here on boxes are real modal windows and not scripted ones.
    ui::UseProduct();
    // The polling box needs the real focus here, so that opening the message box takes it away and
    // causes the second focus loss.
    s.sheet.activateWindow();
    QWidget* polling = ui::FindControl(page, ConfigureInternet::kPolling);
    polling->setFocus();
    Pump();
    int boxes = 0;
    // FocusOut does not return while the modal box is open, so the box has to be closed from a
    // timer that fires inside the box's own event loop.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            box->accept();
        }
    });
    closer.start(5);
    FocusOut(page);
    // Lets pending events through while the timer still runs, so a second box would be counted and
    // closed and not block the test.
    Pump();
    closer.stop();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(EditText(page, ConfigureInternet::kPolling), "10");
    // Back to scripted boxes, so later tests don't stop at a real one.
    Script();
}

TEST(InternetPage, TimeoutHiddenWithoutSupportAndSpinRangeByHardware)
{
    for (bool supported : {true, false}) {
        TftpAddress record = Record();
        // The record's hardware type and the model's flag are switched together. Supported means
        // visible timeout controls and a polling spin from 0 to 3600; unsupported means hidden
        // ones and 10 to 32767.
        record.hardwareType = supported ? 2183 : 1000;
        FullSnmp model;
        model.Pop3TimeoutSupported.Set(supported);
        Sheet s(model, &record);
        QWidget* page = s.Open("Internet");
        ASSERT_NE(page, nullptr);
        for (int id : {ConfigureInternet::kTimeout, ConfigureInternet::kTimeoutLabel, ConfigureInternet::kTimeoutUnit,
                       ConfigureInternet::kTimeoutSpin})
            EXPECT_EQ(Shown(page, id), supported) << id;
        auto* spin = dynamic_cast<ui::UpDown*>(ui::FindControl(page, ConfigureInternet::kPollingSpin));
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->Low(), supported ? 0 : 10);
        EXPECT_EQ(spin->High(), supported ? 3600 : 32767);
        // Also set while the control is hidden. OK must ignore it then: 99 is stored with support,
        // and the member keeps its 20 without.
        SetEdit(page, ConfigureInternet::kTimeout, "99");
        Script();
        s.sheet.PressOK();
        EXPECT_EQ(s.sheet.result(), ui::IDOK);
        EXPECT_EQ(model.psPOP3Timeout.Get(), supported ? 99 : 20);
    }
}

TEST(InternetPage, ChangePasswordSavesFirstAndReloadsAfterOk)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("Internet");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(EditText(page, ConfigureInternet::kPasswordStatus), "Password is NOT set.");
    Script();
    // A refused value: no dialog.
    SetEdit(page, ConfigureInternet::kPop3Name, std::string(33, 'x'));
    int dialogs = 0;
    // The password dialog is modal and holds up the button press, so this timer fills it in from
    // inside the dialog's event loop. Ticks that find no such dialog do nothing.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->objectName() == QLatin1String("ChangePassword")) {
            ++dialogs;
            quorvel::testing::SetText(w, ChangePassword::kNewPassword, QStringLiteral("mail"));
            quorvel::testing::SetText(w, ChangePassword::kRetype, QStringLiteral("mail"));
            EXPECT_EQ(w->windowTitle().toStdString(), "Change POP3 Password");
            quorvel::testing::Press(w, ui::IDOK);
        }
    });
    // Already running for the refused press: a dialog opened by mistake would be counted and
    // closed and would not hang the test.
    guard.start(5);
    quorvel::testing::Press(page, ConfigureInternet::kChangePassword);
    // The name is one character too long, so saving the page fails and the dialog is not reached.
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Enter no more than 32 characters."});
    SetEdit(page, ConfigureInternet::kPop3Name, "mailbox");
    quorvel::testing::Press(page, ConfigureInternet::kChangePassword);
    guard.stop();
    EXPECT_EQ(dialogs, 1);
    // The sheet's OK was not pressed. The name is in the model because the button saves the page
    // before it opens the dialog.
    EXPECT_EQ(model.psPOP3Name.Get(), "mailbox");
    EXPECT_EQ(model.Pop3Password.GetText(), "mail");
    // The text was "Password is NOT set." on opening, so the page has reloaded after the dialog's
    // OK.
    EXPECT_EQ(EditText(page, ConfigureInternet::kPasswordStatus), "Password is set.");
}

}  // namespace
