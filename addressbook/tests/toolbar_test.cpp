// The toolbar's buttons, their pictures, commands, enabling and tooltips, and
// the status bar's text for the button under the mouse; the pixels of both bars.
#include "ombrel_fixture.h"

#include "quorvel/addressbook/dialog_rules.h"
#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/testing/modal.h"
#include "resources.h"

#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

namespace {

// A control is told by its number together with whether it is a button, because the number alone
// is not unique: 189 as a button gives the find text, and 189 as a list gives nothing.
TEST(OmbrelStatus, TheStatusIdOfTheControlUnderTheMouseAndItsText)
{
    quorvel::testing::Application<QApplication>("addressbook_test");
    struct Case {
        int control;
        bool button;
        int id;
        const char* text;
    } cases[] = {
        {181, true, 181, "Set a new address."},
        {182, true, 182, "Set a new group."},
        {183, true, 183, "Show the properties of a selected item"},
        {184, true, 184, "Delete a selected item."},
        {189, true, 189, "Find a item."},
        {186, true, 186, "Select a sending member"},
        {187, true, 187, "Delete a sending member"},
        {188, true, 188, "Set a sending member"},
        {189, false, 0, ""},  // the recipient list shares the find button's id
        {185, true, 0, ""},   // the print button, never made
        {190, false, 0, ""},
        {100, true, 0, ""},
        {-1, false, 0, ""},
    };
    for (const Case& c : cases) {
        const int id = StatusIdFor(c.control, c.button);
        EXPECT_EQ(id, c.id) << c.control;
        const unsigned text = StatusString(id);
        // Holds in both directions: id 0 has no string, and any other id must have one.
        EXPECT_EQ(text == 0, id == 0) << c.control;
        // Nothing is loaded for id 0; the empty text stands for it.
        EXPECT_EQ(text ? LoadLocalizedString(OmbrelStrings(), text, 0) : "", c.text) << c.control;
    }
}

// Compares the button table entry by entry. The left edges are 31 apart, from 3 to 127, while the
// buttons are 32 wide, so neighbours share one column of pixels.
TEST(OmbrelStatus, TheButtonsAndTheirTips)
{
    quorvel::testing::Application<QApplication>("addressbook_test");
    struct Case {
        int id, x, command, first;
        const char* tip;
    } cases[] = {
        {181, 3, 100, 100, "New address"}, {182, 34, 101, 103, "New Group"}, {183, 65, 103, 106, "Properties"},
        {184, 96, 105, 109, "Delete"},     {189, 127, 109, 115, "Find"},
    };
    ASSERT_EQ(ToolButtons().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ToolButton& b = ToolButtons()[i];
        const Case& c = cases[i];
        EXPECT_EQ(b.id, c.id);
        EXPECT_EQ(b.x, c.x);
        EXPECT_EQ(b.command, c.command);
        // The three pictures have consecutive numbers, in the order normal, pressed, disabled. For
        // 182 these are 103, 104 and 105.
        EXPECT_EQ(b.pictures, (std::array<int, 3>{c.first, c.first + 1, c.first + 2}));
        EXPECT_EQ(LoadLocalizedString(OmbrelStrings(), b.tip, 0), c.tip);
        // Compares addresses: the lookup must return the table's own entry and not an equal one
        // from elsewhere.
        EXPECT_EQ(FindToolButton(c.id), &b);
    }
    // The print button can be looked up but is not among the five that the bar makes. Its pictures
    // 112 to 114 fill the gap between Delete, which ends at 111, and Find, which begins at 115.
    const ToolButton* print = FindToolButton(185);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->command, 104);
    EXPECT_EQ(print->pictures, (std::array<int, 3>{112, 113, 114}));
    EXPECT_EQ(LoadLocalizedString(OmbrelStrings(), print->tip, 0), "Print");
    // 186 has a status text but belongs to the recipient box, so the toolbar's lookup gives null.
    EXPECT_EQ(FindToolButton(186), nullptr);
}

// The helpers read from the current frame_, so a test has to call Open() before it uses one, and
// again after deleting the frame.
class Toolbar : public Ombrel {
protected:
    PictureButton* Button(int id) const { return frame_->toolBar()->Button(id); }
    QString Status() const { return frame_->statusBar()->text(); }
    // The mouse moved onto a widget, as the user's would.
    void MoveTo(QWidget* w, QPoint at = {-1, -1})
    {
        // The default point (-1, -1) means the middle of the widget. It cannot be used as a real
        // position.
        QTest::mouseMove(w, at == QPoint(-1, -1) ? w->rect().center() : at);
        // The status text changes when the move is handled, so pending events are run before a
        // test reads it.
        QCoreApplication::processEvents();
    }
    std::vector<bool> Enabled() const
    {
        std::vector<bool> out;
        for (int id : {181, 182, 183, 184, 189}) out.push_back(Button(id)->isEnabled());
        return out;
    }
    // The commands stand in the order of the buttons that send them in Enabled(): 181 sends 100,
    // 182 sends 101, 183 sends 103. The two lists can therefore be compared directly.
    std::vector<bool> MenuEnabled() const
    {
        std::vector<bool> out;
        for (int id : {100, 101, 103, 105, 109}) out.push_back(frame_->MenuItem(id)->isEnabled());
        return out;
    }
    static QImage Scaled(const char* picture)
    {
        // Brought to the button's size and to the format the tests turn their grabs into, because
        // images of different formats never compare equal.
        return Picture(picture).toImage().scaled(32, 32).convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(Toolbar, FiveButtonsInTheirPlacesSendTheirCommands)
{
    SmallBook();
    Open();
    ToolBar* bar = frame_->toolBar();
    // The height 34 is the button's 32 with one row above and one below for the bar's edge lines.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, frame_->centralWidget()->width(), 34));
    ASSERT_EQ(bar->buttons().size(), 5u);
    for (const ToolButton& b : ToolButtons()) {
        PictureButton* w = Button(b.id);
        ASSERT_NE(w, nullptr) << b.id;
        EXPECT_EQ(w->geometry(), QRect(b.x, 1, 32, 32)) << b.id;
        EXPECT_EQ(w->objectName(), QString::number(b.id));
    }
    EXPECT_EQ(bar->findChild<QWidget*>("185"), nullptr);
    // 181 sends 100: the person dialog; 182 sends 101: the group dialog.
    for (auto [id, name] : {std::pair{181, "P_PROPDLG_EG"}, std::pair{182, "G_PROPDLG_EG"}}) {
        bool came = false;
        // Set up before the click, because the dialog is modal and the click does not return until
        // it is closed. Rejecting it leaves the book as it was for the steps that follow.
        quorvel::testing::WhenModal(name, [&](QWidget* d) {
            came = true;
            static_cast<QDialog*>(d)->reject();
        });
        QTest::mouseClick(Button(id), Qt::LeftButton);
        EXPECT_TRUE(came) << id;
    }
    // 189 opens a find window; 183 and 184 act on the selection.
    QTest::mouseClick(Button(189), Qt::LeftButton);
    // The find window is not modal, so the click returns and the window can be looked at and
    // closed from here.
    ASSERT_NE(frame_->findWindow(), nullptr);
    frame_->findWindow()->close();
    Click(1);
    QTest::mouseClick(Button(184), Qt::LeftButton);
    EXPECT_EQ(Names(), (std::vector<std::string>{"anna", "bert", "Team"}));
    // Deleting the person in row 1 also takes it out of the group, and the file is saved at once.
    // One member is left, whose name takes 5 bytes with its zero. Hex makes a difference readable
    // in the failure message.
    EXPECT_EQ(Hex(Slurp("group.inf")), Hex(U32(1) + Z("Team") + Z("the team") + U32(1) + U32(5) + Z("anna")));
}

TEST_F(Toolbar, ButtonsFollowTheCommandStates)
{
    using V = std::vector<bool>;
    // An empty book: only a new address.
    Open();
    EXPECT_EQ(Enabled(), (V{true, false, false, false, false}));
    EXPECT_EQ(MenuEnabled(), Enabled());
    frame_->quit = nullptr;
    // The first window is taken down by hand, so that the next Open() loads the book just written.
    delete frame_.data();
    // Every person deleted, a group left: no new group, but a find.
    SmallBook();
    Open();
    // With nothing selected, Properties and Delete are off, while the rest depends on what the
    // book holds.
    EXPECT_EQ(Enabled(), (V{true, true, false, false, true}));
    Click(0);
    EXPECT_EQ(Enabled(), (V{true, true, true, true, true}));
    // The selection now runs from row 0 to row 2. Properties works on a single item and goes off;
    // Delete takes several and stays on.
    Click(2, Qt::ShiftModifier);
    EXPECT_EQ(Enabled(), (V{true, true, false, true, true}));
    EXPECT_EQ(MenuEnabled(), Enabled());
    QTest::mouseClick(Button(184), Qt::LeftButton);
    EXPECT_EQ(Names(), std::vector<std::string>{"Team"});
    // A new group needs persons to choose from, and none are left. Find stays on for the remaining
    // group, and the deletion has left nothing selected.
    EXPECT_EQ(Enabled(), (V{true, false, false, false, true}));
    EXPECT_EQ(MenuEnabled(), Enabled());
}

// The text must go as well as come: leaving a button for the list or for bare toolbar clears it,
// and entering another button replaces it.
TEST_F(Toolbar, HoveringAButtonSaysWhatItDoes)
{
    SmallBook();
    Open();
    MoveTo(Button(182));
    EXPECT_EQ(frame_->statusId(), 182);
    EXPECT_EQ(Status(), "Set a new group.");
    EXPECT_EQ(frame_->statusBar()->accessibleName(), "Set a new group.");
    MoveTo(Button(189));
    EXPECT_EQ(Status(), "Find a item.");
    MoveTo(frame_->list()->viewport());
    EXPECT_EQ(frame_->statusId(), 0);
    EXPECT_EQ(Status(), "");
    MoveTo(Button(181));
    EXPECT_EQ(Status(), "Set a new address.");
    // The bar itself between the buttons.
    MoveTo(frame_->toolBar(), QPoint(300, 16));
    EXPECT_EQ(Status(), "");
}

TEST_F(Toolbar, ADisabledButtonShowsItsThirdPictureAndStillItsText)
{
    Open();  // an empty book: 182 disabled
    PictureButton* b = Button(182);
    ASSERT_FALSE(b->isEnabled());
    // The state is the index into the button's three pictures, so 2 is the disabled one.
    EXPECT_EQ(b->state(), 2);
    const QImage shown = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, Scaled("bitmap105"));
    EXPECT_NE(shown, Scaled("bitmap103"));
    EXPECT_EQ(Button(181)->grab().toImage().convertToFormat(QImage::Format_RGB32), Scaled("bitmap100"));
    // Qt keeps mouse moves from the handlers of a disabled widget, so its text is tried
    // separately, and once more below when the mouse comes from an enabled neighbour.
    MoveTo(b);
    EXPECT_EQ(Status(), "Set a new group.");
    MoveTo(Button(181));
    EXPECT_EQ(Status(), "Set a new address.");
    MoveTo(b);
    EXPECT_EQ(Status(), "Set a new group.");
    Shot(frame_, "toolbar-disabled-status");
    // Pressed: the second picture.
    QTest::mousePress(Button(181), Qt::LeftButton);
    EXPECT_EQ(Button(181)->grab().toImage().convertToFormat(QImage::Format_RGB32), Scaled("bitmap101"));
    bool came = false;
    // Set up between press and release, since the command is sent on release and the dialog then
    // holds up the call until it is closed.
    quorvel::testing::WhenModal("P_PROPDLG_EG", [&](QWidget* d) {
        came = true;
        static_cast<QDialog*>(d)->reject();
    });
    QTest::mouseRelease(Button(181), Qt::LeftButton);
    EXPECT_TRUE(came);
}

TEST_F(Toolbar, TooltipsAreTheButtonsNames)
{
    SmallBook();
    Open();
    // Without this attribute Qt shows tooltips only in an active window.
    EXPECT_TRUE(frame_->testAttribute(Qt::WA_AlwaysShowToolTips));
    const std::pair<int, const char*> tips[] = {
        {181, "New address"}, {182, "New Group"}, {183, "Properties"}, {184, "Delete"}, {189, "Find"}};
    for (const auto& [id, tip] : tips) EXPECT_EQ(Button(id)->toolTip(), tip) << id;
    PictureButton* find = Button(189);
    const QPoint at = find->rect().center();
    // The event is sent directly, with the position in both widget and screen coordinates, so the
    // test need not wait out the hover delay.
    QHelpEvent help(QEvent::ToolTip, at, find->mapToGlobal(at));
    QApplication::sendEvent(find, &help);
    ASSERT_TRUE(SpinUntil([] { return QToolTip::isVisible(); }, std::chrono::seconds(10)));
    EXPECT_EQ(QToolTip::text(), "Find");
    // The tooltip belongs to the application and not to the frame, so it is hidden here to keep it
    // out of later tests.
    QToolTip::hideText();
}

// Opens the window once in each mode. Mode kModeAlone makes no recipient box, so none of its three
// ids may turn up; the other two modes must show all three.
TEST_F(Toolbar, TheRecipientBoxsButtonsAreDescribedOnlyWhenThereIsABox)
{
    SmallBook();
    StartPort(2);
    for (StartMode mode : {kModeAlone, kModeSet, kModeMail}) {
        Open(mode);
        std::set<int> seen;
        // Every watched child of the window, as the mouse enters it.
        for (QWidget* w : frame_->findChildren<QWidget*>()) {
            // Handing the enter event to each child reaches every widget, wherever it lies, and
            // needs no mouse path between them.
            QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QApplication::sendEvent(w, &enter);
            seen.insert(frame_->statusId());
        }
        const bool box = mode != kModeAlone;
        // The set holds an id once however many widgets led to it, so the count is 1 or 0 and
        // compares directly with whether there is a box.
        for (int id : {186, 187, 188}) EXPECT_EQ(seen.count(id) == 1, box) << "mode " << mode << " id " << id;
        if (box) {
            MoveTo(frame_->box()->Button(kIdHandBack));
            EXPECT_EQ(Status(), "Set a sending member");
            // This list has number 189, like the find button, so an empty text also shows that the
            // two are told apart.
            MoveTo(frame_->box()->list()->viewport());
            EXPECT_EQ(Status(), "");
            MoveTo(frame_->box()->Button(kIdDeleteFromBox));
            EXPECT_EQ(Status(), "Delete a sending member");
            // Off the button onto the box itself, between the buttons and the list.
            MoveTo(frame_->box(), QPoint(79, frame_->box()->height() / 2));
            EXPECT_EQ(Status(), "");
            MoveTo(frame_->box()->Button(kIdAddToBox));
            EXPECT_EQ(Status(), "Select a sending member");
            Shot(frame_, QString("status-mode%1").arg(int(mode)));
        }
        frame_->quit = nullptr;
        delete frame_.data();
    }
}

TEST_F(Toolbar, TheBarsPixels)
{
    SmallBook();
    Open();
    // Puts a text into the status bar, which the count of dark pixels at the end relies on.
    MoveTo(Button(184));
    ASSERT_EQ(Status(), "Delete a selected item.");
    const QImage bar = frame_->toolBar()->grab().toImage();
    const int w = bar.width(), h = bar.height();
    ASSERT_EQ(h, 34);
    const QColor grey(192, 192, 192), black(0, 0, 0), white(255, 255, 255), shadow(100, 100, 100);
    const struct {
        // The points are taken from the measured width and height, so they hold for any window
        // width. The last button covers columns 127 to 158, so 160 and 200 lie on bare bar. The
        // bar has black sides, a white top row and a darker bottom row.
        int x, y;
        QColor c;
    } toolbar[] = {
        {0, h / 2, black},  {w - 1, h / 2, black}, {0, 1, black},        {w - 1, h - 2, black},
        {200, 0, white},    {w - 2, 0, white},     {200, h - 1, shadow}, {1, h - 1, shadow},
        {200, h / 2, grey}, {1, 1, grey},          {w - 2, h - 2, grey}, {160, 1, grey},
    };
    for (const auto& p : toolbar) EXPECT_EQ(bar.pixelColor(p.x, p.y), p.c) << "toolbar " << p.x << "," << p.y;
    const QImage status = frame_->statusBar()->grab().toImage();
    const int sw = status.width(), sh = status.height();
    // The line of text has three pixels of frame above and three below, which makes the 6.
    ASSERT_EQ(sh, frame_->StatusLine() + 6);
    const QColor dark(110, 110, 110), text(190, 190, 190);
    const struct {
        // From the outside in, the frame is a dark line, a grey one, and an inner line that is
        // dark at the left and top but white at the right and bottom. The field inside is 190,
        // only just different from the grey 192 around it.
        int x, y;
        QColor c;
    } statusBar[] = {
        {0, sh / 2, dark},      {sw - 1, sh / 2, dark}, {sw / 2, 0, dark},       {sw / 2, sh - 1, dark},
        {1, sh / 2, grey},      {sw - 2, sh / 2, grey}, {sw / 2, 1, grey},       {sw / 2, sh - 2, grey},
        {2, sh / 2, dark},      {sw / 2, 2, dark},      {sw - 3, sh / 2, white}, {sw / 2, sh - 3, white},
        {sw - 4, sh - 4, text}, {sw - 4, 3, text},      {3, sh - 4, text},
    };
    for (const auto& p : statusBar) EXPECT_EQ(status.pixelColor(p.x, p.y), p.c) << "status " << p.x << "," << p.y;
    // The text lies inside the inner rectangle.
    int dark_text = 0;
    // Starts at 3 and stops at sh - 4, just inside the inner line. The frame's 110 would not pass
    // the limit of 100 either, so only letters are counted. More than 20 pixels shows that text
    // was drawn without tying the test to one font.
    for (int y = 3; y <= sh - 4; ++y)
        for (int x = 3; x < 200; ++x)
            if (qGray(status.pixel(x, y)) < 100) ++dark_text;
    EXPECT_GT(dark_text, 20);
    Shot(frame_, "bars");
}

}  // namespace
