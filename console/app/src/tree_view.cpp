/*
 * Shows the tree on the left of the console window and runs the start-up behind it.
 * OnInitialUpdate first has StartUp read the command line and connect, by password if needed; only
 * on success does BuildTree add the categories that the printer's codes call for. Each item
 * carries a hint value, and selecting it sends that hint to the other views through the document.
 * The auto refresh timer lives here too: OnUpdate starts and stops it, and OnTimer turns its ticks
 * into refresh hints.
 */
#include "quorvel/console/app/tree_view.h"

#include "quorvel/console/app/app.h"
#include "quorvel/console/app/art.h"
#include "quorvel/console/app/document.h"
#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/app/holder.h"
#include "quorvel/console/app/ids.h"

#include "quorvel/console/services.h"
#include "quorvel/core/codepage.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>

#include <algorithm>

namespace quorvel::console {

namespace {

constexpr int kValueRole = Qt::UserRole;

}  // namespace

CYLMTreeView::CYLMTreeView(CConsoleApp& app, QWidget* parent) : QTreeWidget(parent), CWnd(this), app_(app)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setIconSize(QSize(16, 16));
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { OnSelChanged(); });
}

BOOL CYLMTreeView::IsPasswordFree()
{
    auto req = std::make_unique<SnmpRequest>();
    VarHolder h(kPsPasswordVerify, BerTag::OctetString);
    static const std::uint8_t none = 0;
    // Tries a password of length zero. Only Ok counts as free, so a request that fails for another
    // reason also sends StartUp down the password road.
    return app_.Engine().SnmpSetOctets(*req, h.var, &none, 0, kModeStopFirst) == SnmpResult::Ok;
}

void CYLMTreeView::OnInitialUpdate()
{
    if (!StartUp()) return;
    BuildTree();
    CConsoleView::OnInitialUpdate();
}

// The start-up; false when it was given up (EndFlag then says so).
bool CYLMTreeView::StartUp()
{
    auto giveUp = [this](bool withMessage) {
        if (withMessage) ConsoleBox(ConsoleText(kIdsNotValidated));
        app_.SetEndFlag(kEndFlagAbandoned);
        return false;
    };
    app_.SetEndFlag(kEndFlagRunning);
    ConsoleTarget target;
    const int parsed = ParseConsoleArguments(app_.CommandLine(), target);
    if (parsed == kArgumentsRefused) return giveUp(false);
    app_.SetTarget(target);

    // Always asked, even when the caller verified: the answer decides the road.
    const BOOL free = IsPasswordFree();
    QWidget* owner = window();
    if (parsed == kArgumentsNoPassword || free) {
        CConnectDlg connect(app_, owner);
        connect.mode = 1;
        const int r = connect.DoModal();
        if (r == static_cast<int>(SnmpResult::CancelledBeforeSuccess)) return giveUp(false);
        if (r != 0) return giveUp(true);
    } else {
        CPasswordDlg ask(app_, owner);
        if (ask.DoModal() != 0) return giveUp(false);
        // Three connects at most: the first and second failure ask for another password, the third
        // gives up with the message. A cancel in either dialog ends the start-up at once, without
        // the message.
        for (int failed = 0;;) {
            CConnectDlg connect(app_, owner);
            connect.mode = 0;
            connect.password = ask.password;
            const int r = connect.DoModal();
            if (r == static_cast<int>(SnmpResult::CancelledBeforeSuccess)) return giveUp(false);
            if (r == 0) break;
            if (++failed >= 3) return giveUp(true);
            CPasswordDlg again(app_, owner);
            if (again.DoModal() != 0) return giveUp(false);
            ask.password = again.password;
        }
    }
    CPrinterSettings& ps = app_.Settings();
    CYLMDoc& doc = app_.Document();
    // BuildTree reads the description and both codes from the document, so they are filled in
    // before StartUp reports success.
    doc.description = ps.GetValueText(1, 2);
    doc.lastItemIndex = ps.GetLastItemIndex();
    doc.SetModelCodes();
    return true;
}

QTreeWidgetItem* CYLMTreeView::AddCategory(unsigned text, int value)
{
    // Hangs the item under root_, which owns it from then on, so BuildTree must have made the root
    // first.
    auto* item = new QTreeWidgetItem(root_, {ConsoleText(text)});
    item->setIcon(0, TreeIcon(IDB_FOLDER, IDB_FOLDER_OPEN));
    item->setData(0, kValueRole, value);
    return item;
}

void CYLMTreeView::BuildTree()
{
    clear();
    // The description is held in code page 1252, while QString::fromStdString expects UTF-8.
    root_ = new QTreeWidgetItem(
        this, {QString::fromStdString(codepage::ToUtf8(codepage::kCp1252, app_.Document().description))});
    root_->setIcon(0, TreeIcon(IDB_PRINTER, IDB_PRINTER_SELECTED));
    root_->setData(0, kValueRole, int(kHintOverview));
    AddCategory(kIdsPrinterSetup, kHintPrinterSetup);
    AddCategory(kIdsPageSetup, kHintPageSetup);
    AddCategory(kIdsAdvancedSetup, kHintAdvancedSetup);
    AddCategory(kIdsTraySetup, kHintTraySetup);
    const CYLMDoc& doc = app_.Document();
    if (doc.modelCode > 4) AddCategory(kIdsControlPanel, kHintControlPanel);
    if (doc.familyCode == 4 || doc.familyCode == 5) AddCategory(kIdsTime, kHintTime);
    // Selecting the root raises OnSelChanged, which sends kHintOverview to the other panes; it
    // comes after the categories so that they all exist by then.
    setCurrentItem(root_);
    root_->setExpanded(true);
}

void CYLMTreeView::OnSelChanged()
{
    QTreeWidgetItem* item = currentItem();
    // No item is current while the tree is empty, and the document link is missing before AddView
    // and after RemoveView.
    if (!item || !GetDocument()) return;
    const int value = item->data(0, kValueRole).toInt();
    GetDocument()->overview = value == kHintOverview;
    GetDocument()->UpdateAllViews(this, value);
}

void CYLMTreeView::StartTimer(int seconds)
{
    SetTimer(kRefreshTimer, UINT(seconds) * 1000u);
    timerRunning_ = true;
    timerInterval_ = seconds;
}

void CYLMTreeView::OnUpdate(CConsoleView*, LPARAM hint)
{
    if (app_.EndFlag() == kEndFlagAbandoned) return;
    // A stored interval outside the range would make a refresh storm or none.
    if (app_.ProfileInt(kUseAutoRefresh, 1) == 1 && !timerRunning_ && timerInterval_ == 0)
        StartTimer(std::clamp(app_.ProfileInt(kAutoRefreshInterval, kDefaultInterval), kMinInterval, kMaxInterval));
    switch (hint) {
        case kHintRefreshOn:
        case kHintRefreshOnPassword:
            if (timerRunning_ && timerInterval_ != 0)
                StartTimer(std::clamp(GetDocument()->refreshInterval, kMinInterval, kMaxInterval));
            break;
        case kHintRefreshOff:
        case kHintRefreshOffPassword:
            if (timerRunning_) {
                KillTimer(kRefreshTimer);
                timerRunning_ = false;
                // A zero interval together with a false timerRunning_ lets the check above start
                // the timer again once the setting is on.
                timerInterval_ = 0;
            }
            break;
        default: break;
    }
}

bool CYLMTreeView::event(QEvent* e)
{
    // Caught in event() because QWidget would use Tab for its own focus change before
    // keyPressEvent sees it.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab &&
        static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
        // The window after this one among its siblings (a splitter's in its panes' order), then its first child.
        auto ordered = [](QWidget* w) {
            QList<QWidget*> out;
            // A splitter's direct children include its handles, so its panes are taken by index.
            if (auto* split = qobject_cast<QSplitter*>(w)) {
                for (int i = 0; i < split->count(); ++i) out.push_back(split->widget(i));
            } else {
                out = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            }
            return out;
        };
        if (QWidget* parent = parentWidget()) {
            const QList<QWidget*> siblings = ordered(parent);
            const qsizetype at = siblings.indexOf(this);
            if (at >= 0 && at + 1 < siblings.size()) {
                // In the main window the next sibling is the splitter on the right, so the focus
                // lands on its first pane, the list.
                const QList<QWidget*> children = ordered(siblings[at + 1]);
                if (!children.isEmpty()) children.front()->setFocus(Qt::TabFocusReason);
            }
        }
        return true;
    }
    return QTreeWidget::event(e);
}

// The setting is read again at each tick, so a timer still running after it was switched off sends
// nothing.
void CYLMTreeView::OnTimer(ui::UINT_PTR id)
{
    if (id != kRefreshTimer) return;
    // No refresh while a retry prompt waits for the user.
    if (app_.ProfileInt(kUseAutoRefresh, 1) == 1 && !app_.Engine().IsRetryPromptOpen() && GetDocument())
        GetDocument()->UpdateAllViews(this, kHintAutoRefresh);
}

}  // namespace quorvel::console
