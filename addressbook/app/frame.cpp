// The main window: start of the book, layout, menus, commands and their
// enabling, help, the about box, the end of the session and the hand-back.

#include "frame.h"

#include "frame_private.h"
#include "dialog_base.h"
#include "fonts.h"
#include "resources.h"

#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/core/codepage.h"
#include "quorvel/core/module.h"
#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/session.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QItemSelectionModel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace quorvel::addressbook {
namespace {

// Runs the main window from loading the book to closing. CreateFrameWindow loads the book, builds
// the widgets and menus, fills the rows, registers the window and then sets created_, which lets
// moves and sizes be saved and the destructor end the loop. Menu items and accelerators are sent
// as WM_COMMAND and the list's signals call OnCommand directly, so its switch is where they meet.
// Deleting changes the book, then the row model, then the command states. Recipients are a
// separate list shown by the optional box, and closing saves columns and zoom unless a hand-back
// takes the window down.
constexpr WORD kListDoubleClick = 2;  // LBN_DBLCLK
constexpr DWORD kMaxModulePath = 260;

// A command packs its id in the low 16 bits and the notification code in the high 16: 0x20005 is
// id 5 with code 2.
WORD LowWord(WPARAM w) { return WORD(w & 0xFFFF); }
WORD HighWord(WPARAM w) { return WORD((w >> 16) & 0xFFFF); }

}  // namespace

// book_ is made from setup_.files, so the class must declare setup_ before book_; members are
// initialised in that order, whatever the order written here.
OmbrelFrame::OmbrelFrame(FrameSetup setup)
    : ui::CWnd(this), setup_(std::move(setup)), book_(std::make_unique<AddressBook>(setup_.files))
{
    setObjectName(kFrameClass);
    // close() therefore ends in the destructor, and the frame must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    quit = [](int code) { QCoreApplication::exit(code); };
    book_->SetLanguageIndex(setup_.language);
}

OmbrelFrame::~OmbrelFrame()
{
    // CloseHelp, then the loop ends.
    if (!helpPath_.empty()) ui::WinHelp(QString::fromLocal8Bit(helpPath_.c_str()), ui::HELP_QUIT, 0);
    // A change whose save failed is tried once more before it is lost.
    book_->SavePending();
    // Asked after SavePending, so a last save that succeeds can still count. A frame that did not
    // finish CreateFrameWindow leaves the loop alone.
    if (created_ && quit) quit(ExitCode());
}

int OmbrelFrame::ExitCode() const { return troubled_ || book_->troubled() || book_->HasUnsavedChanges() ? 1 : 0; }

std::string OmbrelFrame::Text(unsigned id) const { return LoadLocalizedString(OmbrelStrings(), id, setup_.language); }

QString OmbrelFrame::Display(std::string_view ansi) const
{
    return QString::fromStdString(codepage::ToUtf8(book_->codePage(), ansi));
}

bool OmbrelFrame::CreateFrameWindow(bool show)
{
    book_->SetOwner(GetSafeHwnd());
    book_->LoadAddressBook();

    RegisterIconClass();
    const QFont listFont = FontFor(FontUse::List);
    listLine_ = LineHeight(listFont);
    headerLine_ = LineHeight(FontFor(FontUse::Header));
    statusLine_ = LineHeight(FontFor(FontUse::Status));
    setWindowTitle(Display(Text(kStrAppTitle)));
    setWindowIcon(QIcon(Picture("AppIcon")));

    client_ = new ClientArea(this);
    setCentralWidget(client_);
    toolBar_ = new ToolBar(client_);
    toolBar_->MakeButtons(this);
    // Tooltips show even while the window is not the active one.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    header_ = new ColumnHeader(this, client_);
    list_ = new AddressListView(this);
    list_->setParent(client_);
    list_->setFont(listFont);
    model_ = new RowModel(this, false, list_);
    list_->setModel(model_);
    status_ = new StatusBar(client_);
    // In kModeAlone box_ stays null; code that uses it must test for that.
    if (setup_.mode != kModeAlone) box_ = new ToBox(this, client_);

    BuildMenus();
    // BuildMenus gives up before making logMenu_ when a menu resource is missing, so a null here
    // means it failed.
    if (!logMenu_) return false;

    list_->setItemDelegate(MakeRowDelegate(this, model_, list_));
    // setModel gives the view a new selection model, so this connection has to follow it.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnCommand(kIdMainList, 0); });
    // Packed as a list box notification: code 2 goes into the high word, and OnCommand turns it
    // into the properties command.
    connect(list_, &QListView::doubleClicked, this,
            [this] { OnCommand(WPARAM(kIdMainList) | (WPARAM(kListDoubleClick) << 16), 0); });
    // A scroll area gets its mouse events on the viewport, so the right click is caught there and
    // not on the list.
    list_->viewport()->installEventFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(client_), static_cast<QWidget*>(toolBar_), static_cast<QWidget*>(header_),
                       static_cast<QWidget*>(status_)})
        WatchMouse(w);
    WatchMouse(list_);
    for (QWidget* b : toolBar_->buttons()) WatchMouse(b);
    if (box_) {
        WatchMouse(box_);
        for (QWidget* w : box_->findChildren<QWidget*>()) WatchMouse(w);
    }

    columns_ = Columns::From(ReadColumnWidths(), 0, 0);
    SetRows(FillMainListStored(*book_));

    if (!ui::RegisterXWindow(this, kFrameClass, Display(Text(kStrAppTitle)))) {
        std::fprintf(stderr, "ombrel: the main window could not be registered in %s\n",
                     qPrintable(ui::RuntimeFolder()));
        return false;
    }
    // created_ is still false here, so moves and sizes that arrive while placing are not written
    // back as the user's placement.
    Place(show);
    created_ = true;
    UpdateCommandStates();
    ui::SetSessionWindow(this);
    return true;
}

void OmbrelFrame::WatchMouse(QWidget* w) { w->installEventFilter(this); }

void OmbrelFrame::Place(bool show)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect a = screen ? screen->availableGeometry() : QRect(0, 0, 800, 800);
    const Rect r = InitialPlacement({a.x(), a.y(), a.width(), a.height()}, ReadPlacement());
    const bool zoom = StoredZoom();
    // The stored size is the outer one; Qt sizes the inside.
    winId();
    // Creating the native window first makes its frame margins available; without a handle they
    // count as 0. With margins of 4 on both sides, a stored width of 600 becomes an inner 592.
    const QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    move(r.x, r.y);
    resize(r.width - m.left() - m.right(), r.height - m.top() - m.bottom());
    if (!show) return;
    this->show();
    // Maximised after the normal size is set, so that restoring the window returns to that size.
    if (zoom) showMaximized();
}

void OmbrelFrame::BuildMenus()
{
    const MenuRes* main = LoadLocalizedMenu("MAINMENU", setup_.language);
    const MenuRes* log = LoadLocalizedMenu("LOGMENU", setup_.language);
    if (!main || !log) return;
    // A std::function, because a lambda cannot call itself by name. An item with a popup becomes a
    // submenu, one without text a separator, and the rest become actions.
    std::function<void(QMenu*, const MenuRes&)> fill = [&](QMenu* menu, const MenuRes& items) {
        for (const MenuItemRes& it : items) {
            if (!it.popup.empty()) {
                fill(menu->addMenu(QString::fromLatin1(it.text.c_str())), it.popup);
            } else if (it.text.empty()) {
                menu->addSeparator();
            } else {
                QAction* a = menu->addAction(QString::fromLatin1(it.text.c_str()));
                const int id = it.id;
                a->setObjectName(QString::number(id));
                connect(a, &QAction::triggered, this, [this, id] { SendMessage(ui::WM_COMMAND, WPARAM(id), 0); });
                // An id can stand in both the menu bar and the context menu, so its actions are
                // kept as a list.
                actions_[id].push_back(a);
            }
        }
    };
    for (const MenuItemRes& top : *main) fill(menuBar()->addMenu(QString::fromLatin1(top.text.c_str())), top.popup);
    logMenu_ = new QMenu(this);
    logMenu_->setObjectName("LOGMENU");
    if (!log->empty()) fill(logMenu_, log->front().popup);
    // The accelerators are the main window's own keys.
    for (const Accelerator& acc : Accelerators()) {
        auto* s = new QShortcut(acc.keys, this);
        s->setContext(Qt::WindowShortcut);
        const int id = acc.id;
        connect(s, &QShortcut::activated, this, [this, id] { SendMessage(ui::WM_COMMAND, WPARAM(id), 0); });
    }
}

QAction* OmbrelFrame::MenuItem(int id) const
{
    auto it = actions_.find(id);
    return it == actions_.end() || it->second.empty() ? nullptr : it->second.front();
}

const Rows& OmbrelFrame::rows() const { return model_->rows(); }
QListView* OmbrelFrame::list() const { return list_; }

Rows OmbrelFrame::SelectedRows() const
{
    std::vector<int> idx;
    for (const QModelIndex& i : list_->selectionModel()->selectedIndexes()) idx.push_back(i.row());
    // selectedIndexes is not sorted, while callers want list order: rows picked as 5, 2 come out
    // as 2, 5.
    std::sort(idx.begin(), idx.end());
    Rows out;
    for (int i : idx) out.push_back(model_->rows()[std::size_t(i)]);
    return out;
}

int OmbrelFrame::SelectedCount() const { return int(list_->selectionModel()->selectedIndexes().size()); }

void OmbrelFrame::SetColumns(const Columns& c)
{
    columns_ = c;
    if (header_) header_->update();
    if (list_) list_->viewport()->update();
}

void OmbrelFrame::SetRows(Rows rows)
{
    model_->SetRows(std::move(rows));
    list_->viewport()->update();
}

void OmbrelFrame::InsertPersonRow(int position) { model_->InsertTop({RowKind::Person, std::uint32_t(position)}); }
void OmbrelFrame::InsertGroupRow(int position) { model_->InsertTop({RowKind::Group, std::uint32_t(position)}); }

void OmbrelFrame::RefreshRows()
{
    // Rows name records by kind and position, so telling the models they changed is enough to have
    // new texts drawn.
    model_->Changed();
    if (box_) box_->model()->Changed();
}

void OmbrelFrame::LayoutMainWindow()
{
    if (!client_ || !list_) return;
    const int w = client_->width(), h = client_->height();
    toolBar_->setGeometry(0, 0, w, kToolBarHeight);
    const int headerHeight = headerLine_ + kHeaderPadding;
    header_->setGeometry(0, kToolBarHeight, w, headerHeight);
    const int statusHeight = statusLine_ + kStatusPadding;
    status_->setGeometry(0, h - statusHeight, w, statusHeight);
    // The list takes what is left between the two ends: with a height of 400, a status bar of 20
    // and a box of 80, bottom goes to 380 and then 300, and a listTop of 60 leaves 240.
    int bottom = h - statusHeight;
    int boxHeight = 0;
    if (box_) {
        boxHeight = ToBox::BoxHeight();
        box_->setGeometry(0, bottom - boxHeight, w, boxHeight);
        bottom -= boxHeight;
    }
    const int listTop = kToolBarHeight + headerHeight;
    list_->setGeometry(0, listTop, w, bottom - listTop);
    columns_.Widen(w);
    header_->update();

    // r is the height by which the list overshoots whole rows; the window is shortened by it, so
    // at r of 5 a height of 305 becomes 300. A maximised, full-screen or minimised window keeps
    // its size.
    const int r = SnapRemainder(h, SnapFixedPart(headerLine_, statusLine_, boxHeight), listLine_);
    if (r != 0 && !isMaximized() && !isFullScreen() && !isMinimized()) {
        // Resized from the loop, so this layout finishes first.
        QTimer::singleShot(0, this, [this] {
            // Measured again, since more resizes may have come in before the timer fired.
            const int now = SnapRemainder(
                client_->height(), SnapFixedPart(headerLine_, statusLine_, box_ ? ToBox::BoxHeight() : 0), listLine_);
            if (now != 0 && !isMaximized()) resize(width(), height() - now);
        });
        return;
    }
    for (QWidget* child : {static_cast<QWidget*>(toolBar_), static_cast<QWidget*>(header_),
                           static_cast<QWidget*>(list_), static_cast<QWidget*>(status_)})
        child->show();
    if (box_) box_->show();
    toolBar_->update();
}

void OmbrelFrame::UpdateCommandStates()
{
    if (!model_) return;
    CommandInputs in;
    in.rows = int(model_->rows().size());
    in.livePerson = LivePersonExists(*book_);
    in.selected = SelectedCount();
    // Qualified, because the plain name would find this member function and not the rule.
    const CommandStates s = addressbook::UpdateCommandStates(in);
    auto enable = [this](int id, bool on) {
        auto it = actions_.find(id);
        if (it != actions_.end())
            for (QAction* a : it->second) a->setEnabled(on);
    };
    enable(kCmdNewAddress, s.newAddress);
    enable(kCmdNewGroup, s.newGroup);
    enable(kCmdFind, s.find);
    enable(kCmdDelete, s.remove);
    enable(kCmdProperties, s.properties);
    toolBar_->Enable(s);
    UpdateToBoxStates();
}

void OmbrelFrame::UpdateToBoxStates()
{
    if (!box_) return;
    // livePerson is not set: of the states worked out here just to, toDelete and handBack are
    // read.
    CommandInputs in;
    in.rows = int(model_->rows().size());
    in.selected = SelectedCount();
    in.box = true;
    in.recipientRows = int(recipients_.rows().size());
    in.recipientSelected = int(box_->SelectedRows().size());
    const CommandStates s = addressbook::UpdateCommandStates(in);
    box_->Button(kIdAddToBox)->setEnabled(s.to);
    box_->Button(kIdDeleteFromBox)->setEnabled(s.toDelete);
    box_->Button(kIdHandBack)->setEnabled(s.handBack);
    // The context menu's "To" follows the ">>To" button.
    auto it = actions_.find(kCmdTo);
    // Limited to logMenu_'s own actions, so a menu bar entry with the same id keeps its state.
    if (it != actions_.end())
        for (QAction* a : it->second)
            if (logMenu_->actions().contains(a)) a->setEnabled(s.to);
}

void OmbrelFrame::Sort(int command)
{
    std::optional<Rows> rows;
    if (command == kCmdSortName) {
        nameOrder_ = NextSortOrder(nameOrder_);
        rows = FillMainList(*book_, nameOrder_);
    } else {
        emailOrder_ = NextSortOrder(emailOrder_);
        rows = FillMainListByEmail(*book_, emailOrder_);
    }
    if (rows) SetRows(std::move(*rows));
    UpdateCommandStates();
}

void OmbrelFrame::DeleteSelectedItem(const Rows& selected)
{
    for (const RowData& r : selected) {
        if (r.kind == RowKind::Person)
            book_->MarkPersonDeleted(int(r.position));
        else
            book_->MarkGroupDeleted(int(r.position));
    }
    // One commit for the whole selection. Records are marked and not taken out, so the positions
    // other rows and groups hold stay valid.
    if (!selected.empty()) book_->Commit(Change::Deleted);
}

BOOL OmbrelFrame::OnCommand(WPARAM wParam, LPARAM)
{
    const int id = LowWord(wParam);
    const WORD code = HighWord(wParam);
    switch (id) {
        case kCmdNewAddress:
            OnNewPerson();
            UpdateCommandStates();
            return TRUE;
        case kCmdNewGroup:
            OnNewGroup();
            UpdateCommandStates();
            return TRUE;
        case kCmdTo:
            if (box_) ToBoxCommand(kIdAddToBox);
            return TRUE;
        case kCmdProperties: {
            Rows sel = SelectedRows();
            if (!sel.empty()) OnProperties(sel.front());
            return TRUE;
        }
        case kCmdPrint: return TRUE;
        case kCmdDelete: {
            // Copied before anything changes, because SetRows below replaces the model's rows and
            // may drop the selection.
            const Rows sel = SelectedRows();
            if (box_) {
                recipients_.RemoveDeletedRecipients(sel);
                box_->model()->SetRows(recipients_.rows());
            }
            DeleteSelectedItem(sel);
            Rows kept;
            // The remaining rows are filtered and not filled anew, so the order of the last sort
            // survives the deletion.
            for (const RowData& r : model_->rows())
                if (std::find(sel.begin(), sel.end(), r) == sel.end()) kept.push_back(r);
            SetRows(std::move(kept));
            UpdateCommandStates();
            return TRUE;
        }
        case kCmdImportVCard:
        case kCmdImportNetscape:
        case kCmdImportEudora: OnImport(id); return TRUE;
        case kCmdFind: OnFind(); return TRUE;
        case kCmdExit: SendMessage(ui::WM_CLOSE, 0, 0); return TRUE;
        case kCmdHelp: ShowHelp(); return TRUE;
        case kCmdAbout: ShowAbout(); return TRUE;
        case kCmdSortName:
        case kCmdSortEmail: Sort(id); return TRUE;
        case kIdMainList:
            UpdateCommandStates();
            if (code == kListDoubleClick) OnCommand(kCmdProperties, 0);
            return TRUE;
        case kIdAddToBox:
        case kIdDeleteFromBox:
        case kIdHandBack:
        case kIdRecipientList:
            if (box_) ToBoxCommand(id, code);
            return TRUE;
        default: return FALSE;
    }
}

LRESULT OmbrelFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
        case ui::WM_CLOSE: close(); return 0;
        case ui::WM_QUERYENDSESSION: return OnQueryEndSession();
        case ui::WM_ENDSESSION: OnEndSession(BOOL(wParam)); return 0;
        default: return 0;
    }
}

// An open modal dialog holds back the end of the session; its ModalCounter::Guard keeps the count
// above 0.
BOOL OmbrelFrame::OnQueryEndSession() { return modal_.open() > 0 ? FALSE : TRUE; }

void OmbrelFrame::OnEndSession(BOOL ending)
{
    if (ending) SendMessage(ui::WM_CLOSE, 0, 0);
}

void OmbrelFrame::closeEvent(QCloseEvent* e)
{
    // Skipped when a hand-back takes the window down. Placement is not saved here because
    // moveEvent and resizeEvent have kept it up to date.
    if (!takingDown_) {
        Columns c = columns_;
        c.Widen(header_ ? header_->width() : 0);
        SaveColumnWidths(c.Widths());
        SaveZoomState(isMaximized());
    }
    ui::UnregisterXWindow(this);
    e->accept();
}

void OmbrelFrame::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    if (created_ && !isMaximized() && !isMinimized() && !isFullScreen()) {
        // The outer rectangle, the counterpart of Place, which takes the margins off again.
        // Maximised or minimised sizes are passed over so that the normal placement is kept.
        const QRect g = frameGeometry();
        SavePlacement({g.x(), g.y(), g.width(), g.height()});
    }
}

void OmbrelFrame::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (created_ && !isMaximized() && !isMinimized() && !isFullScreen()) {
        const QRect g = frameGeometry();
        SavePlacement({g.x(), g.y(), g.width(), g.height()});
    }
}

bool OmbrelFrame::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Enter) {
        OnStatusHover(qobject_cast<QWidget*>(watched));
    } else if (e->type() == QEvent::Leave && qobject_cast<QAbstractButton*>(watched)) {
        // Back onto the window under the button, which hears no Enter of its own.
        OnStatusHover(static_cast<QWidget*>(watched)->parentWidget());
    } else if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
        // The second of two quick right clicks arrives as a double click, so both kinds open the
        // menu. Other buttons go on to the base class.
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::RightButton) {
            UpdateCommandStates();
            if (list_ && watched == list_->viewport()) {
                logMenu_->popup(m->globalPosition().toPoint());
                return true;  // the press never selects a row
            }
        }
    } else if (e->type() == QEvent::MouseButtonRelease && list_ && watched == list_->viewport()) {
        // The press was swallowed, so its release is too; the list would otherwise see a release
        // without a press.
        if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void OmbrelFrame::ShowHelp()
{
    char module[kMaxModulePath] = {};
    GetModuleFileName(nullptr, module, kMaxModulePath);
    helpPath_ = HelpPath(module);
    // A non-empty helpPath_ tells the destructor that help is open and must be told to quit; a
    // failed start clears it.
    if (!ui::WinHelp(QString::fromLocal8Bit(helpPath_.c_str()), ui::HELP_CONTEXT, kHelpContext)) helpPath_.clear();
}

void OmbrelFrame::ShowAbout()
{
    auto t = LoadLocalizedDialog("ABOUTBOX_DRAVEL", setup_.language);
    if (!t) return;
    ModalCounter::Guard guard(modal_);
    OmbrelDialog box(*t, this, book_->codePage());
    box.setWindowIcon(windowIcon());
    if (box.Create()) box.DoModal();
}

void OmbrelFrame::ToBoxCommand(int id, int)
{
    if (!box_) return;
    switch (id) {
        case kIdAddToBox:
            recipients_.AddRecipients(SelectedRows());
            box_->model()->SetRows(recipients_.rows());
            break;
        case kIdDeleteFromBox:
            recipients_.RemoveRows(box_->SelectedRows());
            box_->model()->SetRows(recipients_.rows());
            break;
        case kIdHandBack: {
            const HandBackOutcome out = SendAddresses(*book_, recipients_.rows(), setup_.partner);
            if (out.result == HandBackResult::WriteFailed) {
                // Makes ExitCode return 1. The window stays open, so the hand-back can be tried
                // again.
                troubled_ = true;
                ui::MessageBox(this, Display(FormatText(Text(kStrCouldNotWrite), out.failedFile)),
                               Display(Text(kStrAppTitle)), ui::MB_OK | ui::MB_ICONEXCLAMATION);
                break;
            }
            // Taken down without the close steps; the placement is kept already.
            takingDown_ = true;
            close();
            // close() has marked the window for deletion, so the button update below is left out.
            return;
        }
        default: break;
    }
    // The recipient list's own id falls to the default case and comes straight here: a new
    // selection there affects the buttons alone.
    UpdateToBoxStates();
}

}  // namespace quorvel::addressbook
