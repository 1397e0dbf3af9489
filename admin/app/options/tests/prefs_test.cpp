// The Preferences sheet: its pages over the copy of the settings, what OK
// saves and Cancel leaves, the list pages and their dialogs, the browser
// command, and pictures of every page.

#include "prefs_fixture.h"

#include "quorvel/ui/script.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <set>

using namespace prefstest;
using admin::GlobalOptions;

namespace {

// The exact texts the sheet and its dialogs must show on a refused entry. Tests compare them whole
// with Messages(), so a reworded message has to be changed here too. The bounds are inclusive: 2
// and 1200 themselves are accepted for the time edit.
constexpr const char* kRange = "Please enter an integer between 2 and 1200.";
constexpr const char* kBadIp = "Please enter a valid IP address.";
constexpr const char* kBadNumber = "Please enter up to 8 hex digits (0-f).";
constexpr const char* kBrowserKey = "SOFTWARE\\Classes\\http\\shell\\open\\command";

// Types each text into a New Network dialog and presses OK; `open` says after
// each whether the dialog was still up.
void NewNetwork(QWidget* page, const char* dialogName, const std::vector<QString>& texts,
                std::vector<bool>* open = nullptr, bool cancel = false)
{
    // The handler has to be in place before the press at the end: that press opens the dialog
    // modally and does not return until the dialog is closed, so the typing must happen from
    // inside it.
    const ScopedModal modal(dialogName, [&](QWidget* d) {
        for (const QString& t : texts) {
            // A refused text leaves the dialog up and the next one is typed over it. An accepted
            // text closes it, so only the last of the texts may be a good one.
            SetText(d, 1150, t);
            Press(d, ui::IDOK);
            if (open) open->push_back(d->isVisible());
        }
        // Ends a dialog that is still up, as when no texts are given. Without cancel this is one
        // more OK, so a list ending in a refused text would add a further message to those a test
        // counts.
        if (d->isVisible()) Press(d, cancel ? ui::IDCANCEL : ui::IDOK);
    });
    // The IP page and the IPX page both have a button 1151, so the search starts from the page in
    // front and not from the sheet.
    Press(Active(page), 1151);
}

// A missing control counts as not shown, the same as a hidden one. Visibility is asked relative to
// the sheet, so the answer does not depend on the sheet itself being on screen.
bool Shown(QWidget* sheet, int id)
{
    QWidget* w = ui::FindControl(Active(sheet), id);
    return w && w->isVisibleTo(sheet);
}

}  // namespace

TEST_F(PrefsTest, OkSavesTheCopyAndBothLists)
{
    // Brings up the advanced checks, among them 1213, which is unchecked below.
    Store("ShowAdvanced", 1);
    LoadSettings();
    const int result = RunPreferences([](QWidget* sheet) {
        SetText(sheet, 1021, "30");
        quorvel::testing::Check(sheet, 1091, true);
        SetText(sheet, 1215, "120");
        quorvel::testing::Check(sheet, 1217, false);
        quorvel::testing::Check(sheet, 1213, false);  // not stored: lasts the run
        ShowPage(sheet, 1);
        NewNetwork(sheet, "173", {"10.0.0.255"});
        ShowPage(sheet, 3);
        SetText(sheet, 1219, "/opt/web/view");
        Press(sheet, ui::IDOK);
    });
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(Stored("Timeout"), 30u);
    EXPECT_EQ(Stored("RepeatBroadcast"), 1u);
    EXPECT_EQ(Stored("AutoRefreshInterval"), 120u);
    EXPECT_EQ(Stored("UseAutoRefresh"), 0u);
    // UseSnmp keeps no value in the hive even though its check was changed. The new state is seen
    // only in the running settings, which are read further down.
    EXPECT_EQ(Stored("UseSnmp"), std::nullopt);
    EXPECT_EQ(Stored("UseNovell"), std::nullopt);
    std::string browser;
    EXPECT_TRUE(quorvel::registry::GetString(HKEY_CURRENT_USER, admin::kSettingsKey, "BrowserCommand", browser));
    EXPECT_EQ(browser, "/opt/web/view");
    EXPECT_EQ(ReadWork("IpAddresses.txt"), "10.0.0.255 1 0\n255.255.255.255 1 0\n");
    // The IPX page is not opened in this run, yet its list is saved as well, with its default row
    // 00000000.
    EXPECT_EQ(ReadWork("NwAddresses.txt"), "00000000 1 0\n");
    EXPECT_FALSE(GlobalOptions().UseSnmp.Get());
    EXPECT_EQ(GlobalOptions().Timeout.Get(), 30);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(PrefsTest, EveryWayOfCancellingWritesNothing)
{
    WriteWork("IpAddresses.txt", "10.9.0.255 0 7\n");
    WriteWork("NwAddresses.txt", "0000beef 1 3\n");
    Store("Timeout", 9);
    LoadSettings();
    GlobalOptions().Apply();  // every setting in the hive, as after a run
    const fs::path hive = quorvel::registry::HivePath(HKEY_CURRENT_USER);
    const std::string hiveBefore = Slurp(hive);
    // The list files are read back after Apply, like the hive, so anything Apply itself writes
    // belongs to the state compared against.
    const std::string ipBefore = ReadWork("IpAddresses.txt");
    const std::string nwBefore = ReadWork("NwAddresses.txt");
    // An empty text here would make the later comparisons pass without proving anything, so the
    // test stops if the hive has no content.
    ASSERT_FALSE(hiveBefore.empty());

    const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> ends = {
        {"Cancel", [](QWidget* s) { Press(s, ui::IDCANCEL); }},
        {"close box", [](QWidget* s) { s->close(); }},
        {"Escape",
         [](QWidget* s) {
             // The key goes straight to the sheet, so the result does not depend on which edit has
             // the focus.
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(s, &key);
         }},
    };
    for (const auto& [how, end] : ends) {
        SCOPED_TRACE(how);
        bool ended = false;
        // The copy end = end is needed because a lambda cannot capture a structured binding by
        // default before C++20.
        const int result = RunPreferences([&, end = end](QWidget* sheet) {
            // Changes something on all four pages before ending, so a page that saved on being
            // left, or on its own dialog's OK, would show in the files or the hive. The settings
            // are not reloaded between rounds, so a leak from one round also reaches the next.
            SetText(sheet, 1021, "40");
            ShowPage(sheet, 1);
            NewNetwork(sheet, "173", {"10.1.0.255"});
            ShowPage(sheet, 2);
            NewNetwork(sheet, "172", {"abc"});
            ShowPage(sheet, 3);
            SetText(sheet, 1219, "elsewhere");
            end(sheet);
            // Read while the callback still runs, which shows that the action itself closed the
            // sheet.
            ended = !sheet->isVisible();
        });
        EXPECT_TRUE(ended);
        EXPECT_EQ(result, ui::IDCANCEL);
        EXPECT_EQ(Slurp(hive), hiveBefore);
        EXPECT_EQ(ReadWork("IpAddresses.txt"), ipBefore);
        EXPECT_EQ(ReadWork("NwAddresses.txt"), nwBefore);
        EXPECT_EQ(GlobalOptions().Timeout.Get(), 9);
        EXPECT_EQ(GlobalOptions().IpList.Entries().size(), 2u);
    }
}

TEST_F(PrefsTest, AdvancedChecksFollowTheStoredSetting)
{
    // These checks are visible only with ShowAdvanced at 1: the first set on the General page, the
    // second on the IPX page. The ids in the inner loops must be visible with either value.
    const int general[] = {1159, 1212, 1213};
    const int netware[] = {1122, 1123, 1172};
    for (DWORD advanced : {0u, 1u}) {
        SCOPED_TRACE(advanced);
        // Both values are stored outright and loaded before the sheet is built, so neither round
        // leans on the setting's default.
        Store("ShowAdvanced", advanced);
        LoadSettings();
        RunPreferences([&](QWidget* sheet) {
            for (int id : general) EXPECT_EQ(Shown(sheet, id), advanced == 1) << id;
            for (int id : {1217, 1215, 1216, 1091, 1021, 1104}) EXPECT_TRUE(Shown(sheet, id)) << id;
            ShowPage(sheet, 2);
            for (int id : netware) EXPECT_EQ(Shown(sheet, id), advanced == 1) << id;
            for (int id : {1134, 1151, 1152, 1146}) EXPECT_TRUE(Shown(sheet, id)) << id;
        });
    }
}

TEST_F(PrefsTest, AStoredValueOutOfRangeLoadsAndIsRefusedOnOk)
{
    // 5000 is above the limit of 1200. Loading neither clamps nor refuses it; the range is checked
    // when the page is to be left or saved.
    Store("Timeout", 5000);
    LoadSettings();
    const int result = RunPreferences([](QWidget* sheet) {
        auto* s = static_cast<ui::CPropertySheet*>(sheet);
        EXPECT_EQ(Text(sheet, 1021), "5000");
        Press(sheet, ui::IDOK);
        EXPECT_TRUE(sheet->isVisible());
        ShowPage(sheet, 1);  // nor can the page be left
        EXPECT_EQ(s->GetActiveIndex(), 0);
        // One message comes from the OK and one from the attempt to change the page. Both leave
        // the sheet open on page 0.
        EXPECT_EQ(Messages(), (std::vector<std::string>{kRange, kRange}));
        // The focus is back on the edit, so the user sees what to mend (the
        // window's own focus: whether the window is active is the platform's).
        EXPECT_EQ(sheet->focusWidget(), ui::FindControl(sheet, 1021));
        // 1200 is the upper bound itself, so the same sheet now accepts OK and stores it.
        SetText(sheet, 1021, "1200");
        Press(sheet, ui::IDOK);
    });
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(Stored("Timeout"), 1200u);
}

TEST_F(PrefsTest, TheSpinArrowsStepWithinTheRange)
{
    LoadSettings();
    RunPreferences([](QWidget* sheet) {
        QWidget* spin = ui::FindControl(sheet, 1104);
        ASSERT_NE(spin, nullptr);
        // Qt returns children in the order they were created, and UpDown creates the up button
        // first: arrows[0] adds one and arrows[1] takes one away.
        auto arrows = spin->findChildren<QAbstractButton*>();
        ASSERT_EQ(arrows.size(), 2);
        // From 1199 the first click gives 1200 and the second stays there. The lower end goes the
        // same way: 3, 2, then 2 again.
        SetText(sheet, 1021, "1199");
        arrows[0]->click();
        arrows[0]->click();
        EXPECT_EQ(Text(sheet, 1021), "1200");
        SetText(sheet, 1021, "3");
        arrows[1]->click();
        arrows[1]->click();
        EXPECT_EQ(Text(sheet, 1021), "2");
    });
}

// The captions before the two number edits take the user there: Alt+T to the
// time, Alt+I to the interval. With the advanced checks shown, "&Try Default
// Password" shares the T and Alt+T goes round the two.
namespace {

// Mnemonics work only in the active window, and activation arrives later through the event loop,
// hence the wait. Call this before sending any Alt key.
void ActivateSheet(QWidget* sheet)
{
    sheet->activateWindow();
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return sheet->isActiveWindow(); }));
}

// Gives false if the focus has not reached the control by the time SpinUntil gives up, so a
// mnemonic without effect fails the test and does not hang it.
bool FocusGoesTo(QWidget* sheet, Qt::Key key, int id)
{
    QTest::keyClick(sheet, key, Qt::AltModifier);
    return quorvel::testing::SpinUntil([&] { return ui::FindControl(sheet, id)->hasFocus(); });
}

}  // namespace

TEST_F(PrefsTest, TheNumberCaptionsMnemonicsFocusTheirEdits)
{
    LoadSettings();
    RunPreferences([](QWidget* sheet) {
        ActivateSheet(sheet);
        // The keys alternate so that the second and third press must take the focus away from the
        // edit the press before had reached. A mnemonic that did nothing could not pass there.
        const std::pair<Qt::Key, int> keys[] = {{Qt::Key_I, 1215}, {Qt::Key_T, 1021}, {Qt::Key_I, 1215}};
        for (const auto& [key, id] : keys)
            EXPECT_TRUE(FocusGoesTo(sheet, key, id)) << "Alt+" << char(key) << " to " << id;
    });
    Store("ShowAdvanced", 1);
    LoadSettings();
    RunPreferences([](QWidget* sheet) {
        ActivateSheet(sheet);
        // Two controls share Alt+T, and which of them comes first is left open. The test gathers
        // the ids reached over four presses, twice as many as one round needs, and asks only that
        // both were visited.
        std::set<int> reached;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(sheet, Qt::Key_T, Qt::AltModifier);
            // There is no single control to wait for here, so the pending events are run once and
            // the focus is read afterwards.
            QApplication::processEvents();
            if (QWidget* f = QApplication::focusWidget()) reached.insert(ui::ControlId(f));
        }
        EXPECT_TRUE(reached.count(1021)) << "the time edit";
        EXPECT_TRUE(reached.count(1212)) << "the Try Default Password check";
    });
}

TEST_F(PrefsTest, TheDefaultRowStaysAndKeepsItsMark)
{
    LoadSettings();
    const int result = RunPreferences([](QWidget* sheet) {
        ShowPage(sheet, 1);
        NewNetwork(sheet, "173", {"10.0.0.255"});
        // A row reads as the address and its mark. The default row stands first whatever the text
        // order.
        EXPECT_EQ(Rows(sheet), (std::vector<std::string>{"255.255.255.255 1", "10.0.0.255 1"}));
        SelectRow(sheet, "255.255.255.255");
        Press(Active(sheet), 1152);
        SelectRow(sheet, "10.0.0.255");
        Press(Active(sheet), 1152);
        EXPECT_EQ(Rows(sheet), (std::vector<std::string>{"255.255.255.255 1"}));
        SelectRow(sheet, "255.255.255.255");
        Press(Active(sheet), 1152);
        // The mark is the part of the default row the user can change. It reaches the file as the
        // first number after the address.
        Mark(sheet, "255.255.255.255", false);
        EXPECT_EQ(Rows(sheet), (std::vector<std::string>{"255.255.255.255 0"}));
        Press(sheet, ui::IDOK);
    });
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(ReadWork("IpAddresses.txt"), "255.255.255.255 0 0\n");
}

TEST_F(PrefsTest, ANetworkAlreadyListedOnlyGetsItsMark)
{
    // Stored in capitals, unmarked and with a last number of 5, to show what a second entry of the
    // same network changes and what it leaves.
    WriteWork("NwAddresses.txt", "0000ABCD 0 5\n");
    WriteWork("IpAddresses.txt", "10.0.0.255 0 0\n");
    LoadSettings();
    GlobalOptions().IpList.Insert("", true, 0);  // the IP page passes over an empty text
    const int result = RunPreferences([](QWidget* sheet) {
        ShowPage(sheet, 1);
        EXPECT_EQ(Rows(sheet), (std::vector<std::string>{"255.255.255.255 1", "10.0.0.255 0"}));
        // Entering a listed address adds no row but turns its mark on, here from 0 to 1. The mark
        // is then cleared so that the second try, with blanks around the address, has to set it
        // again.
        NewNetwork(sheet, "173", {"10.0.0.255"});
        Mark(sheet, "10.0.0.255", false);
        NewNetwork(sheet, "173", {" 10.0.0.255 "});
        EXPECT_EQ(Rows(sheet), (std::vector<std::string>{"255.255.255.255 1", "10.0.0.255 1"}));
        ShowPage(sheet, 2);
        EXPECT_EQ(Rows(sheet), (std::vector<std::string>{"00000000 1", "0000ABCD 0"}));
        // The text is padded to eight digits and matched without regard to case, so it finds
        // 0000ABCD, whose spelling stays as stored. The 0 below becomes 00000000, the default row,
        // and adds nothing either.
        NewNetwork(sheet, "172", {"abcd"});  // "0000abcd": the same network in other case
        NewNetwork(sheet, "172", {"0"});
        EXPECT_EQ(Rows(sheet), (std::vector<std::string>{"00000000 1", "0000ABCD 1"}));
        Press(sheet, ui::IDOK);
    });
    EXPECT_EQ(result, ui::IDOK);
    // The empty text put into the list above leaves no line in the file. In the other file the
    // last number of 0000ABCD has gone from 5 to 0.
    EXPECT_EQ(ReadWork("IpAddresses.txt"), "10.0.0.255 1 0\n255.255.255.255 1 0\n");
    EXPECT_EQ(ReadWork("NwAddresses.txt"), "00000000 1 0\n0000ABCD 1 0\n");
}

TEST_F(PrefsTest, NewIpNetworkRefusesNoAddress)
{
    LoadSettings();
    RunPreferences([](QWidget* sheet) {
        ShowPage(sheet, 1);
        std::vector<bool> open;
        NewNetwork(sheet, "173", {"", "0.0.0.0", " ", "10.0.0", "256.1.1.1", "10.2.0.255"}, &open);
        EXPECT_EQ(open, (std::vector<bool>{true, true, true, true, true, false}));
        EXPECT_EQ(Messages(), std::vector<std::string>(5, kBadIp));
        // A broadcast address is what the list holds: taken.
        NewNetwork(sheet, "173", {"10.255.255.255"});
        EXPECT_EQ(Rows(sheet), (std::vector<std::string>{"255.255.255.255 1", "10.2.0.255 1", "10.255.255.255 1"}));
        // Cancel adds nothing.
        NewNetwork(sheet, "173", {}, nullptr, true);
        // Three rows: the default and the two addresses accepted above.
        EXPECT_EQ(List(sheet)->GetCount(), 3);
    });
}

TEST_F(PrefsTest, NewNetwareNetworkTakesUpToEightHexDigits)
{
    LoadSettings();
    RunPreferences([](QWidget* sheet) {
        ShowPage(sheet, 2);
        std::vector<bool> open;
        // xyz is not hex and 123456789 has nine digits, so both are refused. The last is trimmed,
        // put in lower case and padded to 00000abc.
        NewNetwork(sheet, "172", {"xyz", "123456789", " ABC "}, &open);
        EXPECT_EQ(open, (std::vector<bool>{true, true, false}));
        EXPECT_EQ(Messages(), std::vector<std::string>(2, kBadNumber));
        NewNetwork(sheet, "172", {"FFFFFFFF"});
        // New numbers are held in lower case, so FFFFFFFF appears as ffffffff, unlike numbers read
        // from the file, which keep their own case.
        EXPECT_EQ(Rows(sheet), (std::vector<std::string>{"00000000 1", "00000abc 1", "ffffffff 1"}));
    });
}

TEST_F(PrefsTest, FindCommandCutsBeforeTheFirstArgument)
{
    // The text is cut at the first percent sign and nothing more is tidied: the blank before it
    // stays, and so does the opening quote of a quoted argument. With the sign at the very start
    // the text is left whole, and without a command the edit becomes empty.
    struct Case {
        const char* name;
        std::optional<std::string> value;
        const char* shown;
    } cases[] = {
        {"a path and an argument", "/usr/bin/browser %1", "/usr/bin/browser "},
        {"only an argument", "%1", "%1"},
        {"a quoted path", "\"C:\\Web\\view.exe\" -nohome \"%1\"", "\"C:\\Web\\view.exe\" -nohome \""},
        {"no value", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored afresh in each round, so the edit starts from a known text and a Find that
        // changed nothing would be noticed.
        quorvel::registry::SetString(HKEY_CURRENT_USER, admin::kSettingsKey, "BrowserCommand", "before");
        // No value of text: a number stands where the command would.
        if (c.value)
            quorvel::registry::SetString(HKEY_LOCAL_MACHINE, kBrowserKey, "", *c.value);
        else
            quorvel::registry::SetDword(HKEY_LOCAL_MACHINE, kBrowserKey, "", 1);
        LoadSettings();
        RunPreferences([&](QWidget* sheet) {
            ShowPage(sheet, 3);
            EXPECT_EQ(Text(sheet, 1219), "before");
            Press(sheet, 1220);
            EXPECT_EQ(Text(sheet, 1219).toStdString(), c.shown);
        });
    }
}

TEST_F(PrefsTest, TheSheetItsPagesAndItsHelp)
{
    LoadSettings();
    RunPreferences([](QWidget* w) {
        auto* sheet = static_cast<ui::CPropertySheet*>(w);
        EXPECT_EQ(sheet->windowTitle(), "Preferences");
        EXPECT_EQ(sheet->parentWidget(), nullptr);
        EXPECT_TRUE(sheet->windowFlags() & Qt::WindowContextHelpButtonHint);
        EXPECT_EQ(ui::FindControl(sheet, ui::ID_APPLY_NOW), nullptr);
        // An ASSERT and not an EXPECT, because the loop below reaches into four pages by index.
        ASSERT_EQ(sheet->GetPageCount(), 4);
        EXPECT_EQ(sheet->GetActiveIndex(), 0);
        // The pages' object names in tab order, which is not numeric order: 169 comes before 168.
        const char* names[] = {"167", "169", "168", "197"};
        const char* tabs[] = {"General", "IP Options", "IPX/SPX Options", "Browser"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sheet->GetPage(i)->objectName(), names[i]);
            EXPECT_EQ(sheet->TabText(i), tabs[i]);
        }
        // F1 in a page and in each dialog is answered and shows nothing.
        for (QWidget* target : {ui::FindControl(sheet, 1021), static_cast<QWidget*>(sheet)}) {
            QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            QApplication::sendEvent(target, &f1);
        }
        ShowPage(sheet, 1);
        WhenModal("173", [](QWidget* d) {
            QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            QApplication::sendEvent(ui::FindControl(d, 1150), &f1);
            EXPECT_EQ(d->windowTitle(), "New IP Network");
            Press(d, ui::IDCANCEL);
        });
        Press(sheet, 1151);
        // Looks through the recorded calls after the F1 keys were sent to the edit, the sheet and
        // the dialog; none may be a request for help.
        for (const auto& e : ui::Record()) EXPECT_NE(e.kind, "help");
    });
}

// Pictures of the four pages with every control shown and of the search
// dialog with two rows: no two controls of a window overlap, and each lies
// inside its window and either inside or clear of each group box.
namespace {

void CheckLayout(QWidget* window, const std::string& name)
{
    SCOPED_TRACE(name);
    std::vector<QWidget*> controls;
    std::vector<QGroupBox*> groups;
    // Only direct children are compared, since the inner parts of a control, such as the arrows of
    // an up-down, lie inside it by design. Group boxes are kept apart because controls are meant
    // to lie within them.
    for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisibleTo(window) || w->isWindow()) continue;
        EXPECT_TRUE(window->rect().contains(w->geometry())) << w->objectName().toStdString() << " outside";
        if (auto* g = qobject_cast<QGroupBox*>(w))
            groups.push_back(g);
        else
            controls.push_back(w);
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // Starting at i + 1 compares a pair once and no control with itself. Controls that merely
        // touch at an edge do not intersect.
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " " << ui::ReadControlText(controls[i]).toStdString()
                << " / " << controls[j]->objectName().toStdString() << " "
                << ui::ReadControlText(controls[j]).toStdString();
        for (QGroupBox* g : groups) {
            const QRect inner = g->geometry().adjusted(1, 18, -1, -1);  // below the title
            const QRect r = controls[i]->geometry();
            // A control over the title or the frame fails both halves. In a group of 100 by 100 at
            // 0, 0 the inner part runs from 18 to 98 downwards, so a control starting at 10 is
            // neither inside nor clear.
            EXPECT_TRUE(inner.contains(r) || !g->geometry().intersects(r))
                << ui::ReadControlText(controls[i]).toStdString() << " crosses " << g->title().toStdString();
        }
    }
}

QString ShotFolder()
{
    const QString folder = QDir::current().filePath("admin_app_prefs_shots");
    QDir().mkpath(folder);
    return folder;
}

}  // namespace

TEST_F(PrefsTest, PicturesOfEveryPageAndTheSearchDialog)
{
    Store("ShowAdvanced", 1);
    WriteWork("IpAddresses.txt", "10.0.0.255 1 0\n192.168.7.255 0 0\n");
    WriteWork("NwAddresses.txt", "0000a1b2 1 0\n");
    LoadSettings();
    const QString folder = ShotFolder();
    RunPreferences([&](QWidget* w) {
        auto* sheet = static_cast<ui::CPropertySheet*>(w);
        for (int i = 0; i < 4; ++i) {
            ShowPage(sheet, i);
            // Stops if the page did not come to the front, since the picture would otherwise carry
            // the wrong page's name.
            ASSERT_EQ(sheet->GetActiveIndex(), i);
            QApplication::processEvents();
            const std::string name = sheet->GetPage(i)->objectName().toStdString();
            CheckLayout(sheet->GetPage(i), name);
            QString error;
            EXPECT_TRUE(
                ui::WriteShot(sheet, folder + QStringLiteral("/page-%1").arg(sheet->GetPage(i)->objectName()), &error))
                << error.toStdString();
        }
    });

    admin::NetworkList found;
    found.Insert("000000ff", false, 1);
    found.Insert("0000c3d4", false, 2);
    admin::app::SearchNwNetworks dialog;
    // Registered ahead of Run, which blocks until this handler has pressed Cancel.
    WhenModal("174", [&](QWidget* d) {
        EXPECT_EQ(Rows(d), (std::vector<std::string>{"000000ff 0", "0000c3d4 0"}));
        // Control 1146 is visible on the IPX page but must not be in this dialog, and neither must
        // 1156.
        EXPECT_FALSE(Shown(d, 1146));
        EXPECT_FALSE(Shown(d, 1156));
        CheckLayout(d, "174");
        QString error;
        EXPECT_TRUE(ui::WriteShot(d, folder + "/dialog-174", &error)) << error.toStdString();
        Press(d, ui::IDCANCEL);
    });
    EXPECT_EQ(dialog.Run(found), ui::IDCANCEL);

    // The two New Network dialogs, with a text typed in.
    admin::app::NewIpNetwork ip;
    admin::app::NewNwNetwork nw;
    const std::pair<ui::CDialog*, const char*> dialogs[] = {{&ip, "10.0.0.255"}, {&nw, "abc"}};
    for (const auto& [d, text] : dialogs) {
        // The object name is both what the modal handler is matched by and part of the picture's
        // file name.
        const QString name = d->objectName();
        WhenModal(name, [&, text = text](QWidget* w) {
            SetText(w, 1150, text);
            CheckLayout(w, name.toStdString());
            QString error;
            EXPECT_TRUE(ui::WriteShot(w, folder + "/dialog-" + name, &error)) << error.toStdString();
            Press(w, ui::IDCANCEL);
        });
        EXPECT_EQ(d->DoModal(), ui::IDCANCEL);
    }
    std::printf("shots in %s\n", qPrintable(folder));
}
