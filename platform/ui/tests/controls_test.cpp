// The list box with check marks: rows in the order added, marks by row, the
// whole-text search that ignores case and wraps, deletion and the selection;
// the tree whose changes a handler may refuse.
#include "uitest.h"

#include "quorvel/ui/controls.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace quorvel::ui;

namespace {

TEST(CheckListBox, RowsMarksAndSelection)
{
    uitest::App();
    QWidget window;
    auto* list = new CCheckListBox(&window);
    SetControlId(list, 1134);
    ASSERT_EQ(CCheckListBox::FromDlgItem(&window, 1134), list);
    EXPECT_EQ(CCheckListBox::FromDlgItem(&window, 1135), nullptr);

    EXPECT_EQ(list->AddString("b"), 0);
    EXPECT_EQ(list->AddString("a"), 1);  // not sorted
    EXPECT_EQ(list->InsertString(0, "c"), 0);
    EXPECT_EQ(list->InsertString(99, "d"), 3);
    ASSERT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->GetText(1), "b");
    EXPECT_EQ(list->GetText(9), "");

    EXPECT_EQ(list->GetCheck(1), 0);
    list->SetCheck(1, 1);
    EXPECT_EQ(list->GetCheck(1), 1);
    EXPECT_EQ(list->GetCheck(4), CCheckListBox::LB_ERR);
    list->SetCheck(-1, 1);  // no such row: nothing

    EXPECT_EQ(list->GetCurSel(), CCheckListBox::LB_ERR);
    list->SetCurSel(2);
    EXPECT_EQ(list->GetCurSel(), 2);
    list->SetCurSel(-1);
    EXPECT_EQ(list->GetCurSel(), CCheckListBox::LB_ERR);

    EXPECT_EQ(list->DeleteString(0), 3);
    EXPECT_EQ(list->DeleteString(3), CCheckListBox::LB_ERR);
    EXPECT_EQ(list->GetText(0), "b");
    EXPECT_EQ(list->GetCheck(0), 1);  // the mark moves with its row
    list->ResetContent();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->FindStringExact(-1, "b"), CCheckListBox::LB_ERR);
}

TEST(CheckListBox, FindStringExactIgnoresCaseAndWraps)
{
    uitest::App();
    CCheckListBox list;
    for (const char* t : {"0000ABCD", "10.0.0.255", "0000abcd", "10.0.0.2"}) list.AddString(t);
    struct Case {
        int startAfter;
        const char* text;
        int found;
    } cases[] = {
        {-1, "0000abcd", 0},  // from the top, any case
        {0, "0000abcd", 2},   // after row 0
        {2, "0000ABCD", 0},   // round past the end
        {-1, "10.0.0.2", 3},  // the whole text, not a prefix
        {-1, "10.0.0", CCheckListBox::LB_ERR},
        {-1, "", CCheckListBox::LB_ERR},
        {17, "10.0.0.255", 1},  // past the end: from the top
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.FindStringExact(c.startAfter, c.text), c.found) << c.startAfter << " " << c.text;
}

// A veto tree speaks as a QTreeWidget does: once per change of the current item
// or the selection, with the items' selected marks up to date; a refused change
// is not made and not told.
TEST(VetoTree, TellsEachChangeItMakesAndNoneItRefuses)
{
    uitest::App();
    VetoTree tree;
    auto* a = new QTreeWidgetItem(&tree, QStringList{"a"});
    auto* b = new QTreeWidgetItem(&tree, QStringList{"b"});
    std::vector<std::pair<QTreeWidgetItem*, QTreeWidgetItem*>> current;
    int selections = 0;
    QObject::connect(&tree, &QTreeWidget::currentItemChanged,
                     [&](QTreeWidgetItem* to, QTreeWidgetItem* from) { current.emplace_back(to, from); });
    QObject::connect(&tree, &QTreeWidget::itemSelectionChanged, [&] { ++selections; });

    tree.setCurrentItem(a);
    tree.setCurrentItem(b);
    using Change = std::pair<QTreeWidgetItem*, QTreeWidgetItem*>;
    EXPECT_EQ(current, (std::vector<Change>{{a, nullptr}, {b, a}}));
    EXPECT_EQ(selections, 2);
    EXPECT_TRUE(b->isSelected());
    EXPECT_FALSE(a->isSelected());
    b->setSelected(false);
    EXPECT_EQ(selections, 3);
    EXPECT_EQ(tree.selectedItems().size(), 0);

    tree.onSelChanging = [](QTreeWidgetItem*, QTreeWidgetItem*) { return false; };
    current.clear();
    selections = 0;
    tree.setCurrentItem(a);
    EXPECT_EQ(tree.currentItem(), b);
    EXPECT_TRUE(current.empty());
    EXPECT_EQ(selections, 0);
    EXPECT_FALSE(a->isSelected());
}

}  // namespace
