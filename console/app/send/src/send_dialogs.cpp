/*
 * Lets the user send the printer settings to the current printer or to a list of them, and runs
 * the sends to the list. Network work happens on workers, which report to the GUI thread by posted
 * messages and queued calls. A search fills the process-wide target list, and the rows are rebuilt
 * from it once the search is over. OK passes the chosen addresses to the progress dialog, which
 * runs one worker per target in turn, and then to the log. A worker number of 0 means that none
 * runs, and each dialog joins its worker before it goes away.
 */
#include "quorvel/console/app/send/send_dialogs.h"

#include "multisend.h"

#include "quorvel/console/app/app.h"
#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/app/document.h"
#include "quorvel/console/app/frame.h"

#include "quorvel/ui/ddx.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPointer>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>
#include <mutex>

namespace quorvel::console {

using namespace quorvel::ui;

namespace {

const char* const kSendModes[] = {"Send all Current Values", "Send all Update Values",
                                  "Send Current and Update Values"};
const char* const kInvalidAddress = "This address is Invalid.";
const char* const kDuplicateAddress = "This address already exists in the list.";
const char* const kNothingToRemove = "You must specify an address before you can remove it from the list. ";
const char* const kNothingToSend = "You must specify an address before you can push [OK].";
const char* const kNoIpxSocket = "Could not create SNMP socket.";
const char* const kNoIpxBind = "Could not bind SNMP socket.";
constexpr int kTargetColumnWidth = 100;
// Each row carries its target's id under this role, so a row still leads to its target after
// sorting has moved it.
constexpr int kIdRole = Qt::UserRole;

// The process-wide send mode and current target of the progress dialog.
struct SendShared {
    // Guards both fields: the GUI thread writes them and the send worker reads them.
    std::mutex lock;
    int mode = 0;
    std::string target;
};
SendShared& Shared()
{
    static SendShared s;
    return s;
}

DlgTemplate SendSettingsTemplate()
{
    return Dialog("262", "Send Settings to Printer", 284, 214,
                  {
                      GroupBox(-1, "Target Printer", {7, 6, 270, 48}),
                      AutoRadioButton(IDC_SEND_CURRENT, "Current Printer", {14, 18, 84, 10}, WS_GROUP | WS_TABSTOP),
                      AutoRadioButton(IDC_SEND_MULTIPLE, "Multiple Printers", {14, 34, 84, 10}),
                      GroupBox(-1, "Target Node", {7, 58, 270, 128}),
                      PushButton(IDC_SEND_SEARCH, "Search", {222, 70, 48, 14}),
                      PushButton(IDC_SEND_REMOVE, "Remove", {222, 88, 48, 14}),
                      EditText(IDC_SEND_ADDRESS, {14, 166, 202, 12}, 0, ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER),
                      PushButton(IDC_SEND_ADD, "Add", {222, 165, 48, 14}),
                      DefPushButton(IDOK, "OK", {164, 192, 52, 14}),
                      PushButton(IDCANCEL, "Cancel", {222, 192, 48, 14}),
                  });
}
// The mode box and the target list are not in the template; OnInitTemplate creates them at these
// places, given in dialog units.
constexpr DlgRect kModeRect{104, 32, 166, 60};
constexpr DlgRect kTargetsRect{14, 70, 202, 90};

DlgTemplate ProgressTemplate()
{
    return Dialog("263", "Send", 200, 52, {DefPushButton(IDC_SEND_ADD, "Cancel", {75, 30, 50, 14})});
}
constexpr DlgRect kProgressRect{10, 10, 180, 12};

DlgTemplate LogTemplate() { return Dialog("264", "Log", 250, 154, {DefPushButton(IDOK, "OK", {100, 134, 50, 14})}); }
constexpr DlgRect kLogRect{7, 7, 236, 120};

// A report-view list of the platform: full-row select, columns added later.
QTreeWidget* MakeList(QWidget* parent, int id, const QRect& r, bool multiple)
{
    auto* list = new QTreeWidget(parent);
    SetControlId(list, id);
    list->setGeometry(r);
    list->setRootIsDecorated(false);
    list->setColumnCount(0);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    list->header()->setSectionsClickable(true);
    // No arrow is shown because the widget does not sort: Sort orders the rows itself.
    list->header()->setSortIndicatorShown(false);
    list->show();
    return list;
}

}  // namespace

// ---- the send dialog --------------------------------------------------------

CSendSettingsDlg::CSendSettingsDlg(CConsoleApp& app, std::string modelDescription, QWidget* parent)
    : CTemplateDialog(SendSettingsTemplate(), parent), app_(app), description_(std::move(modelDescription))
{}

CSendSettingsDlg::~CSendSettingsDlg()
{
    // The worker uses search_ through a plain pointer, so it must be joined before the members are
    // destroyed.
    StopSearch();
    SendTargetList::Shared().Clear();
}

QTreeWidget* CSendSettingsDlg::List() const { return FindControlAs<QTreeWidget>(this, IDC_SEND_TARGETS); }

BOOL CSendSettingsDlg::OnInitTemplate()
{
    auto* combo = new QComboBox(this);
    SetControlId(combo, IDC_SEND_MODE);
    QRect at = UnitsToPixels(kModeRect, Base());
    // The 60 units of height in kModeRect are not used; the box takes the height its style asks
    // for.
    at.setHeight(combo->sizeHint().height());
    combo->setGeometry(at);
    combo->show();
    QTreeWidget* list = MakeList(this, IDC_SEND_TARGETS, UnitsToPixels(kTargetsRect, Base()), true);
    connect(list->header(), &QHeaderView::sectionClicked, this, [this](int column) { OnColumnClick(column); });

    // The list belongs to the process, not to the dialog, so each dialog empties it at its start
    // and at its end.
    SendTargetList::Shared().Clear();
    SetCheck(IDC_SEND_CURRENT, 1);
    // "Current Printer" is preset, so everything that serves the list stays disabled until
    // "Multiple Printers" is chosen.
    EnableTargets(false);
    for (const char* mode : kSendModes) InsertRow(IDC_SEND_MODE, -1, mode);
    SelectRow(IDC_SEND_MODE, 0);
    ClearRows(IDC_SEND_TARGETS);
    for (const char* title : {"Address", "Name", "Location"}) AddColumn(IDC_SEND_TARGETS, title, kTargetColumnWidth);
    // The current printer's transport decides for the whole dialog: which typed addresses are
    // valid and which socket a search opens.
    ipx_ = !app_.Target().IsUdp();
    return TRUE;
}

void CSendSettingsDlg::EnableTargets(bool on)
{
    for (int id : {IDC_SEND_ADD, IDC_SEND_REMOVE, IDC_SEND_SEARCH, IDC_SEND_ADDRESS, IDC_SEND_TARGETS, IDC_SEND_MODE})
        EnableControl(id, on);
}

// Used around a search. It covers OK and Cancel, while OnCommand also stops the ways out that need
// no button.
void CSendSettingsDlg::EnableButtons(bool on)
{
    for (int id : {int(IDC_SEND_ADD), int(IDC_SEND_REMOVE), int(IDC_SEND_SEARCH), int(IDOK), int(IDCANCEL)})
        EnableControl(id, on);
}

bool CSendSettingsDlg::OnCommand(int id)
{
    // While a search runs nothing ends the dialog: not OK, Cancel, Escape nor the close box.
    if (searching_ && (id == IDOK || id == IDCANCEL)) return true;
    switch (id) {
        case IDC_SEND_CURRENT: EnableTargets(false); return true;
        case IDC_SEND_MULTIPLE: EnableTargets(true); return true;
        case IDC_SEND_ADD: OnAdd(); return true;
        case IDC_SEND_REMOVE: OnRemove(); return true;
        case IDC_SEND_SEARCH: OnSearch(); return true;
        case IDOK: OnOK(); return true;
        default: return CTemplateDialog::OnCommand(id);
    }
}

// The qualified name is needed: an unqualified call would find this method, which hides the
// inherited one.
std::vector<int> CSendSettingsDlg::SelectedRows() const { return WindowView::SelectedRows(IDC_SEND_TARGETS); }

// Reorders the existing row items instead of building new ones, so their ids and texts stay with
// them. The order comes from the shared list's sort column and direction.
void CSendSettingsDlg::Sort()
{
    QTreeWidget* list = List();
    if (!list) return;
    SendTargetList& targets = SendTargetList::Shared();
    std::vector<QTreeWidgetItem*> rows;
    std::vector<QTreeWidgetItem*> selected;
    // Taking a row out of the widget drops its selection, so the selected items are remembered
    // here and selected again at the end.
    for (QTreeWidgetItem* r : list->selectedItems()) selected.push_back(r);
    while (list->topLevelItemCount() > 0) rows.push_back(list->takeTopLevelItem(0));
    // Stable, so rows that compare equal, such as several with no name, keep their present order.
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return targets.CompareTargets(a->data(0, kIdRole).toInt(), b->data(0, kIdRole).toInt(), targets.sortColumn) < 0;
    });
    for (QTreeWidgetItem* r : rows) list->addTopLevelItem(r);
    for (QTreeWidgetItem* r : selected) r->setSelected(true);
}

void CSendSettingsDlg::OnAdd()
{
    std::string typed = GetControlText(IDC_SEND_ADDRESS);
    if (!IsValidTypedAddress(typed, ipx_)) {
        ConsoleBox(QString::fromLatin1(kInvalidAddress));
        return;
    }
    // IPX addresses are kept in the search's form: "0000ABCD:00112233AABB" becomes
    // "0000abcd:00112233aabb".
    if (ipx_) typed = LowerCase(typed);
    bool duplicate = false;
    for (int row = 0; row < RowCount(IDC_SEND_TARGETS); ++row)
        duplicate = duplicate || SameTextIgnoringCase(RowText(IDC_SEND_TARGETS, row), typed);
    if (duplicate) {
        ConsoleBox(QString::fromLatin1(kDuplicateAddress));
    } else {
        SendTargetList& targets = SendTargetList::Shared();
        // The printer is not asked for its model here. It is entered under the dialog's own
        // description, with name and location empty.
        const int id = targets.Add(typed, description_);
        if (QTreeWidget* list = List()) {
            auto* row = new QTreeWidgetItem(QStringList{ToControl(typed)});
            row->setData(0, kIdRole, id);
            list->addTopLevelItem(row);
        }
        Sort();
    }
    // The field is emptied after an addition and after a duplicate; an invalid address returned
    // earlier and stays there.
    SetControlText(IDC_SEND_ADDRESS, "");
}

void CSendSettingsDlg::OnRemove()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        ConsoleBox(QString::fromLatin1(kNothingToRemove));
        return;
    }
    // The addresses are read before any row is deleted, since the row numbers are valid only until
    // then.
    std::vector<std::string> addresses;
    for (int row : rows) addresses.push_back(RowText(IDC_SEND_TARGETS, row));
    // From the bottom, so the positions above stay where they were.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) DeleteRow(IDC_SEND_TARGETS, *it);
    for (const std::string& a : addresses) SendTargetList::Shared().RemoveFirst(a);
}

// Starts a search and returns at once. The typed targets are dropped and the ids restart at 0. If
// the worker starts, the timer ends the search later and OnSearchOver restores the dialog;
// otherwise the end of this method does.
void CSendSettingsDlg::OnSearch()
{
    SendTargetList& targets = SendTargetList::Shared();
    targets.nextId = 0;
    targets.ascending = FALSE;
    targets.Clear();
    EnableButtons(false);
    searching_ = true;

    search_ = std::make_unique<SendSearch>(app_.Engine(), ipx_);
    // Two of the failures have a message. The plain Failed shows none, and the buttons just come
    // back.
    const SendSearch::Opened opened = search_->Open();
    if (opened == SendSearch::Opened::CouldNotCreate) ConsoleBox(QString::fromLatin1(kNoIpxSocket));
    if (opened == SendSearch::Opened::CouldNotBind) ConsoleBox(QString::fromLatin1(kNoIpxBind));
    if (opened == SendSearch::Opened::Ok) {
        // Shared ownership: the worker holds its own reference to the flag, next to the dialog's.
        stop_ = std::make_shared<std::atomic<bool>>(false);
        // A plain pointer is enough, because search_ is reset only after StopSearch has joined the
        // worker.
        SendSearch* search = search_.get();
        auto stop = stop_;
        // Becomes null when the dialog is destroyed, so a queued batch that arrives later finds
        // nothing to call.
        QPointer<CSendSettingsDlg> self(this);
        const HWND window = GetSafeHwnd();
        worker_ = app_.GetWorkers().Start("search", Workers::AtClose::Cancel, [search, stop, self, window]() -> UINT {
            search->ReceiveLoop([&] { return stop->load() || ThreadCancelRequested(); },
                                [&](std::vector<SearchDatagram> batch) {
                                    // Copies for the GUI thread; dropped when the dialog is gone.
                                    if (self)
                                        QMetaObject::invokeMethod(
                                            self.data(),
                                            [self, batch = std::move(batch)] {
                                                // A whole batch costs the GUI thread one event. The
                                                // dialog is checked again for each datagram.
                                                for (const SearchDatagram& d : batch)
                                                    if (self) self->OnSearchDatagram(d.bytes, d.sender);
                                            },
                                            Qt::QueuedConnection);
                                });
            // Posted once the loop has ended and handed over its last batch. This message, not the
            // timer, is what ends the search for the dialog.
            ui::PostMessage(window, WM_SEARCH_REPLY, 0, 1);
            return 0;
        });
        if (worker_ != 0) {
            // The timer is set only when a worker runs. After 2000 ms it raises the stop flag,
            // which the worker checks between receives of at most 100 ms.
            SetTimer(kSearchTimer, kSearchMs);
            return;
        }
    }
    // No search runs.
    search_.reset();
    searching_ = false;
    EnableButtons(true);
    targets.sortColumn = kColumnAddress;
}

// Only raises the flag and does not wait for the worker. The timer would fire again, so it is
// killed on its first tick.
void CSendSettingsDlg::OnTimer(UINT_PTR id)
{
    if (id != kSearchTimer) return CTemplateDialog::OnTimer(id);
    if (stop_) *stop_ = true;
    KillTimer(kSearchTimer);
}

LRESULT CSendSettingsDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SEARCH_REPLY) {
        if (lParam == 1) OnSearchOver();
        return 0;
    }
    return CTemplateDialog::OnMessage(msg, wParam, lParam);
}

void CSendSettingsDlg::OnSearchDatagram(const std::vector<std::uint8_t>& datagram, const std::string& sender)
{
    // A datagram can still be queued when its search has ended; it is dropped here, before the
    // missing search_ is used.
    if (!searching_ || !search_) return;
    std::optional<SendTarget> t = search_->TakeReply(datagram, sender, description_);
    SendTargetList& targets = SendTargetList::Shared();
    // A printer answers once: a repeat of any earlier answer is dropped.
    if (!t || targets.HasAddress(t->address)) return;
    // Only the shared list grows during a search; OnSearchOver makes the rows.
    targets.Add(t->address, t->description, t->name, t->location);
}

// The order matters: raise the flag, join the worker, then close the socket, which only the worker
// may touch while it runs. With no worker it does nothing, so the destructor can call it after
// OnSearchOver already has.
void CSendSettingsDlg::StopSearch()
{
    if (worker_ == 0) return;
    if (stop_) *stop_ = true;
    app_.GetWorkers().Join(worker_);
    worker_ = 0;
    KillTimer(kSearchTimer);
    if (search_) search_->Close();
}

void CSendSettingsDlg::OnSearchOver()
{
    // An end message that arrives when no search is under way is ignored.
    if (!searching_) return;
    StopSearch();
    search_.reset();
    searching_ = false;
    // The rows on screen are replaced as a whole by what the shared list now holds.
    ClearRows(IDC_SEND_TARGETS);
    SendTargetList& targets = SendTargetList::Shared();
    if (QTreeWidget* list = List())
        for (const SendTarget& t : targets.Targets()) {
            if (!IsSameModel(t.description, description_)) continue;
            auto* row =
                new QTreeWidgetItem(QStringList{ToControl(t.address), ToControl(t.name), ToControl(t.location)});
            row->setData(0, kIdRole, t.id);
            list->addTopLevelItem(row);
        }
    EnableButtons(true);
    if (stop_) *stop_ = false;
    // Results start in ascending order of address, whatever column was clicked before.
    targets.ascending = TRUE;
    targets.sortColumn = kColumnAddress;
    Sort();
}

void CSendSettingsDlg::OnColumnClick(int column)
{
    // The target list changes while a search runs, and OnSearchOver sets the order anyway.
    if (searching_) return;
    SendTargetList::Shared().ClickColumn(column);
    Sort();
}

// For the current printer nothing is sent here; the result 0 leaves that to whoever ran the
// dialog. For a list, the sends and the log both run before this dialog ends.
void CSendSettingsDlg::OnOK()
{
    if (GetCheck(IDC_SEND_CURRENT) == 1) {
        EndDialog(0);
        return;
    }
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        ConsoleBox(QString::fromLatin1(kNothingToSend));
        return;
    }
    // Both dialogs below keep a reference to this vector, so it must not change while they run.
    chosen_.clear();
    for (int row : rows) chosen_.push_back(RowText(IDC_SEND_TARGETS, row));
    // Row 0 to 2 becomes mode 1 to 3, so the third entry gives 3; no selection counts as the first
    // row. Mode 0 is left free, as it means replaying the requests already prepared.
    const int mode = std::max(0, WindowView::SelectedRow(IDC_SEND_MODE)) + 1;
    CSendProgressDlg progress(app_, chosen_, mode, this);
    progress.DoModal();
    // Shown after a cancel too, when there are fewer results than addresses.
    CSendLogDlg log(chosen_, progress.results, this);
    log.DoModal();
    EndDialog(kSentToList);
}

// ---- progress ---------------------------------------------------------------

CSendProgressDlg::CSendProgressDlg(CConsoleApp& app, const std::vector<std::string>& addresses, int mode,
                                   QWidget* parent)
    : CTemplateDialog(ProgressTemplate(), parent), app_(app), addresses_(addresses), mode_(mode)
{}

CSendProgressDlg::~CSendProgressDlg()
{
    // The worker must be gone before the shared mode is reset, since it reads that mode.
    if (worker_) app_.GetWorkers().Join(worker_);
    std::lock_guard<std::mutex> g(Shared().lock);
    Shared().mode = 0;
}

int CSendProgressDlg::SendMode()
{
    std::lock_guard<std::mutex> g(Shared().lock);
    return Shared().mode;
}

std::string CSendProgressDlg::CurrentTarget()
{
    std::lock_guard<std::mutex> g(Shared().lock);
    return Shared().target;
}

int CSendProgressDlg::Progress() const
{
    auto* bar = FindControlAs<QProgressBar>(this, IDC_SEND_MULTIPLE);
    // Before the bar exists the answer is -1, which differs from 0, no target handled yet.
    return bar ? bar->value() : -1;
}

BOOL CSendProgressDlg::OnInitTemplate()
{
    auto* bar = new QProgressBar(this);
    SetControlId(bar, IDC_SEND_MULTIPLE);
    bar->setGeometry(UnitsToPixels(kProgressRect, Base()));
    bar->setTextVisible(false);
    bar->show();
    {
        std::lock_guard<std::mutex> g(Shared().lock);
        // Stored before StartTarget, because the first worker reads the mode from here.
        Shared().mode = mode_;
    }
    cancel_ = FALSE;
    next_ = 0;
    SetRange(IDC_SEND_MULTIPLE, 0, int(addresses_.size()));
    SetPos(IDC_SEND_MULTIPLE, 0);
    StartTarget();
    return TRUE;
}

void CSendProgressDlg::StartTarget()
{
    if (std::size_t(next_) >= addresses_.size()) {
        PostMessage(WM_SEND_DONE, 0, kSendNoAnswer);
        return;
    }
    {
        std::lock_guard<std::mutex> g(Shared().lock);
        // Set before the worker starts, which fetches its address through CurrentTarget.
        Shared().target = addresses_[std::size_t(next_)];
    }
    CConsoleApp& app = app_;
    const HWND window = GetSafeHwnd();
    worker_ = app_.GetWorkers().Start("send", Workers::AtClose::Finish,
                                      [&app, window]() -> UINT { return MultiSendThreadProc(app, window); });
    // The program is closing: no more targets.
    if (worker_ == 0) {
        cancel_ = TRUE;
        // Queued, because the first call comes from OnInitTemplate, while the dialog is still
        // being set up.
        QMetaObject::invokeMethod(
            this, [this] { EndDialog(1); }, Qt::QueuedConnection);
    }
}

// Runs on the worker and touches no widget. The shared target and mode cannot change under it,
// since the dialog writes them only before a start or after the join.
UINT MultiSendThreadProc(CConsoleApp& app, HWND window)
{
    const std::uint8_t result =
        MultiSendTarget(app.Settings(), CSendProgressDlg::CurrentTarget(), CSendProgressDlg::SendMode());
    ui::PostMessage(window, WM_SEND_DONE, 0, result);
    return 0;
}

bool CSendProgressDlg::OnCommand(int id)
{
    // Escape and the close box are Cancel; the target being sent is finished first.
    if (id == IDC_SEND_ADD || id == IDCANCEL) {
        // Only a note for OnSendDone, which closes the dialog when the running target's result
        // arrives.
        cancel_ = TRUE;
        return true;
    }
    // Swallowed here, so that OK does not reach the base class during a send.
    if (id == IDOK) return true;
    return CTemplateDialog::OnCommand(id);
}

LRESULT CSendProgressDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SEND_DONE) {
        OnSendDone(static_cast<std::uint8_t>(lParam));
        return 0;
    }
    return CTemplateDialog::OnMessage(msg, wParam, lParam);
}

// One step of the chain: join the worker, keep its result, choose the next mode, then start the
// next target or end. Joining first means that only one send worker runs at a time.
void CSendProgressDlg::OnSendDone(std::uint8_t result)
{
    // The worker posts its result as its last act, so this wait is short.
    if (worker_) app_.GetWorkers().Join(worker_);
    worker_ = 0;
    if (results.size() >= addresses_.size()) return;
    results.push_back(result);
    {
        std::lock_guard<std::mutex> g(Shared().lock);
        // With mode 3 chosen, a busy first target leaves it at 3. Once a target was sent to, even
        // if that failed, the mode is 0 and later targets replay the prepared requests.
        Shared().mode = NextSendMode(Shared().mode, result);
    }
    ++next_;
    SetPos(IDC_SEND_MULTIPLE, next_);
    // A cancel during the second of five targets ends here with two results; the other three have
    // none.
    if (std::size_t(next_) == addresses_.size() || cancel_) {
        EndDialog(1);
        return;
    }
    StartTarget();
}

// ---- log --------------------------------------------------------------------

CSendLogDlg::CSendLogDlg(const std::vector<std::string>& addresses, const std::vector<std::uint8_t>& results,
                         QWidget* parent)
    : CTemplateDialog(LogTemplate(), parent), addresses_(addresses), results_(results)
{}

BOOL CSendLogDlg::OnInitTemplate()
{
    QTreeWidget* list = MakeList(this, IDC_SEND_LOG_LIST, UnitsToPixels(kLogRect, Base()), false);
    list->clear();
    AddColumn(IDC_SEND_LOG_LIST, "Result", 52);
    AddColumn(IDC_SEND_LOG_LIST, "Address", 180);
    AddColumn(IDC_SEND_LOG_LIST, "Reason", 110);
    // Goes by the addresses, not the results, so targets that a cancel left out get a row too;
    // SendLogRowFor accepts an index past the last result.
    for (std::size_t i = 0; i < addresses_.size(); ++i) {
        const SendLogRow row = SendLogRowFor(results_, i);
        list->addTopLevelItem(
            new QTreeWidgetItem(QStringList{ToControl(row.result), ToControl(addresses_[i]), ToControl(row.reason)}));
    }
    return TRUE;
}

// ---- the command ------------------------------------------------------------

void InstallSendDialog()
{
    // Each command builds a new dialog that lives only for this call, with the frame as its
    // parent. Its result goes back to the document.
    CYLMDoc::SetSendDialog([](CYLMDoc& doc, const std::string& description) {
        CSendSettingsDlg dialog(doc.App(), description, doc.App().Frame());
        return dialog.DoModal();
    });
}

}  // namespace quorvel::console
