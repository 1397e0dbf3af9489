// Dialog templates: every standard class built from data, geometry read back
// in units on an 800 x 600 screen, the base-unit table, classes from the
// registry, commands, topmost and no-activate shows, handles and the active window.
#include "uitest.h"

#include "quorvel/ui/controls.h"
#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/wndclass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quorvel::ui;

namespace {

const char kSong[] = "\xe5\xae\x8b\xe4\xbd\x93";  // 宋体

// Returns a fresh copy on each call, so a test can compare the dialog with the data it was built
// from. Rectangles are x, y, width and height in dialog units, and the order of the items counts:
// WS_GROUP on 16 and 18 makes one run of 16 and 17 and another that starts at 18.
DlgTemplate EveryClass()
{
    DlgTemplate t;
    t.name = "300";
    t.caption = "Every class";
    t.cx = 220;
    t.cy = 120;
    t.items = {
        LText(10, "&Name:", {7, 7, 40, 8}),
        EditText(11, {50, 5, 100, 12}, 8),
        CText(12, "centred", {7, 22, 60, 8}),
        RText(13, "right", {70, 22, 60, 8}),
        ListBox(14, {7, 35, 60, 40}),
        ListBox(15, {70, 35, 60, 40}, LBS_NOTIFY | LBS_MULTIPLESEL),
        AutoRadioButton(16, "One", {140, 35, 40, 10}, WS_GROUP | WS_TABSTOP),
        AutoRadioButton(17, "Two", {140, 47, 40, 10}),
        AutoRadioButton(18, "Three", {140, 62, 40, 10}, WS_GROUP),
        AutoCheckBox(19, "Check", {140, 75, 50, 10}),
        GroupBox(20, "Group", {135, 25, 80, 65}),
        Frame(21, {3, 80, 128, 14}),
        DefPushButton(IDOK, "OK", {110, 100, 50, 14}),
        PushButton(IDCANCEL, "Cancel", {165, 100, 50, 14}),
        PushButton(22, "&Other", {7, 100, 50, 14}),
        PushButton(23, "Hidden", {60, 100, 40, 14}, WS_DISABLED),
    };
    // Takes the visible bit from the last item, 23, so that item has to stay at the end of the
    // list. Its WS_DISABLED remains.
    t.items.back().style &= ~DWORD(WS_VISIBLE);
    return t;
}

class Recording : public CTemplateDialog {
public:
    using CTemplateDialog::CTemplateDialog;
    std::vector<int> commands;
    bool swallowCancel = false;

protected:
    bool OnCommand(int id) override
    {
        commands.push_back(id);
        // Returning without the base's handler leaves the dialog open; the base would end it with
        // IDCANCEL.
        if (id == IDCANCEL && swallowCancel) return false;
        if (id == 1035) {
            EndDialog(7);
            return true;
        }
        return CTemplateDialog::OnCommand(id);
    }
};

// Delivers the press synchronously to the given widget, so the dialog needs neither the focus nor
// to be the active window.
void Key(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

TEST(UiDlgTemplate, EveryStandardClassAndItsGeometryInUnits)
{
    uitest::App();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600)) << "the test's screen";
    CTemplateDialog d(EveryClass());
    ASSERT_TRUE(d.Create());
    EXPECT_EQ(d.objectName(), "300");
    EXPECT_EQ(d.windowTitle(), "Every class");
    EXPECT_EQ(d.Base(), (BaseUnits{6, 13}));
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height: 220 * 6 / 4 = 330 and 120 * 13 / 8 = 195.
    EXPECT_EQ(d.size(), QSize(330, 195)) << "220 x 120 units at 6 x 13";
    EXPECT_EQ(d.ClientRect(), (DlgRect{0, 0, 220, 120}));
    for (const DlgItem& it : EveryClass().items) {
        SCOPED_TRACE(it.id);
        ASSERT_NE(FindControl(&d, it.id), nullptr);
        // ItemRect goes from pixels back to units, so rounding must cancel out for every item
        // here: a top of 5 units becomes 8 pixels (8.125), which reads back as 4.92, rounded to 5.
        EXPECT_EQ(d.ItemRect(it.id), it.rect);
    }
    // 50 * 6 / 4 = 75, 5 * 13 / 8 = 8.125 gives 8, 100 * 6 / 4 = 150, and 12 * 13 / 8 = 19.5
    // rounds up to 20.
    EXPECT_EQ(FindControl(&d, 11)->geometry(), QRect(75, 8, 150, 20));

    EXPECT_EQ(FindControlAs<QLabel>(&d, 10)->text(), "Name:") << "the prefix is no character";
    EXPECT_EQ(FindControlAs<QLabel>(&d, 12)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(FindControlAs<QLabel>(&d, 13)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(FindControlAs<QLineEdit>(&d, 11)->maxLength(), 8);
    EXPECT_EQ(FindControlAs<QListWidget>(&d, 14)->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(FindControlAs<QListWidget>(&d, 15)->selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_NE(FindControlAs<QCheckBox>(&d, 19), nullptr);
    EXPECT_NE(FindControlAs<QGroupBox>(&d, 20), nullptr);
    EXPECT_TRUE(FindControlAs<QPushButton>(&d, IDOK)->isDefault());
    EXPECT_FALSE(FindControlAs<QPushButton>(&d, IDCANCEL)->isDefault());
    EXPECT_FALSE(FindControl(&d, 23)->isEnabled());

    // WS_GROUP starts a new run of radio buttons.
    auto* one = FindControlAs<QRadioButton>(&d, 16);
    auto* two = FindControlAs<QRadioButton>(&d, 17);
    auto* three = FindControlAs<QRadioButton>(&d, 18);
    // Qt makes radio buttons of one parent exclusive by default, so without separate groups the
    // click on 18 would clear 16, and the click on 17 would clear 18.
    one->click();
    three->click();
    EXPECT_TRUE(one->isChecked()) << "another group";
    two->click();
    EXPECT_FALSE(one->isChecked());
    EXPECT_TRUE(three->isChecked());

    d.show();
    ASSERT_TRUE(uitest::SpinUntil([&] { return d.isVisible(); }));
    EXPECT_FALSE(FindControl(&d, 23)->isVisible()) << "no WS_VISIBLE";
    EXPECT_TRUE(FindControl(&d, 22)->isVisible());
    // Frames and group boxes lie under the controls and let clicks through.
    EXPECT_TRUE(FindControl(&d, 20)->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Unit 141, 36 lies inside both the radio button 16 and the group box 20, which comes later in
    // the template. The box must not cover it, or the click would miss the button.
    EXPECT_EQ(d.childAt(UnitsToPixels({141, 36, 1, 1}, d.Base()).topLeft()), one);
    d.hide();
}

TEST(UiDlgTemplate, BaseUnitsPerFaceAndSize)
{
    uitest::App();
    // The face is compared without regard to case and the size counts: kSong gives 7 x 14 at 9
    // points but 6 x 13 at 8. The family is the font that takes the place of the face asked for.
    struct Case {
        std::string face;
        int points;
        BaseUnits base;
        const char* family;
        bool bold;
    } cases[] = {
        {"MS Sans Serif", 8, {6, 13}, "DejaVu Sans", false},  {"ms sans serif", 8, {6, 13}, "DejaVu Sans", false},
        {"System", 8, {8, 16}, "DejaVu Sans", true},          {kSong, 9, {7, 14}, "WenQuanYi Micro Hei", false},
        {"SimSun", 9, {7, 14}, "WenQuanYi Micro Hei", false}, {kSong, 8, {6, 13}, "WenQuanYi Micro Hei", false},
        {"Courier", 10, {6, 13}, "DejaVu Sans", false},  // not listed: the first row
        {"MS Sans Serif", 12, {6, 13}, "DejaVu Sans", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face + " " + std::to_string(c.points));
        EXPECT_EQ(DialogBaseUnits(c.face, c.points), c.base);
        QFont f = DialogFont(c.face, c.points);
        EXPECT_EQ(f.family(), c.family);
        EXPECT_EQ(f.bold(), c.bold);
    }
    // The Chinese rows are the platform's rule over the font they stand for.
    QFontMetrics m(DialogFont(kSong, 9));
    int letters = m.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // letters is the width of 52 letters. Dividing by 26 and halving with the extra 1 rounds the
    // average up at a half, so each width from 338 to 389 gives 7.
    EXPECT_EQ((letters / 26 + 1) / 2, 7);
    EXPECT_EQ(m.height(), 14);
    // 86 * 7 / 4 and 86 * 14 / 8 are both 150.5, which rounds up to 151; a truncating conversion
    // would give 150. Back, 151 * 4 / 7 = 86.3 gives 86 again.
    EXPECT_EQ(UnitsToPixels({86, 86, 86, 86}, {7, 14}), QRect(151, 151, 151, 151));
    EXPECT_EQ(PixelsToUnits(QRect(151, 151, 151, 151), {7, 14}), (DlgRect{86, 86, 86, 86}));
}

TEST(UiDlgTemplate, RegisteredClassesAndMissingOnes)
{
    uitest::App();
    int made = 0;
    DWORD seenStyle = 0;
    // Refers to locals of the test, so the class has to be unregistered before they go. The
    // counter shows how often a window is really made.
    auto factory = [&](const CreateStruct& cs) -> QWidget* {
        ++made;
        seenStyle = cs.style;
        return new QLabel(cs.text, cs.parent);
    };
    ATOM atom = RegisterWindowClass("TestPictureClass", factory, CS_GLOBALCLASS);
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(FindWindowClass("testpictureclass"), atom) << "names without regard to case";
    EXPECT_EQ(WindowClassStyle("TESTPICTURECLASS"), UINT(CS_GLOBALCLASS));
    // Cleared first, so the error read below must come from this call and not from an earlier one.
    SetLastError(0);
    EXPECT_EQ(RegisterWindowClass("TESTPICTURECLASS", factory), 0) << "the name is taken";
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    DlgTemplate t;
    t.name = "Custom";
    t.cx = 100;
    t.cy = 50;
    t.items = {Control(40, "pic", "TestPictureClass", 0x80, {10, 10, 20, 20}),
               DefPushButton(41, "Go", {50, 30, 40, 14})};
    {
        CTemplateDialog d(t);
        ASSERT_TRUE(d.Create());
        EXPECT_EQ(made, 1);
        // The template gave 0x80 alone; WS_CHILD and WS_VISIBLE have been added by the time the
        // factory sees the style.
        EXPECT_EQ(seenStyle, DWORD(WS_CHILD | WS_VISIBLE | 0x80));
        EXPECT_EQ(FindControlAs<QLabel>(&d, 40)->text(), "pic");
        EXPECT_EQ(d.ItemRect(40), (DlgRect{10, 10, 20, 20}));
    }
    // The dialog's scope has closed, so no window of the class is left when its name is given up;
    // the second call finds nothing to remove.
    EXPECT_TRUE(UnregisterWindowClass("TestPictureClass"));
    EXPECT_FALSE(UnregisterWindowClass("TestPictureClass"));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    {
        CTemplateDialog d(t);
        SetLastError(0);
        EXPECT_FALSE(d.Create()) << "an unregistered class";
        EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
        EXPECT_EQ(FindControl(&d, 41), nullptr) << "nothing half built";
        EXPECT_EQ(made, 1);
    }
    EXPECT_EQ(CreateWindowOfClass("TestPictureClass", {}), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // A factory that fails also fails the template.
    ASSERT_NE(RegisterWindowClass("NothingClass", [](const CreateStruct&) -> QWidget* { return nullptr; }), 0);
    t.items[0].className = "NothingClass";
    CTemplateDialog d(t);
    EXPECT_FALSE(d.Create());
    EXPECT_EQ(FindControl(&d, 41), nullptr);
    UnregisterWindowClass("NothingClass");
}

TEST(UiDlgTemplate, CommandsFromButtonsEnterEscapeAndTheCloseBox)
{
    uitest::App();
    DlgTemplate t;
    t.name = "301";
    t.cx = 120;
    t.cy = 40;
    // Neither button has the id IDCANCEL, so Escape and the close box have to send that command on
    // their own.
    t.items = {DefPushButton(1035, "Yes", {5, 20, 50, 14}), PushButton(1036, "No", {60, 20, 50, 14})};

    Recording d(t);
    d.swallowCancel = true;
    ASSERT_TRUE(d.Create());
    // Runs once DoModal has its event loop. The sequence matters: the two refused cancels come
    // while the dialog must stay open, and Return ends it through 1035 with 7.
    QTimer::singleShot(0, &d, [&] {
        Key(&d, Qt::Key_Escape);  // IDCANCEL, which this dialog does not handle: it stays
        d.close();                // the close box: the same
        EXPECT_TRUE(d.isVisible());
        Key(&d, Qt::Key_Return);  // the default button
    });
    EXPECT_EQ(d.DoModal(), 7);
    EXPECT_EQ(d.commands, (std::vector<int>{IDCANCEL, IDCANCEL, 1035}));

    // The base ends on Escape with IDCANCEL.
    Recording plain(t);
    ASSERT_TRUE(plain.Create());
    QTimer::singleShot(0, &plain, [&] { Key(&plain, Qt::Key_Escape); });
    EXPECT_EQ(plain.DoModal(), IDCANCEL);
}

// A dialog that notes its controls' notifications in order.
class Noting : public CTemplateDialog {
public:
    using CTemplateDialog::CTemplateDialog;
    std::vector<std::pair<int, UINT>> notes;
    std::vector<bool> modified;  // the edit's mark at each EN_CHANGE

protected:
    bool OnControlNotify(int id, UINT code) override
    {
        notes.emplace_back(id, code);
        // Read during the notification, since the next change of the text may set or clear the
        // mark again. A combo box's edit reports CBN_EDITCHANGE and so adds nothing here.
        if (code == EN_CHANGE) modified.push_back(EditModified(FindControl(this, id)));
        return true;
    }
};

DlgTemplate Combos()
{
    DlgTemplate t;
    t.name = "303";
    t.cx = 200;
    t.cy = 80;
    // The combo boxes must stay the first three items with ids 60 to 62 in order: the test finds
    // an item's rectangle at index id - 60.
    t.items = {
        ComboBox(60, {5, 5, 80, 60}, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 16),
        ComboBox(61, {90, 5, 80, 60}, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL),
        ComboBox(62, {5, 25, 80, 40}, CBS_SIMPLE),
        EditText(63, {90, 25, 50, 12}, 3),
        ListBox(64, {5, 45, 60, 30}),
        ListBox(65, {70, 45, 60, 30}, LBS_MULTIPLESEL),
        DefPushButton(IDOK, "OK", {145, 60, 50, 14}),
    };
    return t;
}

// The combo box kinds of the resource compiler: editable or not, sorted
// without regard to case, the edit's length limit; the list's height is the
// dropped list's, so only the width and position are the control's.
TEST(UiDlgTemplate, ComboBoxesByStyle)
{
    uitest::App();
    Noting d(Combos());
    ASSERT_TRUE(d.Create());
    struct Case {
        int id;
        bool editable;
        bool sorted;
        int limit;
    } cases[] = {{60, true, false, 16}, {61, false, true, 0}, {62, true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* combo = dynamic_cast<CDropDownComboBox*>(FindControl(&d, c.id));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->isEditable(), c.editable);
        EXPECT_EQ(combo->IsSorted(), c.sorted);
        if (c.editable) {
            // A limit of 0 in the table means that the template set none; 32767 is QLineEdit's own
            // default.
            EXPECT_EQ(combo->lineEdit()->maxLength(), c.limit ? c.limit : 32767);
        }
        const QRect units = UnitsToPixels(Combos().items[std::size_t(c.id - 60)].rect, d.Base());
        EXPECT_EQ(combo->geometry().topLeft(), units.topLeft());
        EXPECT_EQ(combo->width(), units.width());
        if (c.id == 62) {
            EXPECT_EQ(combo->height(), units.height()) << "a simple box shows its list";
        } else {
            EXPECT_LT(combo->height(), units.height()) << "one line, the list drops down";
        }
    }
    auto* sorted = dynamic_cast<CDropDownComboBox*>(FindControl(&d, 61));
    ASSERT_NE(sorted, nullptr);
    // Added out of order and in mixed case. By character code "ALPHA2" would come before "Alpha",
    // as 'L' is less than 'l'; without regard to case the shorter name is a prefix and comes
    // first.
    for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2"}) sorted->AddString(name);
    QStringList rows;
    for (int i = 0; i < sorted->count(); ++i) rows << sorted->itemText(i);
    EXPECT_EQ(rows, (QStringList{"Alpha", "ALPHA2", "beta", "gamma"}));
    auto* typed = FindControlAs<QComboBox>(&d, 60);
    typed->lineEdit()->setText(QString(20, 'x'));
    EXPECT_EQ(typed->currentText().size(), 16);
}

// Notifications: the user's choice in a combo box (never the program's), the
// user's typing in its edit, an edit's changes with the modified mark (set by
// the user's, cleared by the program's), and focus in and out.
TEST(UiDlgTemplate, ControlNotifications)
{
    uitest::App();
    Noting d(Combos());
    ASSERT_TRUE(d.Create());
    auto* list = FindControlAs<QComboBox>(&d, 61);
    list->addItem("one");
    list->addItem("two");
    list->setCurrentIndex(1);  // the program's: no notification
    EXPECT_TRUE(d.notes.empty());
    // QComboBox emits activated for a user's choice but currentIndexChanged for the program's as
    // well, so the notification must hang on the former, which is emitted by hand here.
    emit list->activated(0);  // as a click in the list
    auto* combo = FindControlAs<QComboBox>(&d, 60);
    combo->setEditText("set");  // the program's
    QTest::keyClick(combo->lineEdit(), Qt::Key_A);
    auto* edit = FindControlAs<QLineEdit>(&d, 63);
    // Unlike the combo box's edit, a plain edit reports the program's changes too. "12" comes with
    // the mark clear, the typed 3 sets it, and "4" clears it again, hence false, true, false.
    edit->setText("12");
    QTest::keyClick(edit, Qt::Key_3);
    EXPECT_TRUE(EditModified(edit));
    edit->setText("4");
    EXPECT_FALSE(EditModified(edit)) << "the program's text clears the mark";
    EXPECT_EQ(d.notes,
              (std::vector<std::pair<int, UINT>>{
                  {61, CBN_SELCHANGE}, {60, CBN_EDITCHANGE}, {63, EN_CHANGE}, {63, EN_CHANGE}, {63, EN_CHANGE}}));
    EXPECT_EQ(d.modified, (std::vector<bool>{false, true, false}));
    // A list box of LBS_NOTIFY tells of its selection; one without it does not.
    d.notes.clear();
    // 64 was made with the helper's default style and 65 with LBS_MULTIPLESEL alone, which
    // replaces the default and so lacks LBS_NOTIFY.
    auto* notifying = FindControlAs<QListWidget>(&d, 64);
    auto* quiet = FindControlAs<QListWidget>(&d, 65);
    notifying->addItems({"a", "b"});
    quiet->addItems({"a", "b"});
    notifying->setCurrentRow(1);
    quiet->setCurrentRow(1);
    EXPECT_EQ(d.notes, (std::vector<std::pair<int, UINT>>{{64, LBN_SELCHANGE}}));

    d.show();
    d.activateWindow();
    // Focus events arrive when the window is active, so the test waits for that before moving the
    // focus.
    ASSERT_TRUE(uitest::SpinUntil([&] { return QApplication::activeWindow() == &d; }));
    edit->setFocus();
    ASSERT_TRUE(uitest::SpinUntil([&] { return edit->hasFocus(); }));
    ASSERT_FALSE(d.notes.empty());
    EXPECT_EQ(d.notes.back(), (std::pair<int, UINT>{63, EN_SETFOCUS}));
    // What showing and activating the dialog added is dropped, so the list below starts with 63
    // losing the focus.
    d.notes.clear();
    combo->setFocus();
    ASSERT_TRUE(uitest::SpinUntil([&] { return combo->hasFocus(); }));
    list->setFocus();
    ASSERT_TRUE(uitest::SpinUntil([&] { return list->hasFocus(); }));
    EXPECT_EQ(d.notes, (std::vector<std::pair<int, UINT>>{
                           {63, EN_KILLFOCUS}, {60, CBN_SETFOCUS}, {60, CBN_KILLFOCUS}, {61, CBN_SETFOCUS}}));
    d.hide();
}

// A page built from a template when its tab first comes up: its controls by
// id, its commands and notifications, and a missing class that fails the build.
class NotingPage : public CTemplatePage {
public:
    using CTemplatePage::CTemplatePage;
    int inits = 0;
    std::vector<int> commands;
    std::vector<std::pair<int, UINT>> notes;

protected:
    BOOL OnInitTemplate() override
    {
        // The count shows that this is called once for a page that was built and not at all for
        // one whose build failed.
        ++inits;
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        commands.push_back(id);
        return true;
    }
    bool OnControlNotify(int id, UINT code) override
    {
        notes.emplace_back(id, code);
        return true;
    }
};

TEST(UiDlgTemplate, PagesFromTemplates)
{
    uitest::App();
    DlgTemplate t;
    t.name = "158";
    t.caption = "From the template";
    t.cx = 200;
    t.cy = 100;
    t.items = {AutoCheckBox(143, "On", {5, 5, 60, 10}), EditText(153, {5, 20, 40, 12}, 5),
               ComboBox(126, {5, 40, 80, 50}, CBS_DROPDOWN, 16), PushButton(157, "&Default", {5, 80, 50, 14})};
    NotingPage first(t);
    NotingPage second(t, "Given");
    EXPECT_EQ(first.objectName(), "158");
    EXPECT_EQ(first.Caption(), "From the template");
    EXPECT_EQ(second.Caption(), "Given");
    EXPECT_EQ(FindControl(&first, 143), nullptr) << "nothing before the tab comes up";
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    sheet.EnsureCreated();
    EXPECT_TRUE(first.Built());
    EXPECT_EQ(first.inits, 1);
    EXPECT_FALSE(second.IsBuilt()) << "built when its tab first shows";
    EXPECT_EQ(first.ItemRect(153), (DlgRect{5, 20, 40, 12}));
    EXPECT_EQ(FindControlAs<QLineEdit>(&first, 153)->maxLength(), 5);
    FindControlAs<QPushButton>(&first, 157)->click();
    // A check box's click comes as a command like a button's, while typing comes as a
    // notification.
    FindControlAs<QCheckBox>(&first, 143)->click();
    QTest::keyClicks(FindControlAs<QLineEdit>(&first, 153), "1");
    EXPECT_EQ(first.commands, (std::vector<int>{157, 143}));
    EXPECT_EQ(first.notes, (std::vector<std::pair<int, UINT>>{{153, EN_CHANGE}}));
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_TRUE(second.Built());
    EXPECT_NE(FindControl(&second, 126), nullptr);
    EXPECT_GE(first.minimumSize().width(), 300) << "200 units at 6 a unit across";

    // The unknown class comes last, so the check for 143 shows that controls listed before it are
    // not left behind either.
    t.items.push_back(Control(170, "", "NoSuchClassHere", 0, {100, 5, 20, 20}));
    NotingPage broken(t);
    CPropertySheet other("Other");
    other.AddPage(&broken);
    SetLastError(0);
    other.EnsureCreated();
    EXPECT_FALSE(broken.Built());
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_EQ(FindControl(&broken, 143), nullptr);
    EXPECT_EQ(broken.inits, 0);
}

TEST(UiDlgTemplate, TopmostAndShownWithoutActivation)
{
    uitest::App();
    // Bases are built in this order, so CWnd receives a QWidget that already exists.
    struct Host : QWidget, CWnd {
        Host() : CWnd(this) {}
    } host;
    host.resize(300, 200);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(uitest::SpinUntil([&] { return QApplication::activeWindow() == &host; }));
    EXPECT_EQ(GetActiveWindow(), host.GetSafeHwnd());

    DlgTemplate t;
    t.name = "302";
    t.cx = 100;
    t.cy = 40;
    // A radio button gives the dialog another child object (its group).
    t.items = {DefPushButton(IDOK, "OK", {5, 20, 50, 14}), AutoRadioButton(50, "Radio", {5, 5, 50, 10}, WS_GROUP)};
    {
        CTemplateDialog d(t, &host);
        ASSERT_TRUE(d.Create());
        SetTopmost(&d, true);
        EXPECT_TRUE(IsTopmost(&d));
        ShowWithoutActivating(&d);
        // Set inside the timer's function and tested after DoModal, so the test cannot pass with
        // the checks never run.
        bool checked = false;
        QTimer::singleShot(0, &d, [&] {
            // Let the show's activation arrive and be handed back.
            uitest::SpinUntil([&] { return d.isVisible() && QApplication::activeWindow() == &host; }, 5);
            EXPECT_EQ(QApplication::activeWindow(), &host);
            EXPECT_EQ(GetActiveWindow(), host.GetSafeHwnd());
            checked = true;
            d.EndDialog(IDOK);
        });
        EXPECT_EQ(d.DoModal(), IDOK);
        EXPECT_TRUE(checked);
    }
    {
        // The same template without SetTopmost and ShowWithoutActivating, for comparison: here the
        // dialog and not the host becomes active.
        CTemplateDialog d(t, &host);
        ASSERT_TRUE(d.Create());
        QTimer::singleShot(0, &d, [&] {
            uitest::SpinUntil([&] { return QApplication::activeWindow() == &d; }, 5);
            EXPECT_EQ(GetActiveWindow(), d.GetSafeHwnd()) << "an ordinary show activates";
            d.EndDialog(IDOK);
        });
        d.DoModal();
    }
    host.hide();
    // A top-level widget that is no CWnd has no handle.
    QWidget plain;
    plain.show();
    plain.activateWindow();
    ASSERT_TRUE(uitest::SpinUntil([&] { return QApplication::activeWindow() == &plain; }));
    EXPECT_EQ(GetActiveWindow(), 0u);
}

TEST(UiDlgTemplate, NoHandleHasALowWordOfZero)
{
    uitest::App();
    // Enough windows to pass a 64 K boundary of handles.
    for (int i = 0; i < 0x10010; ++i) {
        // 0x10010 is 65552 rounds, 16 more than the low word has values, so handles counted
        // upwards must cross a point where it would be 0.
        QWidget w;
        CWnd c(&w);
        ASSERT_NE(c.GetSafeHwnd() & 0xFFFF, 0u) << i;
        // Both objects die at the end of each round, and the next widget may get the same address,
        // so the lookup must give the new CWnd and not a stale one.
        ASSERT_EQ(CWnd::FromWidget(&w), &c);
    }
}

}  // namespace

// A static's mnemonic gives the focus to the next control that takes it (not
// another static or a group box), a group box's to a control inside it; a
// static's text is what is shown, without the '&'.
// BuildTemplate builds the same into a window of the program's own class.
TEST(UiDlgTemplate, AStaticsMnemonicFocusesTheNextControl)
{
    uitest::App();
    DlgTemplate t;
    t.name = "310";
    t.caption = "Mnemonics";
    t.cx = 200;
    t.cy = 90;
    // A static is tied to a control by its place in this list, so the order is part of the test:
    // after 12 come a static and a group box before the combo box 15, and after 18 comes nothing.
    t.items = {
        LText(10, "&Name:", {7, 7, 40, 8}),
        EditText(11, {50, 5, 100, 12}),
        LText(12, "&Port:", {7, 22, 40, 8}),
        LText(13, "a note", {50, 22, 40, 8}),
        GroupBox(14, "Box", {5, 34, 190, 30}),
        ComboBox(15, {50, 44, 100, 40}),
        AutoRadioButton(19, "One", {160, 5, 35, 10}, WS_GROUP | WS_TABSTOP),
        AutoRadioButton(20, "Two", {160, 17, 35, 10}),
        GroupBox(21, "&Choice", {155, 0, 45, 30}),
        LText(16, "&x && y", {7, 70, 40, 8}, SS_NOPREFIX),
        PushButton(17, "Go", {150, 70, 40, 14}),
        LText(18, "&Last", {100, 70, 40, 8}),
    };
    CDialog d(QStringLiteral("310"));
    ASSERT_TRUE(BuildTemplate(&d, t));
    EXPECT_EQ(d.size(), QSize(300, 146)) << "the client size from the units";
    EXPECT_EQ(d.windowTitle(), "Mnemonics");
    EXPECT_EQ(FindControlAs<QLabel>(&d, 10)->text(), "Name:");
    EXPECT_EQ(FindControlAs<QLabel>(&d, 10)->buddy(), FindControl(&d, 11));
    EXPECT_EQ(FindControlAs<QLabel>(&d, 12)->buddy(), FindControl(&d, 15)) << "statics and group boxes skipped";
    // Its text has no '&', so it is tied to nothing although controls follow.
    EXPECT_EQ(FindControlAs<QLabel>(&d, 13)->buddy(), nullptr);
    EXPECT_EQ(FindControlAs<QLabel>(&d, 16)->text(), "&x && y") << "SS_NOPREFIX shows the text as it is";
    EXPECT_EQ(FindControlAs<QLabel>(&d, 16)->buddy(), nullptr);
    EXPECT_EQ(FindControlAs<QLabel>(&d, 18)->text(), "Last") << "no control after it";
    EXPECT_EQ(FindControlAs<QLabel>(&d, 18)->buddy(), nullptr);

    d.show();
    d.activateWindow();
    ASSERT_TRUE(uitest::SpinUntil([&] { return d.isActiveWindow(); }));
    QTest::keyClick(&d, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(uitest::SpinUntil([&] { return FindControl(&d, 15)->hasFocus(); }));
    QTest::keyClick(&d, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(uitest::SpinUntil([&] { return FindControl(&d, 11)->hasFocus(); }));
    // Group box 21 comes after both radio buttons in the list, so what counts is that its
    // rectangle, 155 to 200 across and 0 to 30 down, encloses them.
    QTest::keyClick(&d, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(uitest::SpinUntil([&] { return FindControl(&d, 19)->hasFocus(); })) << "the box's first control";
    FindControlAs<QRadioButton>(&d, 20)->setChecked(true);
    FindControl(&d, 11)->setFocus();
    QTest::keyClick(&d, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(uitest::SpinUntil([&] { return FindControl(&d, 20)->hasFocus(); })) << "its checked radio button";
    FindControl(&d, 15)->setEnabled(false);
    FindControl(&d, 11)->setFocus();
    QTest::keyClick(&d, Qt::Key_P, Qt::AltModifier);
    // Nothing is expected to change, so there is no condition to wait for; pending events are run
    // and then the focus is checked.
    QApplication::processEvents();
    EXPECT_TRUE(FindControl(&d, 11)->hasFocus()) << "a disabled control takes no focus";

    // A class that is not registered leaves the window without controls.
    DlgTemplate broken = t;
    // Last in the list, after every valid item, so finding no 11 means that controls ahead of the
    // failure are not kept.
    broken.items.push_back(Control(30, "", "NoSuchClass", 0, {0, 0, 10, 10}));
    CDialog empty(QStringLiteral("311"));
    EXPECT_FALSE(BuildTemplate(&empty, broken));
    EXPECT_EQ(FindControl(&empty, 11), nullptr);
}
