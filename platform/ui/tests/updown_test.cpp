// The one up-down control: steps within or round its range from the buddy's
// number, arrow keys in the buddy, the delta notification, the buddy's side, and
// the common-control classes a template makes it from.
#include "uitest.h"

#include "quorvel/ui/commctrl.h"
#include "quorvel/ui/dialog.h"
#include "quorvel/ui/updown.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

using namespace quorvel::ui;

namespace {

// One row of the stepping test. The range goes to SetRange as written, so low may be the larger
// number, and each unit of steps is one click on an arrow.
struct StepCase {
    const char* name;
    DWORD style;
    int low, high;
    const char* typed;  // the buddy's text before the steps
    int steps;          // positive: up, negative: down
    const char* shown;  // the buddy's text after them
};

// Without wrapping, an outside number is first brought to the near end and then stepped: 3 in 10
// to 20 becomes 10, then 11. With UDS_WRAP the move to the near end is itself the step, so 5 goes
// up to 10, not 11. Wrapping from an end lands on the other end, 3600 to 10.
const StepCase kSteps[] = {
    {"up within the range", 0, 1, 1200, "1199", 2, "1200"},
    {"down within the range", 0, 2, 1200, "3", -2, "2"},
    {"below the range starts at its low end", 0, 10, 20, "3", 1, "11"},
    {"no number starts at the position", 0, 0, 10, "", 1, "6"},
    {"a range given high first", 0, 20, 10, "19", 3, "20"},
    {"wraps up past the top", UDS_WRAP, 10, 3600, "3600", 1, "10"},
    {"wraps down past the bottom", UDS_WRAP, 10, 3600, "10", -1, "3600"},
    {"wrapping from outside goes to the near end", UDS_WRAP, 10, 3600, "5", 1, "10"},
    {"wrapping from above goes down to the top", UDS_WRAP, 10, 3600, "9999", -1, "3600"},
};

class UpDownSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(UpDownSteps, FromTheBuddysNumber)
{
    uitest::App();
    const StepCase& c = GetParam();
    QWidget window;
    auto* edit = new QLineEdit(&window);
    // The control lives on the stack but has the window as parent. Declared after the window, it
    // is destroyed first and leaves the parent's child list, so the window does not delete it
    // again.
    UpDown spin(edit, &window, UDS_SETBUDDYINT | c.style);
    spin.SetRange(c.low, c.high);
    spin.SetPos(5);
    // Typed after SetPos, which writes its own 5 into the edit. The row with empty text relies on
    // that position: no number to read, so one step up from 5 shows 6.
    edit->setText(QString::fromLatin1(c.typed));
    auto arrows = spin.findChildren<QAbstractButton*>();
    ASSERT_EQ(arrows.size(), 2);
    // The up arrow is the first button child and the down arrow the second, so this depends on the
    // order in which the control creates them.
    for (int i = 0; i < std::abs(c.steps); ++i) arrows[c.steps > 0 ? 0 : 1]->click();
    EXPECT_EQ(edit->text().toStdString(), c.shown);
    EXPECT_EQ(spin.Pos(), edit->text().toInt());
}

INSTANTIATE_TEST_SUITE_P(Cases, UpDownSteps, ::testing::ValuesIn(kSteps), [](const auto& info) {
    // Test names may hold only letters, digits and underscores, so each other character of the
    // row's name becomes an underscore. Rows need names that still differ after this. The cast
    // keeps isalnum from getting a negative value.
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(UpDown, ArrowKeysStepOnlyWithTheirStyleAndTellBeforeTheChange)
{
    uitest::App();
    for (DWORD style : {DWORD(UDS_SETBUDDYINT | UDS_ARROWKEYS), DWORD(UDS_SETBUDDYINT)}) {
        QWidget window;
        auto* edit = new QLineEdit(&window);
        UpDown spin(edit, &window, style);
        spin.SetRange(0, 10);
        spin.SetPos(4);
        std::vector<std::pair<int, int>> told;
        // The callback gets the old and the new position. Reading the edit inside it proves the
        // order: the text must still be the old number, 4, when the step to 5 is announced.
        spin.aboutToChange = [&](int from, int to) {
            told.emplace_back(from, to);
            EXPECT_EQ(edit->text(), QString::number(from)) << "told before the buddy changes";
        };
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        // The key goes to the edit, not to the up-down control, so the control has to pick it up
        // from its buddy.
        QApplication::sendEvent(edit, &up);
        if (style & UDS_ARROWKEYS) {
            EXPECT_EQ(edit->text(), "5");
            EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{4, 5}}));
        } else {
            EXPECT_EQ(edit->text(), "4");
            EXPECT_TRUE(told.empty());
        }
    }
}

TEST(UpDown, SetPosShowsTheValueGivenAndTheRangeLeavesTheTextAlone)
{
    uitest::App();
    QWidget window;
    auto* edit = new QLineEdit(&window);
    UpDown spin(edit, &window);
    spin.SetPos(250);
    // SetPos stores and shows 250 as given, and the later SetRange(0, 10) does not pull it in.
    // Only a step applies the range.
    EXPECT_EQ(edit->text(), "250") << "not kept to the range";
    spin.SetRange(0, 10);
    EXPECT_EQ(edit->text(), "250");
    // Text that is not wholly a number counts as none, so the leading 7 is not used.
    edit->setText("7x");
    EXPECT_EQ(spin.Pos(), 250) << "no number in the buddy: the position";
}

TEST(UpDown, JoinsTheBuddysRightEdgeTakingTheRoom)
{
    uitest::App();
    QWidget window;
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(10, 20, 100, 21);
    UpDown spin(edit, &window, UDS_SETBUDDYINT | UDS_ALIGNRIGHT);
    // The control takes 14 pixels from the edit's width: 100 - 14 leaves 86, and the control
    // starts at 10 + 86 = 96. Together they still cover the original 100 pixels.
    EXPECT_EQ(edit->geometry(), QRect(10, 20, 86, 21));
    EXPECT_EQ(spin.geometry(), QRect(96, 20, 14, 21));
}

// Item order matters: each up-down control takes the edit listed just before it as its buddy, 20
// for 21 and 22 for 23. Only 23 has UDS_ALIGNRIGHT, so its own rectangle is a placeholder that the
// joining replaces.
DlgTemplate SpinTemplate()
{
    DlgTemplate t;
    t.name = "310";
    t.cx = 120;
    t.cy = 80;
    t.items = {EditText(20, {10, 10, 50, 12}),
               UpDownControl(21, {60, 10, 10, 12}),
               EditText(22, {10, 30, 60, 12}),
               UpDownControl(23, {0, 0, 10, 10}, UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT),
               ProgressBar(24, {10, 50, 100, 8}),
               ListView(25, {10, 60, 50, 15}),
               TreeView(26, {60, 60, 50, 15})};
    return t;
}

TEST(CommonControls, TemplatesMakeThemAndTheDialogViewReachesTheSpin)
{
    uitest::App();
    CTemplateDialog d(SpinTemplate());
    ASSERT_TRUE(d.Create());
    auto* spin = dynamic_cast<UpDown*>(d.GetDlgItem(21));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->Buddy(), d.GetDlgItem(20)) << "the edit before it";
    EXPECT_EQ(d.ItemRect(21), (DlgRect{60, 10, 10, 12})) << "placed by its own rectangle";
    d.SetRange(21, 1, 9);
    // The dialog is given the up-down control's id, yet the number is read back from edit 20, its
    // buddy.
    d.SetPos(21, 3);
    EXPECT_EQ(d.GetControlText(20), "3");
    EXPECT_EQ(spin->Low(), 1);
    EXPECT_EQ(spin->High(), 9);

    d.show();
    auto* joined = dynamic_cast<UpDown*>(d.GetDlgItem(23));
    ASSERT_NE(joined, nullptr);
    QWidget* buddy = d.GetDlgItem(22);
    EXPECT_EQ(joined->Buddy(), buddy);
    // QRect::right() is the last pixel inside, left + width - 1, hence the + 1. The next check
    // shows that the pair ends where the edit's template rectangle ended.
    EXPECT_EQ(joined->geometry().left(), buddy->geometry().right() + 1) << "at the buddy's right edge";
    EXPECT_EQ(joined->geometry().right(), UnitsToPixels({10, 30, 60, 12}, d.Base()).right());

    EXPECT_NE(dynamic_cast<QProgressBar*>(d.GetDlgItem(24)), nullptr);
    auto* list = dynamic_cast<QTreeWidget*>(d.GetDlgItem(25));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->columnCount(), 0) << "columns come later";
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    auto* tree = dynamic_cast<QTreeWidget*>(d.GetDlgItem(26));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isHeaderHidden());
}

TEST(CommonControls, OkCancelButtonsShareOneSize)
{
    uitest::App();
    // The 0 and 18 are the offset from the first button to the second: y 7 + 18 = 25, with the
    // size unchanged.
    const auto items = OkCancelButtons({200, 7, 50, 14}, 0, 18, "Close", "Stop");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, IDOK);
    // The mask leaves only the button type, so other style bits do not affect the comparison.
    EXPECT_EQ(items[0].style & BS_TYPEMASK, DWORD(BS_DEFPUSHBUTTON));
    EXPECT_EQ(items[0].text, "Close");
    EXPECT_EQ(items[1].id, IDCANCEL);
    EXPECT_EQ(items[1].rect, (DlgRect{200, 25, 50, 14}));
    EXPECT_EQ(items[1].text, "Stop");
}

}  // namespace
