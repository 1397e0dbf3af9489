// The editor pane in the program against psim: each kind's and each page's
// controls, disabled when read-only or locked, the number fields' checks, the
// list's excluded choices, a Roman-8 text on the wire, the clock's System Time
// and Restore.
#include "editor_fixture.h"

#include "quorvel/console/app/document.h"
#include "quorvel/console/services.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>
#include <ctime>

namespace editortest {
namespace {

// Shown with every editor. 12321 queues the item for sending and 1005 drops its change.
const std::set<int> kCommon{1008, 1026, 12321, 1005};

// Takes the set by value, so the shared kCommon stays as it is.
std::set<int> With(std::set<int> a, std::initializer_list<int> more)
{
    a.insert(more);
    return a;
}

// Sends each id as a hint and compares the exact set of visible controls, so a control left over
// from the previous kind fails as surely as a missing one. The same table is walked again with the
// panel locked.
TEST_F(EditorTest, EachKindAndPageShowsItsControls)
{
    Psim r(Printers());
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    struct Case {
        int id;
        const char* shot;
        std::set<int> shown;
        bool editor;
    } cases[] = {
        {20, "kind1-text", With(kCommon, {1012}), true},
        {3, "kind2-two-choices", With(kCommon, {1000, 1001}), true},
        {1, "kind3-number", With(kCommon, {1013, 1014, 1032}), true},
        {0, "kind4-list", With(kCommon, {1009}), true},
        {7, "kind5-drop-down", With(kCommon, {1025, 1032}), true},
        {4, "kind6-slider", With(kCommon, {1016, 1017, 1018}), true},
        {45, "kind7-margin", With(kCommon, {1015, 1023, 1032}), true},
        {62, "kind8-clock", With(kCommon, {1056, 1054, 1021, 1042, 1057}), true},
        {10004, "page-rom-version", {1008, 1009, 12321, 1005}, false},
        {10009, "page-capabilities", {1036, 1037}, false},
        {20002, "page-trays", {1008, 1020, 12321, 1005}, false},
        {20018, "page-maintenance", {1036, 1037}, false},
        {20021, "page-counters", {1036, 1037}, false},
        {30000, "page-reset", {1008, 1035, 1042}, false},
        {30001, "page-test", {1008, 1035, 1042}, false},
        {30002, "page-buttons", {1008, 1035, 1042}, false},
    };
    // The table's last id, 30002, is still showing when the loop ends; the check on unknown ids
    // below counts on it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        Show(c.id);
        EXPECT_EQ(c.id, pane->CurrentId());
        EXPECT_EQ(c.shown, Visible());
        pane->grab().save(ShotPath(QString("editor-%1.png").arg(c.shot)));
        if (c.editor) {
            EXPECT_TRUE(pane->Control(12321)->isEnabled());
        } else if (c.shown.count(12321)) {
            // Applies to the ROM version and tray pages, which show both buttons but have nothing
            // to queue or restore. Pages without the buttons skip this.
            EXPECT_FALSE(pane->Control(12321)->isEnabled());
            EXPECT_FALSE(pane->Control(1005)->isEnabled());
        }
    }
    // Ids that name nothing leave the pane as it is.
    for (LPARAM nothing : {LPARAM(999), LPARAM(85), LPARAM(12345), LPARAM(3900)}) {
        Show(nothing);
        EXPECT_EQ(30002, pane->CurrentId()) << nothing;
    }
    // An item read-only on this model: its editor is shown disabled.
    ASSERT_TRUE(app->Settings().IsReadOnly(14));
    Show(14);
    for (int id : {1000, 1001, 12321, 1005}) EXPECT_FALSE(pane->Control(id)->isEnabled()) << id;
    // A category page shows its first item.
    Show(kHintPageSetup);
    EXPECT_EQ(app->Settings().GetPageItem(2, 0), pane->CurrentId());

    // The panel locked: every editor's controls are disabled, the pickers too.
    {
        // The braces release the model before the pane is driven again.
        std::lock_guard<std::recursive_mutex> g(app->Settings().ModelMutex());
        Item(10).var.integer = 4;
    }
    ASSERT_TRUE(app->Settings().IsPanelLocked());
    for (const Case& c : cases) {
        if (!c.editor) continue;
        SCOPED_TRACE(c.shot);
        // Shown anew for each case, so the pane sets up its controls with the lock already in
        // place.
        Show(c.id);
        for (int id : c.shown) {
            // These two are shown with every editor but are left out of the disabled check.
            if (id != 1008 && id != 1026) {
                EXPECT_FALSE(pane->Control(id)->isEnabled()) << id;
            }
        }
        if (c.id == 62) pane->grab().save(ShotPath("editor-kind8-locked.png"));
    }
}

TEST_F(EditorTest, NumberFieldsCheckWhatIsTyped)
{
    Psim r(Printers());
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    auto* edit = Get<QLineEdit>(1013);
    // Called again before each step, so that BoxTexts lists the messages of that step alone.
    ScriptBoxes();

    Show(1);  // copies, 1 to 999
    ASSERT_FALSE(Item(1).changed);
    edit->selectAll();
    // Checked key by key: 2, 20 and 200 lie within 1 to 999, and the fourth key makes 2000, which
    // raises the single box and is cut to 999.
    QTest::keyClicks(edit, "2000");
    EXPECT_EQ((std::vector<std::string>{"Invalid value.\r\nit should be between 1-999 minute(s)."}), BoxTexts());
    EXPECT_EQ(QStringLiteral("999"), edit->text());
    EXPECT_EQ(999, Item(1).GetEffectiveInteger());
    EXPECT_TRUE(Item(1).changed);

    ScriptBoxes();
    edit->selectAll();
    // The letter is refused and taken out again, while the 12 typed before it stays and is stored.
    QTest::keyClicks(edit, "12a");
    EXPECT_EQ((std::vector<std::string>{"Please enter an integer."}), BoxTexts());
    EXPECT_EQ(QStringLiteral("12"), edit->text());
    EXPECT_EQ(12, Item(1).GetEffectiveInteger());

    // A lone minus where the range starts at 0.
    ScriptBoxes();
    Show(16);
    edit->selectAll();
    QTest::keyClicks(edit, "-");
    EXPECT_EQ((std::vector<std::string>{"Invalid value.\r\nit should be between 0-255 minute(s)."}), BoxTexts());
    EXPECT_EQ(QStringLiteral("0"), edit->text());

    // Showing another item again marks nothing changed.
    ScriptBoxes();
    Show(11);
    EXPECT_FALSE(Item(11).changed);
    // Both items may fill the field from code, which must neither raise a box nor count as typing.
    // The 12 comes back from the item, not from the field.
    Show(1);
    EXPECT_EQ(QStringLiteral("12"), edit->text());
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(EditorTest, ListLeavesOutExcludedChoices)
{
    Psim r(Printers());
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    CPrinterSettings& s = app->Settings();
    {
        std::lock_guard<std::recursive_mutex> g(s.ModelMutex());
        CSettingItem& tray = Item(13);
        // Labels and values are cut to the same five entries, as a choice number indexes both.
        tray.choiceLabels.resize(5);
        tray.choiceValues.resize(5);
        // A line naming the model, then item 13 with choices 1 and 3 excluded. That leaves choices
        // 0, 2 and 4 as rows 0, 1 and 2.
        s.ReadResourceText(std::to_string(s.GetModelCode()) + ":\n13,1,3,\n", s.GetModelCode(),
                           ResourceSection::ExcludedChoices);
        // Choice 4 is the current one, so the list has to open on row 2.
        tray.var.integer = tray.choiceValues[4];
        // Cleared so that the mark checked at the end can come only from picking a row.
        tray.changed = 0;
    }
    Show(13);
    auto* list = Get<QListWidget>(1009);
    ASSERT_EQ(3, list->count());
    EXPECT_EQ(2, list->currentRow());
    // Row 1 stands for choice 2; taking the row number as the choice would store the excluded
    // choice 1.
    list->setCurrentRow(1);
    EXPECT_EQ(2, Item(13).FindChoice(2));
    EXPECT_TRUE(Item(13).changed);
    pane->grab().save(ShotPath("editor-kind4-excluded.png"));
}

TEST_F(EditorTest, TextGoesOutInRoman8)
{
    Psim r(Printers());
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    Show(20);
    auto* edit = Get<QLineEdit>(1012);
    edit->selectAll();
    // Built by hand so that the accented letter arrives as the event's text, whatever the keyboard
    // layout.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xc3\xa9"));
    QApplication::sendEvent(edit, &key);
    ASSERT_TRUE(Item(20).changed);
    Get<QPushButton>(12321)->click();
    EXPECT_EQ(std::vector<int>{20}, app->Settings().GetQueue());
    EXPECT_EQ(0, app->Settings().SendQueued());
    bool sent = false;
    for (const auto& [oid, value] : Sets(r, {}))
        if (oid == "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.20.0") sent = value == "c5";
    // The log shows the value in hex. Roman-8 has this letter at c5, while Latin-1 has it at e9
    // and UTF-8 needs c3 a9.
    EXPECT_TRUE(sent);
    // Shown again after sending: the letter has to survive the way back into the field, with no
    // change left pending.
    Show(20);
    EXPECT_EQ(QString::fromUtf8("\xc3\xa9"), edit->text());
    EXPECT_FALSE(Item(20).changed);
}

TEST_F(EditorTest, SystemTimeTakesTheComputersZone)
{
    Psim r(Printers());
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    const char* old = std::getenv("TZ");
    // A copy is needed, since setenv may invalidate the text getenv pointed to.
    const std::string saved = old ? old : "";
    // The zone is a position in the drop-down. Kathmandu, at 5:45 ahead of UTC, covers an offset
    // that is not a whole hour.
    struct Case {
        const char* tz;
        int zone;
    } cases[] = {{"Asia/Tokyo", 25}, {"Asia/Kathmandu", 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        // Makes the C library read TZ again.
        tzset();
        Show(62);
        pane->OnSystemTime();
        EXPECT_EQ(c.zone, Get<QComboBox>(1042)->currentIndex());
        EXPECT_TRUE(Item(62).changed);
    }
    // An unset TZ and an empty one differ, so the variable is removed if it was not there. The
    // checks in the loop are EXPECTs, so a failed one does not skip this.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(EditorTest, RestoreDropsOnlyThatItemsChange)
{
    Psim r(Printers());
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    Show(3);
    // Clicking a button that is already checked changes nothing; going back and forth gives a real
    // change whichever choice the printer reported.
    Get<QRadioButton>(1001)->click();
    Get<QRadioButton>(1000)->click();
    Get<QRadioButton>(1001)->click();
    ASSERT_TRUE(Item(3).changed);
    Show(7);
    auto* drop = Get<QComboBox>(1025);
    drop->setCurrentIndex(3);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it.
    emit drop->activated(3);
    ASSERT_TRUE(Item(7).changed);
    Get<QPushButton>(1005)->click();
    EXPECT_FALSE(Item(7).changed);
    EXPECT_NE(3, drop->currentIndex());
    EXPECT_TRUE(Item(3).changed);
    EXPECT_EQ(kHintRedraw, spy->hints.back());
}

TEST_F(EditorTest, PageSetupOnANewModelAndNotOnAnOldOne)
{
    Psim r(Printers());
    for (const char* ip : {"127.0.0.17", "127.0.0.14"}) {
        SCOPED_TRACE(ip);
        // The tenth character of the address is its last digit, which gives the nodes QL7 and QL4.
        ASSERT_TRUE(Start(ip, std::string("QL") + ip[9]));
        const bool newModel = app->Document().IsNewModel();
        Show(8);
        const int right = Item(46).GetEffectiveInteger();
        // One starting value serves for both items below, so the two groups have to agree first.
        ASSERT_EQ(right, Item(51).GetEffectiveInteger());
        Get<QRadioButton>(1001)->click();  // landscape
        EXPECT_EQ(newModel ? 106 : right, Item(46).GetEffectiveInteger());
        // A new model marks the item unless it already held 106. An old model must leave it
        // unmarked, and its start value must not be 106, or the check above would prove nothing.
        EXPECT_EQ(newModel, Item(46).changed != 0 || right == 106);

        // A paper chosen in the list: A4's right margin in landscape.
        Show(9);
        Get<QListWidget>(1009)->setCurrentRow(2);
        EXPECT_EQ(2, Item(9).FindChoice(2));
        EXPECT_EQ(newModel ? 112 : right, Item(51).GetEffectiveInteger());

        // The margin field: a fourth digit clamps what was accepted.
        if (!newModel) {
            // On the old model neither the turn nor the new paper may have touched the margins.
            EXPECT_FALSE(Item(45).changed);
            app->Teardown();
            app.reset();
            // The pane is gone with its console, and TearDown would otherwise grab it after a
            // failure.
            pane = nullptr;
            continue;
        }
        Show(45);
        auto* edit = Get<QLineEdit>(1015);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "1500");
        EXPECT_EQ(Item(45).GetEffectiveInteger(), edit->text().toInt());
        // 150 is taken at the third digit and the fourth starts the clamp. A right margin of 112
        // less 10 gives 102, which is also the largest left margin for this paper turned.
        EXPECT_EQ(std::min(150, 112 - 10), Item(45).GetEffectiveInteger());
        // Leaving the field clamps what it holds.
        edit->setText(QStringLiteral("120"));
        EXPECT_EQ(120, Item(45).GetEffectiveInteger()) << "three characters are taken as they are";
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        // Sent straight to the field, so the test does not depend on the window having the real
        // focus.
        QApplication::sendEvent(edit, &out);
        EXPECT_EQ(102, Item(45).GetEffectiveInteger());
        EXPECT_EQ(QStringLiteral("102"), edit->text());
        app->Teardown();
        app.reset();
        pane = nullptr;
    }
}

}  // namespace
}  // namespace editortest
