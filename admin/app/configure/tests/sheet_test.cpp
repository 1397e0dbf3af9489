// The configure sheet: which pages a server gets, their titles, its ends, its help and the
// node-name box; shots and the layout of every page.

#include "sheet_fixture.h"

#include "quorvel/admin/app/configure/control_pages.h"
#include "quorvel/admin/app/configure/general_pages.h"
#include "quorvel/admin/app/configure/netware_pages.h"
#include "quorvel/testing/loop.h"

#include <QTest>
#include <QTimer>

using namespace sheet_test;

namespace {

// The separator goes before every item but the first, so {"General", "Control"} gives "General,
// Control" and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& t : v) s += (s.empty() ? "" : ", ") + t;
    return s;
}

// Each row starts from a fresh full model and record, applies its change, builds the sheet and
// compares all tab titles as one string. A missing, extra, renamed or reordered page therefore
// fails the row.
TEST(SheetPages, TabsFollowTheModelTheCapabilitiesAndTheRecord)
{
    struct Case {
        const char* what;
        // May be empty, as in the first row, which leaves model and record as they are. The loop
        // checks for that, since calling an empty std::function throws.
        std::function<void(PrintServer&, TftpAddress&)> change;
        bool command;  // read over the command protocol
        const char* tabs;
    };
    const Case cases[] = {
        {"full",
         {},
         false,
         "General, Control, Services, TCP/IP, Internet, NetBIOS, Banyan Vines, Netware LPT1, Netware LPT2, Netware "
         "Control, AppleTalk, LAT, Configure Printer"},
        {"one NetWare service",
         [](PrintServer& m, TftpAddress&) {
             // Only service 0 still has NetWare, and a single such page is titled plain "Netware",
             // without its port's name.
             m.Services[1].psServiceProtocolNetware.Set(false);
             m.psBanyanSupported.Set(false);
         },
         false,
         "General, Control, Services, TCP/IP, Internet, NetBIOS, Netware, Netware Control, AppleTalk, LAT, "
         "Configure Printer"},
        {"a port outside the table keeps the caption",
         [](PrintServer& m, TftpAddress&) { m.Services[1].psServicePort.Set(7); }, false,
         "General, Control, Services, TCP/IP, Internet, NetBIOS, Banyan Vines, Netware LPT1, Netware Service, Netware "
         "Control, AppleTalk, LAT, Configure Printer"},
        {"no Services page (tag 3 of length 0), nothing but General and Control",
         [](PrintServer& m, TftpAddress&) {
             // Tag 3 now has length 0, which removes Services. The flags cleared below remove the
             // rest, so what remains are the two pages that depend on none of them.
             m.psSupported.Set("0300FF");
             for (BoolParameter* f : {&m.psTCPIPSupported, &m.psEmailSupported, &m.psNetBEUISupported,
                                      &m.psNetBIOSIPSupported, &m.psBanyanSupported, &m.psNetwareSupported,
                                      &m.psAppleTalkSupported, &m.psLATSupported, &m.psTsikSupported})
                 f->Set(false);
         },
         false, "General, Control"},
        {"text that is not hexadecimal leaves out Services",
         [](PrintServer& m, TftpAddress&) { m.psSupported.Set("03 01 01 ZZ"); }, false,
         "General, Control, TCP/IP, Internet, NetBIOS, Banyan Vines, Netware LPT1, Netware LPT2, Netware Control, "
         "AppleTalk, LAT, Configure Printer"},
        {"command road: no Netware Control", [](PrintServer&, TftpAddress&) {}, true,
         "General, Control, Services, TCP/IP, Internet, NetBIOS, Banyan Vines, Netware LPT1, Netware LPT2, AppleTalk, "
         "LAT, Configure Printer"},
        {"MIB 1.2 with home page, no console flag",
         [](PrintServer& m, TftpAddress& r) {
             // With MIB 1.2 the record's home page decides about Configure Printer, so the tab
             // stays although the console flag is off. The next row turns both around and loses
             // the tab.
             m.psTsikSupported.Set(false);
             r.mibVersion = MibVersion(1, 2);
             r.homePage = true;
         },
         false,
         "General, Control, Services, TCP/IP, Internet, NetBIOS, Banyan Vines, Netware LPT1, Netware LPT2, Netware "
         "Control, AppleTalk, LAT, Configure Printer"},
        {"MIB 1.2 without home page, console flag set",
         [](PrintServer&, TftpAddress& r) { r.mibVersion = MibVersion(1, 2); }, false,
         "General, Control, Services, TCP/IP, Internet, NetBIOS, Banyan Vines, Netware LPT1, Netware LPT2, Netware "
         "Control, AppleTalk, LAT"},
        {"MIB 1.3 with home page follows the console flag",
         [](PrintServer& m, TftpAddress& r) {
             // With MIB 1.3 the console flag decides, so having a home page does not bring
             // Configure Printer back.
             m.psTsikSupported.Set(false);
             r.homePage = true;
         },
         false,
         "General, Control, Services, TCP/IP, Internet, NetBIOS, Banyan Vines, Netware LPT1, Netware LPT2, Netware "
         "Control, AppleTalk, LAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TftpAddress record = Record();
        FullSnmp snmp;
        CommandPrintServer command;
        FillFull(command);
        // The cast gives both branches the common base type, so the reference binds to the chosen
        // object itself and no copy is made. The change below then reaches the model the sheet
        // edits.
        PrintServer& model = c.command ? static_cast<PrintServer&>(command) : snmp;
        // Must run before the sheet is built, because the pages are chosen and titled while they
        // are added.
        if (c.change) c.change(model, record);
        Sheet s(model, &record);
        EXPECT_EQ(Join(s.Tabs()), c.tabs);
        EXPECT_EQ(s.sheet.GetActiveIndex(), 0);
    }
}

TEST(SheetPages, NetwarePagesEditTheirServicesAndKnowTheirTabs)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    const int first = s.IndexOf("Netware LPT1");
    // Seven tabs come before it: General, Control, Services, TCP/IP, Internet, NetBIOS and Banyan
    // Vines hold the indexes 0 to 6.
    ASSERT_EQ(first, 7);
    for (int i = 0; i < 2; ++i) {
        auto* page = dynamic_cast<ConfigureNetware*>(s.sheet.GetPage(first + i));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetServiceIndex(), i);
        // Compares addresses, not contents: the page must work on the model's own service, so that
        // its edits arrive there.
        EXPECT_EQ(page->GetService(), &model.Services[i]);
        EXPECT_EQ(page->GetTabIndex(), first + i);
        // The page's caption stays the general one even though its tab shows the port's name. The
        // sheet falls back to this caption when a service's port is not in the table, as with port
        // 7 of 3.
        EXPECT_EQ(page->Caption().toStdString(), "Netware Service");
    }
    EXPECT_TRUE(s.sheet.NetwarePagesAdded());
    EXPECT_EQ(s.sheet.GetNetwarePageCount(), 2);
    EXPECT_TRUE(s.sheet.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(s.sheet.windowTitle().toStdString(), "Configure LASER_ONE");
}

TEST(SheetEnds, CloseBoxAndCancelGiveTwoOkGivesOne)
{
    // The Sheet fixture is not used here, so the application has to be made explicitly before
    // anything touches a widget.
    App();
    Script();
    struct Case {
        const char* what;
        // Receives the running sheet and must end it, since the modal call returns only then.
        std::function<void(QWidget*)> act;
        int result;
    };
    const Case cases[] = {
        {"close box", [](QWidget* w) { w->close(); }, ui::IDCANCEL},
        {"Escape",
         [](QWidget* w) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(w, &esc);
         },
         ui::IDCANCEL},
        {"Cancel", [](QWidget* w) { quorvel::testing::Press(w, ui::IDCANCEL); }, ui::IDCANCEL},
        {"OK", [](QWidget* w) { quorvel::testing::Press(w, ui::IDOK); }, ui::IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TftpAddress record = Record();
        FullSnmp model;
        // Has to be arranged before the sheet runs: RunConfigureSheet blocks until the sheet ends,
        // so nothing after it could press a button.
        quorvel::testing::WhenModal(QStringLiteral("ConfigureSheet"), c.act);
        EXPECT_EQ(RunConfigureSheet(nullptr, "Configure LASER_ONE", record, model), c.result);
    }
}

TEST(SheetEnds, HelpShowsNothingOnTheSheetOrAPage)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    // Called once the sheet is up, so the count at the end covers the two F1 presses and the page
    // change between them.
    Script();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&s.sheet, &f1);
    QWidget* page = s.Open("TCP/IP");
    ASSERT_NE(page, nullptr);
    // A new event for the second press, because an event object keeps the accepted state its first
    // delivery left in it.
    QKeyEvent f1again(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(ui::FindControl(page, ConfigureIp::kAddress), &f1again);
    Pump();
    EXPECT_EQ(CountKind("help"), 0);
    // Also rules out that F1 closed the sheet, which the count of help entries alone would not
    // show.
    EXPECT_TRUE(s.sheet.isVisible());
}

// The beep count is never reset after Script, so it runs on through the steps: 0 after the space,
// 1 after the refused character, still 1 after the accepted set, and 2 at the end.
TEST(NodeName, TypedAndPastedCharacters)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("General");
    ASSERT_NE(page, nullptr);
    auto* edit = ui::FindControlAs<QLineEdit>(page, ConfigureGeneral::kNodeName);
    ASSERT_NE(edit, nullptr);
    Script();

    edit->clear();
    // A typed space is turned into an underscore rather than refused, so "a b" becomes "a_b"
    // without a beep.
    TypeInto(edit, QStringLiteral("a b"));
    EXPECT_EQ(edit->text().toStdString(), "a_b");
    EXPECT_EQ(CountKind("beep"), 0);

    // A refused character leaves the text as it was and beeps once.
    TypeInto(edit, QStringLiteral("#"));
    EXPECT_EQ(edit->text().toStdString(), "a_b");
    EXPECT_EQ(CountKind("beep"), 1);

    // Every character of the typed set passes, and a byte of 128 or more.
    edit->clear();
    // The last character is 233 in Latin-1, so it stands for the bytes from 128 up.
    TypeInto(edit, QStringLiteral("Az-09@_\u00e9"));
    EXPECT_EQ(edit->text(), QStringLiteral("Az-09@_\u00e9"));
    EXPECT_EQ(CountKind("beep"), 1);

    // A paste is looked at only before the caret: its colon stays.
    edit->clear();
    // The caret ends up behind the "y", which is an accepted character, so the check finds nothing
    // to remove.
    edit->insert(QStringLiteral("x:y"));
    emit edit->textEdited(edit->text());
    EXPECT_EQ(edit->text().toStdString(), "x:y");
    // A refused character just before the caret goes, and the caret stands where it stood.
    edit->setText(QStringLiteral("ab"));
    // With the caret at 1, inserting the dot gives "a.b" and moves the caret to 2. The dot is then
    // the character before the caret, so it is taken out, the caret returns to 1 and one more beep
    // is recorded.
    edit->setCursorPosition(1);
    edit->insert(QStringLiteral("."));
    emit edit->textEdited(edit->text());
    EXPECT_EQ(edit->text().toStdString(), "ab");
    EXPECT_EQ(edit->cursorPosition(), 1);
    EXPECT_EQ(CountKind("beep"), 2);
}

// Every page of the full model, grabbed, and laid out without overlaps.
// A static's mnemonic reaches the box after it, a group box's the first control it
// surrounds (its checked radio first), on the page shown.
TEST(SheetKeys, MnemonicsReachTheirControls)
{
    TftpAddress record = Record();
    FullSnmp model;
    // Set before the sheet is built, so the TCP/IP page opens with this method. The Alt+C row
    // depends on it, as a group box's mnemonic goes to its checked radio button first.
    model.SetTcpIpMethod(2);
    Sheet s(model, &record);
    s.sheet.activateWindow();
    // A widget has the keyboard focus only while its window is active, and activation may arrive
    // later than the call. Without it every row below would fail, so the test stops here.
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return s.sheet.isActiveWindow(); }));
    struct Case {
        const char* tab;
        Qt::Key key;
        int id;
    } cases[] = {
        {"General", Qt::Key_L, ConfigureGeneral::kLocation},     {"General", Qt::Key_N, ConfigureGeneral::kNodeName},
        {"TCP/IP", Qt::Key_M, ConfigureIp::kSubnetMask},         {"TCP/IP", Qt::Key_C, ConfigureIp::kDhcp},
        {"Control", Qt::Key_E, ConfigureControl::kEthernetMode}, {"Internet", Qt::Key_P, ConfigureInternet::kPolling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " " + std::to_string(c.id));
        QWidget* page = s.Open(c.tab);
        ASSERT_NE(page, nullptr);
        QWidget* target = ui::FindControl(page, c.id);
        ASSERT_NE(target, nullptr);
        // The key goes to the sheet, not to the target, so that finding the control is left to the
        // mnemonic handling.
        QTest::keyClick(&s.sheet, c.key, Qt::AltModifier);
        // Gives the focus up to five seconds to arrive. On failure the message shows the id of the
        // control that has it instead, or -2 when none has.
        EXPECT_TRUE(quorvel::testing::SpinUntil([&] { return target->hasFocus(); }, std::chrono::seconds(5)))
            << (QApplication::focusWidget() ? ui::ControlId(QApplication::focusWidget()) : -2);
    }
}

TEST(SheetShots, EveryPageLaidOut)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    // A fixed size makes the layout check and the pictures independent of the size the sheet would
    // choose. The pump lets the layouts settle before anything is measured.
    s.sheet.resize(560, 520);
    Pump();
    Script();
    for (int i = 0; i < s.sheet.GetPageCount(); ++i) {
        // If a page change were refused, the previous page would still be in view and be grabbed
        // under the wrong name, so the test stops.
        ASSERT_TRUE(s.sheet.SetActivePage(i)) << s.sheet.TabText(i).toStdString();
        Pump();
        const std::string tab = s.sheet.TabText(i).toStdString();
        std::string name = tab;
        // Tab titles hold characters that do not belong in a file name: "TCP/IP" at index 3
        // becomes "sheet_3_TCP_IP", where the slash would otherwise start a folder. The cast is
        // needed because isalnum is undefined for negative values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        Shot(&s.sheet, "sheet_" + std::to_string(i) + "_" + name);
        ExpectNoOverlap(s.sheet.GetPage(i), tab);
    }
    // Walking through all the pages of an unedited model must not raise a message box.
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
