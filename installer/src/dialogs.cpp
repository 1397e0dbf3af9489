/*
 * Lays out the installer's dialogs, shows them and turns their buttons into results or changes to
 * the Installer. Layouts come from a table built once or, for the restart and version questions,
 * from the current state; the dialog classes put in the texts when they open. Questions run
 * modally inside a call that returns the answer. The copy and waiting dialogs are modeless, and
 * WindowDialogs owns them between its open and close calls. The progress bar and file line are
 * window classes that must be registered before the copy dialog opens, and messages drive them.
 */
#include "dialogs.h"

#include "copy_engine.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/muldiv.h"
#include "quorvel/core/path.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/screen.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/window.h"
#include "quorvel/ui/wndclass.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <map>

namespace quorvel::installer {

namespace {

using namespace quorvel::ui;

// The comparison is strict: a screen exactly this wide already gets the plain vertical centring.
constexpr int kCenteredBelowWidth = 1000;
// Length of the return button's text from which BuildWinRestart stacks the two buttons instead of
// placing them side by side.
constexpr int kWideRestartFrom = 27;
constexpr int kTipHeight = 28;
constexpr const char* kResourceFace = "MS Sans Serif";
constexpr const char* kBuiltFace = "system";
constexpr int kPoints = 8;
constexpr int kProgressFontPixels = 12;
constexpr DWORD kBuiltStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
const QColor kDoneColour(0, 0, 255);  // the COLORREF 0xFF0000

// Not owned. RegisterProgressClasses points it at the latest run and FileLine reads it while
// painting, so that Installer must outlive the file line.
Installer* g_classes = nullptr;  // the run the progress classes draw for

// Widgets take their texts through this as QString; message boxes take in.Text instead.
QString S(const Installer& in, UINT id) { return in.texts.Show(id); }

// Captions are left empty in the templates, because the dialog classes set them from the text
// table in OnInitTemplate.
DlgTemplate Base(const char* name, int cx, int cy, std::vector<DlgItem> items)
{
    DlgTemplate t = Dialog(name, "", cx, cy, std::move(items));
    t.face = kResourceFace;
    t.points = kPoints;
    return t;
}

std::map<std::string, DlgTemplate> MakeTemplates()
{
    std::map<std::string, DlgTemplate> all;
    auto add = [&](DlgTemplate t) {
        // The key is taken before t is moved into the map. With emplace, a second template of the
        // same name would be dropped and the first kept.
        std::string key = t.name;
        for (char& c : key) c = quorvel::ascii::ToUpper(c);
        all.emplace(key, std::move(t));
    };
    add(Base("CHANGE", 226, 61,
             {LText(139, "", {8, 6, 210, 18}), EditText(117, {8, 26, 210, 12}), DefPushButton(1, "", {60, 42, 50, 14}),
              PushButton(2, "", {116, 42, 50, 14})}));
    add(Base("CONFIRMDLG", 269, 105,
             {LText(2106, "", {12, 8, 245, 20}), LText(149, "", {12, 32, 245, 20}), LText(150, "", {12, 54, 245, 16}),
              DefPushButton(1, "", {10, 82, 56, 14}), PushButton(1004, "", {74, 82, 56, 14}),
              PushButton(kConfirmNo, "", {138, 82, 56, 14}), PushButton(2, "", {202, 82, 56, 14})}));
    // No items here: CopyingDialog makes the bar and the file line itself and sizes them from the
    // finished window.
    add(Base("COPYING", 238, 68, {}));
    add(Base("DIRECTORY", 254, 84,
             {LText(131, "", {10, 8, 234, 18}), LText(132, "", {10, 28, 234, 10}), EditText(117, {10, 40, 234, 12}),
              DefPushButton(1, "", {60, 62, 56, 14}), PushButton(118, "", {138, 62, 56, 14})}));
    // FONT: the list of groups, then a table of the drives (target, Windows)
    // under the headings Drive, Needed and Free, each figure with its K.
    add(Base("FONT", 236, 142,
             {LText(133, "", {8, 4, 220, 10}), LText(134, "", {8, 16, 220, 10}), LText(135, "", {8, 80, 60, 10}),
              LText(136, "", {76, 80, 72, 10}), LText(137, "", {152, 80, 76, 10}),
              ListBox(110, {8, 28, 220, 46}, LBS_NOTIFY | LBS_MULTIPLESEL | WS_VSCROLL),
              CText(127, "", {8, 92, 60, 10}), CText(128, "", {8, 104, 60, 10}), RText(112, "", {76, 92, 60, 10}),
              RText(125, "", {152, 92, 64, 10}), RText(113, "", {76, 104, 60, 10}), RText(126, "", {152, 104, 64, 10}),
              LText(0, "K", {138, 92, 10, 10}), LText(0, "K", {218, 92, 10, 10}), LText(129, "", {138, 104, 10, 10}),
              LText(130, "", {218, 104, 10, 10}), DefPushButton(1, "", {20, 122, 56, 14}),
              PushButton(118, "", {90, 122, 56, 14}), PushButton(111, "", {160, 122, 56, 14})}));
    // The default button is 2, not 1, so a plain Enter does not choose 1.
    add(Base(
        "KEIKOKU", 244, 112,
        {LText(140, "", {10, 6, 224, 10}), LText(141, "", {10, 20, 224, 10}), LText(142, "", {10, 32, 224, 10}),
         LText(143, "", {10, 44, 224, 10}), LText(144, "", {10, 58, 224, 20}), DefPushButton(2, "", {10, 90, 70, 14}),
         PushButton(1, "", {87, 90, 70, 14}), PushButton(118, "", {164, 90, 70, 14})}));
    add(Base("MODE_INSTALL", 186, 85,
             {CText(653, "", {10, 8, 166, 12}), AutoRadioButton(620, "", {40, 26, 110, 12}),
              AutoRadioButton(621, "", {40, 42, 110, 12}), DefPushButton(1, "", {30, 64, 56, 14}),
              PushButton(2, "", {100, 64, 56, 14})}));
    add(Base("PRINTERNAME", 186, 145,
             {LText(2107, "", {10, 8, 166, 24}), LText(151, "", {10, 36, 166, 30}), LText(152, "", {10, 70, 166, 12}),
              EditText(1006, {10, 86, 166, 12}, 31), DefPushButton(1, "", {30, 120, 56, 14}),
              PushButton(2, "", {100, 120, 56, 14})}));
    // The last two items are there for DlgDirList, which needs a list and a static to fill when
    // SelectDriveDialog checks the typed folder.
    DlgTemplate select = Base("SELECTDRIVE", 268, 102,
                              {LText(153, "", {10, 6, 248, 20}), LText(154, "", {10, 28, 248, 20}),
                               LText(155, "", {10, 50, 248, 10}), EditText(650, {10, 62, 248, 12}, kSelectPathMax),
                               DefPushButton(1, "", {70, 82, 56, 14}), PushButton(2, "", {142, 82, 56, 14}),
                               ListBox(kSelectList, {0, 0, 10, 10}), LText(kSelectStatic, "", {0, 0, 10, 10})});
    // Items 6 and 7 are the list and the static, counted from 0 after three texts, the edit and
    // two buttons. An item added before them shifts these indexes, and the wrong controls would be
    // hidden.
    select.items[6].style &= ~static_cast<DWORD>(WS_VISIBLE);
    select.items[7].style &= ~static_cast<DWORD>(WS_VISIBLE);
    add(select);
    // Shared by SELECTDRV and SELECTDRVMULTI, which differ in the list's style alone.
    std::vector<DlgItem> drv = {LText(146, "", {10, 6, 204, 10}), ListBox(119, {10, 18, 204, 40}),
                                LText(147, "", {10, 60, 204, 10}), DefPushButton(1, "", {40, 72, 60, 14}),
                                PushButton(118, "", {124, 72, 60, 14})};
    add(Base("SELECTDRV", 224, 91, drv));
    // Base received a copy of drv, so replacing item 1 now leaves the SELECTDRV template already
    // stored as it was.
    drv[1] = ListBox(119, {10, 18, 204, 40}, LBS_NOTIFY | LBS_MULTIPLESEL | WS_VSCROLL);
    add(Base("SELECTDRVMULTI", 224, 91, drv));
    add(Base("WAITING", 175, 50, {LText(148, "", {12, 16, 151, 20})}));
    return all;
}

// F3 on a control of the hooked dialog is its Exit; the key goes no further.
class F3Filter : public QObject {
public:
    // The dialog's widget is the parent, so the filter is deleted with it and dialog_ does not
    // outlive its use.
    explicit F3Filter(CWnd* dialog) : QObject(dialog->Widget()), dialog_(dialog) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_F3) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        // A control that is no longer inside the dialog keeps its F3.
        if (!w || !dialog_->Widget()->isAncestorOf(w)) return false;
        // Posted rather than sent, so the key event is finished before the Exit command runs and
        // can end the dialog. InstallerDialog::OnCommand receives it.
        dialog_->PostMessage(WM_COMMAND, kExitCommand, 0);
        return true;
    }

private:
    CWnd* dialog_;
};

// The percentage bar: a range and a position, drawn at every change.
class ProBar : public QWidget, public CWnd {
public:
    explicit ProBar(QWidget* parent) : QWidget(parent), CWnd(this) {}
    int range = 100, position = 0;
    // Whole percent, rounded down and padded to three places: position 3 of 7 gives 300 / 7 = 42,
    // shown as \" 42%\". A range of 0 counts as 1 to avoid dividing by zero.
    QString Text() const
    {
        int r = range == 0 ? 1 : range;
        return QString::asprintf("%3d%%", position * 100 / r);
    }

protected:
    // Setting the range leaves the position alone, and a step adds to it. An unknown message
    // returns before the redraw.
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM) override
    {
        if (msg == kProgressSetRange)
            range = static_cast<int>(w);
        else if (msg == kProgressSetPos)
            position = static_cast<int>(w);
        else if (msg == kProgressStep)
            position += static_cast<int>(w);
        else
            return 0;
        // The text a reader (and a shot's dump) takes for the drawn bar.
        setAccessibleName(Text());
        // repaint draws at once, where update would wait for the event loop; the bar therefore
        // moves even while the copying code keeps the thread busy.
        repaint();
        return 0;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // One pixel is left on each side, and the black fill below shows there as the frame.
        QRect inner = rect().adjusted(1, 1, -1, -1);
        p.fillRect(rect(), Qt::black);
        int r = range == 0 ? 1 : range;
        // Its share of the inside and one column more: one column at 0.
        int done = std::clamp(position * inner.width() / r + 1, 0, inner.width());
        // With an inside 200 columns wide, 50 of 100 gives 50 * 200 / 100 + 1 = 101 blue columns
        // and 99 white ones. At 100 of 100 the sum is 201 and the clamp holds it to 200.
        QRect left(inner.left(), inner.top(), done, inner.height());
        QRect right(inner.left() + done, inner.top(), inner.width() - done, inner.height());
        p.setFont(font());
        p.fillRect(right, Qt::white);
        p.fillRect(left, kDoneColour);
        // The text in blue over the white part, in white over the done part.
        p.setPen(kDoneColour);
        // Both passes draw the same text in the same place. The clip rectangles share no column,
        // so a character cut by the edge of the bar changes colour at that edge.
        p.setClipRect(right);
        p.drawText(inner, Qt::AlignCenter, Text());
        p.setPen(Qt::white);
        p.setClipRect(left);
        p.drawText(inner, Qt::AlignCenter, Text());
    }
};

// The file line: "Copying" (or "Deleting") and the current file's name.
class FileLine : public QWidget, public CWnd {
public:
    explicit FileLine(QWidget* parent) : QWidget(parent), CWnd(this) {}
    // ShowCopyFile sets this before it sends kTextRedraw.
    QString name;
    bool painted = false;

protected:
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        // Drawn at once, for the same reason as the bar: the next file may be copied before the
        // event loop runs again.
        if (msg == kTextRedraw) repaint();
        return 0;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        // The first paint lays down the background and stops; the label and name are drawn from
        // the second paint on.
        if (!painted) {
            painted = true;
            return;
        }
        if (!g_classes) return;
        p.setFont(font());
        QString label = S(*g_classes, g_classes->state.uninstallChosen == 1 ? kTextDeleting : kTextCopying);
        p.setPen(Qt::black);
        // drawText takes the baseline, so adding the ascent puts the top of the letters 20 pixels
        // down. The name is padded with spaces to kFileNameColumns, and a longer name is drawn
        // uncut.
        p.drawText(QPoint(40, 20 + fontMetrics().ascent()), label + name.leftJustified(kFileNameColumns, ' '));
    }
};

void SetText(QWidget* dialog, int id, const QString& text) { SetDlgText(dialog, id, text); }

// The templates built in memory name the face \"system\"; this gives their controls the same font
// as the resource dialogs. Direct children alone are changed, not widgets nested inside them.
void AllControlsFont(QWidget* dialog)
{
    QFont f = DialogFont(kResourceFace, kPoints);
    for (QWidget* c : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) c->setFont(f);
}

// Ends with 1 after asking for the restart and with 0 when the user returns to Windows.
class WinRestartDialog : public InstallerDialog {
public:
    WinRestartDialog(DlgTemplate t, Installer& in, UINT flags, DWORD reserved)
        : InstallerDialog(std::move(t), in, false), flags_(flags), reserved_(reserved)
    {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        AllControlsFont(this);
        setWindowTitle(S(in_, kTextCaptionInstall));
        SetText(this, kRestartButton, S(in_, kTextRestart));
        SetText(this, kReturnButton, S(in_, kTextReturnToWindows));
        // The tip is added under the same condition by which BuildWinRestart makes room for it.
        // Change both together, or the text will not fit its field.
        QString t = S(in_, kTextMustRestart);
        if (in_.state.showTroubleshootingTip && in_.state.result == SetupResult::kInstalledRestart)
            t += "\n\n" + S(in_, kTextTroubleshootingTip);
        SetText(this, kRestartText, t);
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id == kRestartButton) {
            ExitWindowsEx(flags_, reserved_);
            EndDialog(1);
            return true;
        }
        if (id == kReturnButton) {
            EndDialog(0);
            return true;
        }
        // Other ids, IDCANCEL among them, do not end the dialog: the user has to pick one of the
        // two buttons.
        return true;
    }

private:
    UINT flags_;
    DWORD reserved_;
};

// Ends with 1 for OK and 0 for Cancel. BuildVerCheck has already decided which of the two is the
// default.
class VerCheckDialog : public InstallerDialog {
public:
    VerCheckDialog(DlgTemplate t, Installer& in, int entry) : InstallerDialog(std::move(t), in, false), entry_(entry) {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        AllControlsFont(this);
        setWindowTitle(S(in_, kTextVerCheckCaption));
        SetText(this, IDOK, S(in_, kTextOk));
        SetText(this, IDCANCEL, S(in_, kTextCancel));
        SetText(this, kVerCheckText, FromCp936(VerCheckText(in_, entry_)));
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id == IDOK || id == IDCANCEL) EndDialog(id == IDOK ? 1 : 0);
        return true;
    }

private:
    int entry_;
};

// Ends with the id of the pressed button, so the caller can tell Yes, No, Yes to all and Cancel
// apart. The entry is the index in in_.files of the file in question.
class ConfirmDialog : public InstallerDialog {
public:
    ConfirmDialog(Installer& in, std::string name, int entry)
        : InstallerDialog(*ResourceTemplate("CONFIRMDLG"), in, false), name_(std::move(name)), entry_(entry)
    {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        setWindowTitle(S(in_, kTextConfirmCaption));
        SetText(this, kConfirmName, FromCp936(name_));
        SetText(this, 149, S(in_, kTextConfirmExists));
        SetText(this, 150, S(in_, kTextConfirmReplace));
        SetText(this, IDOK, S(in_, kTextConfirmYes));
        SetText(this, IDCANCEL, S(in_, kTextCancel));
        SetText(this, kYesToAllButton, S(in_, kTextConfirmYesToAll));
        SetText(this, kConfirmNo, S(in_, kTextConfirmNo));
        // Yes to all is offered when at least one entry after this one is a font. For the last
        // entry the loop does not run and the button stays disabled.
        bool laterFont = false;
        for (int i = entry_ + 1; i < kFileEntries; ++i)
            laterFont |= in_.files[static_cast<size_t>(i)].Kind() == kKindFont;
        if (QWidget* b = GetDlgItem(kYesToAllButton)) b->setEnabled(laterFont);
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        // Yes, No, Yes to all and Cancel end with their own ids.
        if (id == IDOK || id == IDCANCEL || id == kConfirmNo || id == kYesToAllButton) EndDialog(id);
        return true;
    }

private:
    std::string name_;
    int entry_;
};

// The part after the last dot, or an empty view without a dot: \"ARIAL.TT_\" gives \"TT_\". The
// view points into the argument, which must stay alive while it is used.
std::string_view Extension(std::string_view p)
{
    size_t dot = p.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : p.substr(dot + 1);
}

// path_ refers to the caller's string: on entry it is the path of the file that was not found, and
// after OK it is the folder the user typed. Cancel leaves it unchanged.
class SelectDriveDialog : public InstallerDialog {
public:
    SelectDriveDialog(Installer& in, std::string& path)
        : InstallerDialog(*ResourceTemplate("SelectDrive"), in, false), path_(path)
    {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        // The extension picks the wording: a \"tt_\" file in any case gets the font disk texts,
        // another file is named in the message.
        bool font = quorvel::path::EqualNoCase(Extension(path_), "tt_");
        setWindowTitle(S(in_, font ? kTextFontDisk : kTextCaptionInstall));
        size_t cut = path_.find_last_of('\\');
        // A backslash at index 2 is the root's and is kept: \"C:\\FILE\" gives the folder
        // \"C:\\\", while \"C:\\DIR\\FILE\", cut at 6, gives \"C:\\DIR\". Without a backslash,
        // folder and file are both the whole path.
        std::string folder = cut == std::string::npos ? path_ : path_.substr(0, cut == 2 ? 3 : cut);
        std::string file = cut == std::string::npos ? path_ : path_.substr(cut + 1);
        SetText(this, kSelectEdit, FromCp936(folder));
        SetText(this, 153, font ? S(in_, kTextSelectFontMissing) : FromCp936(file) + S(in_, kTextNotFound));
        SetText(this, 154, S(in_, kTextSelectInsert));
        SetText(this, 155, S(in_, kTextSelectCopyFrom));
        SetText(this, IDOK, S(in_, kTextOk));
        SetText(this, IDCANCEL, S(in_, kTextCancel));
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id == IDCANCEL) {
            EndDialog(0);
            return true;
        }
        if (id != IDOK) return true;
        auto* edit = FindControlAs<QLineEdit>(this, kSelectEdit);
        std::string typed = edit ? ToCp936(edit->text()) : std::string();
        // The folders hold 143 characters: a longer one is refused like a missing one.
        bool ok = typed.size() < kTextField && DlgDirList(this, typed.c_str(), kSelectList, kSelectStatic,
                                                          DDL_DRIVES | DDL_DIRECTORY | DDL_EXCLUSIVE);
        // DlgDirList serves as the test of the folder: it returns zero when it cannot list the
        // path. After the message the dialog stays open with the typed text for another try.
        if (!ok) {
            in_.Box(in_.Text(kTextPathMissing), in_.Text(kTextCaptionNote), MB_OK | MB_ICONWARNING);
            return true;
        }
        // The file name is not put back; the caller gets the folder alone.
        path_ = typed;
        EndDialog(1);
        return true;
    }

private:
    std::string& path_;
};

// Lets the user narrow down the models already marked as chosen. Ends with 1 once the marks are
// rewritten, or 0 after a confirmed cancel, which leaves the marks as they were.
class SelectMultiDialog : public InstallerDialog {
public:
    explicit SelectMultiDialog(Installer& in) : InstallerDialog(*ResourceTemplate("SELECTDRVMULTI"), in, true) {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        setWindowTitle(S(in_, 193));
        SetText(this, 146, S(in_, 191));
        SetText(this, 147, S(in_, 235));
        SetText(this, IDOK, S(in_, 231));
        SetText(this, kExitCommand, S(in_, kTextCancel));
        auto* list = FindControlAs<QListWidget>(this, kModelList);
        // The table ends at the first empty name or after kModelSlots entries, whichever comes
        // first.
        for (int m = 0; m < kModelSlots && in_.models[static_cast<size_t>(m)][0]; ++m) {
            if (in_.models[static_cast<size_t>(m)][kModelMarkAt] != kMarkChosen) continue;
            // Rows and model slots differ because unmarked models are skipped: with slots 0 and 3
            // marked, rows 0 and 1 stand for 0 and 3.
            listed_.push_back(m);
            list->addItem(FromCp936(in_.models[static_cast<size_t>(m)].data()));
        }
        // As SELECTDRV: the first row chosen, so OK takes it at once.
        if (list->count() > 0) {
            list->item(0)->setSelected(true);
            list->setCurrentRow(0, QItemSelectionModel::Current);
        }
        // OK is disabled while nothing is selected, so confirming leaves at least one model
        // marked.
        auto enable = [this, list] {
            if (QWidget* b = GetDlgItem(IDOK)) b->setEnabled(!list->selectedItems().isEmpty());
        };
        QObject::connect(list, &QListWidget::itemSelectionChanged, this, enable);
        // Run once by hand, since the first row was selected before the signal was connected and
        // an empty list sends no signal.
        enable();
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id == kExitCommand) {
            // Any answer but Yes leaves the dialog open with its selection.
            if (ConfirmCancel(in_) == IDYES) EndDialog(0);
            return true;
        }
        if (id != IDOK) return true;
        auto* list = FindControlAs<QListWidget>(this, kModelList);
        // Row n of the list belongs to listed_[n], which holds as long as the rows are neither
        // sorted nor removed. Models that were not listed keep their mark.
        for (size_t row = 0; row < listed_.size(); ++row)
            in_.models[static_cast<size_t>(listed_[row])][kModelMarkAt] =
                list->item(static_cast<int>(row))->isSelected() ? kMarkChosen : kMarkNotChosen;
        EndDialog(1);
        return true;
    }

private:
    std::vector<int> listed_;
};

// COPYING: the bar and the file line made when it opens.
class CopyingDialog : public InstallerDialog {
public:
    explicit CopyingDialog(Installer& in) : InstallerDialog(*ResourceTemplate("COPYING"), in, false)
    {
        // Modeless: OpenCopyProgress shows it and returns, so the copying can go on behind it.
        setModal(false);
    }
    // The bar and the line are null until OnInitTemplate makes them, and they belong to the dialog
    // as its children. Code that uses them tests for null first.
    ProBar* bar = nullptr;
    FileLine* line = nullptr;

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        if (in_.state.uninstallChosen == 1) setWindowTitle(S(in_, kTextDeleting) + "...");
        // Read after the base call, which has adjusted the window to its final size.
        int w = width(), h = height();
        CreateStruct cs;
        cs.parent = this;
        // The casts hold because RegisterProgressClasses ties these two names to factories that
        // make a ProBar and a FileLine. Another widget registered earlier under either name would
        // break them.
        bar = static_cast<ProBar*>(CreateWindowOfClass(kProgressClass, cs));
        line = static_cast<FileLine*>(CreateWindowOfClass(kFileLineClass, cs));
        // The bold font of the two: the template's face as the platform maps it, 12 pixels high.
        QFont bold = font();
        bold.setPixelSize(kProgressFontPixels);
        bold.setBold(true);
        for (QWidget* w : {static_cast<QWidget*>(bar), static_cast<QWidget*>(line)})
            if (w) w->setFont(bold);
        if (bar) {
            // For a window of 400 by 100 the bar is 320 wide and 20 high, at x = (400 - 320) / 2 =
            // 40 and y = (80 / 3) * 5 / 3 = 26 * 5 / 3 = 43. The file line takes the top third,
            // rows 0 to 32, so the two do not overlap.
            int bh = h / 5;
            bar->setGeometry((w - 4 * w / 5) / 2, ((0 + h - bh) / 3) * 5 / 3, 4 * w / 5, bh);
            bar->show();
        }
        if (line) {
            line->setGeometry(0, 0, w, h / 3);
            line->show();
        }
        return TRUE;
    }
};

class WaitingDialog : public InstallerDialog {
public:
    explicit WaitingDialog(Installer& in) : InstallerDialog(*ResourceTemplate("WAITING"), in, false)
    {
        // Modeless like the copy dialog, as the work it announces runs while it is shown.
        setModal(false);
    }

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        setWindowTitle(S(in_, kTextWaitingCaption));
        SetText(this, kWaitingText, S(in_, kTextWaiting));
        return TRUE;
    }
};

// Eats the input meant for the background window itself.
class InputBlocker : public QObject {
public:
    using QObject::QObject;
    // Returning true stops the event here. Painting, moving, closing and the rest pass through, so
    // the window still redraws itself.
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel: return true;
            default: return false;
        }
    }
};

}  // namespace

// The table is built at the first call and kept. Callers get a copy they may change or move from,
// and an unknown name gives nullopt. The dialog classes dereference the result unchecked, so the
// names they use must stay in MakeTemplates.
std::optional<DlgTemplate> ResourceTemplate(const std::string& name)
{
    static const std::map<std::string, DlgTemplate> all = MakeTemplates();
    std::string key = name;
    for (char& c : key) c = quorvel::ascii::ToUpper(c);
    auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    return it->second;
}

// The width follows the return button's text and the height follows the troubleshooting tip;
// WinRestartDialog sets the texts themselves.
DlgTemplate BuildWinRestart(const Installer& in)
{
    int len = static_cast<int>(in.Text(kTextReturnToWindows).size());
    // A text of 40 characters gives 40 * 45 / 10 + 20 = 200; a text below kWideRestartFrom gets
    // the fixed 230.
    int a = len >= kWideRestartFrom ? quorvel::MulDiv(len, 45, 10) + 20 : 230;
    // With the tip e is 28: the text field runs from 20 to 20 + 54 = 74, and the buttons start at
    // 60 + 14 = 74, right below it. Without the tip the field ends at 46 and the buttons start at
    // 60.
    int e = in.state.showTroubleshootingTip && in.state.result == SetupResult::kInstalledRestart ? kTipHeight : 0;
    DlgTemplate t;
    t.name = "WIN_RESTART";
    t.style = kBuiltStyle;
    t.face = kBuiltFace;
    t.points = kPoints;
    t.cx = a;
    t.cy = 100 + e / 2;
    // At 230 the buttons stand side by side at x 10 and 120. Otherwise each takes a row of its
    // own: at width 200 they are 180 wide, at y 60 and 80 without the tip.
    bool narrow = a == 230;
    DlgRect first = narrow ? DlgRect{10, 60 + e / 2, 100, 14} : DlgRect{10, 60 + e / 2, a - 20, 14};
    DlgRect second = narrow ? DlgRect{120, 60 + e / 2, 100, 14} : DlgRect{10, 80 + e / 2, a - 20, 14};
    t.items = {DefPushButton(kRestartButton, "", first), PushButton(kReturnButton, "", second),
               LText(kRestartText, "", {25, 20, a - 40, e + 26})};
    return t;
}

// entry must be a valid index into in.files.
DlgTemplate BuildVerCheck(const Installer& in, int entry)
{
    DlgTemplate t;
    t.name = "VER_CHECK";
    t.style = kBuiltStyle;
    t.face = kBuiltFace;
    t.points = kPoints;
    t.cx = 150;
    t.cy = 100;
    // When the installed file is newer, Cancel becomes the default button, so a plain Enter gives
    // 0; otherwise OK is the default.
    bool newer = IsInstalledFileNewer(in, in.files[static_cast<size_t>(entry)].Name());
    t.items = {newer ? PushButton(IDOK, "", {22, 75, 42, 14}) : DefPushButton(IDOK, "", {22, 75, 42, 14}),
               newer ? DefPushButton(IDCANCEL, "", {86, 75, 42, 14}) : PushButton(IDCANCEL, "", {86, 75, 42, 14}),
               LText(kVerCheckText, "", {20, 6, 160, 66})};
    return t;
}

// A 200 by 150 dialog on an 800 by 600 screen goes to x 300 and y 450 * 2 / 3 = 300; on 1024 by
// 768 it goes to x 412 and y 618 / 2 = 309. A dialog larger than the screen gets negative
// coordinates.
QPoint CenterPosition(QSize screen, QSize dialog)
{
    int x = (screen.width() - dialog.width()) / 2;
    int free = screen.height() - dialog.height();
    int y = screen.width() < kCenteredBelowWidth ? free * 2 / 3 : free / 2;
    return {x, y};
}

void CenterDialog(QWidget* dialog)
{
    if (!dialog) return;
    // The device context of window 0 covers the whole screen, so the dialog is placed on the
    // screen and not over its owner. It is released as soon as both sizes are read.
    HDC dc = GetDC(0);
    QSize screen(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES));
    ReleaseDC(0, dc);
    dialog->move(CenterPosition(screen, dialog->size()));
}

void RegisterProgressClasses(Installer& in)
{
    // Set at each call, even when the classes exist already: the classes stay registered, while
    // the run they draw for may be a new one.
    g_classes = &in;
    if (!FindWindowClass(kProgressClass))
        RegisterWindowClass(
            kProgressClass, [](const CreateStruct& cs) -> QWidget* { return new ProBar(cs.parent); },
            CS_HREDRAW | CS_VREDRAW);
    if (!FindWindowClass(kFileLineClass))
        RegisterWindowClass(kFileLineClass, [](const CreateStruct& cs) -> QWidget* { return new FileLine(cs.parent); });
}

InstallerDialog::InstallerDialog(DlgTemplate t, Installer& in, bool hookF3)
    : CTemplateDialog(std::move(t), in.window), in_(in), hookF3_(hookF3)
{}

// Derived dialogs call this before they set their texts. The size has to be settled before
// CenterDialog, which works from the current size.
BOOL InstallerDialog::OnInitTemplate()
{
    adjustSize();
    CenterDialog(this);
    if (hookF3_) {
        auto* filter = new F3Filter(this);
        // Controls present at this point are hooked; one created later by a derived class would
        // not react to F3.
        for (QWidget* c : findChildren<QWidget*>()) c->installEventFilter(filter);
    }
    return TRUE;
}

BOOL InstallerDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The low word of wParam is the command id. The exit command goes straight to the dialog's own
    // OnCommand(int), so F3 and the exit button share one path; the other commands take the base
    // class's route.
    if ((wParam & 0xFFFF) == kExitCommand) {
        OnCommand(static_cast<int>(kExitCommand));
        return TRUE;
    }
    return ui::CDialog::OnCommand(wParam, lParam);
}

void ReportNoDialog() { ui::MessageBox(nullptr, "cannot create dialogbox", "error", MB_OK); }

// The first matching type wins. An id without a control, or a control of another type, is passed
// over silently, since qobject_cast then gives null.
void SetDlgText(QWidget* dialog, int id, const QString& text)
{
    QWidget* w = FindControl(dialog, id);
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
}

// An empty result can mean an empty text, a missing control or a control of another type.
QString GetDlgText(QWidget* dialog, int id)
{
    QWidget* w = FindControl(dialog, id);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

void SetDlgTexts(QWidget* dialog, const Installer& in, std::initializer_list<std::pair<int, UINT>> idsAndTexts)
{
    // Id 0 stands for the window title, so a control whose own id is 0 cannot be reached through
    // this list.
    for (const auto& [id, text] : idsAndTexts) {
        if (id == 0)
            dialog->setWindowTitle(in.texts.Show(text));
        else
            SetDlgText(dialog, id, in.texts.Show(text));
    }
}

namespace {
// Builds the dialog from args, runs it and returns its result, or -1 after the error box when it
// cannot be created. The grab pause is declared first, so it ends after the dialog is destroyed.
// Callers must keep -1 apart from the dialog's own results.
template <class D, class... A>
int Modal(Installer& in, A&&... args)
{
    Installer::MouseGrabPause pause(in);
    D d(std::forward<A>(args)...);
    if (!d.Create()) {
        ReportNoDialog();
        return -1;
    }
    return d.DoModal();
}
}  // namespace

int RunWinRestart(Installer& in, UINT exitFlags, DWORD reserved)
{
    return Modal<WinRestartDialog>(in, BuildWinRestart(in), in, exitFlags, reserved);
}

int RunVerCheck(Installer& in, int entry)
{
    EnableBackgroundInput(in, false);
    int r = Modal<VerCheckDialog>(in, BuildVerCheck(in, entry), in, entry);
    // The background takes input again after the question.
    EnableBackgroundInput(in, true);
    return r;
}

int RunConfirmDlg(Installer& in, const std::string& targetName, int entry)
{
    return Modal<ConfirmDialog>(in, in, targetName, entry);
}

// Cancel (0) and a failed creation (-1) both come back as false, and promptPath then still holds
// the old path.
bool RunSelectDrive(Installer& in, std::string& promptPath)
{
    return Modal<SelectDriveDialog>(in, in, promptPath) == 1;
}

int RunSelectDriverMulti(Installer& in) { return Modal<SelectMultiDialog>(in, in); }

void EnableBackgroundInput(Installer& in, bool on)
{
    // Without a background window there is no input to switch.
    if (!in.window) return;
    auto* blocker = in.window->findChild<InputBlocker*>(QString(), Qt::FindDirectChildrenOnly);
    if (!on && !blocker) {
        blocker = new InputBlocker(in.window);
        in.window->installEventFilter(blocker);
    } else if (on && blocker) {
        delete blocker;
    }
}

// Registering here ensures that both control classes exist before OpenCopyProgress creates its
// dialog.
WindowDialogs::WindowDialogs(Installer& in) : in_(in) { RegisterProgressClasses(in); }
WindowDialogs::~WindowDialogs() = default;

void WindowDialogs::OpenWaiting()
{
    EnableBackgroundInput(in_, false);
    auto d = std::make_unique<WaitingDialog>(in_);
    if (!d->Create()) return;
    d->show();
    // waiting_ is a QPointer and does not own the dialog; it turns null by itself when
    // CloseWaiting destroys the widget.
    waiting_ = d.get();
    waitingDialog_ = std::move(d);
}

void WindowDialogs::CloseWaiting()
{
    EnableBackgroundInput(in_, true);
    // Resetting an empty pointer does nothing, so this may follow an OpenWaiting that could not
    // create its dialog.
    waitingDialog_.reset();
}

void WindowDialogs::OpenCopyProgress()
{
    EnableBackgroundInput(in_, false);
    auto d = std::make_unique<CopyingDialog>(in_);
    if (!d->Create()) return;
    d->show();
    copying_ = d.get();
    // This is the one place that fills copyingDialog_, so the object behind it is a CopyingDialog.
    // The static_casts in the three progress methods below depend on that.
    copyingDialog_ = std::move(d);
}

void WindowDialogs::CloseCopyProgress()
{
    EnableBackgroundInput(in_, true);
    copyingDialog_.reset();
}

// Does nothing while no copy dialog is open, as do the two methods below. The engine can report
// progress without asking whether there is a window.
void WindowDialogs::SetProgressRange(int n)
{
    if (auto* d = static_cast<CopyingDialog*>(copyingDialog_.get()); d && d->bar)
        d->bar->SendMessage(kProgressSetRange, static_cast<WPARAM>(n));
}

void WindowDialogs::StepProgress()
{
    // One step per call: after SetProgressRange(40), ten calls bring a fresh bar to 10 * 100 / 40
    // = 25 percent.
    if (auto* d = static_cast<CopyingDialog*>(copyingDialog_.get()); d && d->bar) d->bar->SendMessage(kProgressStep, 1);
}

void WindowDialogs::ShowCopyFile(const std::string& name)
{
    if (auto* d = static_cast<CopyingDialog*>(copyingDialog_.get()); d && d->line) {
        // The name goes in first, because the message paints the line before SendMessage returns.
        d->line->name = FromCp936(name);
        d->line->SendMessage(kTextRedraw);
    }
}

}  // namespace quorvel::installer

namespace quorvel::installer {

namespace {

using namespace quorvel::ui;

// These three ids must match the numbers written in the MODE_INSTALL template.
constexpr int kModeInstallRadio = 620;
constexpr int kModeUninstallRadio = 621;
constexpr int kModeText = 653;

class ModeInstall : public InstallerDialog {
public:
    explicit ModeInstall(Installer& in) : InstallerDialog(*ResourceTemplate("MODE_INSTALL"), in, false) {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        SetDlgTexts(this, in_,
                    {{0, 232},
                     {IDOK, kTextOk},
                     {IDCANCEL, kTextCancel},
                     {kModeText, 233},
                     {kModeInstallRadio, 190},
                     {kModeUninstallRadio, 231}});
        // An uninstall start has nothing to install.
        if (QWidget* b = GetDlgItem(kModeInstallRadio)) b->setEnabled(in_.state.uninstallChosen != 1);
        // The preset follows the current state, so confirming at once keeps the mode the run
        // started with.
        int chosen = in_.state.uninstallChosen == 1 ? kModeUninstallRadio : kModeInstallRadio;
        if (auto* b = FindControlAs<QAbstractButton>(this, chosen)) b->setChecked(true);
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id == IDOK) {
            auto* u = FindControlAs<QAbstractButton>(this, kModeUninstallRadio);
            // The state changes on OK alone. Cancel leaves uninstallChosen as it was.
            in_.state.uninstallChosen = u && u->isChecked() ? 1 : 0;
            EndDialog(IDOK);
            return true;
        }
        if (id == IDCANCEL) {
            EndDialog(IDCANCEL);
            return true;
        }
        return true;
    }
};

// Ends with 1 after marking a single model, or 0 after a confirmed cancel, which leaves the marks
// untouched.
class SelectDriver : public InstallerDialog {
public:
    explicit SelectDriver(Installer& in) : InstallerDialog(*ResourceTemplate("SELECTDRV"), in, true) {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        SetDlgTexts(this, in_, {{0, 193}, {146, 191}, {147, 192}, {IDOK, 190}, {kExitCommand, kTextCancel}});
        auto* list = FindControlAs<QListWidget>(this, kModelList);
        // Models are listed from slot 0 without gaps, so a row number is also the slot number.
        // OnCommand relies on this and needs no table like SelectMultiDialog's.
        for (int m = 0; m < kModelSlots && in_.models[static_cast<size_t>(m)][0]; ++m)
            list->addItem(FromCp936(in_.models[static_cast<size_t>(m)].data()));
        if (list->count() > 0) list->setCurrentRow(0);
        auto enable = [this, list] {
            if (QWidget* b = GetDlgItem(IDOK)) b->setEnabled(!list->selectedItems().isEmpty());
        };
        QObject::connect(list, &QListWidget::itemSelectionChanged, this, enable);
        QObject::connect(list, &QListWidget::itemClicked, this, enable);
        enable();
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        // IDCANCEL gets the same question as the exit button, so closing the dialog that way
        // cannot skip the confirmation.
        if (id == kExitCommand || id == IDCANCEL) {
            if (ConfirmCancel(in_) == IDYES) EndDialog(0);
            return true;
        }
        if (id != IDOK) return true;
        auto* list = FindControlAs<QListWidget>(this, kModelList);
        int row = list->currentRow();
        // A row can be current without being selected; such a row is not taken as a choice.
        if (row < 0 || !list->item(row)->isSelected()) return true;
        // Runs over all the slots, so a mark left from an earlier choice is cleared.
        for (int m = 0; m < kModelSlots; ++m)
            in_.models[static_cast<size_t>(m)][kModelMarkAt] = m == row ? kMarkChosen : kMarkNotChosen;
        std::string_view name = in_.models[static_cast<size_t>(row)].data();
        // The length is tested first, as size() - 3 would wrap round for a shorter name. A name
        // ending in \"600\" brings up a note, and the choice stands either way.
        if (name.size() >= 3 && name.substr(name.size() - 3) == "600")
            in_.Box(in_.Text(175) + in_.Text(176) + in_.Text(177), in_.Text(kTextCaptionNote), MB_OK | MB_ICONWARNING);
        EndDialog(1);
        return true;
    }
};

}  // namespace

// Both go through ShowNamedDialog instead of Modal, so the background window is repainted after
// the dialog closes.
int RunModeInstall(Installer& in) { return ShowNamedDialog<ModeInstall>(in, in); }
int RunSelectDriver(Installer& in) { return ShowNamedDialog<SelectDriver>(in, in); }

}  // namespace quorvel::installer
