/*
 * Builds the main window and decides when it may close. Create makes the menus first, then the
 * bars that reuse their actions, then four panes in nested splitters, which join the document only
 * when all of them exist. Menu items, buttons and keys send WM_COMMAND; OnCommand handles the
 * window's own ids and offers the rest to the document. Closing goes through closing_, which
 * closeEvent checks, and the user is asked about unsent settings beforehand where needed. Window
 * and tree sizes come from the profile at the start and are written back by SaveGeometry.
 */
#include "quorvel/console/app/frame.h"

#include "quorvel/console/app/app.h"
#include "quorvel/console/app/art.h"
#include "quorvel/console/app/document.h"
#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/app/ids.h"
#include "quorvel/console/app/tree_view.h"

#include "quorvel/console/services.h"
#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/session.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace quorvel::console {

using namespace quorvel::ui;

namespace {

constexpr int kFirstPane = 0xE900;  // the framework's first pane id: the tree's
constexpr int kListBase = 261;      // the client height at which the list row starts to get room
constexpr int kBottomIdeal = 205;   // the bottom row's ideal height
constexpr int kBottomShrink = 466;
constexpr UINT kHelpContext = 0x0001, kHelpFinder = 0x000B;
constexpr UINT kBeepQuestion = 0x20;

// Ignores presses and keeps the ordinary cursor: the bar stays where it is.
class FixedHandle : public QSplitterHandle {
public:
    FixedHandle(Qt::Orientation o, QSplitter* parent) : QSplitterHandle(o, parent) { setCursor(Qt::ArrowCursor); }

protected:
    void mousePressEvent(QMouseEvent* e) override { e->ignore(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->ignore(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->ignore(); }
};

}  // namespace

CFixedSplitterWnd::CFixedSplitterWnd(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    // OnSize gives the list row a height of 0 in a low window; a row that could not collapse would
    // keep its minimum height instead.
    setChildrenCollapsible(true);
}

QSplitterHandle* CFixedSplitterWnd::createHandle() { return new FixedHandle(orientation(), this); }

CMainFrame::CMainFrame(CConsoleApp& app) : QMainWindow(nullptr), CWnd(this), app_(app)
{
    setObjectName(QString::number(IDR_MAINFRAME));
    setWindowIcon(ConsoleIcon(IDR_MAINFRAME));
    setFont(DialogFont("MS Sans Serif", 8));
}

CMainFrame::~CMainFrame()
{
    closing_ = true;
    // The panes are child widgets and die only in the base class destructor, after this body.
    // Unlinking them here leaves the document without pointers to dead views. The null test covers
    // a pane that BuildPanes could not make.
    for (CConsoleView* v : views_)
        if (v) app_.Document().RemoveView(v);
}

QAction* CMainFrame::Action(int command) const
{
    auto it = actions_.find(command);
    // Null for a command whose action was not made yet, so callers depend on BuildMenus having
    // run.
    return it == actions_.end() ? nullptr : it->second;
}

QAction* CMainFrame::MakeAction(int command, const QString& text, const QKeySequence& key)
{
    auto* a = new QAction(text, this);
    a->setObjectName(QString::number(command));
    if (!key.isEmpty()) a->setShortcut(key);
    // The prompt in the string table under the command's id: the status text, then the tool tip.
    const QString prompt = ConsoleText(unsigned(command));
    if (!prompt.isEmpty()) {
        a->setStatusTip(prompt.section('\n', 0, 0));
        if (prompt.contains('\n')) a->setToolTip(prompt.section('\n', 1));
    }
    connect(a, &QAction::triggered, this, [this, command] { SendMessage(WM_COMMAND, WPARAM(command), 0); });
    actions_[command] = a;
    addAction(a);  // its key works wherever the focus is in the window
    return a;
}

QMenu* CMainFrame::TrayMenu()
{
    // Built at the first call and kept, owned by the window. Refresh and Exit are the menu bar's
    // own actions, so BuildMenus must have run; Restore is made here since the menu bar does not
    // have it.
    if (!tray_) {
        tray_ = new QMenu(this);
        tray_->setObjectName(QString::number(IDR_TRAY_MENU));
        tray_->addAction(Action(ID_REFRESH));
        tray_->addSeparator();
        tray_->addAction(MakeAction(ID_RESTORE, QStringLiteral("R&estore")));
        tray_->addSeparator();
        tray_->addAction(Action(ID_APP_EXIT));
    }
    return tray_;
}

void CMainFrame::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // The part after the tab is only shown beside the item; the key sequence passed along is what
    // makes the key work.
    file->addAction(MakeAction(ID_FILE_OPEN, QStringLiteral("&Open...\tCtrl+O"), QKeySequence(Qt::CTRL | Qt::Key_O)));
    file->addAction(MakeAction(ID_FILE_SAVE, QStringLiteral("&Save\tCtrl+S"), QKeySequence(Qt::CTRL | Qt::Key_S)));
    file->addAction(MakeAction(ID_FILE_SAVE_AS, QStringLiteral("Save &As...")));
    file->addSeparator();
    file->addAction(MakeAction(ID_APP_EXIT, QStringLiteral("E&xit")));

    QMenu* config = menuBar()->addMenu(QStringLiteral("&Config"));
    config->addAction(MakeAction(ID_REFRESH, QStringLiteral("&Refresh Printer Status\tF5"), QKeySequence(Qt::Key_F5)));
    config->addAction(MakeAction(ID_SEND_SETTINGS, QStringLiteral("&Send Settings to Printer(s)...")));
    config->addAction(MakeAction(ID_HOME_PAGE, QStringLiteral("&Printer Home Page")));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* toolbar = MakeAction(ID_VIEW_TOOLBAR, QStringLiteral("&Toolbar"));
    QAction* status = MakeAction(ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"));
    view->addAction(toolbar);
    view->addAction(status);
    toolbar->setCheckable(true);
    status->setCheckable(true);
    view->addSeparator();
    view->addAction(MakeAction(ID_ADD_TO_TRAY, QStringLiteral("&Add to Task Tray")));
    QAction* top = MakeAction(ID_ALWAYS_ON_TOP, QStringLiteral("Always &on Top"));
    view->addAction(top);
    top->setCheckable(true);
    view->addSeparator();
    view->addAction(MakeAction(ID_PREFERENCES, QStringLiteral("&Preferences...")));
    // The checks follow the actual state when the menu opens.
    connect(view, &QMenu::aboutToShow, this, [this, toolbar, status, top] {
        toolbar->setChecked(findChild<QToolBar*>() && findChild<QToolBar*>()->isVisible());
        status->setChecked(statusBar()->isVisible());
        top->setChecked(IsTopmost(this));
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(MakeAction(ID_HELP_FINDER, QStringLiteral("&Help Topics")));
    help->addSeparator();
    help->addAction(MakeAction(ID_APP_ABOUT, QStringLiteral("&About Tessik...")));

    // Keys without a menu item.
    MakeAction(ID_HELP, QStringLiteral("Help"), QKeySequence(Qt::Key_F1));
    MakeAction(ID_CONTEXT_HELP, QStringLiteral("Context Help"), QKeySequence(Qt::SHIFT | Qt::Key_F1));
    MakeAction(ID_NEXT_PANE, QStringLiteral("Next Pane"), QKeySequence(Qt::Key_F6));
    MakeAction(ID_PREV_PANE, QStringLiteral("Previous Pane"), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    MakeAction(ID_DEFAULT_HELP, QStringLiteral("Default Help"));
}

void CMainFrame::BuildBars()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("59392"));  // the framework's toolbar id
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(true);
    // A 0 stands for a separator and uses up no picture: button counts real buttons only, so
    // ID_REFRESH, fourth in the list, takes picture 2.
    const int order[] = {ID_FILE_OPEN, ID_FILE_SAVE,   0, ID_REFRESH,    ID_PREFERENCES, 0, ID_SEND_SETTINGS, 0,
                         ID_HOME_PAGE, ID_ADD_TO_TRAY, 0, ID_HELP_FINDER};
    int button = 0;
    for (int id : order) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* a = Action(id);
        a->setIcon(ToolbarButton(button++));
        bar->addAction(a);
    }
    addToolBar(Qt::TopToolBarArea, bar);

    QStatusBar* sb = statusBar();
    sb->setObjectName(QStringLiteral("59393"));  // the framework's status bar id
    idle_ = new QLabel(ConsoleText(kIdsIdle), sb);
    sb->addWidget(idle_, 1);
    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        auto* l = new QLabel(QString::fromLatin1(indicator), sb);
        l->setEnabled(false);
        sb->addPermanentWidget(l);
    }
}

// Nests the panes: the outer splitter holds the tree beside rows_, rows_ holds the list above
// bottom_, and bottom_ holds the status pane beside the editor. False means some pane has no
// widget, and Create then fails too.
bool CMainFrame::BuildPanes()
{
    const int subWidth = app_.ProfileInt(kXSubFrame, 150);
    outer_ = new QSplitter(Qt::Horizontal, this);
    outer_->setChildrenCollapsible(false);
    auto* tree = new CYLMTreeView(app_, outer_);
    tree->setObjectName(QString::number(kFirstPane));
    views_[0] = tree;
    rows_ = new CFixedSplitterWnd(Qt::Vertical, outer_);
    auto make = [this](Pane pane, QWidget* parent) -> CConsoleView* {
        ViewFactory f = GetViewFactory(pane);
        CConsoleView* v = f ? f(app_, parent) : new EmptyView(parent);
        return v;
    };
    views_[1] = make(Pane::List, rows_);
    bottom_ = new CFixedSplitterWnd(Qt::Horizontal, rows_);
    views_[2] = make(Pane::Status, bottom_);
    views_[3] = make(Pane::Editor, bottom_);
    for (CConsoleView* v : views_)
        if (!v || !v->ViewWidget()) return false;
    // The order of the addWidget calls sets the order of the panes, since a widget already in a
    // splitter is moved to the new place. The tree's Tab key follows this order.
    rows_->addWidget(views_[1]->ViewWidget());
    rows_->addWidget(bottom_);
    bottom_->addWidget(views_[2]->ViewWidget());
    bottom_->addWidget(views_[3]->ViewWidget());
    outer_->addWidget(tree);
    outer_->addWidget(rows_);
    // Only remembered here; showEvent applies it.
    subWidth_ = subWidth;
    bottom_->setSizes({240, 150});
    setCentralWidget(outer_);
    for (CConsoleView* v : views_) app_.Document().AddView(v);
    return true;
}

bool CMainFrame::Create()
{
    resize(app_.ProfileInt(kXMainFrame, 674), app_.ProfileInt(kYMainFrame, 432));
    BuildMenus();
    BuildBars();
    if (!BuildPanes()) return false;
    OnSize();
    return true;
}

void CMainFrame::InitialUpdate()
{
    // The tree is views_[0], so its start-up, dialogs included, is over before the other panes get
    // their OnInitialUpdate. They may already have had an OnUpdate by then, because building the
    // tree selects its root.
    for (CConsoleView* v : views_) v->OnInitialUpdate();
}

void CMainFrame::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    OnSize();
}

void CMainFrame::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // The tree's width once the splitter has its own: given earlier, it would be scaled.
    if (subWidth_ >= 0 && outer_) {
        layout()->activate();
        const int total = outer_->width() - outer_->handleWidth();
        outer_->setSizes({subWidth_, qMax(0, total - subWidth_)});
        // Marks the width as used, so a later show keeps the width the user has dragged since.
        subWidth_ = -1;
    }
    // The rows again now that they have their real height: before the first
    // show the bottom row would get none.
    if (layout()) layout()->activate();
    OnSize();
}

void CMainFrame::OnSize()
{
    if (!rows_) return;
    // The client: everything below the menu (toolbar, panes, status bar).
    const int cy = height() - (menuBar()->isVisible() ? menuBar()->sizeHint().height() : 0);
    const int d = cy - kListBase;
    // The list gets what exceeds kListBase: a client height of 410 gives it 149, and 261 or less
    // gives it 0.
    idealList_ = d >= 0 ? d : 0;
    const int bottomIdeal = d >= 0 ? kBottomIdeal : kBottomShrink - cy;
    (void)bottomIdeal;  // the last row takes the rest
    // Before the layout has run, rows_ may be lower than the ideal; taking the larger value keeps
    // the list's share whole.
    const int total = qMax(rows_->height(), idealList_);
    rows_->setSizes({idealList_, qMax(0, total - idealList_)});
}

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = int(wParam & 0xFFFF);
    switch (id) {
        case ID_APP_EXIT: OnClose(); return TRUE;
        case ID_ALWAYS_ON_TOP: OnAlwaysOnTop(); return TRUE;
        case ID_APP_ABOUT: {
            CConsoleAboutDlg about(this);
            about.DoModal();
            return TRUE;
        }
        case ID_HELP_FINDER:
        case ID_DEFAULT_HELP: Help(kHelpFinder); return TRUE;
        case ID_HELP:
        case ID_CONTEXT_HELP: Help(kHelpContext); return TRUE;
        case ID_VIEW_TOOLBAR:
            if (auto* bar = findChild<QToolBar*>()) bar->setVisible(!bar->isVisible());
            return TRUE;
        case ID_VIEW_STATUS_BAR: statusBar()->setVisible(!statusBar()->isVisible()); return TRUE;
        case ID_NEXT_PANE: NextPane(1); return TRUE;
        case ID_PREV_PANE: NextPane(-1); return TRUE;
        default: break;
    }
    if (app_.Document().OnCommand(id)) return TRUE;
    return CWnd::OnCommand(wParam, lParam);
}

void CMainFrame::Help(UINT command) { WinHelp(QString::fromStdString(app_.HelpFile()), command, 0); }

void CMainFrame::NextPane(int step)
{
    // The current pane is the one that is, or contains, the focused widget; with the focus
    // elsewhere the count starts from the tree.
    int at = 0;
    for (int i = 0; i < 4; ++i)
        if (views_[i]->ViewWidget()->isAncestorOf(QApplication::focusWidget()) ||
            views_[i]->ViewWidget() == QApplication::focusWidget())
            at = i;
    // Adding 4 keeps the operand from going negative: from pane 0 a step of -1 gives 3 % 4 = 3,
    // the editor.
    views_[(at + step + 4) % 4]->ViewWidget()->setFocus();
}

LRESULT CMainFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
        case WM_CLOSE: OnClose(); return 0;
        case WM_QUERYENDSESSION: return OnQueryEndSession();
        case WM_ENDSESSION:
            // A zero wParam says the session goes on after all, so the window stays.
            if (wParam) CloseNow();
            return 0;
        default: return CWnd::OnMessage(msg, wParam, lParam);
    }
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    // Already set when the close is settled, as when CloseNow itself calls close(); the question
    // must not come up a second time.
    if (closing_) {
        e->accept();
        return;
    }
    // The close box asks first; the close goes on once the answer allows.
    inCloseEvent_ = true;
    // While inCloseEvent_ is set, CloseNow only sets closing_ and does not call close() from
    // inside the close event. After a Cancel closing_ is still false, and the event is ignored.
    OnClose();
    inCloseEvent_ = false;
    if (closing_)
        e->accept();
    else
        e->ignore();
}

void CMainFrame::CloseNow()
{
    closing_ = true;
    if (!inCloseEvent_) close();
}

void CMainFrame::SaveGeometry()
{
    // A minimised or hidden window has no size worth keeping, so the profile holds on to the
    // values it had.
    if (isMinimized() || !isVisible()) return;
    // The window's own size, which the next start gives it again.
    const QRect r = geometry();
    app_.WriteProfileInt(kXMainFrame, r.width());
    app_.WriteProfileInt(kYMainFrame, r.height());
    treeWidth_ = outer_->sizes().value(0);
    app_.WriteProfileInt(kXSubFrame, treeWidth_);
}

void CMainFrame::SendAtExit()
{
    // No worker may run beside the send, and none starts after it.
    Workers& w = app_.GetWorkers();
    // Block has to come before JoinAll: the other way round a worker could start between the two
    // calls.
    w.Block();
    w.JoinAll();
    CPrinterSettings& ps = app_.Settings();
    // Only the result 2 is reported, with the name of the refused item; a negative item index
    // gives an empty name instead of a lookup.
    if (ps.SendChangedAtExit() == 2) {
        const int item = ps.LastSendError().item;
        const std::string name = item >= 0 ? ps.GetItem(item).name : std::string();
        ConsoleBox(QStringLiteral("The printer did not accept \"%1\".").arg(ToControl(name)));
    }
}

void CMainFrame::OnClose()
{
    if (closing_) return;
    // Saved before the question, so the sizes are kept whatever the answer.
    SaveGeometry();
    CPrinterSettings& ps = app_.Settings();
    if (!ps.AnyChanged() || ps.IsSending() || ps.IsPanelLocked()) {
        CloseNow();
        return;
    }
    MessageBeep(kBeepQuestion);
    switch (ConsoleBox(ConsoleText(kIdsUnsentChanges), MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            SendAtExit();
            CloseNow();
            break;
        case IDNO: CloseNow(); break;
        // Other answers, Cancel included, leave closing_ false and the window open.
        default: break;
    }
}

// Only answers whether the session may end and leaves the window open: No agrees without sending,
// Cancel refuses.
BOOL CMainFrame::OnQueryEndSession()
{
    SaveGeometry();
    CPrinterSettings& ps = app_.Settings();
    // The end-of-session close (WM_ENDSESSION) follows an agreement.
    if (!ps.AnyChanged() || ps.IsPanelLocked()) return TRUE;
    switch (ConsoleBox(ConsoleText(kIdsUnsentChanges), MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES: SendAtExit(); return TRUE;
        case IDNO: return TRUE;
        default: return FALSE;
    }
}

void CMainFrame::OnAlwaysOnTop()
{
    // Read first, because the flag change hides the window; one that was hidden before must not
    // pop up here.
    const bool shown = isVisible();
    SetTopmost(this, !IsTopmost(this));
    if (shown) show();  // a flag change hides the window
    if (QAction* a = Action(ID_ALWAYS_ON_TOP)) a->setChecked(IsTopmost(this));
}

}  // namespace quorvel::console
