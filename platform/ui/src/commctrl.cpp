/*
 * Makes the up-down, progress, list and tree controls available to dialog templates under window
 * class names. InitCommonControls ties each class name to a factory that builds the Qt widget from
 * the creation data. The template helpers go through Common, which registers the classes before it
 * describes an item, so a dialog built with them needs no call of its own.
 */
#include "quorvel/ui/commctrl.h"

#include "quorvel/ui/controls.h"
#include "quorvel/ui/wndclass.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeWidget>

#include <mutex>

namespace quorvel::ui {
namespace {

// The edit made just before a control among its parent's children, or null.
QLineEdit* PreviousEdit(QWidget* parent)
{
    if (!parent) return nullptr;
    const QObjectList& children = parent->children();
    // Walks from the newest child back and lets the first widget found decide: if it is not a line
    // edit the answer is null, even when an edit stands further back. Children that are not
    // widgets, such as layouts, are passed over.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (auto* w = qobject_cast<QWidget*>(*it)) return qobject_cast<QLineEdit*>(w);
    return nullptr;
}

QWidget* MakeUpDown(const CreateStruct& cs)
{
    // Looked up before the up-down is made: the new control gets the same parent and could
    // otherwise be found as the last child itself.
    QLineEdit* buddy = cs.style & UDS_AUTOBUDDY ? PreviousEdit(cs.parent) : nullptr;
    auto* updown = new UpDown(nullptr, cs.parent, cs.style);
    if (buddy) updown->SetBuddy(buddy);
    return updown;
}

QWidget* MakeProgress(const CreateStruct& cs)
{
    auto* bar = new QProgressBar(cs.parent);
    bar->setTextVisible(false);
    return bar;
}

QWidget* MakeListView(const CreateStruct& cs)
{
    auto* list = new QTreeWidget(cs.parent);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    // Columns come with AddColumn, and keep the widths they are given.
    list->setColumnCount(0);
    // Without this Qt would widen the last column to fill the view.
    list->header()->setStretchLastSection(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(cs.style & LVS_SINGLESEL ? QAbstractItemView::SingleSelection
                                                    : QAbstractItemView::ExtendedSelection);
    list->header()->setSectionsClickable(!(cs.style & LVS_NOSORTHEADER));
    return list;
}

QWidget* MakeTreeView(const CreateStruct& cs)
{
    // A VetoTree instead of a plain tree, so that the dialog's handlers can refuse a selection
    // change or a collapse.
    auto* tree = new VetoTree(cs.parent);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setRootIsDecorated(cs.style & TVS_LINESATROOT);
    return tree;
}

// Registration comes first, so the class name in the returned item is known by the time a dialog
// is created from it.
DlgItem Common(int id, const char* className, DWORD style, DlgRect r)
{
    InitCommonControls();
    return Control(id, "", className, style, r);
}

}  // namespace

void InitCommonControls()
{
    // Repeated calls, from several threads too, register the classes once; a caller that arrives
    // during the first run waits until it is done.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterWindowClass(kUpDownClass, MakeUpDown, CS_GLOBALCLASS);
        RegisterWindowClass(kProgressClass, MakeProgress, CS_GLOBALCLASS);
        RegisterWindowClass(kListViewClass, MakeListView, CS_GLOBALCLASS);
        RegisterWindowClass(kTreeViewClass, MakeTreeView, CS_GLOBALCLASS);
    });
}

DlgItem UpDownControl(int id, DlgRect r, DWORD style) { return Common(id, kUpDownClass, style, r); }

DlgItem ProgressBar(int id, DlgRect r) { return Common(id, kProgressClass, 0, r); }

DlgItem ListView(int id, DlgRect r, DWORD style)
{
    return Common(id, kListViewClass, WS_TABSTOP | WS_BORDER | style, r);
}

DlgItem TreeView(int id, DlgRect r, DWORD style)
{
    return Common(id, kTreeViewClass, WS_TABSTOP | WS_BORDER | style, r);
}

// The second button has the size of the first, moved by dx and dy: first {10, 20, 50, 14} with dx
// 60 and dy 0 puts Cancel at {70, 20, 50, 14}.
std::vector<DlgItem> OkCancelButtons(DlgRect first, int dx, int dy, const std::string& ok, const std::string& cancel)
{
    const DlgRect second{first.x + dx, first.y + dy, first.cx, first.cy};
    return {DefPushButton(IDOK, ok, first), PushButton(IDCANCEL, cancel, second)};
}

void Append(std::vector<DlgItem>& items, const std::vector<DlgItem>& more)
{
    // `more` must be a different vector from `items`, since insert may not take its range from the
    // vector it grows.
    items.insert(items.end(), more.begin(), more.end());
}

}  // namespace quorvel::ui
