/*
 * Shows the settings of one page and drives the exchanges behind them. Hints from the document
 * arrive in OnUpdate; Update changes the page, moves the window to or from the tray, or starts a
 * worker and notes its id in workers_.handle. The worker's posted result comes back through
 * OnMessage to OnWorkerDone, which clears that id, has the views redrawn, reports a refusal and
 * gives the list token back so the next worker can go on. Teardown must close the workers before
 * the view's members go.
 */
#include "quorvel/console/app/list/list_view.h"

#include "quorvel/console/app/app.h"
#include "quorvel/console/app/document.h"
#include "quorvel/console/app/art.h"
#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/app/frame.h"
#include "quorvel/console/app/ids.h"
#include "quorvel/console/app/list/list_text.h"

#include "quorvel/ui/ddx.h"
#include "quorvel/ui/script.h"
#include "quorvel/ui/services.h"

#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>

namespace quorvel::console {

namespace {

// The headings have consecutive ids, so section 2 loads 61208.
constexpr unsigned kIdsColumnFirst = 61206;  // "Item", "Current Value", "Update Value"
constexpr unsigned kIdsPanelLocked = 61420;
constexpr int kColumnWidths[] = {145, 180, 180};
constexpr int kColumns = 3;
constexpr int kListPaneId = 0xE901;  // the framework's pane after the tree's first one
constexpr int kIdleLinePitch = 1200;
const char* const kBusyText =
    "The Printer is busy. Please wait until is has completed its current job and then try again.";

QString FromAnsi(const std::string& s) { return ui::ToControl(s); }

}  // namespace

CListModel::CListModel(CConsoleApp& app, QObject* parent) : QAbstractTableModel(parent), app_(app) {}

// A valid parent asks for the children of a cell, and a flat table has none.
int CListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant CListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    // Hands out the row's id, so a caller can identify the row without its text.
    if (role == Qt::UserRole) return rows_[static_cast<std::size_t>(index.row())];
    if (role != Qt::DisplayRole) return {};
    const CYLMDoc& doc = app_.Document();
    // Built anew for each cell, so a changed family or overview flag shows at the next repaint.
    const ListContext c{doc.familyCode, doc.overview != FALSE};
    return FromAnsi(CellText(app_.Settings(), c, rows_[static_cast<std::size_t>(index.row())], index.column()));
}

QVariant CListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole) return ConsoleText(kIdsColumnFirst + unsigned(section));
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// The reset makes attached views drop their selection and current row, which is why Fill avoids it
// while the page stays the same.
void CListModel::SetRows(std::vector<int> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void CListModel::Repaint()
{
    // With no rows the last index would be row -1, which is not a valid range to announce.
    if (rows_.empty()) return;
    emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, kColumns - 1), {Qt::DisplayRole});
}

CYLMListView::CYLMListView(CConsoleApp& app, QWidget* parent)
    : QTableView(parent), CWnd(this), app_(app), model_(new CListModel(app, this)),
      workers_(app.GetWorkers(), app.Settings(), GetSafeHwnd())
{
    // A script names the list by the pane id after the tree's.
    setObjectName(QString::number(kListPaneId));
    // Has to come before the connections to selectionModel() below: setModel installs a new
    // selection model, and connections made to an earlier one would no longer hear this view.
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    // The grid lines below the last row follow a column's new width.
    connect(horizontalHeader(), &QHeaderView::sectionResized, viewport(), [this] { viewport()->update(); });
    // Each selection or current-row change names its row to the other views;
    // a click ends with the clicked row.
    auto tell = [this](int row) {
        // The row may come from an index of -1 when nothing is current, and the view may have no
        // document yet.
        if (row < 0 || row >= static_cast<int>(model_->Rows().size()) || !GetDocument()) return;
        GetDocument()->UpdateAllViews(this, model_->Rows()[static_cast<std::size_t>(row)]);
    };
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [tell](const QItemSelection& selected, const QItemSelection& deselected) {
                // Whole rows are selected, so a row arrives as three indexes; the test for column
                // 0 names it once. The rows left are named before those entered: going from row 2
                // to row 5 tells 2, then 5.
                for (const QModelIndex& i : deselected.indexes())
                    if (i.column() == 0) tell(i.row());
                for (const QModelIndex& i : selected.indexes())
                    if (i.column() == 0) tell(i.row());
            });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [tell](const QModelIndex& current, const QModelIndex&) { tell(current.row()); });
    for (int c = 0; c < kColumns; ++c) setColumnWidth(c, kColumnWidths[c]);
}

CYLMListView::~CYLMListView() { Teardown(); }

// Called from the destructor's body, while the members and overrides still exist: CloseAll runs
// the event loop, so messages can still reach this view. The closing flag goes up first so that no
// automatic refresh starts meanwhile.
void CYLMListView::Teardown()
{
    workers_.closing = true;
    // The workers hold this view's rules: none may outlive it.
    app_.GetWorkers().CloseAll();
    if (inTray_) {
        TrayCall(ui::TrayAction::Delete);
        inTray_ = false;
        // A minimised frame keeps no size of its own: the one it had going in.
        app_.WriteProfileInt(kXMainFrame, savedFrame_.width());
        app_.WriteProfileInt(kYMainFrame, savedFrame_.height());
    }
}

void CYLMListView::OnInitialUpdate()
{
    model_->SetRows({});
    for (int c = 0; c < kColumns; ++c) setColumnWidth(c, kColumnWidths[c]);
    // The filter lets the view notice the frame being shown while its icon is in the tray.
    // Installing it again does not double it.
    if (QWidget* frame = app_.Frame()) frame->installEventFilter(this);
    // The start-up may have chosen a page already: list it again, without an exchange.
    listedPage_ = 10;
    Fill();
}

// Update leaves early for some hints; calling SaySettled here covers those paths as well.
void CYLMListView::OnUpdate(CConsoleView*, LPARAM hint)
{
    Update(hint);
    SaySettled();
}

// An id stays in its slot until the result has been handled, so a worker that has finished but
// whose message still waits counts as busy.
void CYLMListView::SaySettled() const
{
    bool busy = false;
    for (int id : workers_.handle) busy = busy || id != 0;
    ui::SetSettled(!busy);
}

void CYLMListView::Update(LPARAM hint)
{
    CPrinterSettings& ps = app_.Settings();
    CYLMDoc* doc = GetDocument();
    switch (hint) {
        case kHintToTray:
            // Set before the common tail below, which adds the icon only when this flag and the
            // hint agree.
            inTray_ = true;
            Fill();
            break;
        case kHintFromTray:
            // The icon goes first: once inTray_ is false, the event filter ignores the show that
            // follows.
            RemoveFromTray();
            if (QWidget* f = app_.Frame()) f->showNormal();
            Fill();
            break;
        case kHintOverview:
        case kHintPrinterSetup:
        case kHintPageSetup:
        case kHintAdvancedSetup:
        case kHintTraySetup:
        case kHintControlPanel:
        case kHintTime:
            // The page is the hint's distance from kHintOverview, so the overview is page 0. The
            // page hints must keep the order of the model's page numbers.
            selectedPage_ = int(hint - kHintOverview);
            Fill();
            break;
        case kHintRefreshOffPassword:
        case kHintRefreshOnPassword:
            // The cases that return here skip the title and tray update below; those are brought
            // up to date when the worker's result causes a redraw.
            workers_.handle[ListWorkers::Password] = workers_.StartPassword(doc ? doc->newPassword : std::string());
            return;
        case kHintSendCurrent:
            if (ps.IsPanelLocked()) {
                ConsoleBox(ConsoleText(kIdsPanelLocked));
                return;
            }
            workers_.handle[ListWorkers::Send] = workers_.StartSend();
            return;
        case kHintSendQueued: workers_.handle[ListWorkers::Apply] = workers_.StartApply(); return;
        case kHintRedraw: Fill(); break;
        case kHintAutoRefresh:
            // A start that was turned down gives 0 and must not wipe the id of a refresh whose
            // result is still to come.
            if (int id = workers_.StartAutoRefresh()) workers_.handle[ListWorkers::AutoRefresh] = id;
            Fill();
            break;
        default:
            if (int id = workers_.StartRefresh()) workers_.handle[ListWorkers::Refresh] = id;
            // Quiet is per thread: this turns off only the GUI thread's.
            ps.Engine().SnmpSetQuiet(false);
            Fill();
            break;
    }
    // Hints that end in a break refresh the title, and the tray icon too if there is one, so its
    // picture and tip follow the alert level and the lock.
    SetTitle();
    if (hint == kHintToTray && inTray_)
        OnTrayAdd();
    else if (inTray_)
        TrayCall(ui::TrayAction::Modify);
}

void CYLMListView::Fill()
{
    // The same page is only painted again, which keeps the selection. A page without rows is
    // listed afresh each time.
    if (listedPage_ == selectedPage_ && !model_->Rows().empty()) {
        model_->Repaint();
        viewport()->update();
        return;
    }
    listedPage_ = selectedPage_;
    // Without a document the model code is 0, for which PageRows drops nothing.
    model_->SetRows(PageRows(app_.Settings(), selectedPage_, GetDocument() ? GetDocument()->modelCode : 0));
}

void CYLMListView::SetTitle()
{
    // Set on the hidden window too: the tray's tip reads it.
    if (QWidget* f = app_.Frame()) f->setWindowTitle(FromAnsi(WindowTitle(app_.Settings())));
}

// Icon and tip are computed from the settings at each call, so adding and modifying need no stored
// state. OnTrayAdd is the caller that acts on the result.
bool CYLMListView::TrayCall(ui::TrayAction action)
{
    CPrinterSettings& ps = app_.Settings();
    const int icon = TrayIconId(ps.GetAlertLevel(), ps.IsPanelLocked());
    return ui::TrayIcon(action, GetSafeHwnd(), kTrayIconId, WM_TRAY_NOTIFY, FromAnsi(TrayTip(WindowTitle(ps))),
                        ConsoleIcon(icon), QString::number(icon));
}

void CYLMListView::OnTrayAdd()
{
    QWidget* f = app_.Frame();
    if (!f) return;
    // Taken before the frame is hidden and minimised, since Teardown saves this size if the
    // program closes from the tray.
    savedFrame_ = f->frameGeometry();
    hiding_ = true;
    f->hide();
    f->setWindowState(f->windowState() | Qt::WindowMinimized);
    // Hidden a second time in case the change of state showed the window; hiding_ keeps the event
    // filter from taking such a show for the user's.
    f->hide();
    hiding_ = false;
    if (!TrayCall(ui::TrayAction::Add)) {
        // No tray to go to: the window stays where the user can reach it.
        inTray_ = false;
        f->setWindowState(f->windowState() & ~Qt::WindowMinimized);
        f->show();
    }
}

// Does nothing without an icon, so the hint, the double click and the delayed check can each call
// it without asking first.
void CYLMListView::RemoveFromTray()
{
    if (!inTray_) return;
    inTray_ = false;
    ui::TrayIcon(ui::TrayAction::Delete, GetSafeHwnd(), kTrayIconId, WM_TRAY_NOTIFY, QString());
}

void CYLMListView::OnTrayNotify(WPARAM id, LPARAM mouse)
{
    if (id != kTrayIconId) return;
    auto* frame = app_.Frame();
    if (mouse == kMouseDoubleClick) {
        RemoveFromTray();
        if (frame) frame->showNormal();
    } else if (mouse == kMouseRightDown && frame) {
        // popup, not exec: the menu's commands reach the document through the frame.
        frame->TrayMenu()->popup(QCursor::pos());
    }
}

// Handles one result on the GUI thread and gives the list token back exactly once on each path, or
// the workers waiting in TakeList would stay there. The redraw comes first, so the views show the
// new values before a box appears.
void CYLMListView::OnWorkerDone(WPARAM refused, LPARAM code)
{
    CYLMDoc* doc = GetDocument();
    if (doc) doc->UpdateAllViews(nullptr, kHintRedraw);
    auto clear = [this](ListWorkers::Kind k) { workers_.handle[k] = 0; };
    switch (code) {
        case kResultSendEnded:
        case kResultSent:
            clear(ListWorkers::Send);
            if (doc) doc->linePitch = kIdleLinePitch;
            break;
        case kResultRefreshed: clear(ListWorkers::Refresh); break;
        case kResultApplyEnded:
        case kResultApplied: clear(ListWorkers::Apply); break;
        case kResultPassword: clear(ListWorkers::Password); break;
        case kResultAutoRefreshed: clear(ListWorkers::AutoRefresh); break;
        case kResultSendBusy:
        case kResultApplyBusy:
            clear(code == kResultSendBusy ? ListWorkers::Send : ListWorkers::Apply);
            // Given back before the box, so waiting workers need not wait for the user to answer
            // it.
            app_.GetWorkers().GiveList();
            ConsoleBox(QString::fromLatin1(kBusyText));
            return;
        default: break;
    }
    if (refused == kResultRefused) {
        std::string name = "Password";
        if (code != kResultPassword) {
            // The settings hold the index of the item refused last; a negative one means no item,
            // and the name stays empty. The lock covers the copying of the name.
            const int item = app_.Settings().LastSendError().item;
            std::lock_guard<std::recursive_mutex> g(app_.Settings().ModelMutex());
            name = item >= 0 ? app_.Settings().GetItem(item).name : std::string();
        }
        ConsoleBox(QStringLiteral("The printer did not accept \"%1\".").arg(FromAnsi(name)));
    }
    // After a write the list is read again, unless a refresh is already running. The new refresh
    // queues for the token like any other worker, behind those that came before it.
    if ((code == kResultSent || code == kResultApplied) && !workers_.refreshRunning)
        if (int id = workers_.StartRefresh()) workers_.handle[ListWorkers::Refresh] = id;
    app_.GetWorkers().GiveList();
}

LRESULT CYLMListView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_WORKER_DONE) {
        // SaySettled comes after the handler on purpose: a refresh started there already has its
        // id in the slot, so a script sees no moment of rest between a send and the refresh that
        // follows.
        OnWorkerDone(wParam, lParam);
        SaySettled();
        return 0;
    }
    if (msg == WM_TRAY_NOTIFY) {
        OnTrayNotify(wParam, lParam);
        return 0;
    }
    return CWnd::OnMessage(msg, wParam, lParam);
}

void CYLMListView::paintEvent(QPaintEvent* e)
{
    // The base class has to finish first: its own painter on the viewport is then gone, and the
    // lines land on top of the cells.
    QTableView::paintEvent(e);
    // Vertical grid lines from the header to the bottom, below the last row too.
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Mid));
    const int right = viewport()->width();
    // Starts left of the edge by the amount scrolled, so the lines move with the columns.
    // Unscrolled, the widths 145, 180 and 180 put them at x = 144, 324 and 504.
    int x = -horizontalOffset();
    for (int c = 0; c < kColumns; ++c) {
        x += columnWidth(c);
        if (x >= right) break;
        p.drawLine(x - 1, 0, x - 1, viewport()->height());
    }
}

bool CYLMListView::eventFilter(QObject* watched, QEvent* e)
{
    // The frame shown by other means (a second start) while in the tray.
    // Judged once the show is over: a popup over the hidden frame shows it only for a moment.
    if (watched == app_.Frame() && e->type() == QEvent::Show && inTray_ && !hiding_)
        QTimer::singleShot(0, this, [this] {
            // The state is read again because a double click or a hint may have removed the icon
            // since. With the view as the timer's context, nothing runs once the view is gone.
            QWidget* f = app_.Frame();
            if (inTray_ && f && f->isVisible() && !f->isMinimized()) RemoveFromTray();
        });
    return QTableView::eventFilter(watched, e);
}

bool CYLMListView::event(QEvent* e)
{
    // Tab goes to the pane before this one's parent among its siblings.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
        QWidget* parent = parentWidget();
        QWidget* outer = parent ? parent->parentWidget() : nullptr;
        if (outer) {
            QWidget* before = nullptr;
            for (QObject* o : outer->children()) {
                // The last widget found before the parent wins: with children A, B and the parent,
                // B gets the focus. Separate windows are passed over, and if none is left Tab
                // keeps its usual effect.
                if (o == parent) break;
                if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) before = w;
            }
            if (before) {
                before->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
    }
    return QTableView::event(e);
}

// The parent widget, when there is one, owns the new view and deletes it.
CConsoleView* MakeListView(CConsoleApp& app, QWidget* parent) { return new CYLMListView(app, parent); }

}  // namespace quorvel::console
