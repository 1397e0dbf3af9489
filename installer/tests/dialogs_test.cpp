// The installer's dialogs offscreen: built templates, the F3 key, the copy
// progress, the model choice and the disk prompt, with shots of each.
#include "copy_engine.h"
#include "dialogs.h"
#include "fixture.h"

#include "quorvel/testing/modal.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QPushButton>
#include <QScreen>

#include <map>

using namespace quorvel::installer;
using namespace quorvel::testing;
using quorvel::ui::FindControlAs;

namespace {

// The folder lies under the current directory and may exist already; a later run writes over shots
// of the same name.
fs::path Shots()
{
    fs::path p = fs::current_path() / "installer_shots";
    fs::create_directories(p);
    return p;
}

// grab() renders the widget itself and does not read the screen, so it works offscreen as well.
// The result of save() is not looked at: a shot that cannot be written does not fail a test.
void Shot(QWidget* w, const char* name) { w->grab().save(QString::fromStdString((Shots() / name).string())); }

class InstallerDialogs : public InstallerRoot {
protected:
    // The base set-up goes first, because the registration dereferences in_. The progress classes
    // are then in place before a test body makes its first dialog.
    void SetUp() override
    {
        InstallerRoot::SetUp();
        RegisterProgressClasses(*in_);
    }
};

TEST_F(InstallerDialogs, CentringByScreenWidth)
{
    // Under 1000 pixels wide: two thirds of the free height; else the middle.
    EXPECT_EQ(CenterPosition({800, 600}, {200, 120}), QPoint(300, 320));
    // Horizontally (1024 - 200) / 2 = 412 and vertically (768 - 120) / 2 = 324. In the narrow case
    // above, the free height of 480 gives 320 at two thirds, against 240 for the middle.
    EXPECT_EQ(CenterPosition({1024, 768}, {200, 120}), QPoint(412, 324));
    QScreen* s = QGuiApplication::primaryScreen();
    // The expected place below is worked out for a screen 800 pixels wide, so another width stops
    // the test here and not with a puzzling offset later.
    ASSERT_EQ(s->geometry().width(), 800);
    InstallerDialog d(*ResourceTemplate("waiting"), *in_, false);
    ASSERT_TRUE(d.Create());
    d.show();
    QPoint want = CenterPosition({800, 600}, d.size());
    EXPECT_NEAR(d.geometry().x(), want.x(), 4);
    EXPECT_NEAR(d.geometry().y(), want.y(), 4);
    // 300 is half of the 600 pixels used for the expected place; the dialog's own middle has to
    // lie lower than that.
    EXPECT_GT(d.pos().y() + d.height() / 2, 300);  // below the middle
    EXPECT_TRUE(ResourceTemplate("SelectDrive"));  // resource names ignore case
}

TEST_F(InstallerDialogs, RestartDialog)
{
    // A 30-character text 214 widens the dialog and stacks its buttons.
    in_->texts.Parse("[LANG 0804]\n214\t" + std::string(30, 'R') + "\n");
    auto t = BuildWinRestart(*in_);
    EXPECT_EQ(t.cx, 155);
    ASSERT_EQ(t.items.size(), 3u);
    // The width of 155 is a button's 135 units with 10 on either side. The buttons are 14 high and
    // start 20 apart, which leaves a gap of 6.
    EXPECT_EQ(t.items[0].rect, (quorvel::ui::DlgRect{10, 60, 135, 14}));
    EXPECT_EQ(t.items[1].rect, (quorvel::ui::DlgRect{10, 80, 135, 14}));
    // A fresh table drops the 30-character text 214 before the real strings are loaded, so the
    // second build measures the real ones.
    in_->texts = Texts();
    in_->texts.LoadBeside();
    in_->state.result = SetupResult::kInstalledRestart;
    auto wide = BuildWinRestart(*in_);
    EXPECT_EQ(wide.cx, 230);
    EXPECT_EQ(wide.cy, 114);  // the tip's room
    // RunWinRestart does not return until its dialog ends, so the code that presses the button has
    // to be lined up before that call.
    WhenModal("WIN_RESTART", [](QWidget* d) {
        Shot(d, "win_restart.png");
        Press(d, kRestartButton);
    });
    EXPECT_EQ(RunWinRestart(*in_, 2), 1);
    bool ended = false;
    // The last "endsession" record decides, and with none at all the flag stays false. The flags
    // value 2 given to RunWinRestart has to come out as its first argument.
    for (const auto& r : quorvel::ui::Record())
        if (r.kind == "endsession") ended = r.args == QStringList{"2", "0"};
    EXPECT_TRUE(ended);
}

// Puts the cancel question behind Exit and leaves the other commands to InstallerDialog. The
// counter rises before the question is put, so an answer of No counts too.
class ExitAsks : public InstallerDialog {
public:
    using InstallerDialog::InstallerDialog;
    int asked = 0;

protected:
    bool OnCommand(int id) override
    {
        if (id == kExitCommand) {
            ++asked;
            if (ConfirmCancel(in_) == quorvel::ui::IDYES) EndDialog(0);
            return true;
        }
        return InstallerDialog::OnCommand(id);
    }
};

// Three passes over the same key: scripted Yes answers after a removal and after an installation,
// then a real message box answered with No, and last a dialog made without the hook.
TEST_F(InstallerDialogs, F3IsExit)
{
    for (SetupResult r : {SetupResult::kDriverRemoved, SetupResult::kInstalled}) {
        // A scripted "yes" lets ConfirmCancel return without a box on the screen. Script and
        // record are renewed in both rounds, so exactly one record is expected each time.
        quorvel::ui::UseScript({{"messagebox", "yes"}});
        quorvel::ui::ClearRecord();
        in_->state.result = r;
        ExitAsks d(*ResourceTemplate("FONT"), *in_, true);
        ASSERT_TRUE(d.Create());
        d.show();
        // The key is sent to a control inside the dialog and not to the dialog itself, because the
        // control with the focus is what receives a key in real use.
        QWidget* list = d.GetDlgItem(110);
        ASSERT_NE(list, nullptr);
        QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
        QApplication::sendEvent(list, &f3);
        // The Exit command may arrive through the event queue after sendEvent has returned. The
        // loop stops as soon as it is counted and gives up after 50 rounds, so a lost key fails
        // the check below and does not hang the test.
        for (int i = 0; i < 50 && d.asked == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(d.asked, 1);
        auto rec = quorvel::ui::Record();
        ASSERT_EQ(rec.size(), 1u);
        // The question depends on what was done: text 123 after a driver was removed, 124 after an
        // installation.
        EXPECT_EQ(rec[0].text, in_->texts.Show(r == SetupResult::kDriverRemoved ? 123 : 124));
        // The second button of a Yes/No box is No, so pressing Enter without reading keeps the
        // installer going.
        EXPECT_EQ(rec[0].type & quorvel::ui::MB_DEFBUTTON2, static_cast<UINT>(quorvel::ui::MB_DEFBUTTON2));
    }
    // F3 in the cancel question's own box does nothing: the box stays, no second question.
    quorvel::ui::UseProduct();
    {
        // From here the question is a real QMessageBox, since the scripted answers have been
        // switched off just above.
        in_->state.result = SetupResult::kInstalled;
        ExitAsks d(*ResourceTemplate("FONT"), *in_, true);
        ASSERT_TRUE(d.Create());
        d.show();
        int boxesSeen = 0;
        QTimer poll;
        // The message box runs an event loop of its own, and the test's code after the key cannot
        // continue until it closes. A timer still fires inside that loop, so the box is examined
        // and answered from here.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Stopped before events are processed further down; otherwise the timer could fire
            // again inside this handler and count the same box twice.
            poll.stop();
            ++boxesSeen;
            Shot(box, "cancel_question.png");
            // The buttons get the key as well as the box, so the result does not depend on which
            // of them has the focus.
            for (QAbstractButton* b : box->buttons()) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
                QApplication::sendEvent(b, &key);
            }
            QKeyEvent key(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
            QApplication::sendEvent(box, &key);
            // Gives a queued Exit command time to arrive. Checking at once could pass merely
            // because the second question had not come up yet.
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            EXPECT_EQ(d.asked, 1);
            EXPECT_EQ(QApplication::activeModalWidget(), box);
            box->button(QMessageBox::No)->click();
        });
        poll.start(5);
        QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
        QApplication::sendEvent(d.GetDlgItem(110), &f3);
        for (int i = 0; i < 200 && boxesSeen == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A few more rounds bring out a late second question before the counters are compared.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(boxesSeen, 1);
        EXPECT_EQ(d.asked, 1);
        EXPECT_TRUE(d.isVisible());  // No keeps the dialog
    }
    // Back to scripted answers, with none in the list, so that the rest of the test does not run
    // with real message boxes.
    quorvel::ui::UseScript({});

    // Without the hook F3 is an ordinary key.
    ExitAsks plain(*ResourceTemplate("FONT"), *in_, false);
    // The dialog is never shown here; Create alone makes its controls, which is enough to send one
    // of them a key.
    ASSERT_TRUE(plain.Create());
    QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    QApplication::sendEvent(plain.GetDlgItem(110), &f3);
    QCoreApplication::processEvents();
    EXPECT_EQ(plain.asked, 0);
}

// A background window that counts the clicks it gets.
class Clicks : public QWidget {
public:
    int clicks = 0;
    // Sends the press straight to the widget, with no window system in between. A disabled QWidget
    // drops mouse events, so the count stays as it was while a modal question has this window
    // disabled.
    void Click()
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(this, &press);
    }

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

// Renders the widget anew at each call, so the colour is that of the present state, in coordinates
// that start at the widget's own corner.
QColor At(QWidget* w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }

TEST_F(InstallerDialogs, CopyProgressBar)
{
    // Declared before host, so it outlives host: locals are destroyed in the reverse order.
    auto parent = std::make_unique<QWidget>();
    parent->resize(800, 600);
    parent->show();
    in_->window = parent.get();
    WindowDialogs host(*in_);
    host.OpenCopyProgress();
    ASSERT_NE(host.copying(), nullptr);
    // Relies on the bar being the first direct child of COPYING; the file line is the other one.
    QWidget* bar = host.copying()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(bar, nullptr);
    // The bar and the file line draw in the bold 12-pixel form of the template's face,
    // as the platform maps that face.
    const auto t = *ResourceTemplate("COPYING");
    QFont bold = quorvel::ui::DialogFont(t.face, t.points);
    bold.setPixelSize(12);
    bold.setBold(true);
    const auto children = host.copying()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 2);
    for (QWidget* c : children) {
        EXPECT_EQ(c->font().family(), bold.family());
        EXPECT_EQ(c->font().pixelSize(), 12);
        EXPECT_TRUE(c->font().bold());
    }
    // With a range of 5, one step is worth 20 percent.
    host.SetProgressRange(5);
    Shot(host.copying(), "copying_0.png");
    // The figure is padded to three places, as in "  0%", " 20%" and "100%".
    EXPECT_EQ(bar->accessibleName(), "  0%");
    // At 0 the done part is its one column inside the frame; the rest is white.
    EXPECT_EQ(At(bar, 0, bar->height() / 2), QColor(Qt::black));
    EXPECT_EQ(At(bar, 1, bar->height() / 2), QColor(0, 0, 255));
    EXPECT_EQ(At(bar, 2, bar->height() / 2), QColor(Qt::white));
    host.StepProgress();
    EXPECT_EQ(bar->accessibleName(), " 20%");
    // Setting the range again must keep the position: one step before and four after make 5 of 5.
    // A bar that went back to 0 would end at 80%.
    host.SetProgressRange(5);
    for (int i = 0; i < 4; ++i) host.StepProgress();
    host.ShowCopyFile("QL5380N.DRV");
    EXPECT_EQ(bar->accessibleName(), "100%");
    Shot(host.copying(), "copying_5.png");
    // Full: blue to the right edge inside the frame.
    EXPECT_EQ(At(bar, 2, 2), QColor(0, 0, 255));
    // The rightmost column, width - 1, belongs to the frame, so width - 2 is the last one the blue
    // can reach.
    EXPECT_EQ(At(bar, bar->width() - 2, 2), QColor(0, 0, 255));

    // A dialog opened while COPYING is up takes input.
    quorvel::ui::UseScript({});
    InstallerDialog other(*ResourceTemplate("CONFIRMDLG"), *in_, false);
    ASSERT_TRUE(other.Create());
    other.show();
    // COPYING is modeless: it must neither disable a dialog opened after it nor be disabled by
    // that dialog being shown.
    EXPECT_TRUE(other.isEnabled());
    EXPECT_TRUE(host.copying()->isEnabled());
    host.CloseCopyProgress();
    EXPECT_EQ(host.copying(), nullptr);
}

TEST_F(InstallerDialogs, ConfirmAndVersionShots)
{
    // Asked about entry 0, the dialog has a later font at entry 2; asked about entry 2, it has
    // none. That difference is what switches button 1004.
    in_->files[0].Set(kKindFont, false, '1', "F1.TTF");
    in_->files[1].Set(kKindSkip, false, '1', "Face");
    in_->files[2].Set(kKindFont, false, '1', "F2.TTF");
    WhenModal("CONFIRMDLG", [](QWidget* d) {
        Shot(d, "confirmdlg.png");
        EXPECT_TRUE(d->findChild<QWidget*>("1004")->isEnabled());  // a later font
        Press(d, 1004);
    });
    // Button 1004 comes back as kYesToAll, while the No button below comes back as its plain id.
    EXPECT_EQ(RunConfirmDlg(*in_, "F1.TTF", 0), kYesToAll);
    WhenModal("CONFIRMDLG", [](QWidget* d) {
        EXPECT_FALSE(d->findChild<QWidget*>("1004")->isEnabled());  // none after the last
        Press(d, 4);
    });
    EXPECT_EQ(RunConfirmDlg(*in_, "F2.TTF", 2), 4);  // No: the button's own id

    // The copy in the system folder is the higher version, 0.950 against 0.900 on the source disk,
    // which gives VER_CHECK something to ask about.
    fs::copy_file(fs::path(SHELL_PE_FIXTURES) / "V950.DLL", Host("c/windows/system/A.DRV"));
    fs::create_directories(Host("d/QUORVEL/DISK1"));
    fs::copy_file(fs::path(SHELL_PE_FIXTURES) / "V900.DLL", Host("d/QUORVEL/DISK1/A.DRV"));
    FILETIME old{0xEA8EDE00u, 0x01BAD719u};
    {
        // Share mode 0 keeps others from opening the file, so f lives in a block of its own and is
        // gone before the dialog's texts are built. The two null arguments below leave the
        // creation and access times alone.
        quorvel::file::File f("D:\\QUORVEL\\DISK1\\A.DRV", GENERIC_WRITE, 0, OPEN_EXISTING);
        ASSERT_TRUE(SetFileTime(f.handle(), nullptr, nullptr, &old));
    }
    // Entry 0 was a font for CONFIRMDLG and now becomes the system file that both version-check
    // calls look up by index 0.
    in_->files[0].Set(kKindSystem, true, '1', "A.DRV");
    auto t = BuildVerCheck(*in_, 0);
    // The style word carries other bits beside the button's kind, so it is masked before the
    // comparison.
    EXPECT_EQ(t.items[1].style & quorvel::ui::BS_TYPEMASK, static_cast<DWORD>(quorvel::ui::BS_DEFPUSHBUTTON));
    // The background takes no input while the question is up, and takes it again after.
    Clicks background;
    background.resize(640, 480);
    background.show();
    in_->window = &background;
    in_->state.versionType = true;
    // The handler captures background by reference, which holds because it runs inside
    // RunVerCheck, while that window still exists.
    WhenModal("VER_CHECK", [&](QWidget* d) {
        Shot(d, "ver_check.png");
        QString text = quorvel::ui::FindControlAs<QLabel>(d, kVerCheckText)->text();
        EXPECT_TRUE(text.contains("0.950")) << text.toStdString();
        EXPECT_TRUE(text.contains("0.900")) << text.toStdString();
        background.Click();
        EXPECT_EQ(background.clicks, 0);
        EXPECT_TRUE(d->isEnabled());
        Press(d, 2);
    });
    // Button 2 is reported as 0 and not as its own id, unlike the No of CONFIRMDLG.
    EXPECT_EQ(RunVerCheck(*in_, 0), 0);
    background.Click();
    EXPECT_EQ(background.clicks, 1);
    // The window is a local that ends with this test, so the installer must not keep pointing at
    // it.
    in_->window = nullptr;
}

// Entries are the models marked as chosen, so a row number is not a model number: with model 1
// left out, row 0 is model 0 and row 1 is model 2. The dialog then writes the selection back into
// the marks.
TEST_F(InstallerDialogs, ModelsToRemove)
{
    const char* names[] = {"QL-5380N", "QL-5380", "QL-6100"};
    for (int m = 0; m < 3; ++m) {
        std::memcpy(in_->models[static_cast<size_t>(m)].data(), names[m], std::strlen(names[m]));
        in_->models[static_cast<size_t>(m)][kModelMarkAt] = m == 1 ? kMarkNotChosen : kMarkChosen;
    }
    // As SELECTDRV: the first row chosen and OK enabled from the start.
    WhenModal("SELECTDRVMULTI", [](QWidget* d) {
        auto* list = FindControlAs<QListWidget>(d, kModelList);
        ASSERT_EQ(list->count(), 2);
        EXPECT_TRUE(list->item(0)->isSelected());
        EXPECT_FALSE(list->item(1)->isSelected());
        EXPECT_EQ(list->currentRow(), 0);
        Shot(d, "selectdrvmulti_start.png");
        // Pressing a disabled OK would leave the modal dialog open and the test stuck. The other
        // branch records the failure and leaves through Exit, with the cancel question answered by
        // the script.
        if (d->findChild<QWidget*>("1")->isEnabled()) {
            Press(d, 1);
        } else {
            ADD_FAILURE() << "OK is disabled";
            quorvel::ui::UseScript({{"messagebox", "yes"}});
            Press(d, kExitCommand);
        }
    });
    EXPECT_EQ(RunSelectDriverMulti(*in_), 1);
    // Row 0 was the one selected, so model 0 keeps its mark and model 2, listed but not selected,
    // loses it.
    EXPECT_EQ(in_->models[0][kModelMarkAt], kMarkChosen);
    EXPECT_EQ(in_->models[2][kModelMarkAt], kMarkNotChosen);

    // Only the second entry: model 1 off, model 3 on; no row, no OK.
    in_->models[2][kModelMarkAt] = kMarkChosen;
    WhenModal("SELECTDRVMULTI", [](QWidget* d) {
        auto* list = FindControlAs<QListWidget>(d, kModelList);
        list->item(0)->setSelected(false);
        // With the last selected row gone there is nothing to accept, and OK has to follow at
        // once.
        EXPECT_FALSE(d->findChild<QWidget*>("1")->isEnabled());
        list->item(1)->setSelected(true);
        Shot(d, "selectdrvmulti.png");
        Press(d, 1);
    });
    EXPECT_EQ(RunSelectDriverMulti(*in_), 1);
    EXPECT_EQ(in_->models[0][kModelMarkAt], kMarkNotChosen);
    EXPECT_EQ(in_->models[2][kModelMarkAt], kMarkChosen);  // the second entry is model 3
}

// The handler presses OK without touching the list, so the mark checked at the end also shows that
// the first model is the preset choice.
TEST_F(InstallerDialogs, SelectDriverCaption)
{
    const char* names[] = {"QL-5380N", "QL-5380N 600"};
    for (int m = 0; m < 2; ++m)
        std::memcpy(in_->models[static_cast<size_t>(m)].data(), names[m], std::strlen(names[m]));
    QString caption;
    WhenModal("SELECTDRV", [&](QWidget* d) {
        // Copied out while the dialog exists; the comparison comes after it has ended.
        caption = d->windowTitle();
        Press(d, 1);
    });
    EXPECT_EQ(RunSelectDriver(*in_), 1);
    EXPECT_EQ(caption, in_->texts.Show(193));
    EXPECT_EQ(in_->models[0][kModelMarkAt], kMarkChosen);
}

// Whether two rectangles of a template share any point.
bool Overlap(const quorvel::ui::DlgRect& a, const quorvel::ui::DlgRect& b)
{
    // The comparisons are strict, so rectangles that merely touch do not overlap: one from 0 to 10
    // and one starting at 10 fail on 10 < 10.
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

// The horizontal half of Overlap: true when the two share some width, whatever their rows are.
bool SameColumn(const quorvel::ui::DlgRect& a, const quorvel::ui::DlgRect& b)
{
    return a.x < b.x + b.cx && b.x < a.x + a.cx;
}

TEST_F(InstallerDialogs, FontTemplateIsATable)
{
    // The drives are rows under the headings Drive, Needed and Free: each
    // figure stands in its heading's column and its drive's row, with its K
    // after it; nothing overlaps and everything is inside the dialog.
    auto t = *ResourceTemplate("FONT");
    std::map<int, quorvel::ui::DlgRect> at;
    std::vector<quorvel::ui::DlgRect> ks;
    for (const auto& item : t.items) {
        EXPECT_LE(item.rect.x + item.rect.cx, t.cx) << item.id;
        EXPECT_LE(item.rect.y + item.rect.cy, t.cy) << item.id;
        // Controls with id 0 would overwrite one another in a map keyed by id, so they are kept
        // apart in the template's order.
        if (item.id == 0)
            ks.push_back(item.rect);
        else
            at[item.id] = item.rect;
    }
    for (size_t a = 0; a < t.items.size(); ++a)
        for (size_t b = a + 1; b < t.items.size(); ++b)
            EXPECT_FALSE(Overlap(t.items[a].rect, t.items[b].rect)) << t.items[a].id << " and " << t.items[b].id;
    ASSERT_EQ(ks.size(), 2u);
    // An id the template lacks yields an all-zero rectangle, which the checks below then turn
    // down. Later lookups may add entries, but references into a std::map stay valid.
    const auto &drive = at[135], &needed = at[136], &free = at[137];
    EXPECT_EQ(needed.y, drive.y);
    EXPECT_EQ(free.y, drive.y);
    // Holds the ids of a row's drive and its two figures, then the rectangles of the two K labels.
    // The first row's labels have id 0 and come from ks in order; the second row's have ids 129
    // and 130.
    struct Row {
        int drive, need, room;
        quorvel::ui::DlgRect kNeed, kFree;
    } rows[] = {{127, 112, 125, ks[0], ks[1]}, {128, 113, 126, at[129], at[130]}};
    // The lower edge of the row before, beginning with the headings. A row may start right on it
    // but not above it.
    int above = drive.y + drive.cy;
    for (const Row& r : rows) {
        const auto &d = at[r.drive], &n = at[r.need], &f = at[r.room];
        EXPECT_GE(d.y, above) << r.drive;
        above = d.y + d.cy;
        EXPECT_TRUE(SameColumn(d, drive)) << r.drive;
        for (const auto* x : {&n, &f, &r.kNeed, &r.kFree}) EXPECT_EQ(x->y, d.y) << r.drive;
        EXPECT_TRUE(SameColumn(n, needed) && !SameColumn(n, free)) << r.need;
        EXPECT_TRUE(SameColumn(f, free) && !SameColumn(f, needed)) << r.room;
        for (auto [k, v] : {std::pair{r.kNeed, n}, std::pair{r.kFree, f}}) {
            // A K starts between 0 and 4 units after its figure: for a figure at 100 that is 30
            // wide, from 130 to 134.
            EXPECT_GE(k.x, v.x + v.cx) << r.drive;
            EXPECT_LE(k.x, v.x + v.cx + 4) << r.drive;
        }
    }
}

// One opening of the dialog takes three entries in turn, since a refused OK leaves it open: a
// folder that is too long, one that does not exist, and one that does.
TEST_F(InstallerDialogs, SelectDriveRefusesLongAndMissingFolders)
{
    fs::create_directories(Host("d/ELSE"));
    std::string path = "D:\\QUORVEL\\DISK2\\DISK2.TAG";
    // Becomes 1 after the two refused entries, which shows that the handler got as far as the good
    // folder.
    int step = 0;
    WhenModal("SELECTDRIVE", [&](QWidget* d) {
        // The path comes in with a file name at its end, and the edit shows the folder alone.
        EXPECT_EQ(Text(d, kSelectEdit), "D:\\QUORVEL\\DISK2");
        Shot(d, "selectdrive.png");
        // The edit takes 260 characters; over 142 the folder will not hold them: refused.
        SetText(d, kSelectEdit, "D:\\" + QString(300, 'x'));
        // 303 characters were offered, so the equality shows that the edit cut them.
        EXPECT_EQ(Text(d, kSelectEdit).size(), kSelectPathMax);
        Press(d, 1);
        SetText(d, kSelectEdit, "D:\\NONE");
        Press(d, 1);  // missing: refused
        step = 1;
        SetText(d, kSelectEdit, "D:\\ELSE");
        Press(d, 1);
    });
    EXPECT_TRUE(RunSelectDrive(*in_, path));
    EXPECT_EQ(step, 1);
    EXPECT_EQ(path, "D:\\ELSE");
    auto boxes = Boxes();
    // One box for each refusal and none for the accepted folder.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], T(kTextCaptionNote) + "|" + T(kTextPathMissing));
}

}  // namespace
