// Property sheets: pages built on first show, kill-active validation, OK, Cancel, end codes, help.
#include "uitest.h"

#include "quorvel/ui/dialog.h"
#include "quorvel/ui/services.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel::ui;

namespace {

// A page with one edit bound to value, which counts the calls the sheet makes on it. The tests
// tell from the counters which pages the sheet built, activated, saved or reset.
class Page : public CPropertyPage {
public:
    Page(const QString& name, int min) : CPropertyPage(name, name), minimum(min) {}
    // Read afresh at each exchange, so a test can raise it after the page is built and make the
    // value already in the edit fail.
    int minimum;
    int value = 20;
    int builds = 0, resets = 0, oks = 0, activations = 0;

    void OnReset() override { ++resets; }
    void OnOK() override { ++oks; }
    BOOL OnSetActive() override
    {
        ++activations;
        return TRUE;
    }
    // Use it only once the page has been built, since BuildControls makes the edit.
    QLineEdit* Edit() { return FindControlAs<QLineEdit>(this, 1100); }

protected:
    void BuildControls() override
    {
        ++builds;
        auto* lay = new QVBoxLayout(this);
        auto* e = new QLineEdit(this);
        SetControlId(e, 1100);
        lay->addWidget(e);
    }
    // One routine serves both directions: it fills the edit from value when the page is built and
    // reads it back when the page is left, applied or accepted with OK. The range check follows
    // its own DDX_Text because it tests the value just read: with minimum 50, an edit holding 20
    // is refused, while 60 passes.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 1100, value);
        DDV_MinMaxInt(dx, value, minimum, 100);
    }
};

class SheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uitest::App();
        UseScript({});
        ClearRecord();
        // The order of adding gives the tab indexes the tests use: general 0, protocol 1, services
        // 2.
        for (Page* p : {&general, &protocol, &services}) sheet.AddPage(p);
        sheet.EnsureCreated();
        sheet.show();
    }
    QTabWidget* Tabs() { return sheet.findChild<QTabWidget*>(); }
    int Boxes()
    {
        int n = 0;
        for (const auto& e : Record()) n += e.kind == "messagebox";
        return n;
    }
    // Members are initialised in the order declared, and Qt needs its application object before
    // any widget is constructed. SetUp runs only after the whole fixture is built, too late for
    // the pages and the sheet below.
    bool app_ = (uitest::App(), true);  // before any widget
    Page general{"ConfigureGeneral", 0};
    Page protocol{"ConfigureProtocol", 0};
    Page services{"ConfigureServices", 0};
    // Declared last, so it is destroyed before its pages; MemberPagesGoBeforeTheSheet covers the
    // opposite order.
    CPropertySheet sheet{"Configure"};
};

TEST_F(SheetTest, PagesAreBuiltWhenTheirTabIsFirstShown)
{
    EXPECT_EQ(general.builds, 1);
    EXPECT_EQ(protocol.builds, 0);
    EXPECT_EQ(services.builds, 0);
    EXPECT_EQ(general.Edit()->text(), "20");
    Tabs()->setCurrentIndex(2);
    EXPECT_EQ(services.builds, 1);
    EXPECT_EQ(protocol.builds, 0);
    // Leaving and coming back activates the page a second time but must not build it again.
    Tabs()->setCurrentIndex(0);
    Tabs()->setCurrentIndex(2);
    EXPECT_EQ(services.builds, 1);
    EXPECT_EQ(services.activations, 2);
    EXPECT_EQ(FindControl(&sheet, ID_APPLY_NOW), nullptr);  // no Apply unless asked
}

TEST_F(SheetTest, APageWhoseSaveFailsKeepsItsTab)
{
    general.minimum = 50;  // 20 no longer passes
    // The tab is changed through Qt rather than SetActivePage, so the sheet has to put the old tab
    // back itself, without building the page that was asked for.
    Tabs()->setCurrentIndex(1);
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(protocol.builds, 0);
    EXPECT_EQ(Boxes(), 1);
    EXPECT_EQ(sheet.focusWidget(), general.Edit());
    EXPECT_FALSE(sheet.SetActivePage(2));

    general.Edit()->setText("60");
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(general.value, 60);
}

TEST_F(SheetTest, CancelResetsOnlyThePagesThatWereShown)
{
    // This leaves general, whose 20 passes, and builds services; protocol is never shown, so it
    // has nothing to reset.
    Tabs()->setCurrentIndex(2);
    FindControlAs<QPushButton>(&sheet, IDCANCEL)->click();
    EXPECT_EQ(sheet.result(), IDCANCEL);
    EXPECT_EQ(general.resets, 1);
    EXPECT_EQ(services.resets, 1);
    EXPECT_EQ(protocol.resets, 0);
    EXPECT_EQ(general.oks + services.oks, 0);
}

TEST_F(SheetTest, TheCloseBoxActsAsCancel)
{
    sheet.close();
    EXPECT_EQ(sheet.result(), IDCANCEL);
    EXPECT_EQ(general.resets, 1);
    EXPECT_EQ(protocol.resets, 0);
}

TEST_F(SheetTest, OkSavesTheCurrentPageFirst)
{
    Tabs()->setCurrentIndex(1);
    // The edit still holds the 20 it was built with, so the first OK fails on 30 to 100.
    protocol.minimum = 30;
    FindControlAs<QPushButton>(&sheet, IDOK)->click();
    EXPECT_EQ(sheet.result(), 0);  // refused: the sheet stays
    EXPECT_TRUE(sheet.isVisible());
    protocol.Edit()->setText("35");
    FindControlAs<QPushButton>(&sheet, IDOK)->click();
    EXPECT_EQ(sheet.result(), IDOK);
    EXPECT_EQ(protocol.value, 35);
    // One call after two clicks on OK: the refused one did not reach the other page either.
    EXPECT_EQ(general.oks, 1);
    EXPECT_EQ(protocol.oks, 1);
    EXPECT_EQ(services.oks, 0);
}

TEST_F(SheetTest, APageEndsTheSheetWithAnyCodeAndTabsCanBeRenamed)
{
    sheet.SetTabText(1, "IPX/SPX");
    EXPECT_EQ(sheet.TabText(1), "IPX/SPX");
    general.GetSheet()->EndDialog(7);
    EXPECT_EQ(sheet.result(), 7);
    // EndDialog closes with the given code directly, so pages are neither saved nor reset.
    EXPECT_EQ(general.resets + general.oks, 0);
}

TEST_F(SheetTest, HelpKeyIsSwallowedWhereAsked)
{
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &f1);
    ASSERT_EQ(Record().size(), 2u);
    EXPECT_EQ(Record()[0].kind, "help");
    EXPECT_EQ(Record()[1].kind, "messagebox");  // that the help file is not installed
    ClearRecord();
    sheet.SetSwallowHelp(true);
    QApplication::sendEvent(&sheet, &f1);
    EXPECT_TRUE(Record().empty());
}

TEST(SheetHelp, F1GoesToTheActivePage)
{
    uitest::App();
    UseScript({});
    ClearRecord();
    struct HelpPage : Page {
        using Page::Page;
        int helps = 0;
        void OnHelp() override { ++helps; }
    };
    HelpPage first("First", 0), second("Second", 0);
    CPropertySheet sheet("Help");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    sheet.EnsureCreated();
    sheet.SetActivePage(1);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &f1);
    EXPECT_EQ(first.helps, 0);
    EXPECT_EQ(second.helps, 1);
    EXPECT_TRUE(Record().empty());  // the page answered; no call of its own
}

TEST(SheetApply, ApplyButtonOnlyWhenAsked)
{
    uitest::App();
    Page p("Prefs", 0);
    CPropertySheet sheet("Preferences");
    sheet.SetApplyButton(true);
    sheet.AddPage(&p);
    sheet.EnsureCreated();
    auto* apply = FindControlAs<QPushButton>(&sheet, ID_APPLY_NOW);
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->isEnabled());
    p.SetModified();
    EXPECT_TRUE(apply->isEnabled());
    p.Edit()->setText("44");
    // Apply saves as OK does, calling OnOK, but leaves the sheet open with its result still 0 and
    // the button disabled until the next change.
    apply->click();
    EXPECT_EQ(p.value, 44);
    EXPECT_EQ(p.oks, 1);
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_TRUE(sheet.result() == 0);
}

// Controls placed without a layout on a page first built when its tab comes up
// are shown with it, except those the page hides.
class PlacedPage : public CPropertyPage {
public:
    explicit PlacedPage(const QString& name) : CPropertyPage(name, name) {}

protected:
    void BuildControls() override
    {
        // Qt does not show a child added to an already visible parent until it is told to, and no
        // layout does it here. The controls sit at y 10 and 40.
        for (int id : {1200, 1201}) {
            auto* e = new QLineEdit(this);
            SetControlId(e, id);
            e->setGeometry(10, 10 + (id - 1200) * 30, 100, 22);
        }
        // An explicit hide, which the sheet must respect when it shows the page's other controls.
        FindControl(this, 1201)->hide();
    }
};

TEST(SheetPages, PlacedControlsOfALaterPageAreShown)
{
    uitest::App();
    PlacedPage first("First"), second("Second");
    CPropertySheet sheet("Placed");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    sheet.EnsureCreated();
    sheet.show();
    ASSERT_TRUE(sheet.SetActivePage(1));
    for (CPropertyPage* page : {static_cast<CPropertyPage*>(&first), static_cast<CPropertyPage*>(&second)}) {
        // isHidden reads the control's own state, so it also works for the first page, which is no
        // longer the current tab; isVisible would be false there.
        EXPECT_FALSE(FindControl(page, 1200)->isHidden()) << page->objectName().toStdString();
        EXPECT_TRUE(FindControl(page, 1201)->isHidden()) << page->objectName().toStdString();
    }
    EXPECT_TRUE(FindControl(&second, 1200)->isVisible());
    sheet.hide();
}

// Pages that are members of a derived sheet are destroyed before the sheet: the
// tabs that change as they go neither leave nor build a page.
TEST(SheetPages, MemberPagesGoBeforeTheSheet)
{
    uitest::App();
    // The members are constructed before the constructor body adds them, and destroyed before the
    // CPropertySheet base, so the base is still alive and reacting to tab changes as each page
    // goes.
    struct Sheet : CPropertySheet {
        Sheet() : CPropertySheet("Members")
        {
            for (Page* p : {&a, &b, &c}) AddPage(p);
        }
        Page a{"A", 0}, b{"B", 0}, c{"C", 0};
    };
    auto sheet = std::make_unique<Sheet>();
    sheet->EnsureCreated();
    sheet->show();
    // Makes b the current page, so that its destruction forces a change of tab while a still
    // exists.
    ASSERT_TRUE(sheet->SetActivePage(1));
    sheet.reset();  // c goes, then b (the page shown), then a; under ASan/UBSan a call on a gone page shows
}

}  // namespace
