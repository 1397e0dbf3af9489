// The find window: the search rule without a window (a table), then the
// window over the main window: finds, wraps, restarts, "not find", the
// commands' enabling after a find and the keys typed in it.
#include "ombrel_fixture.h"

#include "find_window.h"

#include "quorvel/addressbook/dialog_rules.h"
#include "quorvel/testing/modal.h"

#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>

namespace {

// Rows over a book of persons (service name, address) and groups.
class Search : public BookTest {
protected:
    // Row i is person i of the list passed, and the groups follow the persons; the row numbers
    // expected below rest on this order. The default for groups is a whole file that holds a count
    // of 0.
    void Book(const std::vector<std::pair<std::string, std::string>>& persons, const std::string& groups = U32(0),
              unsigned codePage = 1252)
    {
        std::string file = U32(std::uint32_t(persons.size()));
        for (const auto& [service, email] : persons) file += Person(service, email);
        Put("personal.inf", file);
        Put("group.inf", groups);
        book_ = std::make_unique<AddressBook>(Files(), codePage);
        book_->LoadAddressBook();
        rows_ = FillMainListStored(*book_);
    }
    SearchResult Find(SearchMode mode, const std::string& text, int nextStart)
    {
        return SearchList(*book_, rows_, mode, text, nextStart);
    }
    std::unique_ptr<AddressBook> book_;
    Rows rows_;
};

// The rows are bob 0, cleo 1, hannah 2, ida 3, JAN 4, nancy 5 and the group crew 6. The 7 is the
// byte length of "hannah" with its NUL.
TEST_F(Search, FindsTheNextMatchAndWrapsOnce)
{
    // Rows 2 and 5 hold "an"; row 6 is a group whose member's address holds "@an.".
    Book({{"bob", "b@x"}, {"cleo", "c@x"}, {"hannah", "h@an.org"}, {"ida", "i@x"}, {"JAN", "j@x"}, {"nancy", "n@x"}},
         U32(1) + Z("crew") + Z("") + U32(1) + U32(7) + Z("hannah"));
    ASSERT_EQ(rows_.size(), 7u);
    // The expected pair is the row found and the next start, which is that row plus 1. From 3,
    // "an" passes ida and JAN, whose capitals do not match, and stops at row 5: {5, 6}. From 6 the
    // row crew fails, so the search goes on from row 0 and gives {2, 3}. Without a match the next
    // start goes back to 0, wherever the search began.
    struct Case {
        const char* what;
        SearchMode mode;
        std::string text;
        int nextStart;
        SearchResult expect;
    } cases[] = {
        {"from the top", SearchMode::Names, "an", 0, {2, 3}},
        {"after the first", SearchMode::Names, "an", 3, {5, 6}},
        {"wrapped to the top once", SearchMode::Names, "an", 6, {2, 3}},
        {"a next start beyond the rows wraps", SearchMode::Names, "an", 40, {2, 3}},
        {"a group's name", SearchMode::Names, "rew", 0, {6, 7}},
        {"letter case counts", SearchMode::Names, "jan", 0, {kNoRecord, 0}},
        {"upper case finds upper case", SearchMode::Names, "JA", 0, {4, 5}},
        {"none from the top", SearchMode::Names, "zz", 0, {kNoRecord, 0}},
        {"none after a wrap", SearchMode::Names, "zz", 4, {kNoRecord, 0}},
        {"an address", SearchMode::Email, "@an.", 0, {2, 3}},
        {"never a group, though its member's address matches", SearchMode::Email, "@an.", 3, {2, 3}},
        {"never a group's name", SearchMode::Email, "crew", 0, {kNoRecord, 0}},
        {"names are not addresses", SearchMode::Email, "nancy", 0, {kNoRecord, 0}},
        {"a whole text", SearchMode::Names, "cleo", 0, {1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.mode, c.text, c.nextStart), c.expect) << c.what;
    // Find, Find, Find: 2, 5, 2.
    int next = 0;
    // Feeds each next start into the following search: 0 gives row 2, 3 gives row 5, and 6 wraps
    // to row 2.
    std::vector<int> found;
    for (int i = 0; i < 3; ++i) {
        const SearchResult r = Find(SearchMode::Names, "an", next);
        found.push_back(r.found);
        next = r.nextStart;
    }
    EXPECT_EQ(found, (std::vector<int>{2, 5, 2}));
}

TEST_F(Search, NoRowsFindNothingAndKeepTheNextStart)
{
    Book({});
    // Without rows the next start comes back as it went in, 3 here, while a failed search over a
    // filled list resets it to 0.
    EXPECT_EQ(Find(SearchMode::Names, "a", 3), (SearchResult{kNoRecord, 3}));
    EXPECT_EQ(Find(SearchMode::Email, "a", 0), (SearchResult{kNoRecord, 0}));
}

TEST_F(Search, AMatchStartsOnACharacterBoundary)
{
    // "\x83\x5c" is one character whose second byte is a backslash's.
    Book({{"a\x83\x5c", "x\x83\x5c@y"}, {"b\\c", "p\\q"}}, U32(0), 932);
    // In row 0 the byte 0x5C is the second half of a character, so a lone backslash must skip it
    // and match row 1. The last text is split into two literals because a hex escape takes every
    // hex digit that follows, and "\x5cc" would be one escape.
    struct Case {
        SearchMode mode;
        std::string text;
        SearchResult expect;
    } cases[] = {
        {SearchMode::Names, "\\", {1, 2}},
        {SearchMode::Email, "\\", {1, 2}},
        {SearchMode::Names, "\x83\x5c", {0, 1}},
        {SearchMode::Names,
         "\x5c"
         "c",
         {1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.mode, c.text, 0), c.expect) << c.text;
    // The result is a byte offset, or npos. On code page 932 the bytes 9F 88 at offset 1 of 88 9F
    // 88 9F straddle two characters and do not count; on 1252 each byte is a character, so the
    // offset is 1. An empty text matches at 0.
    struct Text {
        std::string hay, text;
        std::size_t at;
        unsigned codePage;
    } texts[] = {
        {"\x83\x5c", "\\", std::string_view::npos, 932},
        {"\x83\x5c\\", "\\", 2, 932},
        {"\x83\x5c", "\\", 1, 1252},  // single-byte books are unchanged
        {"\x88\x9f\x88\x9f", "\x9f\x88", std::string_view::npos, 932},
        {"\x88\x9f\x88\x9f", "\x9f\x88", 1, 1252},
        {"abc", "", 0, 932},
        {"ab", "abc", std::string_view::npos, 932},
    };
    for (const Text& t : texts) EXPECT_EQ(FindText(t.hay, t.text, t.codePage), t.at) << t.hay << " " << t.codePage;
}

// The window.
class Find : public Ombrel {
protected:
    // Takes the window that the frame names as its find window after the command. ASSERT cannot be
    // used in a function that returns a value, so callers must test the pointer before use.
    FindWindow* OpenFind()
    {
        frame_->SendMessage(ui::WM_COMMAND, kCmdFind, 0);
        auto* w = static_cast<FindWindow*>(frame_->findWindow());
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }
    // Gives row numbers in list order, whatever order SelectedRows has, as the outer loop runs
    // over the frame's rows.
    std::vector<int> Selected() const
    {
        std::vector<int> out;
        const Rows sel = frame_->SelectedRows();
        for (std::size_t i = 0; i < frame_->rows().size(); ++i)
            if (std::find(sel.begin(), sel.end(), frame_->rows()[i]) != sel.end()) out.push_back(int(i));
        return out;
    }
    static void Press(QWidget* w, int id) { quorvel::testing::Press(w, id); }
    // Until the window is gone: its deletion waits for the loop, which a test
    // body's own event processing does not count as.
    static bool Gone(const QPointer<FindWindow>& w)
    {
        return SpinUntil([&] { return !w; }, std::chrono::seconds(30),
                         [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
    }
};

TEST_F(Find, TheWindowIsModelessAndCountedOnlyWhileItIsMade)
{
    SmallBook();
    Open();
    EXPECT_TRUE(frame_->MenuItem(kCmdFind)->isEnabled());
    FindWindow* w = OpenFind();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->parentWidget(), frame_.data());
    EXPECT_EQ(w->windowTitle(), "Find");
    EXPECT_EQ(w->objectName(), "FINDDLG_EG");
    EXPECT_EQ(frame_->modal().open(), 0);
    EXPECT_TRUE(frame_->OnQueryEndSession());
    EXPECT_TRUE(ui::FindControlAs<QRadioButton>(w, 101)->isChecked());
    EXPECT_FALSE(ui::FindControlAs<QRadioButton>(w, 102)->isChecked());
    EXPECT_EQ(ui::FindControl(w, 103)->font(), ui::FindControl(frame_, 190)->font());
    // Each command makes a window of its own; the main window still takes clicks.
    FindWindow* second = OpenFind();
    EXPECT_NE(second, w);
    EXPECT_EQ(frame_->findWindow(), second);
    Click(1);
    EXPECT_EQ(Selected(), std::vector<int>{1});
    // Plain pointers would dangle once the windows are deleted, so both are watched through
    // QPointers from here on. Closing the second window must leave the first alive.
    QPointer<FindWindow> first(w), other(second);
    Press(second, 2);
    ASSERT_TRUE(Gone(other));
    EXPECT_TRUE(first);
    // Escape takes it down too.
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first.data()));
    QTest::keyClick(ui::FindControl(first, 103), Qt::Key_Escape);
    ASSERT_TRUE(Gone(first));
    EXPECT_EQ(frame_->findWindow(), nullptr);
}

TEST_F(Find, FindSelectsTheNextMatchAloneAndEnablesTheCommands)
{
    Put("personal.inf", U32(6) + Person("bob", "b@x") + Person("cleo", "c@x") + Person("hannah", "h@an.org") +
                            Person("ida", "i@x") + Person("JAN", "j@x") + Person("nancy", "n@an.com"));
    Open();
    // Starts from two selected rows, for which Properties is disabled, so the first find can show
    // both that the old selection is dropped and that the commands come on again.
    Click(0);
    Click(3, Qt::ControlModifier);
    ASSERT_FALSE(frame_->MenuItem(kCmdProperties)->isEnabled());
    FindWindow* w = OpenFind();
    ASSERT_NE(w, nullptr);
    quorvel::testing::SetText(w, 103, "an");
    std::vector<int> found;
    for (int i = 0; i < 3; ++i) {
        Press(w, 1);
        EXPECT_TRUE(w->isVisible());  // Find never ends the window
        // A selection of no row or of several is recorded as -1, so the comparison below also
        // proves that Find leaves just the match selected.
        found.push_back(Selected().size() == 1 ? Selected().front() : -1);
        if (i == 0) {
            // The selection's change enabled the commands of one selected row.
            EXPECT_TRUE(frame_->MenuItem(kCmdProperties)->isEnabled());
            EXPECT_TRUE(frame_->toolBar()->Button(kIdPropertiesButton)->isEnabled());
            EXPECT_TRUE(frame_->toolBar()->Button(kIdDeleteButton)->isEnabled());
        }
    }
    EXPECT_EQ(found, (std::vector<int>{2, 5, 2}));
    Shot(w, "find");
    // E-mail mode: a click on the radio restarts at the top.
    QTest::mouseClick(ui::FindControl(w, 102), Qt::LeftButton);
    // The third find left the next start at 3, so 0 here comes from the click. It is checked
    // before SetText, which restarts the search as well and would hide the cause.
    EXPECT_EQ(w->nextStart(), 0);
    quorvel::testing::SetText(w, 103, "@an.");
    Press(w, 1);
    EXPECT_EQ(Selected(), std::vector<int>{2});
    Press(w, 1);
    EXPECT_EQ(Selected(), std::vector<int>{5});
    // Editing the text restarts too.
    EXPECT_EQ(w->nextStart(), 6);
    quorvel::testing::SetText(w, 103, "@an");
    // The next start is what proves the restart. The selection below would not, since a search
    // from 6 would wrap to row 2 as well.
    EXPECT_EQ(w->nextStart(), 0);
    Press(w, 1);
    EXPECT_EQ(Selected(), std::vector<int>{2});
    // An empty text does nothing at all.
    quorvel::testing::SetText(w, 103, "");
    // Boxes() hands over the boxes recorded since its last call, so this call clears older ones
    // and the check after Press sees just what the empty search raised.
    Boxes();
    Press(w, 1);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Selected(), std::vector<int>{2});
}

TEST_F(Find, TheEditsFocusRestartsTheSearch)
{
    SmallBook();
    Open();
    FindWindow* w = OpenFind();
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    quorvel::testing::SetText(w, 103, "a");
    Press(w, 1);
    ASSERT_EQ(w->nextStart(), 1);
    // Focus goes to the radio first because setFocus on an edit that already has it sends no focus
    // event. The window was made active above for the same reason: focus events go to widgets of
    // the active window.
    ui::FindControl(w, 101)->setFocus();
    ui::FindControl(w, 103)->setFocus();
    EXPECT_EQ(w->nextStart(), 0);
}

TEST_F(Find, NoMatchSaysNotFindAndKeepsTheSelection)
{
    SmallBook();
    Open();
    Click(1);
    Click(2, Qt::ControlModifier);
    FindWindow* w = OpenFind();
    ASSERT_NE(w, nullptr);
    quorvel::testing::SetText(w, 103, "nobody");
    Boxes();
    Press(w, 1);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "messagebox");
    EXPECT_EQ(boxes[0].text, "not find");
    EXPECT_EQ(boxes[0].caption, "Address Book");
    EXPECT_EQ(boxes[0].type, ui::MB_OK | ui::MB_ICONINFORMATION | ui::MB_SETFOREGROUND);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
    EXPECT_EQ(w->lastResult(), kNoRecord);
    // A group is never an e-mail match.
    quorvel::testing::Check(w, 102, true);
    quorvel::testing::SetText(w, 103, "Team");
    Press(w, 1);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
}

TEST_F(Find, KeysTypedInTheFindWindowStayInIt)
{
    SmallBook();
    Open();
    // A row is selected so that Delete, if it reached the main window, would have something to act
    // on.
    Click(0);
    const std::string personal = Slurp("personal.inf"), group = Slurp("group.inf");
    FindWindow* w = OpenFind();
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    auto* edit = ui::FindControlAs<QLineEdit>(w, 103);
    edit->setFocus();
    QTest::keyClicks(edit, "anna");
    edit->setCursorPosition(1);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), "ana");
    // Ctrl+N, Ctrl+G, Ctrl+O and Ctrl+Q belong to the main window.
    bool dialog = false;
    // If a shortcut did open the dialog, its modal loop would block the test, so the callback
    // notes the dialog and rejects it.
    QPointer<QTimer> poll = quorvel::testing::WhenModal("P_PROPDLG_EG", [&](QWidget* d) {
        dialog = true;
        static_cast<QDialog*>(d)->reject();
    });
    for (Qt::Key k : {Qt::Key_N, Qt::Key_G, Qt::Key_O, Qt::Key_Q}) QTest::keyClick(edit, k, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // The callback refers to the local flag, so the poll must not outlive the test body.
    if (poll) delete poll.data();
    EXPECT_FALSE(dialog);
    ASSERT_TRUE(frame_);
    EXPECT_EQ(frame_->rows().size(), 4u);
    EXPECT_EQ(Selected(), std::vector<int>{0});
    EXPECT_EQ(Slurp("personal.inf"), personal);
    EXPECT_EQ(Slurp("group.inf"), group);
}

}  // namespace
