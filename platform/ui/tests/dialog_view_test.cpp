// The dialog view of a CDialog: what the model's logic does to controls by id, seen on the widgets.
#include "uitest.h"

#include "quorvel/ui/dialog.h"
#include "quorvel/ui/services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvel::ui;

namespace {

enum : int {
    kEdit = 1001,
    kLabel,
    kGroup,
    kCheck,
    kRadio,
    kList,
    kMulti,
    kTree,
    kCombo,
    kSpin,
    kProgress,
    // Belongs to no control; the entries above run on from 1001 to 1011, so it stays clear of
    // them.
    kNone = 1999
};

class Panel : public CDialog {
public:
    Panel() : CDialog("Panel") {}
    std::vector<UINT_PTR> ticks;

protected:
    void BuildControls() override
    {
        auto* multi = new QListWidget(this);
        multi->setSelectionMode(QAbstractItemView::MultiSelection);
        multi->addItems({"a", "b", "c"});
        auto* tree = new QTreeWidget(this);
        tree->resize(240, 100);
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        // Created with the dialog as parent, which owns them; the loop below gives each its id,
        // without which the view could not find it.
        const std::pair<int, QWidget*> controls[] = {{kEdit, new QLineEdit(this)},
                                                     {kLabel, new QLabel(this)},
                                                     {kGroup, new QGroupBox(this)},
                                                     {kCheck, new QCheckBox(this)},
                                                     {kRadio, new QRadioButton(this)},
                                                     {kList, new QListWidget(this)},
                                                     {kMulti, multi},
                                                     {kTree, tree},
                                                     {kCombo, combo},
                                                     {kSpin, new QSpinBox(this)},
                                                     {kProgress, new QProgressBar(this)},
                                                     {IDOK, new QPushButton("OK", this)}};
        auto* lay = new QVBoxLayout(this);
        for (auto [id, control] : controls) {
            SetControlId(control, id);
            lay->addWidget(control);
        }
    }
    void OnTimer(UINT_PTR id) override
    {
        ticks.push_back(id);
        // The third tick ends the modal loop with 7. The test then compares the whole list of
        // ticks, so a fourth one would show up.
        if (ticks.size() == 3) EndDialog(7);
    }
};

// The application comes before the fixture's dialog.
struct WithApp {
    // A base class is constructed before the derived class's members, so App() has run by the time
    // panel, a QWidget, is built. Moving this call to SetUp would be too late.
    WithApp() { uitest::App(); }
};

class DialogViewTest : public ::testing::Test, private WithApp {
protected:
    void SetUp() override
    {
        UseScript({});
        ClearRecord();
        panel.EnsureCreated();
        panel.show();
    }
    template <class T>
    T* Control(int id)
    {
        return FindControlAs<T>(&panel, id);
    }
    Panel panel;
    DialogView& view = panel;
};

TEST_F(DialogViewTest, TextsAndNumbersByIdInTheAnsiCodePage)
{
    struct Case {
        int id;
        std::string text;
    };
    // "caf\xe9" is "café" in code page 1252.
    const Case cases[] = {{kEdit, "caf\xe9"}, {kLabel, "Status"}, {kGroup, "Remote Print Server"}, {kCombo, "x y"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        view.SetControlText(c.id, c.text);
        // Text goes in and comes back as code page 1252 bytes, so the first row is four bytes here
        // while the widget holds the same word as Unicode.
        EXPECT_EQ(view.GetControlText(c.id), c.text);
    }
    EXPECT_EQ(Control<QLineEdit>(kEdit)->text(), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(Control<QGroupBox>(kGroup)->title(), "Remote Print Server");

    view.SetControlInt(kEdit, -42);
    EXPECT_EQ(view.GetControlInt(kEdit), -42);
    view.SetControlText(kEdit, " 17 ");
    EXPECT_EQ(view.GetControlInt(kEdit), 17);
    // A number followed by anything but blanks is no number: the result is nullopt and not 17.
    view.SetControlText(kEdit, "17x");
    EXPECT_EQ(view.GetControlInt(kEdit), std::nullopt);
    view.SetRange(kSpin, 1, 99);
    view.SetControlInt(kSpin, 150);
    EXPECT_EQ(view.GetControlInt(kSpin), 99);

    // A control the dialog lacks: nothing happens and it reads as empty.
    view.SetControlText(kNone, "x");
    // The empty value depends on the call: "" for text, nullopt for a number, 0 for a count and -1
    // for a row.
    EXPECT_EQ(view.GetControlText(kNone), "");
    EXPECT_EQ(view.GetControlInt(kNone), std::nullopt);
    EXPECT_EQ(view.RowCount(kNone), 0);
    EXPECT_EQ(view.SelectedRow(kNone), -1);
    EXPECT_EQ(view.InsertRow(kNone, 0, "x"), -1);
}

TEST_F(DialogViewTest, StatesOfControls)
{
    view.EnableControl(IDOK, false);
    EXPECT_FALSE(Control<QPushButton>(IDOK)->isEnabled());
    view.ShowControl(kLabel, false);
    // isHidden tells of this widget's own state, whereas isVisible would be false for a hidden
    // parent too.
    EXPECT_TRUE(Control<QLabel>(kLabel)->isHidden());

    view.SetControlText(kEdit, "10.1.2.3");
    view.FocusControl(kEdit);
    // Taking the focus also selects the whole text, so typing replaces it.
    EXPECT_EQ(Control<QLineEdit>(kEdit)->selectedText(), "10.1.2.3");

    // 2 is the third state of a check box; the 1 after it shows that the box comes back from it.
    for (int state : {1, 0, 2, 1}) {
        view.SetCheck(kCheck, state);
        EXPECT_EQ(view.GetCheck(kCheck), state);
    }
    view.SetCheck(kRadio, 1);
    EXPECT_TRUE(Control<QRadioButton>(kRadio)->isChecked());
    EXPECT_EQ(view.GetCheck(kRadio), 1);

    // An empty progress range is an empty bar, not Qt's busy one.
    view.SetRange(kProgress, 0, 0);
    view.SetPos(kProgress, 0);
    // Qt draws the busy bar when minimum and maximum are both 0, so the view must leave some
    // distance between them.
    EXPECT_GT(Control<QProgressBar>(kProgress)->maximum(), Control<QProgressBar>(kProgress)->minimum());
    view.SetRange(kProgress, 0, 30);
    view.SetPos(kProgress, 12);
    EXPECT_EQ(Control<QProgressBar>(kProgress)->value(), 12);
    EXPECT_EQ(Control<QProgressBar>(kProgress)->maximum(), 30);
}

TEST_F(DialogViewTest, RowsOfListsTreesAndCombos)
{
    for (int id : {int(kList), int(kTree), int(kCombo)}) {
        SCOPED_TRACE(id);
        // With -1 or a position past the end the row is appended, and the return is where it
        // landed: "b" at 0, "a" before it at 0, "d" asked for at 9 lands at 2, and "c" at 2 pushes
        // it to 3.
        EXPECT_EQ(view.InsertRow(id, -1, "b"), 0);
        EXPECT_EQ(view.InsertRow(id, 0, "a"), 0);
        EXPECT_EQ(view.InsertRow(id, 9, "d"), 2);
        EXPECT_EQ(view.InsertRow(id, 2, "c"), 2);
        ASSERT_EQ(view.RowCount(id), 4);
        EXPECT_EQ(view.RowText(id, 0), "a");
        EXPECT_EQ(view.RowText(id, 3), "d");
        EXPECT_EQ(view.RowText(id, 4), "");
        view.SelectRow(id, 2);
        EXPECT_EQ(view.SelectedRow(id), 2);
        view.DeleteRow(id, 0);
        EXPECT_EQ(view.RowText(id, 0), "b");
        view.ClearRows(id);
        EXPECT_EQ(view.RowCount(id), 0);
        EXPECT_EQ(view.SelectedRow(id), -1);
    }

    // A program's selection does not tell the dialog.
    int changes = 0;
    QObject::connect(Control<QListWidget>(kMulti), &QListWidget::itemSelectionChanged, [&] { ++changes; });
    view.SelectRow(kMulti, 1);
    EXPECT_EQ(changes, 0);
    // Set on the widget itself, past the view, so row 2 joins row 1 and the selection has two
    // rows.
    Control<QListWidget>(kMulti)->item(2)->setSelected(true);
    EXPECT_EQ(view.SelectedRows(kMulti), (std::vector<int>{1, 2}));
    // With several rows selected this gives the first.
    EXPECT_EQ(view.SelectedRow(kMulti), 1);
    view.SelectRow(kMulti, -1);
    EXPECT_TRUE(view.SelectedRows(kMulti).empty());

    // A list view starts without columns.
    view.AddColumn(kTree, "Ethernet Address", 150);
    view.AddColumn(kTree, "Name", 60);
    auto* tree = Control<QTreeWidget>(kTree);
    // A new QTreeWidget already has one column, and the rows above used it. The first AddColumn
    // has to take that column over, or the count would be 3.
    ASSERT_EQ(tree->columnCount(), 2);
    EXPECT_EQ(tree->headerItem()->text(0), "Ethernet Address");
    EXPECT_EQ(tree->columnWidth(1), 60);
    EXPECT_EQ(view.ControlWidth(kTree), tree->width());
}

TEST_F(DialogViewTest, TimersEndAndBoxes)
{
    // A zero timer waits for an event loop, so StartTimer runs inside DoModal.
    QTimer::singleShot(0, &panel, [&] { view.StartTimer(4, 10); });
    EXPECT_EQ(panel.DoModal(), 7);
    EXPECT_EQ(panel.ticks, (std::vector<UINT_PTR>{4, 4, 4}));
    view.StopTimer(4);

    // Queued before the calls, since each box takes its answer from here instead of waiting for a
    // user.
    AddAnswers({{"messagebox", "no"}, {"prompt", "s3cret"}});
    EXPECT_EQ(view.MessageBox("Delete \xe9?", "Marovin32", MB_YESNO), IDNO);
    EXPECT_EQ(view.Prompt("Password", "Enter it", "", true), std::optional<std::string>("s3cret"));
    auto rec = Record();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].text, QString::fromUtf8("Delete \xc3\xa9?"));
    // The last argument of Prompt hides the input: the caller gets the typed text, the record does
    // not.
    EXPECT_EQ(rec[1].answer, "(hidden)");
}

}  // namespace
