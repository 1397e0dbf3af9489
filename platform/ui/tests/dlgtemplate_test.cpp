// Dialog templates: every standard class built from data, geometry read back
// in units on an 800 x 600 screen, the base-unit table, classes from the
// registry, commands, topmost and no-activate shows, handles and the active window.
#include "uitest.h"

#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/wndclass.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quorvel::ui;

namespace {

const char kSong[] = "\xe5\xae\x8b\xe4\xbd\x93";  // 宋体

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
        if (id == IDCANCEL && swallowCancel) return false;
        if (id == 1035) {
            EndDialog(7);
            return true;
        }
        return CTemplateDialog::OnCommand(id);
    }
};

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
    EXPECT_EQ(d.size(), QSize(330, 195)) << "220 x 120 units at 6 x 13";
    EXPECT_EQ(d.ClientRect(), (DlgRect{0, 0, 220, 120}));
    for (const DlgItem& it : EveryClass().items) {
        SCOPED_TRACE(it.id);
        ASSERT_NE(FindControl(&d, it.id), nullptr);
        EXPECT_EQ(d.ItemRect(it.id), it.rect);
    }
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
    EXPECT_EQ(d.childAt(UnitsToPixels({141, 36, 1, 1}, d.Base()).topLeft()), one);
    d.hide();
}

TEST(UiDlgTemplate, BaseUnitsPerFaceAndSize)
{
    uitest::App();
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
    EXPECT_EQ((letters / 26 + 1) / 2, 7);
    EXPECT_EQ(m.height(), 14);
    EXPECT_EQ(UnitsToPixels({86, 86, 86, 86}, {7, 14}), QRect(151, 151, 151, 151));
    EXPECT_EQ(PixelsToUnits(QRect(151, 151, 151, 151), {7, 14}), (DlgRect{86, 86, 86, 86}));
}

TEST(UiDlgTemplate, RegisteredClassesAndMissingOnes)
{
    uitest::App();
    int made = 0;
    DWORD seenStyle = 0;
    auto factory = [&](const CreateStruct& cs) -> QWidget* {
        ++made;
        seenStyle = cs.style;
        return new QLabel(cs.text, cs.parent);
    };
    ATOM atom = RegisterWindowClass("TestPictureClass", factory, CS_GLOBALCLASS);
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(FindWindowClass("testpictureclass"), atom) << "names without regard to case";
    EXPECT_EQ(WindowClassStyle("TESTPICTURECLASS"), UINT(CS_GLOBALCLASS));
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
        EXPECT_EQ(seenStyle, DWORD(WS_CHILD | WS_VISIBLE | 0x80));
        EXPECT_EQ(FindControlAs<QLabel>(&d, 40)->text(), "pic");
        EXPECT_EQ(d.ItemRect(40), (DlgRect{10, 10, 20, 20}));
    }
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
    t.items = {DefPushButton(1035, "Yes", {5, 20, 50, 14}), PushButton(1036, "No", {60, 20, 50, 14})};

    Recording d(t);
    d.swallowCancel = true;
    ASSERT_TRUE(d.Create());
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

TEST(UiDlgTemplate, TopmostAndShownWithoutActivation)
{
    uitest::App();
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
        QWidget w;
        CWnd c(&w);
        ASSERT_NE(c.GetSafeHwnd() & 0xFFFF, 0u) << i;
        ASSERT_EQ(CWnd::FromWidget(&w), &c);
    }
}

}  // namespace
