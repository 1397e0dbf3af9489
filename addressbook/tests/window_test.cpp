// The main window in process, driven by QTest: placement, snap, sorting by
// the header, its drags, column widths, enabling, the context menu and the
// keys, help, the about box against the end of the session, the recipient
// box and the hand-back to a port window in another process (fakeport).
#include "ombrel_fixture.h"
#include "quorvel/testing/modal.h"

#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/ui/session.h"

#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

namespace {

// The expected numbers hold only for an 800 x 800 work area, and the next test wants 500 x 400, so
// at most one of the two runs on a given primary screen and the other is skipped.
TEST_F(Ombrel, WindowOnTheDefaultScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.size() != QSize(800, 800)) GTEST_SKIP() << "for the default offscreen screen";
    SmallBook();
    Open();
    const QRect g = frame_->frameGeometry();
    EXPECT_EQ(g.topLeft(), QPoint(128, 240));
    EXPECT_EQ(g.width(), 544);
    EXPECT_LE(g.height(), 320);
    // Snapping may take off less than one whole row, so the height ends above 320 minus a row and
    // no higher than 320. With a row of 16 pixels that is 305 to 320.
    EXPECT_GT(g.height(), 320 - std::max(frame_->ListLine(), 16));
    EXPECT_EQ(Remainder(), 0);
    EXPECT_EQ(frame_->windowTitle(), "Address Book");
    Shot(frame_, "mode0");
}

// No book is put in place here, so the snap must also come out even for an empty list. The width
// leaves 10 pixels on either side: 10 + 480 + 10 = 500.
TEST_F(Ombrel, WindowOnASmallScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.size() != QSize(500, 400)) GTEST_SKIP() << "for a 500 x 400 screen";
    Open();
    const QRect g = frame_->frameGeometry();
    EXPECT_EQ(g.topLeft(), QPoint(10, 67));
    EXPECT_EQ(g.width(), 480);
    EXPECT_LE(g.height(), 266);
    EXPECT_EQ(Remainder(), 0);
}

// The entries are written before Open because the window takes its placement from them as it
// starts.
TEST_F(Ombrel, StoredPlacementAndZoom)
{
    WritePrivateProfileString("window", "x", "50", "loskin.ini");
    WritePrivateProfileString("window", "y", "60", "loskin.ini");
    WritePrivateProfileString("window", "width", "400", "loskin.ini");
    WritePrivateProfileString("window", "height", "300", "loskin.ini");
    WritePrivateProfileString("window", "zoom", "1", "loskin.ini");
    Open();
    ASSERT_TRUE(SpinUntil([&] { return frame_->isMaximized(); }, std::chrono::seconds(10)));
    const QMargins m = frame_->windowHandle()->frameMargins();
    // The stored width and height are those of the outer frame, while normalGeometry leaves the
    // frame out, so the margins come off first. With margins of 4 at each side, 400 would give
    // 392.
    EXPECT_EQ(frame_->normalGeometry().size(), QSize(400 - m.left() - m.right(), 300 - m.top() - m.bottom()));
    // A maximised window keeps its stored placement.
    EXPECT_EQ(GetPrivateProfileInt("window", "width", 0, "loskin.ini"), 400u);
    frame_->close();
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
    EXPECT_EQ(GetPrivateProfileInt("window", "zoom", 0, "loskin.ini"), 1u);
}

TEST_F(Ombrel, APartialRowIsSnappedOff)
{
    SmallBook();
    StartPort(1);
    // Both layouts are tried, without and with the recipient box, since the box shares the
    // window's height with the list and the snap has to allow for it.
    for (StartMode mode : {kModeAlone, kModeSet}) {
        Open(mode);
        ASSERT_EQ(Remainder(), 0);
        const int before = frame_->height();
        frame_->resize(frame_->width(), before + 7);
        // The snap follows the resize through the event loop. Waiting for a zero remainder alone
        // is not enough, so the height must also have left the value just set.
        ASSERT_TRUE(
            SpinUntil([&] { return frame_->height() != before + 7 && Remainder() == 0; }, std::chrono::seconds(10)))
            << "mode " << mode << ": " << frame_->height();
        const int r = std::max(frame_->ListLine(), 16);
        // A row counts as at least 16 pixels, so 7 % r is 7 and the window returns to its former
        // height: from 300, resized to 307, back to 300.
        EXPECT_EQ(frame_->height(), before + 7 - 7 % r) << "mode " << mode;
        // The frame is deleted directly instead of being closed, so quit is cleared first and this
        // teardown reports no exit. The next pass can then open a fresh window.
        frame_->quit = nullptr;
        delete frame_.data();
    }
}

TEST_F(Ombrel, HeaderClicksSort)
{
    SmallBook();
    // This replaces the group file with a count of 2 and then, for each group, the name, the memo,
    // the number of members and the byte length of the member names. Both groups are empty, hence
    // the zeros.
    Put("group.inf", U32(2) + Z("Team") + Z("") + U32(0) + U32(0) + Z("Alpha") + Z("") + U32(0) + U32(0));
    Open();
    using V = std::vector<std::string>;
    // Before any click the rows stand as stored, persons first and groups after them. Every sort
    // below keeps these two blocks apart.
    EXPECT_EQ(Names(), (V{"anna", "carl", "bert", "Team", "Alpha"}));
    const Columns& c = frame_->columns();
    // Thirty pixels to the right of a column's left edge is clear of the border, where a press
    // would start a width drag instead of a sort.
    const int name = c.col[1].left + 30, email = c.col[2].left + 30;
    ClickHeader(name);
    EXPECT_EQ(Names(), (V{"anna", "bert", "carl", "Alpha", "Team"}));
    ClickHeader(name);
    // A second click on the same column turns the order round inside each block; a third turns it
    // back.
    EXPECT_EQ(Names(), (V{"carl", "bert", "anna", "Team", "Alpha"}));
    ClickHeader(name);
    EXPECT_EQ(Names(), (V{"anna", "bert", "carl", "Alpha", "Team"}));
    ClickHeader(email);
    // The groups stood as Alpha, Team after the name sort and now return to Team, Alpha, so the
    // e-mail sort does not build on the rows as they were last shown.
    EXPECT_EQ(frame_->emailOrder(), 1);
    EXPECT_EQ(Names(), (V{"anna", "bert", "carl", "Team", "Alpha"}));  // b@b, then groups as stored
    // A new entry goes to the top of the sorted list.
    AddressEntry e;
    e.serviceName = "aaron";
    e.email = "a@a";
    // AppendPerson gives the entry's position in the book, Commit saves the book, and
    // InsertPersonRow uses that position to show the entry. The position is not the row number in
    // the list.
    const int pos = frame_->book().AppendPerson(e);
    ASSERT_TRUE(frame_->book().Commit(Change::NewPerson));
    frame_->InsertPersonRow(pos);
    EXPECT_EQ(Names(), (V{"aaron", "anna", "bert", "carl", "Team", "Alpha"}));
}

TEST_F(Ombrel, AnEmptyBookIsLeftAsItIsBySorting)
{
    Open();
    ClickHeader(frame_->columns().col[1].left + 30);
    ClickHeader(frame_->columns().col[2].left + 30);
    EXPECT_TRUE(frame_->rows().empty());
    EXPECT_EQ(frame_->nameOrder(), 1);
    // Without any entries there is nothing to group or to find, so these two commands are off,
    // while adding an address has to stay possible.
    EXPECT_FALSE(frame_->MenuItem(kCmdNewGroup)->isEnabled());
    EXPECT_FALSE(frame_->MenuItem(kCmdFind)->isEnabled());
    EXPECT_TRUE(frame_->MenuItem(kCmdNewAddress)->isEnabled());
}

TEST_F(Ombrel, HeaderDragsCollapseAndColumnWidthsAreKept)
{
    SmallBook();
    Open();
    QWidget* h = frame_->findChild<QWidget*>(kHeaderClass);
    auto* header = static_cast<ColumnHeader*>(h);
    const int y = h->height() / 2;
    // The name/e-mail border dragged left of the name column: the name collapses.
    QTest::mousePress(h, Qt::LeftButton, {}, QPoint(126, y));
    EXPECT_EQ(header->dragMode(), kDragName);
    auto* list = static_cast<AddressListView*>(frame_->list());
    EXPECT_EQ(list->dragLine(), 126);
    QTest::mouseMove(h, QPoint(60, y));
    QTest::mouseMove(h, QPoint(5, y));
    EXPECT_EQ(list->dragLine(), 5);
    // The release at 5 lies left of the name column's own edge at 26. The width would be 5 - 26 =
    // -21 and is held at 0, while the e-mail column keeps its 100 and moves left.
    QTest::mouseRelease(h, Qt::LeftButton, {}, QPoint(5, y));
    // A drag line of -1 means that no drag is under way.
    EXPECT_EQ(list->dragLine(), -1);
    EXPECT_EQ(frame_->columns().Widths().sender, 0);
    EXPECT_EQ(frame_->columns().Widths().date, 100);
    Shot(frame_, "header-name-collapsed");
    // Closing stores the widths, the memo's actual one included; the next start uses them.
    const int memo = frame_->columns().col[3].width();
    // The memo begins after 26 + 0 + 100 = 126 and takes all that is left of the header.
    EXPECT_EQ(memo, h->width() - 126);
    frame_->close();
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
    EXPECT_EQ(quitCode_, 0);
    // The stored entry names differ from the column titles: sender holds the name width, date the
    // e-mail width and subject the memo width.
    EXPECT_EQ(InBox("attribute"), 26);
    EXPECT_EQ(InBox("sender"), 0);
    EXPECT_EQ(InBox("date"), 100);
    EXPECT_EQ(InBox("subject"), memo);
    Open();
    // A collapsed column has equal edges, here 26 and 26, and must come back that way instead of
    // being given a default width.
    EXPECT_EQ(frame_->columns().col[1], (Column{26, 26}));
    EXPECT_EQ(frame_->columns().col[3].right, frame_->findChild<QWidget*>(kHeaderClass)->width());
}

TEST_F(Ombrel, RightPressOpensTheContextMenuAndKeepsTheSelection)
{
    SmallBook();
    Open();
    QListView* v = frame_->list();
    Click(0);
    // The first pass has row 0 selected, the second rows 0 and 2. The right press lands on row 1
    // both times, which is in neither selection, so a change made by the press would show.
    for (int selected : {1, 2}) {
        if (selected == 2) Click(2, Qt::ControlModifier);
        ASSERT_EQ(frame_->SelectedCount(), selected);
        QTest::mousePress(v->viewport(), Qt::RightButton, {}, v->visualRect(v->model()->index(1, 0)).center());
        ASSERT_TRUE(SpinUntil([&] { return frame_->contextMenu()->isVisible(); }, std::chrono::seconds(5)));
        QAction* properties = nullptr;
        for (QAction* a : frame_->contextMenu()->actions())
            if (a->objectName() == "103") properties = a;
        ASSERT_NE(properties, nullptr);
        // Properties works on a single entry, so it is enabled for one selected row and disabled
        // for two.
        EXPECT_EQ(properties->isEnabled(), selected == 1);
        EXPECT_EQ(frame_->SelectedCount(), selected);  // the press never reached the list
        EXPECT_FALSE(v->selectionModel()->isRowSelected(1));
        // The menu has to be hidden again, or the wait in the second pass would be met at once by
        // the menu of the first.
        frame_->contextMenu()->hide();
    }
}

TEST_F(Ombrel, KeysOfTheMainWindow)
{
    SmallBook();
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.data()));
    {
        // Keys typed in another top-level window never reach the accelerators.
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        QTest::keyClick(&other, Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // Ctrl+Q is the Exit key, so a leak from the other window would have closed this one.
        ASSERT_TRUE(frame_);
    }
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.data()));
    Click(1);
    const Rows before = frame_->rows();
    // Ctrl+P belongs to no command in the menus. It must change neither the rows nor the
    // selection.
    QTest::keyClick(frame_->list(), Qt::Key_P, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame_->rows(), before);
    EXPECT_EQ(frame_->SelectedCount(), 1);
    // InBox gives -99 for an entry that is not stored. The widths are written at the close, so
    // none may be there yet.
    EXPECT_EQ(InBox("attribute"), -99);
    ASSERT_TRUE(frame_);
    QTest::keyClick(frame_->list(), Qt::Key_F4, Qt::ControlModifier);
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }, std::chrono::seconds(10)));
    EXPECT_EQ(InBox("attribute"), 26);
    EXPECT_EQ(quitCode_, 0);
}

TEST_F(Ombrel, MenusCarryTheirTexts)
{
    Open();
    QStringList texts;
    for (QAction* top : frame_->menuBar()->actions()) {
        texts << top->text();
        for (QAction* a : top->menu()->actions())
            if (!a->isSeparator()) texts << a->text();
    }
    // Titles and items are gathered into one flat list in menu order, so an item that is moved
    // fails the comparison just as a changed text does.
    EXPECT_EQ(texts, (QStringList{"&File", "&New address ...\tCtrl+N", "New &group ...\tCtrl+G", "&To\\Ctrl+T",
                                  "Pr&operties ...\tCtrl+O", "&Delete ...\tDelete", "&Import", "&Find ...\tCtrl+F",
                                  "E&xit\tCtrl+Q", "&Help", "&Contents\tF1", "&About ..."}));
}

TEST_F(Ombrel, HelpIsOpenedAtContextFiveAndClosedAtTheEnd)
{
    // The script decides whether the help call succeeds. The loop opens a new window each time, so
    // the record is cleared to keep the first pass out of the second's counts.
    for (const char* answer : {"ok", "fail"}) {
        ui::UseScript({{"help", answer}});
        ui::ClearRecord();
        Open();
        frame_->SendMessage(ui::WM_COMMAND, kCmdHelp, 0);
        frame_->close();
        ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
        std::vector<ui::RecordEntry> help, boxes;
        for (const auto& e : ui::Record()) {
            if (e.kind == "help") help.push_back(e);
            if (e.kind == "messagebox") boxes.push_back(e);
        }
        // The opening tells the user the help file is not installed; the close shows nothing.
        ASSERT_EQ(boxes.size(), 1u) << answer;
        EXPECT_TRUE(boxes[0].text.contains("wem.hlp\" is not installed, so help topic 5"))
            << boxes[0].text.toStdString();
        // Only a help call that succeeded is followed by HELP_QUIT at the close: two entries for
        // "ok", and just the opening one for "fail".
        ASSERT_EQ(help.size(), std::string(answer) == "ok" ? 2u : 1u) << answer;
        EXPECT_TRUE(help[0].text.endsWith("wem.hlp>wemhlp")) << help[0].text.toStdString();
        EXPECT_EQ(help[0].type, ui::HELP_CONTEXT);
        EXPECT_EQ(help[0].args, QStringList{"5"});
        if (help.size() == 2) {
            // The closing call has to name the same file and window as the opening one.
            EXPECT_EQ(help[1].text, help[0].text);
            EXPECT_EQ(help[1].type, ui::HELP_QUIT);
        }
    }
}

TEST_F(Ombrel, TheSessionEndIsRefusedWhileTheAboutBoxIsOpen)
{
    SmallBook();
    Open();
    // This starts as TRUE so that the check below fails if the callback for the box never runs.
    BOOL during = TRUE;
    QString title;
    // The callback is registered before the command is sent, because SendMessage returns only once
    // the modal box has been closed, and it is the callback that closes it.
    quorvel::testing::WhenModal("ABOUTBOX_DRAVEL_EG", [&](QWidget* box) {
        title = box->windowTitle();
        Shot(box, "about");
        during = frame_->OnQueryEndSession();
        EXPECT_FALSE(ui::QueryEndSession());
        box->close();
    });
    frame_->SendMessage(ui::WM_COMMAND, kCmdAbout, 0);
    EXPECT_EQ(title, "About Address Book");
    EXPECT_FALSE(during);
    ASSERT_TRUE(frame_);  // a refused end closes nothing
    EXPECT_EQ(frame_->OnQueryEndSession(), TRUE);
    EXPECT_TRUE(ui::QueryEndSession());  // granted, then the session's end closes the window
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
    EXPECT_EQ(InBox("attribute"), 26);
    // The default of 7 tells a stored 0, for a window that was not maximised, from an entry that
    // was never written.
    EXPECT_EQ(GetPrivateProfileInt("window", "zoom", 7, "loskin.ini"), 0u);
    EXPECT_EQ(quitCode_, 0);
}

TEST_F(Ombrel, RecipientRowsAreUniqueAndFollowDeletes)
{
    SmallBook();
    StartPort(1);
    Open(kModeSet);
    EXPECT_EQ(frame_->box()->Button(kIdHandBack)->text(), "Set");
    EXPECT_FALSE(frame_->box()->Button(kIdAddToBox)->isEnabled());
    EXPECT_FALSE(frame_->box()->Button(kIdHandBack)->isEnabled());
    Click(0);
    EXPECT_TRUE(frame_->box()->Button(kIdAddToBox)->isEnabled());
    Press(kIdAddToBox);
    // The second press finds person 0 already in the box and adds no further row.
    Press(kIdAddToBox);
    EXPECT_EQ(frame_->recipients().rows().size(), 1u);
    // Row 3 is the group, after three persons. Row 0 is still selected, so the To command meets
    // one recipient it has and one that is new. A row's number counts within its kind, hence Group
    // 0.
    Click(3, Qt::ControlModifier);
    frame_->SendMessage(ui::WM_COMMAND, kCmdTo, 0);  // the "To" command as the menu's
    EXPECT_EQ(frame_->recipients().rows(), (Rows{{RowKind::Person, 0}, {RowKind::Group, 0}}));
    EXPECT_TRUE(frame_->box()->Button(kIdHandBack)->isEnabled());
    Shot(frame_, "mode1-recipients");
    // A delete in the list removes its recipient row first.
    Click(0);
    frame_->SendMessage(ui::WM_COMMAND, kCmdDelete, 0);
    EXPECT_EQ(frame_->recipients().rows(), (Rows{{RowKind::Group, 0}}));
    // A deleted person keeps its position in the book but is no longer live, so the positions held
    // by other rows stay valid.
    EXPECT_FALSE(frame_->book().IsLivePerson(0));
    EXPECT_EQ(Names(), (std::vector<std::string>{"carl", "bert", "Team"}));
    // <<Delete removes the selected recipient rows.
    QListView* box = frame_->box()->list();
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualRect(box->model()->index(0, 0)).center());
    EXPECT_TRUE(frame_->box()->Button(kIdDeleteFromBox)->isEnabled());
    Press(kIdDeleteFromBox);
    EXPECT_TRUE(frame_->recipients().empty());
    EXPECT_FALSE(frame_->box()->Button(kIdHandBack)->isEnabled());
}

// The hook returns the error an operation is to fail with, or 0 to let it go ahead. Only writes to
// personal.inf fail, so the rest of the run saves normally.
DWORD FailPersonalWrites(quorvel::file::FileOp op, const std::filesystem::path& host)
{
    return op == quorvel::file::FileOp::Write && host.filename() == "personal.inf" ? DWORD(ERROR_DISK_FULL) : DWORD(0);
}

TEST_F(Ombrel, AChangeWhoseSaveFailedIsTriedOnceMoreAtTheEnd)
{
    SmallBook();
    Open();
    quorvel::file::SetFaultHook(&FailPersonalWrites);
    frame_->book().AppendPerson({0, "dora", "dora@d.org", ";;", ""});
    // The failed Commit leaves dora in the book in memory, with the save still owed.
    EXPECT_FALSE(frame_->book().Commit(Change::NewPerson));
    ui::ClearRecord();
    // The fault is lifted before the close so that the retry can succeed. The record was cleared
    // just before, so a box seen later can only come from the close.
    quorvel::file::SetFaultHook(nullptr);
    frame_->close();
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
    EXPECT_NE(Slurp("personal.inf").find(Z("dora")), std::string::npos) << "saved as the window went";
    EXPECT_TRUE(ui::Record().empty()) << "without a box";
    // The exit code stays 1 although the retry worked, because a failure was already reported
    // during the run.
    EXPECT_EQ(quitCode_, 1) << "a box of the run told of a save that failed";
}

TEST_F(Ombrel, HandBackOfOnePerson)
{
    Put("personal.inf", U32(1) + Person("ab", "a@b"));
    StartPort(1);
    Open(kModeSet);
    Click(0);
    Press(kIdAddToBox);
    Press(kIdHandBack);
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
    EXPECT_EQ(quitCode_, 0);
    const ui::ATOM atom = ui::GlobalFindAtom("c:\\TempFile");
    ASSERT_NE(atom, 0);
    // The port prints the atom, the file name, the length and the bytes. Each address ends in a
    // comma, so a@b gives 4 bytes; the closing 00 is in the file but not in the length.
    EXPECT_EQ(PortLines(), QStringList{QString("got %1 c:\\TempFile 4 61 40 62 2c 00").arg(atom)});
    EXPECT_EQ(InBox("attribute"), -99);  // not written after a hand-back
}

TEST_F(Ombrel, HandBackOfAnEmptyGroup)
{
    Put("personal.inf", U32(1) + Person("ab", "a@b"));
    Put("group.inf", U32(1) + Z("nobody") + Z("") + U32(0) + U32(0));
    StartPort(1);
    Open(kModeMail);
    EXPECT_EQ(frame_->box()->Button(kIdHandBack)->text(), "Mail");
    // Row 1 is the group, since the book holds one person.
    Click(1);
    Press(kIdAddToBox);
    Press(kIdHandBack);
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
    const QStringList lines = PortLines();
    ASSERT_EQ(lines.size(), 1);
    // A group without members still produces a file and a message: length 0 and just the closing
    // 00.
    EXPECT_TRUE(lines[0].endsWith("c:\\TempFile 0 00")) << lines[0].toStdString();
}

// Twenty persons with addresses of equal length, so that the split into files can be worked out by
// hand: 27 letters, @ and two digits make 30 characters, or 31 with the comma.
class OmbrelBlocks : public Ombrel {
protected:
    void SetUp() override
    {
        Ombrel::SetUp();
        std::string file = U32(20);
        for (int i = 0; i < 20; ++i) file += Person("p" + std::to_string(10 + i), Address(i));
        Put("personal.inf", file);
    }
    static std::string Address(int i) { return std::string(27, char('a' + i)) + "@" + std::to_string(10 + i); }
    void ChooseAll()
    {
        frame_->list()->setFocus();
        QTest::keyClick(frame_->list(), Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(frame_->SelectedCount(), 20);
        Press(kIdAddToBox);
    }
    // The range leaves out its end, and the closing NUL is added once per file, not once per
    // address.
    std::string Expected(int from, int to) const
    {
        std::string s;
        for (int i = from; i < to; ++i) s += Address(i) + ",";
        return Hex(s + '\0');
    }
};

TEST_F(OmbrelBlocks, TwentyAddressesGoInFourFilesInOrder)
{
    StartPort(4);
    Open(kModeSet);
    ChooseAll();
    Press(kIdHandBack);
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
    const QStringList lines = PortLines();
    ASSERT_EQ(lines.size(), 4);
    const char* names[] = {"c:\\Temp0.adr", "c:\\Temp1.adr", "c:\\Temp2.adr", "c:\\TempFile"};
    // Six addresses of 31 bytes make 186 and the last two make 62. Addresses are not cut across
    // files, and TempFile comes last with the remainder.
    const int lengths[] = {186, 186, 186, 62};
    for (int i = 0; i < 4; ++i) {
        const QString expect = QString("got %1 %2 %3 %4")
                                   .arg(ui::GlobalFindAtom(names[i]))
                                   .arg(names[i])
                                   .arg(lengths[i])
                                   .arg(QString::fromStdString(Expected(6 * i, std::min(6 * i + 6, 20))));
        // For i = 3 the range is 18 to min(24, 20) = 20, the last two addresses.
        EXPECT_EQ(lines[i], expect);
    }
}

TEST_F(OmbrelBlocks, APortThatIsGoneGetsFilesAndAtomsButNoMessage)
{
    StartPort(1);
    Open(kModeSet);
    // The port is killed only after the window has opened with it, so the loss is met at the
    // hand-back itself.
    port_.kill();
    port_.waitForFinished();
    ChooseAll();
    Press(kIdHandBack);
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
    EXPECT_EQ(quitCode_, 0);
    for (const char* name : {"c:\\Temp0.adr", "c:\\Temp1.adr", "c:\\Temp2.adr", "c:\\TempFile"}) {
        EXPECT_NE(ui::GlobalFindAtom(name), 0) << name;
        EXPECT_TRUE(std::filesystem::exists(*quorvel::file::HostPath(name))) << name;
    }
    EXPECT_TRUE(port_.readAllStandardOutput().isEmpty());
}

DWORD FailTemp1(quorvel::file::FileOp op, const std::filesystem::path& host)
{
    return op == quorvel::file::FileOp::Open && host.filename() == "Temp1.adr" ? DWORD(ERROR_ACCESS_DENIED) : DWORD(0);
}

// The second of the four files fails, when Temp0.adr has already had its turn. The hand-back must
// be all or nothing: no atom is left, no message goes out and the window stays open with its
// recipients.
TEST_F(OmbrelBlocks, AFileThatCannotBeWrittenHandsNothingBack)
{
    StartPort(4);
    Open(kModeSet);
    ChooseAll();
    quorvel::file::SetFaultHook(&FailTemp1);
    ui::ClearRecord();
    Press(kIdHandBack);
    QCoreApplication::processEvents();
    ASSERT_TRUE(frame_);  // kept open
    auto boxes = ui::Record();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Could not write c:\\Temp1.adr: Permission denied.\nNo addresses were handed back.");
    EXPECT_EQ(boxes[0].caption, "Address Book");
    for (const char* name : {"c:\\Temp0.adr", "c:\\Temp1.adr", "c:\\TempFile"})
        EXPECT_EQ(ui::GlobalFindAtom(name), 0) << name;
    EXPECT_EQ(InBox("attribute"), -99);
    // The port is given 200 ms in which it must stay silent.
    EXPECT_FALSE(port_.waitForReadyRead(200));
    // Lifted: the next press hands everything back, from Temp0.adr on.
    quorvel::file::SetFaultHook(nullptr);
    Press(kIdHandBack);
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
    const QStringList lines = PortLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains("c:\\Temp0.adr 186 "));
    EXPECT_TRUE(lines[3].contains("c:\\TempFile 62 "));
}

TEST_F(Ombrel, JapaneseNamesOnADoubleByteMachine)
{
    // The code page has to be in place before Open, because the names in the files are plain bytes
    // that are turned into text by it.
    std::ofstream(root_ / "machine.ini") << "[Locale]\r\nAnsiCodePage=932\r\n";
    const std::string yamada = "\x8e\x52\x93\x63\x91\xbe\x98\x59", suzuki = "\x97\xe9\x96\xd8";
    const std::string sales = "\x89\x63\x8b\xc6\x95\x94", memo = "\x83\x81\x83\x82";
    Put("personal.inf", U32(2) + Person(yamada, "yamada@example.jp", ";;", memo) + Person(suzuki, "suzuki@example.jp"));
    // The length of the member names counts bytes and not characters: four characters of two bytes
    // plus the NUL make 9.
    Put("group.inf", U32(1) + Z(sales) + Z(memo) + U32(1) + U32(std::uint32_t(yamada.size() + 1)) + Z(yamada));
    StartPort(1);
    Open(kModeSet);
    EXPECT_EQ(frame_->list()->model()->index(0, 0).data().toString(), QString::fromUtf8("山田太郎"));
    Click(0);
    Click(2, Qt::ControlModifier);
    Press(kIdAddToBox);
    EXPECT_EQ(frame_->box()->list()->model()->index(0, 0).data().toString(),
              QString::fromUtf8("山田太郎<yamada@example.jp>"));
    Shot(frame_, "cp932-recipients");
}

}  // namespace

namespace {

// Recipient rows are unique, but the addresses they expand to are not compared with each other, so
// someone chosen both directly and through a group appears twice.
TEST_F(Ombrel, ADeletedMemberIsNotSentAndATwiceChosenPersonGoesTwice)
{
    Put("personal.inf", U32(3) + Person("p0", "zero@x") + Person("p1", "one@x") + Person("p2", "two@x"));
    Put("group.inf", U32(1) + Z("trio") + Z("") + U32(3) + U32(9) + Z("p0") + Z("p1") + Z("p2"));
    StartPort(1);
    Open(kModeSet);
    Click(1);
    frame_->SendMessage(ui::WM_COMMAND, kCmdDelete, 0);  // p1, still a member of trio
    ASSERT_EQ(Names(), (std::vector<std::string>{"p0", "p2", "trio"}));
    // After the delete the rows are p0, p2 and trio, so clicks on 1 and 2 choose p2 and the group.
    Click(1);
    Click(2, Qt::ControlModifier);
    Press(kIdAddToBox);
    Press(kIdHandBack);
    ASSERT_TRUE(SpinUntil([&] { return !frame_; }));
    const QStringList lines = PortLines();
    ASSERT_EQ(lines.size(), 1);
    // First p2 itself, then trio without the deleted p1: 6 + 7 + 6 = 19 bytes with the commas.
    EXPECT_TRUE(lines[0].endsWith(QString::fromStdString(" 19 " + Hex(std::string("two@x,zero@x,two@x,") + '\0'))))
        << lines[0].toStdString();
}

}  // namespace
