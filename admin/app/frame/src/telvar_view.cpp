// The device list's window: a flat model of the rows, the selection, the
// commands of the list and the dialogs its rules run.
#include "quorvel/admin/app/frame/telvar_view.h"

#include "quorvel/admin/app/frame/configure_command.h"
#include "quorvel/admin/app/configure/configuring_dialog.h"
#include "quorvel/admin/app/frame/frame_dialogs.h"
#include "quorvel/admin/app/frame/view_frame.h"
#include "quorvel/admin/app/servers/servers_dialogs.h"
#include "quorvel/admin/model/command_ids.h"
#include "quorvel/admin/model/console_launch.h"
#include "quorvel/ui/controls.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/script.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

namespace quorvel::admin::app {

namespace {

// Device texts are ANSI bytes; most are plain ASCII, which needs no code-page table.
QString Shown(const std::string& text)
{
    // The bytes are read as unsigned char; with a signed char, 0xE4 would be -28 and pass for
    // ASCII. One byte from 0x80 up sends the whole text through ToControl.
    for (unsigned char c : text)
        if (c >= 0x80) return ui::ToControl(text);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace

// The rows as the list shows them: icon, texts and the record of each.
class DeviceModel : public QAbstractTableModel {
public:
    // One line of the list. The record pointer is borrowed: the model neither deletes nor follows
    // it, so the rows have to be replaced when the records go away.
    struct Row {
        TftpAddress* record;
        int icon;
        std::vector<QString> texts;
    };

    DeviceModel(IconSet& icons, QObject* parent) : QAbstractTableModel(parent), icons_(icons) {}

    // A valid parent has no rows, which keeps the model flat; otherwise the tree view would take
    // each row for a parent of further rows.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(titles_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(rows_.size())) return {};
        const Row& r = rows_[std::size_t(index.row())];
        switch (role) {
            case Qt::DisplayRole:
                // A row may hold fewer texts than there are columns; the missing cells are shown
                // empty.
                return std::size_t(index.column()) < r.texts.size() ? r.texts[std::size_t(index.column())] : QString();
            case Qt::DecorationRole: return index.column() == 0 ? QVariant(icons_.Icon(r.icon)) : QVariant();
            case ui::kIconPositionRole: return index.column() == 0 ? QVariant(r.icon) : QVariant();
            // The record's address is handed out as an integer, so a reader must convert it back
            // to a TftpAddress pointer.
            case TelvarView::kRecordRole: return QVariant::fromValue(quintptr(r.record));
            default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(titles_.size()))
            return {};
        return titles_[std::size_t(section)];
    }

    void SetTitles(std::vector<QString> titles)
    {
        beginResetModel();
        titles_ = std::move(titles);
        endResetModel();
    }
    // Replaces all rows with a model reset. The view loses its selection and current row by this,
    // so a caller that wants to keep them has to set them again through SelectItems.
    void SetRows(std::vector<Row> rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    // Sorts the rows without a reset, so selection and focus stay with their devices. order[i] is
    // the old row that moves to place i; it must name each row exactly once, and only its length
    // is checked here.
    void Reorder(const std::vector<int>& order)
    {
        if (order.size() != rows_.size()) return;
        emit layoutAboutToBeChanged();
        // The reverse table, from old row to new. For the order {2, 0, 1}, old row 2 goes to 0,
        // old row 0 to 1 and old row 1 to 2.
        std::vector<int> newRow(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) newRow[std::size_t(order[i])] = int(i);
        const QModelIndexList persistent = persistentIndexList();
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (const QModelIndex& p : persistent) moved << index(newRow[std::size_t(p.row())], p.column());
        // The view remembers its selection and current row as persistent indexes, so they have to
        // be moved along with the rows before layoutChanged is emitted.
        changePersistentIndexList(persistent, moved);
        std::vector<Row> sorted;
        sorted.reserve(rows_.size());
        // Rows are moved out, not copied; a row named twice in order would come out empty the
        // second time.
        for (int i : order) sorted.push_back(std::move(rows_[std::size_t(i)]));
        rows_.swap(sorted);
        emit layoutChanged();
    }

private:
    IconSet& icons_;
    std::vector<QString> titles_;
    std::vector<Row> rows_;
};

// Sets up the view and joins it to the two rule objects: list_ decides what the rows are and
// roads_ runs the configure and status commands, both calling back into this view for windows and
// dialogs.
TelvarView::TelvarView(ViewFrame& frame, TelvarDoc& doc, QWidget* parent)
    : QTreeView(parent), CWnd(this), WindowView(this), frame_(frame), doc_(doc), model_(new DeviceModel(icons_, this)),
      list_(*this, doc), roads_(*this, list_)
{
    ui::SetControlId(this, cmd::kListPane);
    setModel(model_);
    icons_.AttachToList(this);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // Qt's own sorting stays off. A header click goes to the list's rules, and a new order comes
    // back through ReorderItems. The sections must be made clickable explicitly for the signal to
    // be sent.
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    QObject::connect(header(), &QHeaderView::sectionClicked, this,
                     [this](int section) { list_.OnColumnClick(section); });
    // Comes last so that calls back into this view find the model and header in place.
    list_.OnCreate();
}

TelvarView::~TelvarView() = default;

// ---- DeviceListView ---------------------------------------------------------

void TelvarView::SetColumns(const std::vector<std::pair<std::string, int>>& columns)
{
    std::vector<QString> titles;
    for (const auto& [title, width] : columns) titles.push_back(Shown(title));
    model_->SetTitles(std::move(titles));
    // The widths follow the titles, because the header only has these sections once the model has
    // reported the new column count.
    for (std::size_t i = 0; i < columns.size(); ++i) header()->resizeSection(int(i), columns[i].second);
}

std::vector<int> TelvarView::ColumnWidths() const
{
    std::vector<int> widths;
    for (int i = 0; i < model_->columnCount(); ++i) widths.push_back(header()->sectionSize(i));
    return widths;
}

void TelvarView::SetItems(std::vector<DeviceItem> items)
{
    std::vector<DeviceModel::Row> rows;
    rows.reserve(items.size());
    for (DeviceItem& item : items) {
        DeviceModel::Row r{item.record, item.icon, {}};
        r.texts.reserve(item.texts.size());
        // Texts are converted once when the rows are filled, not each time a cell is drawn.
        for (const std::string& t : item.texts) r.texts.push_back(Shown(t));
        rows.push_back(std::move(r));
    }
    model_->SetRows(std::move(rows));
}

// Returns the selected rows in ascending order without repeats, the form in which SelectItems can
// join neighbours into ranges.
std::vector<int> TelvarView::SelectedItems() const
{
    std::vector<int> rows;
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange& range : selection)
        for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
    // Ranges come in the order of the selection's making and may share a row, so 5 to 6 followed
    // by 2 to 3 has to become 2, 3, 5, 6.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int TelvarView::FocusedItem() const
{
    const QModelIndex current = selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Replaces the selection with the given rows and moves the focus to one of them; a negative
// focused leaves the current row alone. An empty list of rows clears the selection.
void TelvarView::SelectItems(const std::vector<int>& rows, int focused)
{
    // One selection of ranges, so a refill of thousands of rows selects once.
    QItemSelection selection;
    const int last = model_->columnCount() - 1;
    std::size_t i = 0;
    // Joins neighbouring rows into one range each: {1, 2, 3, 7} becomes 1 to 3 and 7 to 7.
    // Unsorted rows would still be selected, but in more ranges.
    while (i < rows.size()) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        selection.select(model_->index(rows[i], 0), model_->index(rows[j], std::max(last, 0)));
        i = j + 1;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves only the focus; a plain setCurrentIndex on the view would change the
    // selection just made.
    if (focused >= 0) selectionModel()->setCurrentIndex(model_->index(focused, 0), QItemSelectionModel::NoUpdate);
}

void TelvarView::ReorderItems(const std::vector<int>& order) { model_->Reorder(order); }

void TelvarView::FocusList() { setFocus(Qt::OtherFocusReason); }

void TelvarView::UpdateAllViews() { frame_.UpdateAllViews(); }

int TelvarView::RunSearch(int family)
{
    SearchingDialog dialog(this, family, doc_);
    return dialog.Run();
}

void TelvarView::RunSetup()
{
    SetupNewServerDialog dialog(doc_, this);
    dialog.DoModal();
}

// Asks for the address of a device to add, with the IP dialog for kFamilyIp and the other dialog
// for any other family. A cancelled dialog gives no value, so the caller can tell it from an
// entered address.
std::optional<NewDevice> TelvarView::AskNewAddress(int family)
{
    if (family == kFamilyIp) {
        IpAddressParameter address;
        NewIpAddressDialog dialog(address, this);
        if (dialog.DoModal() != ui::IDOK) return std::nullopt;
        return NewDevice{address.GetText(), address.Address().ToSortableString()};
    }
    NwAddressParameter address;
    NewNwAddressDialog dialog(address, this);
    if (dialog.DoModal() != ui::IDOK) return std::nullopt;
    return NewDevice{address.GetText(), address.Address().ToSortableString()};
}

void TelvarView::SetBusy(bool busy) { ui::SetSettled(!busy); }

// ---- ConfigureRoadsView -----------------------------------------------------

std::unique_ptr<ConfiguratorView> TelvarView::MakeConfiguratorView() { return std::make_unique<ConfiguringView>(this); }

int TelvarView::RunStatusQuery(const std::string& node, const std::string& address, int family,
                               std::vector<std::uint8_t>& reply)
{
    StatusQueryDialog dialog(this);
    const int result = dialog.Run(node, address, family);
    // The reply is written only after OK, so on any other result the caller's buffer keeps its old
    // contents.
    if (result == ui::IDOK) reply = dialog.Logic().Reply();
    return result;
}

int TelvarView::ShowStatusDisplay(const std::string& node, const PrintServer* model)
{
    StatusDisplayDialog dialog(node, model, this);
    return dialog.DoModal();
}

int TelvarView::RunConfigureSheet(const std::string& caption, TftpAddress& record, PrintServer& server)
{
    return RunConfigureCommandSheet(this, caption, record, server);
}

// ---- commands ---------------------------------------------------------------

bool TelvarView::IsCommandHandled(int command) const
{
    // Tells whether this view can carry a command out at all; whether it makes sense at the moment
    // is the list's own question. The printer command needs a console program, and the firmware
    // command needs its loadFirmware callback to be set.
    switch (command) {
        case cmd::kConfigure:
        case cmd::kGetStatus:
        case cmd::kHomePage:
        case cmd::kDeleteDevice: return true;
        case cmd::kConfigurePrinter: return GetConsolePath().has_value();
        case cmd::kLoadFirmware: return bool(loadFirmware);
        default: return false;
    }
}

bool TelvarView::HandleCommand(int command)
{
    // This test also keeps loadFirmware from being called while empty, which would throw
    // std::bad_function_call.
    if (!IsCommandHandled(command)) return false;
    switch (command) {
        // Both commands take the same road; the flag is true when status was asked for.
        case cmd::kConfigure: roads_.ConfigureOrShowStatus(false); break;
        case cmd::kGetStatus: roads_.ConfigureOrShowStatus(true); break;
        case cmd::kHomePage: OnPrinterHomePage(); break;
        case cmd::kConfigurePrinter: OnConfigurePrinter(); break;
        case cmd::kDeleteDevice: list_.OnDeleteDevice(); break;
        case cmd::kLoadFirmware: loadFirmware(); break;
        default: return false;
    }
    return true;
}

void TelvarView::OnPrinterHomePage()
{
    if (const TftpAddress* r = list_.GetSelectedRecord()) OpenHomePage(*r);
}

void TelvarView::OnConfigurePrinter()
{
    const std::optional<std::string> console = GetConsolePath();
    // The console is looked up again at the moment of use, and nothing is started if it cannot be
    // found.
    if (!console) return;
    LaunchConsole(*console, ConsoleArguments(list_.GetSelectedRecord(), doc_.Devices()));
}

// Shares the window's timers: the list's poll and auto timers go to its rules, any other id goes
// to extraTimers, and without that callback it is ignored.
void TelvarView::OnTimer(ui::UINT_PTR id)
{
    if (id == ui::UINT_PTR(DeviceList::kPollTimer) || id == ui::UINT_PTR(DeviceList::kAutoTimer))
        list_.OnTimer(int(id));
    else if (extraTimers)
        extraTimers(int(id));
}

// Called by the main frame when the window closes or the session ends, while the header still has
// its column widths.
void TelvarView::OnClose() { list_.SaveColumnWidths(); }

void TelvarView::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    // The menu's commands act on selected devices, so an empty selection shows no menu.
    if (SelectedItems().empty()) return;
    const bool console = DeviceList::ContextMenuHasConsole(list_.IsBrand(), GetConsolePath().has_value());
    frame_.PopupMenu(cmd::kListPopup, e->globalPos(), console);
}

void TelvarView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The base class handles the click first, and the command then works on the resulting
    // selection. A double click on the empty area below the rows hits no index and starts nothing.
    QTreeView::mouseDoubleClickEvent(e);
    if (indexAt(e->position().toPoint()).isValid()) frame_.RunCommand(cmd::kConfigure);
}

}  // namespace quorvel::admin::app
