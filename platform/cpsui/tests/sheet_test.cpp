// The common property sheet in-process: the demo set's pages, picture and
// dump; changes and the callback's answers; revert; OK, apply and cancel with
// the caller's pages; start page and page order; records it refuses; a sheet
// function that fails; the library absent.
#include "cpsui_test.h"
#include "demo.h"
#include "pages.h"

#include "quorvel/core/module.h"
#include "quorvel/testing/golden.h"
#include "quorvel/ui/dialog.h"
#include "quorvel/ui/services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdlib>

using namespace cpsuidemo;
using namespace cpsuitest;
using namespace quorvel::cpsui;
namespace ui = quorvel::ui;

namespace {

// Gives each test a fresh demo set and driver. A test arranges them, hands Run a body that works
// the open sheet, and afterwards reads what was logged: the callbacks in set.seen, the sheet
// function's reasons in the driver, and the result. The body has to end the sheet itself, usually
// with OK or Cancel, because Show does not return before that.
class Sheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ui::UseScript({});
        // The record is emptied so that a test can count its entries exactly, as the help test
        // does.
        ui::ClearRecord();
        driver.set = &set;
    }
    // Opens the sheet, runs `body` on it, and answers what the call gave.
    LONG Run(std::function<void(QWidget*)> body)
    {
        // Must come before Show, which returns only after the sheet has ended.
        OnSheet(std::move(body));
        return Show(driver, &result);
    }
    static QTreeWidget* Tree(QWidget* sheet) { return Control<QTreeWidget>(sheet, kIdTree); }
    // Goes from user data to item index through driver.set and not the member `set`, so it also
    // works in tests that put another set in the driver. The tree is then searched for the node
    // carrying that index; the answer is null when there is none.
    QTreeWidgetItem* Node(QWidget* sheet, ULONG_PTR user)
    {
        const int index = driver.set->Index(user);
        QTreeWidgetItem* found = nullptr;
        // Held in a std::function so that the lambda can call itself by name for the children.
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) {
            if (n->data(0, Qt::UserRole).toInt() == index) found = n;
            for (int c = 0; c < n->childCount(); ++c) walk(n->child(c));
        };
        walk(Tree(sheet)->topLevelItem(0));
        return found;
    }
    // Needs an item that has a node, since the pointer from Node is used unchecked.
    QString NodeText(QWidget* sheet, ULONG_PTR user) { return Node(sheet, user)->text(0); }

    DemoSet set;
    Driver driver;
    // A start value that no test expects, so a result that was not written stands out.
    DWORD result = 12345;
};

// ---- the demo set ----------------------------------------------------------------

TEST_F(Sheet, TheDemoSetRendersAndDumpsAsReviewed)
{
    // Lives outside the body because the sheet's controls are gone by the time the text is
    // compared.
    std::string dump;
    const LONG r = Run([&](QWidget* sheet) {
        // A fixed size keeps the pictures comparable from run to run.
        sheet->resize(640, 560);
        Shot(sheet, "cpsui-demo-standard.png");
        Step(sheet, "page", "1");
        Tree(sheet)->setCurrentItem(Node(sheet, kForm));
        Shot(sheet, "cpsui-demo.png");
        Tree(sheet)->setCurrentItem(Node(sheet, kCopies));
        Shot(sheet, "cpsui-demo-copies.png");
        dump = DumpSheet(sheet);
        Press(sheet, ui::IDCANCEL);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(result, DWORD(CPSUI_CANCEL));
    EXPECT_EQ(driver.reportedResult, ULONG_PTR(CPSUI_CANCEL));
    // The sheet function's reasons in order: initialise, header information, set result, destroy.
    // The result is reported before the destroy call.
    EXPECT_EQ(driver.reasons, (std::vector<WORD>{0, 1, 3, 2}));
    const std::string golden = quorvel::testing::Golden(CPSUI_GOLDEN "/demo.txt", dump);
    EXPECT_EQ(dump, golden) << "now:\n" << dump;
}

TEST_F(Sheet, TheTreeShowsItemsByLevelWithTheirChoices)
{
    Run([&](QWidget* sheet) {
        Step(sheet, "page", "1");
        QTreeWidgetItem* root = Tree(sheet)->topLevelItem(0);
        EXPECT_EQ(root->text(0), "Demo Printer Settings");
        EXPECT_EQ(NodeText(sheet, kOrientation), "Orientation: Portrait");
        EXPECT_EQ(NodeText(sheet, kScale), "Scaling: 100 %");
        EXPECT_EQ(NodeText(sheet, kForm), "Paper Size: A4");
        EXPECT_EQ(Node(sheet, kPages)->parent(), Node(sheet, kLayoutHeader));  // level 2 under the header
        EXPECT_EQ(NodeText(sheet, kLayoutHeader), "Layout");
        // A hidden item still has its node, which is only kept out of view; otherwise Node would
        // give null here.
        EXPECT_TRUE(Node(sheet, kHidden)->isHidden());
        EXPECT_EQ(NodeText(sheet, kTrueType), "TrueType Mode: Download as TrueType");

        // A list shows its shown choices only, a disabled one grey, a sorted one by text.
        Tree(sheet)->setCurrentItem(Node(sheet, kSource));
        auto* list = Control<QListWidget>(sheet, kIdTreeEditor);
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(list->item(2)->flags() & Qt::ItemIsEnabled);
        Tree(sheet)->setCurrentItem(Node(sheet, kForm));
        // Looked up again after the current item changes, because the editor of the previous item
        // need not be the one shown now.
        list = Control<QListWidget>(sheet, kIdTreeEditor);
        // A hidden choice keeps its row, so in this unsorted list the row number equals the choice
        // number and A4 is row 2.
        EXPECT_TRUE(list->item(4)->isHidden());  // Executive
        EXPECT_EQ(list->currentRow(), 2);
        Tree(sheet)->setCurrentItem(Node(sheet, kPages));
        list = Control<QListWidget>(sheet, kIdTreeEditor);
        EXPECT_EQ(list->item(0)->text(), "2 in 1");
        // In a sorted list the row no longer tells the choice: row 0 holds choice 2. The choice
        // number is kept in the row's user data, and that is what has to be used as the selection.
        EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), 2);
        // The three states without their hidden one; the disabled item's editor grey.
        Tree(sheet)->setCurrentItem(Node(sheet, kDuplex));
        // The button of choice n has the id kIdTreeEditor + 1 + n. Choice 1 is the hidden one and
        // choice 2 the next shown.
        EXPECT_FALSE(Control<QRadioButton>(sheet, kIdTreeEditor + 1 + 1)->isVisibleTo(sheet));
        EXPECT_TRUE(Control<QRadioButton>(sheet, kIdTreeEditor + 1 + 2)->isVisibleTo(sheet));
        Tree(sheet)->setCurrentItem(Node(sheet, kBorder));
        EXPECT_FALSE(Control<QListWidget>(sheet, kIdTreeEditor)->isEnabled());
        // Up-down with its range and suffix, with its check box beside.
        Tree(sheet)->setCurrentItem(Node(sheet, kScale));
        auto* spin = Control<QSpinBox>(sheet, kIdTreeEditor);
        EXPECT_EQ(spin->minimum(), 1);
        EXPECT_EQ(spin->maximum(), 1000);
        EXPECT_EQ(spin->suffix(), " %");
        Tree(sheet)->setCurrentItem(Node(sheet, kCopies));
        EXPECT_EQ(Control<QCheckBox>(sheet, kIdExtBox)->text(), "Collate");
        Press(sheet, ui::IDCANCEL);
    });
}

TEST_F(Sheet, WithoutUpdatePermissionNothingCanBeChanged)
{
    DemoSet readOnly(false);
    // Replaces the set chosen in SetUp, and has to be done before Run opens the sheet.
    driver.set = &readOnly;
    Run([&](QWidget* sheet) {
        std::string error;
        // SheetStep is used in place of Step where a refusal is expected: it answers false and
        // gives the reason in `error`.
        EXPECT_FALSE(SheetStep(sheet, "item9", "1", &error));
        EXPECT_NE(error.find("cannot be changed"), std::string::npos) << error;
        EXPECT_FALSE(SheetStep(sheet, "ext11", "1", &error));
        EXPECT_FALSE(SheetStep(sheet, "push0", "", &error));
        EXPECT_FALSE(SheetStep(sheet, "push37", "", &error));
        EXPECT_FALSE(SheetStep(sheet, "revert", "", &error));
        // The standard page's editors and the tree page's are grey.
        EXPECT_FALSE(Control<QRadioButton>(sheet, kIdStandardFirst + 10 * DMPUB_ORIENTATION + 2)->isEnabled());
        // Ten ids are set aside for each standard item. The first is its combo box, the first plus
        // 1 + n the radio button of choice n, and kIdStandardExtBox the offset of its check box.
        EXPECT_FALSE(Control<QComboBox>(sheet, kIdStandardFirst + 10 * DMPUB_FORMNAME)->isEnabled());
        EXPECT_FALSE(
            Control<QCheckBox>(sheet, kIdStandardFirst + 10 * DMPUB_COPIES_COLLATE + kIdStandardExtBox)->isEnabled());
        Step(sheet, "page", "1");
        Tree(sheet)->setCurrentItem(Node(sheet, kOrientation));
        auto* landscape = Control<QRadioButton>(sheet, kIdTreeEditor + 1 + 1);
        EXPECT_FALSE(landscape->isEnabled());
        landscape->click();  // a click on a grey button does nothing
        EXPECT_FALSE(Control<QPushButton>(sheet, kIdRevert)->isEnabled());
        Tree(sheet)->setCurrentItem(Node(sheet, kColorAdjust));
        EXPECT_FALSE(Control<QPushButton>(sheet, kIdTreeEditor)->isEnabled());
        // OK is still allowed without update permission, so the apply callback is expected below
        // although nothing was changed.
        Press(sheet, ui::IDOK);
    });
    EXPECT_EQ(readOnly.Item(kOrientation).Sel, 0);
    EXPECT_FALSE(readOnly.Item(kOrientation).Flags & OPTIF_CHANGEONCE);
    // Only the apply callback ran.
    ASSERT_EQ(readOnly.seen.size(), 1u);
    EXPECT_EQ(readOnly.seen[0].reason, CPSUICB_REASON_APPLYNOW);
    EXPECT_EQ(result, DWORD(CPSUI_OK));
}

// ---- changes and the answers --------------------------------------------------------

TEST_F(Sheet, AChangeSetsTheSelectionAndTheMarkBeforeTheCallback)
{
    Run([&](QWidget* sheet) {
        // A step can give the choice by its text or by its number, and can name the item by a
        // number or a keyword. Here item9 is the orientation, item10 the scaling, item24 the paper
        // size and ext11 the Collate box of the copies.
        Step(sheet, "item9", "Landscape");
        Step(sheet, "item24", "3");
        Step(sheet, "itemMediaType", "Thick Paper");
        Step(sheet, "ext11", "1");
        Step(sheet, "item10", "150");
        std::string error;
        EXPECT_FALSE(SheetStep(sheet, "item24", "Executive", &error)) << "a hidden choice";
        EXPECT_FALSE(SheetStep(sheet, "item23", "2", &error)) << "a disabled choice";
        EXPECT_FALSE(SheetStep(sheet, "item10", "1001", &error)) << "beyond the range";
        EXPECT_FALSE(SheetStep(sheet, "item38", "1", &error)) << "a disabled item";
        EXPECT_FALSE(SheetStep(sheet, "item77", "1", &error)) << "no such item";
        EXPECT_FALSE(SheetStep(sheet, "ext9", "1", &error)) << "no box";
        // Cancel and not OK, so that no apply callback joins the five entries checked below.
        Press(sheet, ui::IDCANCEL);
    });
    ASSERT_GE(set.seen.size(), 5u);
    const CallbackSeen& first = set.seen[0];
    EXPECT_EQ(first.reason, CPSUICB_REASON_SEL_CHANGED);
    EXPECT_EQ(first.item, set.Index(kOrientation));
    EXPECT_EQ(first.oldSel, 0);
    EXPECT_EQ(first.sel, 1);
    // The log holds the flags as they were during the callback, which proves the mark was already
    // set when the caller was asked.
    EXPECT_TRUE(first.flags & OPTIF_CHANGEONCE);
    EXPECT_EQ(set.seen[1].sel, 3);
    // A4 is choice 2, and the step chose 3, so the log must show both the selection before the
    // change and the one after it.
    EXPECT_EQ(set.seen[1].oldSel, 2);
    // This item's user data is the address of the demo's feature record, so its index is looked up
    // by that pointer.
    EXPECT_EQ(set.seen[2].item, set.Index(reinterpret_cast<ULONG_PTR>(&set.feature)));
    EXPECT_EQ(set.seen[2].sel, 2);
    // The check box beside an item has a reason of its own, which lets the caller tell it from a
    // change of the selection.
    EXPECT_EQ(set.seen[3].reason, CPSUICB_REASON_ECB_CHANGED);
    EXPECT_TRUE(set.seen[3].flags & OPTIF_ECB_CHECKED);
    EXPECT_EQ(set.seen[4].sel, 150);
    EXPECT_EQ(set.seen.size(), 5u) << "refused steps call nothing";
}

TEST_F(Sheet, AnswerOneRereadsTheMarkedItemsAndAnswerTwoAllInPlace)
{
    // Choosing Landscape makes the callback change two other items, marking one.
    set.answer = [&](CPSUICBPARAM* p) -> LONG {
        // Reacts to the orientation alone; any other callback answers 0 and leaves the sheet as it
        // is.
        if (p->Reason != CPSUICB_REASON_SEL_CHANGED || p->pCurItem->UserData != kOrientation) return 0;
        set.Item(kColor).Sel = 0;
        set.Item(kColor).Flags |= OPTIF_CHANGED;
        // Changed without a mark on purpose: under answer 1 the sheet must go on showing the old
        // choice, and under answer 2 the new one.
        set.Item(kDuplex).Sel = 2;
        // The selection is already the new one here, so choosing Landscape, 1, asks for the marked
        // items and going back to Portrait, 0, asks for all of them.
        return p->pCurItem->Sel == 1 ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_REINIT_ITEMS;
    };
    Run([&](QWidget* sheet) {
        Step(sheet, "page", "1");
        // Kept for the comparison of pointers after the full re-read.
        QTreeWidgetItem* colorNode = Node(sheet, kColor);
        EXPECT_EQ(colorNode->text(0), "Color: Color");
        Tree(sheet)->setCurrentItem(Node(sheet, kOrientation));
        Control<QRadioButton>(sheet, kIdTreeEditor + 1 + 1)->click();  // as the user does
        EXPECT_EQ(NodeText(sheet, kOrientation), "Orientation: Landscape");
        EXPECT_EQ(NodeText(sheet, kColor), "Color: Monochrome");
        EXPECT_FALSE(set.Item(kColor).Flags & OPTIF_CHANGED) << "the mark is cleared";
        EXPECT_EQ(NodeText(sheet, kDuplex), "Duplex: None") << "an unmarked item is not re-read";

        Control<QRadioButton>(sheet, kIdTreeEditor + 1 + 0)->click();  // answer 2
        EXPECT_EQ(NodeText(sheet, kDuplex), "Duplex: Long Side");
        EXPECT_EQ(Node(sheet, kColor), colorNode) << "the tree is re-read, not built again";
        // The standard page shows the same.
        Step(sheet, "page", "0");
        // The standard page and the tree page show the same set. Choice 2 of the duplex item is
        // the long side, at offset 1 + 2 in its block of ids.
        EXPECT_TRUE(Control<QRadioButton>(sheet, kIdStandardFirst + 10 * DMPUB_DUPLEX + 1 + 2)->isChecked());
        Press(sheet, ui::IDCANCEL);
    });
}

TEST_F(Sheet, AnswerTwoOnThreeHundredItemsKeepsTheTree)
{
    DemoSet big(true, 282);
    driver.set = &big;
    big.answer = [&](CPSUICBPARAM* p) -> LONG {
        if (p->Reason != CPSUICB_REASON_SEL_CHANGED) return 0;
        // None of these changes is marked, so only a re-read of all items can bring them into the
        // tree.
        for (int k = 0; k < 280; ++k) big.Item(ULONG_PTR(1000 + k)).Sel = 1;
        return CPSUICB_ACTION_REINIT_ITEMS;
    };
    Run([&](QWidget* sheet) {
        Step(sheet, "page", "1");
        ASSERT_GE(big.array.size(), 300u);
        std::vector<QTreeWidgetItem*> before;
        // Remembers the node of each changed item before the callback runs.
        for (int k = 0; k < 280; ++k) before.push_back(Node(sheet, ULONG_PTR(1000 + k)));
        Step(sheet, "item9", "1");
        for (int k = 0; k < 280; ++k) {
            // The pointer is compared first, and ASSERT leaves the body on a difference. Had the
            // tree been built again, the old nodes would be gone and reading their text on the
            // next line would touch freed memory.
            ASSERT_EQ(Node(sheet, ULONG_PTR(1000 + k)), before[std::size_t(k)]);
            ASSERT_EQ(before[std::size_t(k)]->text(0), "Extra: Off");
        }
        Press(sheet, ui::IDCANCEL);
    });
}

TEST_F(Sheet, RevertRestoresTheOpeningSelectionsThenCallsBack)
{
    Run([&](QWidget* sheet) {
        Step(sheet, "item9", "1");
        Step(sheet, "item24", "0");
        Step(sheet, "ext11", "1");
        Step(sheet, "revert");
        Step(sheet, "page", "1");
        EXPECT_EQ(NodeText(sheet, kForm), "Paper Size: A4");
        Press(sheet, ui::IDCANCEL);
    });
    // Cancel adds no callback, so the last entry is the one from the revert.
    const CallbackSeen& last = set.seen.back();
    EXPECT_EQ(last.reason, CPSUICB_REASON_ITEMS_REVERTED);
    // Each log entry carries the selections of all items at the time of the callback, which is how
    // the order, restore first and then call back, can be checked.
    EXPECT_EQ(last.sels[std::size_t(set.Index(kOrientation))], 0) << "the opening selections came back first";
    EXPECT_EQ(last.sels[std::size_t(set.Index(kForm))], 2);
    // For a header the selection field holds an icon number, so a revert that put 0 into it would
    // lose the icon.
    EXPECT_EQ(last.sels[std::size_t(set.Index(kLayoutHeader))], 64054) << "a header keeps its icon";
    // The check box state comes back with the selections, although it lives in the item's flags.
    EXPECT_FALSE(set.Item(kCopies).Flags & OPTIF_ECB_CHECKED);
}

TEST_F(Sheet, AboutCallsBackAndAnExtendedPushOpensTheCallersDialog)
{
    QString seenOwner;
    set.onExtPush = [&](HWND sheet) {
        // The callback's dialog, owned by the sheet, answered by the test.
        ui::CDialog dlg(QStringLiteral("272"), ui::CWnd::FromHandle(sheet)->Widget());
        // This dialog builds no controls of its own, so the test adds an OK button with the id
        // that Press looks for.
        auto* ok = new QPushButton(QStringLiteral("OK"), &dlg);
        ui::SetControlId(ok, ui::IDOK);
        // Set before DoModal, which does not return until the dialog is answered. The owner's name
        // is read inside, while the dialog still exists.
        WhenModal(QStringLiteral("272"), [&](QWidget* d) {
            seenOwner = d->parentWidget()->objectName();
            Press(d, ui::IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), ui::IDOK);
    };
    Run([&](QWidget* sheet) {
        Step(sheet, "about");
        Step(sheet, "push37");
        // Waits for both callbacks, the one for About and the one for the push, before the sheet
        // is cancelled.
        EXPECT_TRUE(Until([&] { return set.seen.size() >= 2; }));
        Press(sheet, ui::IDCANCEL);
    });
    ASSERT_GE(set.seen.size(), 2u);
    EXPECT_EQ(set.seen[0].reason, CPSUICB_REASON_ABOUT);
    EXPECT_EQ(set.seen[1].reason, CPSUICB_REASON_EXTPUSH);
    EXPECT_EQ(set.seen[1].item, set.Index(kQuickSetup));
    // The handle given to the callback leads back to the sheet itself, so the caller's dialog is
    // owned by it.
    EXPECT_EQ(seenOwner, kSheetObjectName);
}

TEST_F(Sheet, HelpGoesToTheSetsFileAtTheItemsIndex)
{
    Run([&](QWidget* sheet) {
        Step(sheet, "page", "1");
        Tree(sheet)->setCurrentItem(Node(sheet, kForm));
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the help request is recorded before
        // Cancel. It does not take ownership, which is why the event can live on the stack.
        QApplication::sendEvent(sheet, &f1);
        Press(sheet, ui::IDCANCEL);
    });
    const auto record = ui::Record();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].kind, "help");
    EXPECT_EQ(record[0].text, "c:\\quorvel\\demo.hlp");
    EXPECT_EQ(record[0].type, HELP_CONTEXT);
    // 1009 is the help index of the paper size, the tree's current item when F1 arrives.
    EXPECT_EQ(record[0].args, QStringList{"1009"});
    // The user is told the file is not there.
    EXPECT_EQ(record[1].kind, "messagebox");
    EXPECT_EQ(record[1].text, ui::HelpNotInstalledText("c:\\quorvel\\demo.hlp", 1009));
}

// ---- OK, apply, cancel and the caller's pages ----------------------------------------

TEST_F(Sheet, APageThatRefusesToBeLeftKeepsItsTabAtOK)
{
    std::vector<std::string> log;
    // The fields are the title, whether the page refuses to be left, the result it sets with -1
    // for none, whether it reports a change, the index it is inserted at, and the log it writes
    // to.
    driver.pages.push_back({u"Device Options", true, -1, false, 1, &log});
    Run([&](QWidget* sheet) {
        // The set itself puts up two tabs, 0 and 1, so the first page inserted after it is tab 2.
        Step(sheet, "page", "2");
        Press(sheet, ui::IDOK);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(static_cast<ui::CPropertySheet*>(static_cast<QDialog*>(sheet))->GetActiveIndex(), 2);
        EXPECT_TRUE(set.seen.empty()) << "no apply callback before the page lets go";
        // The driver's record is changed while the sheet is open, so the same page lets go at the
        // second OK.
        driver.pages[0].refuseKillActive = false;
        Press(sheet, ui::IDOK);
    });
    EXPECT_EQ(result, DWORD(CPSUI_OK));
    // Two killactive entries but one apply: the refused OK stopped before any page was applied.
    EXPECT_EQ(log, (std::vector<std::string>{"setactive Device Options", "killactive Device Options",
                                             "killactive Device Options", "apply Device Options"}));
}

TEST_F(Sheet, AnApplyRefusedKeepsTheSheetOnTheSetsTreePage)
{
    int applies = 0;
    set.answer = [&](CPSUICBPARAM* p) -> LONG {
        if (p->Reason != CPSUICB_REASON_APPLYNOW) return 0;
        // The count goes up before the comparison, so the first apply is refused and the second
        // accepted.
        return ++applies == 1 ? CPSUICB_ACTION_NO_APPLY_EXIT : CPSUICB_ACTION_ITEMS_APPLIED;
    };
    Run([&](QWidget* sheet) {
        auto* s = static_cast<ui::CPropertySheet*>(static_cast<QDialog*>(sheet));
        EXPECT_EQ(s->GetActiveIndex(), 0);
        Press(sheet, ui::IDOK);
        EXPECT_TRUE(sheet->isVisible());
        // The sheet opened on tab 0, so standing on tab 1 shows that the refusal brought up the
        // tree page of the set that refused.
        EXPECT_EQ(s->GetActiveIndex(), 1);
        Press(sheet, ui::IDOK);
    });
    EXPECT_EQ(applies, 2);
    EXPECT_EQ(result, DWORD(CPSUI_OK));
}

TEST_F(Sheet, TheResultOfFunctionNineReachesReasonThree)
{
    driver.pages.push_back({u"Watermark", false, 7, true, 1, nullptr});
    Run([&](QWidget* sheet) {
        // The page has to be shown before the dump can report it as changed.
        Step(sheet, "page", "2");
        EXPECT_NE(DumpSheet(sheet).find("page 2 \"Watermark\" CallerPage changed"), std::string::npos)
            << DumpSheet(sheet);
        Press(sheet, ui::IDOK);
    });
    // The page's 7 takes the place of the usual OK result, both in what the sheet function is told
    // and in what the caller gets.
    EXPECT_EQ(driver.reportedResult, 7u);
    EXPECT_EQ(result, 7u);

    // An apply callback's result counts the same way.
    DemoSet other;
    Driver second;
    second.set = &other;
    other.answer = [](CPSUICBPARAM* p) -> LONG {
        if (p->Reason != CPSUICB_REASON_APPLYNOW) return 0;
        // Overrides the result from within the callback, without any page of the caller's being
        // involved.
        p->Result = 5;
        return CPSUICB_ACTION_ITEMS_APPLIED;
    };
    OnSheet([&](QWidget* sheet) { Press(sheet, ui::IDOK); });
    DWORD r = 0;
    // Calls Show directly because Run works on the fixture's own driver and result.
    EXPECT_EQ(Show(second, &r), 1);
    EXPECT_EQ(r, 5u);
}

TEST_F(Sheet, ApplyRunsTheSetsAndPagesAndACancelAfterItKeepsTheResult)
{
    // The driver's default flags leave the Apply button out, as the page order test checks, so
    // they are replaced here.
    driver.headerFlags = PSUIHDRF_PROPTITLE;  // with an Apply button
    std::vector<std::string> log;
    driver.pages.push_back({u"Watermark", false, -1, true, 1, &log});
    Run([&](QWidget* sheet) {
        auto* apply = Control<QPushButton>(sheet, ui::ID_APPLY_NOW);
        ASSERT_NE(apply, nullptr);
        EXPECT_FALSE(apply->isEnabled());
        // Showing the page makes it report a change, and that is what enables the button.
        Step(sheet, "page", "2");  // the page says it changed
        EXPECT_TRUE(apply->isEnabled());
        apply->click();
        // Applying clears the page's change, so the button goes grey again while the sheet stays
        // open.
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_TRUE(sheet->isVisible());
        Press(sheet, ui::IDCANCEL);
    });
    ASSERT_FALSE(set.seen.empty());
    EXPECT_EQ(set.seen[0].reason, CPSUICB_REASON_APPLYNOW);
    // Apply asks the page to let go before it applies it, just as OK does, although the page stays
    // in front. The reset comes from the later Cancel.
    EXPECT_EQ(log, (std::vector<std::string>{"setactive Watermark", "killactive Watermark", "apply Watermark",
                                             "reset Watermark"}));
    EXPECT_EQ(result, DWORD(CPSUI_OK)) << "what was applied stays applied";
}

TEST_F(Sheet, CancelAndTheCloseBoxGiveCancelAndResetTheShownPages)
{
    std::vector<std::string> log;
    // Both pages carry the result 9, so a cancel that let a page's result through would show it in
    // place of CPSUI_CANCEL.
    driver.pages.push_back({u"A", false, 9, false, 1, &log});
    driver.pages.push_back({u"B", false, 9, false, 2, &log});
    Run([&](QWidget* sheet) {
        Step(sheet, "page", "2");
        // Takes the way of the window's close box and not that of the Cancel button, and must end
        // the same.
        sheet->close();
    });
    EXPECT_EQ(result, DWORD(CPSUI_CANCEL));
    // Tab 2 is A. B was not shown, so it gets neither a setactive nor a reset.
    EXPECT_EQ(log, (std::vector<std::string>{"setactive A", "reset A"}));
}

TEST_F(Sheet, PagesInsertedByIndexStandAsSetAndTheStartPageIsTheTree)
{
    driver.pages.push_back({u"A", false, -1, false, 1, nullptr});
    driver.pages.push_back({u"B", false, -1, false, 1, nullptr});
    driver.pages.push_back({u"C", false, -1, false, 2, nullptr});
    driver.startPage = SSP_TVPAGE;
    Run([&](QWidget* sheet) {
        auto* s = static_cast<ui::CPropertySheet*>(static_cast<QDialog*>(sheet));
        ASSERT_EQ(s->GetPageCount(), 5);
        QStringList tabs;
        for (int p = 0; p < 5; ++p) tabs << s->TabText(p);
        // The set counts as one place when pages are inserted. A at 1 gives set, A; B at 1 pushes
        // A back: set, B, A; C at 2 gives set, B, C, A. The set then unfolds into its two tabs,
        // which makes five.
        EXPECT_EQ(tabs, (QStringList{"Page Setup", "Advanced", "B", "C", "A"}));
        // SSP_TVPAGE picks the tree page, which is the second of the set's two tabs.
        EXPECT_EQ(s->GetActiveIndex(), 1);
        EXPECT_EQ(sheet->windowTitle(), "Demo Printer Properties");
        EXPECT_EQ(Control<QPushButton>(sheet, ui::ID_APPLY_NOW), nullptr);
        Press(sheet, ui::IDCANCEL);
    });
    for (LONG_PTR a : driver.insertAnswers) EXPECT_GE(a, 1);
}

TEST_F(Sheet, TheLibrarysStringsAndItsRefusals)
{
    Run([&](QWidget* sheet) {
        WCHAR buf[64];
        // Packs the string id into the high word and the buffer size into the low word. The buffer
        // is filled with '#' beforehand, so only characters really written, and a terminator in
        // the right place, can give the expected text.
        auto load = [&](DWORD id, int size) {
            std::fill(std::begin(buf), std::end(buf), u'#');
            const LONG_PTR n = driver.function(driver.sheetHandle, CPSFUNC_LOAD_CPSUI_STRINGW,
                                               reinterpret_cast<LPARAM>(buf), LPARAM((id << 16) + DWORD(size)));
            return std::make_pair(n, std::u16string(buf));
        };
        EXPECT_EQ(load(64753, 64), std::make_pair(LONG_PTR(8), std::u16string(u"Portrait")));
        // The size includes the terminator, so 5 leaves room for "Port" and the answer is 4.
        EXPECT_EQ(load(64753, 5), std::make_pair(LONG_PTR(4), std::u16string(u"Port")));
        // An id without a string answers 0 and still leaves an empty, terminated string in the
        // buffer.
        EXPECT_EQ(load(64699, 64), std::make_pair(LONG_PTR(0), std::u16string()));
        // No set or page once the sheet is up; a start page the set does not have.
        EXPECT_EQ(
            driver.function(driver.sheetHandle, CPSFUNC_ADD_PCOMPROPSHEETUIW, reinterpret_cast<LPARAM>(&set.sheet), 0),
            0);
        EXPECT_EQ(
            driver.function(driver.sheetHandle, CPSFUNC_SET_HSTARTPAGE, reinterpret_cast<LPARAM>(driver.setHandle), 5),
            0);
        EXPECT_EQ(driver.function(driver.sheetHandle, CPSFUNC_SET_RESULT, 0x77, 1), 0) << "no such handle";
        // An unknown function number is answered with 0, like the other refusals.
        EXPECT_EQ(driver.function(driver.sheetHandle, 99, 0, 0), 0);
        Press(sheet, ui::IDCANCEL);
    });
    // The handle is dead once the call returned.
    WCHAR buf[8];
    EXPECT_EQ(driver.function(driver.sheetHandle, CPSFUNC_LOAD_CPSUI_STRINGW, reinterpret_cast<LPARAM>(buf),
                              LPARAM((64753u << 16) + 8)),
              0);
}

// Records of the wrong shape are refused when the set is added: the sheet function fails.
TEST_F(Sheet, OptionSetsOfTheWrongShapeAreRefused)
{
    // One way to spoil a good set: `what` names it in a failure message, and `spoil` breaks a
    // single rule of the records.
    struct Case {
        const char* what;
        std::function<void(DemoSet&)> spoil;
    };
    const Case cases[] = {
        {"record size", [](DemoSet& s) { s.sheet.cbSize = 12; }},
        {"dialog pages", [](DemoSet& s) { s.sheet.DlgPages = 4; }},
        {"items missing", [](DemoSet& s) { s.sheet.pOptItem = nullptr; }},
        {"item size", [](DemoSet& s) { s.array[3].cbSize = 8; }},
        {"level 0", [](DemoSet& s) { s.array[3].Level = 0; }},
        {"two states of one", [](DemoSet& s) { s.Item(kOrientation).pOptType->Count = 1; }},
        {"range upside down", [](DemoSet& s) { s.Item(kScale).pOptType->pOptParam[1].Low = 2000; }},
        {"push without block", [](DemoSet& s) { s.Item(kColorAdjust).pOptType->pOptParam[0].pData = nullptr; }},
        {"push of no kind", [](DemoSet& s) { s.Item(kHalftone).pOptType->pOptParam[0].Style = 9; }},
        {"halftone without info", [](DemoSet& s) { s.htData.pAdjHTInfo = nullptr; }},
        {"unknown type", [](DemoSet& s) { s.Item(kForm).pOptType->Type = 4; }},
        {"choice size", [](DemoSet& s) { s.Item(kForm).pOptType->pOptParam[1].cbSize = 3; }},
        {"extended push missing", [](DemoSet& s) { s.Item(kQuickSetup).pExtPush = nullptr; }},
    };
    for (const Case& c : cases) {
        // A new set for each case, so the damage of one does not carry over and the refusal can be
        // put down to this case alone.
        DemoSet bad;
        c.spoil(bad);
        Driver d;
        d.set = &bad;
        DWORD r = 99;
        EXPECT_EQ(Show(d, &r), -1) << c.what;
        EXPECT_EQ(r, 99u) << c.what;
        // Only the initialise call, reason 0, was made: a set refused there means no header,
        // result or destroy call follows. The 99 left in `r` shows that the result was not written
        // either.
        EXPECT_EQ(d.reasons, std::vector<WORD>{0}) << c.what;
    }
}

// The sheet function adds a set, frees its items and fails: nothing of it is read again.
TEST_F(Sheet, AFailedInitialisationReadsNothingItAdded)
{
    Driver failing;
    // The failure comes after the add, so the library already holds a set whose items have been
    // freed and must drop it without looking at them.
    failing.failInitAfterAdd = true;
    DWORD r = 99;
    EXPECT_EQ(Show(failing, &r), -1);
    ASSERT_EQ(failing.insertAnswers.size(), 1u);
    EXPECT_NE(failing.insertAnswers[0], 0) << "the set was added before the failure";
    EXPECT_EQ(failing.reasons, std::vector<WORD>{0});
    EXPECT_EQ(r, 99u);
}

TEST(CpsuiModule, AbsentWhenTheSwitchSaysSo)
{
    HMODULE lib = LoadLibrary("compstui.dll");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetProcAddress(lib, "CommonPropertySheetUIW"), nullptr);
    // Releases the module before the switch is set, so the next load starts without this handle.
    FreeLibrary(lib);
    setenv("QUORVEL_ABSENT_MODULES", "compstui.dll", 1);
    EXPECT_EQ(LoadLibrary("compstui.dll"), nullptr);
    // Read straight after the failed load, since a later call could replace the error code.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    // The environment belongs to the whole process, so the switch is taken back for the tests that
    // still need the library.
    unsetenv("QUORVEL_ABSENT_MODULES");
}

TEST(CpsuiModule, NoApplicationNoSheet)
{
    // Run before any test made the application, in a process of its own when filtered.
    if (QCoreApplication::instance()) GTEST_SKIP() << "the application exists already";
    Driver d;
    DemoSet s;
    d.set = &s;
    DWORD r = 99;
    EXPECT_EQ(Show(d, &r), -1);
    // Here the sheet function is not called at all, unlike a refused set, which still gets as far
    // as reason 0.
    EXPECT_TRUE(d.reasons.empty());
}

}  // namespace
