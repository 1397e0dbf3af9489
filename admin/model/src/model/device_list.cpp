// The device list's rules: rows, sort, selection memory, search, refresh, add and delete.

#include "quorvel/admin/model/device_list.h"

#include "quorvel/admin/model/command_ids.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/options.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace quorvel::admin {

namespace {

// Node-type number of the one model that takes no firmware by this program.
constexpr int kHardwareKt900 = 2183;

// SortText returns references, so its default case needs a string that outlives the call.
const std::string kNoText;

// The compared text of a column; plain mode has no printer-type column.
const std::string& SortText(TftpAddress& r, int column, bool brand)
{
    // Shifts the plain columns past the missing one: plain column 3 is the model type and becomes
    // case 4, plain column 5 becomes case 6.
    if (!brand && column >= 3) ++column;
    switch (column) {
        case 0: return r.nodeName;
        case 1: return r.sortableAddress;
        case 2: return r.frontPanel;
        case 3: return r.printerType;
        case 4: return r.GetNodeTypeName();
        case 5: return r.location;
        case 6: return r.firmwareVersion;
        default: return kNoText;
    }
}

// Byte order as unsigned characters: std::string compares through char_traits<char>,
// which orders as unsigned char, with no locale and past embedded zero bytes.
bool Before(const std::string& a, const std::string& b, int key)
{
    const int c = a.compare(b);
    // Equal texts give false in both directions, as the standard sort requires of its comparison;
    // negating the ascending test for the descending one would break that.
    return key > 0 ? c < 0 : c > 0;
}

}  // namespace

bool SortsBefore(TftpAddress& a, TftpAddress& b, int key, bool brand)
{
    // A key is the column number plus one, negative for descending, because column 0 could not
    // carry a sign.
    const int column = std::abs(key) - 1;
    // GetNodeTypeName refreshes the record's text: take a copy of the first before the second.
    const std::string ta = SortText(a, column, brand);
    return Before(ta, SortText(b, column, brand), key);
}

std::string SortableAddress(int family, const std::string& address)
{
    auto a = NetAddress::CreateForFamily(family);
    if (!a || !a->Parse(address)) return {};
    return a->ToSortableString();
}

// ---- Working ----------------------------------------------------------------

DeviceList::Working::Working(DeviceList& list) : list_(list)
{
    // A counter rather than a flag, so that nested Working objects keep the list busy until the
    // last one is destroyed.
    ++list_.working_;
    list_.NoteBusy();
}

DeviceList::Working::~Working()
{
    --list_.working_;
    list_.NoteBusy();
}

// ---- DeviceList -------------------------------------------------------------

DeviceList::DeviceList(DeviceListView& view, TelvarDoc& doc) : view_(view), doc_(doc), brand_(IsBrandMode()) {}

// The fetchers were constructed with log_ and work_, so they are destroyed before the members go.
DeviceList::~DeviceList()
{
    snmp_.reset();
    nw_.reset();
}

void DeviceList::OnCreate()
{
    const Options& o = GlobalOptions();
    std::vector<std::pair<std::string, int>> columns;
    // The order here must agree with SortText, Texts and SaveColumnWidths, which address the
    // columns by position.
    if (brand_) {
        columns = {{"Node Name", o.WidthName.Get()},
                   {"Node Address", o.WidthAddress.Get()},
                   {"Printer Status", o.WidthFrontPanel.Get()},
                   {"Printer Type", o.WidthModelName.Get()},
                   {"Node Type", o.WidthModelType.Get()},
                   {"Location", o.WidthLocation.Get()},
                   {"Node Firmware Ver.", o.WidthFirmwareVersion.Get()}};
    } else {
        columns = {{"Name", o.WidthName.Get()},
                   {"Address", o.WidthAddress.Get()},
                   {"Front Panel", o.WidthFrontPanel.Get()},
                   {"Model Type", o.WidthModelType.Get()},
                   {"Location", o.WidthLocation.Get()},
                   {"Firmware Version", o.WidthFirmwareVersion.Get()}};
    }
    view_.SetColumns(columns);
}

void DeviceList::OnInitialUpdate()
{
    // Zero makes the SetFilter call below see a change of family; with the old value it could
    // return at once and start neither search nor refresh.
    family_ = 0;
    rows_.clear();
    view_.SetItems({});
    FillList();
    SetFilter(GlobalOptions().NetworkProtocol.Get());
    NoteBusy();
}

int DeviceList::IconFor(const TftpAddress& r) const
{
    // A running refresh hides earlier results for the whole list, whatever the record says.
    // Afterwards a home page takes precedence over a plain answer.
    if (!doc_.RefreshedFamilies().count(family_) || refreshType_ != kNoRefresh) return kIconNotPolled;
    if (r.homePage) return kIconHomePage;
    if (r.found) return kIconAnswered;
    return kIconSilent;
}

std::vector<std::string> DeviceList::Texts(TftpAddress& r) const
{
    if (brand_)
        return {r.nodeName, r.address, r.frontPanel, r.printerType, r.GetNodeTypeName(), r.location, r.firmwareVersion};
    return {r.nodeName, r.address, r.frontPanel, r.GetNodeTypeName(), r.location, r.firmwareVersion};
}

// Returns, for each shown position, the index into records: names C, A, B ascending give {1, 2,
// 0}. The keys are copied once up front, so the comparison never asks a record to rebuild its
// text. Ties keep their incoming order.
std::vector<int> DeviceList::SortOrder(const std::vector<TftpAddress*>& records) const
{
    const int column = std::abs(sortKey_) - 1;
    std::vector<std::string> keys;
    keys.reserve(records.size());
    for (TftpAddress* r : records) keys.push_back(SortText(*r, column, brand_));
    std::vector<int> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    const int key = sortKey_;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Before(keys[a], keys[b], key); });
    return order;
}

// Rebuilds the rows from the document and carries the selection over by node name, since row
// numbers change with sorting, adding and deleting. The old names must be read before rows_ is
// cleared.
void DeviceList::FillList()
{
    // 1. What was selected: names byte for byte, and the focused one.
    std::vector<int> selected = view_.SelectedItems();
    if (selected.size() > kSelectionMemory) selected.resize(kSelectionMemory);
    const int focused = view_.FocusedItem();
    int focusRow = -1;
    // A single selected row counts as focused even if the view's focus is elsewhere. With several,
    // the focused row counts only if it is among those remembered.
    if (selected.size() == 1)
        focusRow = selected.front();
    else if (std::find(selected.begin(), selected.end(), focused) != selected.end())
        focusRow = focused;
    std::set<std::string> names;
    std::string focusedName;
    for (int row : selected) {
        // Nameless rows are not remembered: an empty name would match every other nameless device
        // and select them all.
        if (row < 0 || row >= int(rows_.size()) || rows_[std::size_t(row)].name.empty()) continue;
        names.insert(rows_[std::size_t(row)].name);
        if (row == focusRow) focusedName = rows_[std::size_t(row)].name;
    }

    // 2-3. The records of the current family, in the document's order, then sorted.
    std::vector<TftpAddress*> records;
    for (TftpAddress* r : doc_.Devices().Records())
        if (r->family == family_) records.push_back(r);
    const std::vector<int> order = SortOrder(records);
    // The inverse of order, from record index to row: order {1, 2, 0} gives shownAt {2, 0, 1}.
    std::vector<int> shownAt(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) shownAt[std::size_t(order[i])] = int(i);

    // 4. The selection again, walking the rows as they were inserted: the last
    // one of the focused name keeps the focus.
    std::vector<int> select;
    int focus = -1;
    if (!names.empty()) {
        // Names need not be unique, so one remembered name can select several rows.
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::string& name = records[i]->nodeName;
            if (!focusedName.empty() && name == focusedName) {
                select.push_back(shownAt[i]);
                focus = shownAt[i];
            } else if (names.count(name)) {
                select.push_back(shownAt[i]);
            }
        }
        std::sort(select.begin(), select.end());
    }

    std::vector<DeviceItem> items;
    items.reserve(records.size());
    rows_.clear();
    rows_.reserve(records.size());
    // Items and rows_ are filled in the same pass, because a row number from the view is used
    // directly as an index into rows_.
    for (int i : order) {
        TftpAddress* r = records[std::size_t(i)];
        items.push_back({r, IconFor(*r), Texts(*r)});
        rows_.push_back({r, r->nodeName, r->address});
    }
    view_.SetItems(std::move(items));
    if (!select.empty()) view_.SelectItems(select, focus);

    // 6. The status bar's counts.
    deviceCount_ = "Devices: " + std::to_string(records.size());
    unconfiguredCount_ =
        "Unconfigured: " + std::to_string(family_ == kFamilyIp ? doc_.Unconfigured().size() : std::size_t(0));
}

// A click on the sorted column flips the direction, another column starts ascending: with sortKey_
// 2, column 1 gives -2 and column 0 gives 1. The present rows are permuted, not rebuilt, so ties
// keep the order of the previous sort.
void DeviceList::OnColumnClick(int column)
{
    sortKey_ = column + 1 == std::abs(sortKey_) ? -sortKey_ : column + 1;
    std::vector<TftpAddress*> records;
    records.reserve(rows_.size());
    for (const Row& r : rows_) records.push_back(r.record);
    const std::vector<int> order = SortOrder(records);
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    for (int i : order) sorted.push_back(rows_[std::size_t(i)]);
    rows_.swap(sorted);
    // The view gets the same permutation that was applied to rows_, which keeps the row numbers of
    // both in step.
    view_.ReorderItems(order);
}

// Shows another family and brings it up to date. A family without devices is searched on its first
// visit only; one with devices is refreshed unless that has already been done.
void DeviceList::SetFilter(int family)
{
    if (family == family_) return;
    family_ = family;
    FillList();
    if (!visited_.count(family)) {
        if (doc_.Devices().CountFamily(family) == 0) {
            SearchDevices();
            // SearchDevices starts the full refresh itself when it succeeds.
            return;
        }
        visited_.insert(family);
    }
    if (!doc_.RefreshedFamilies().count(family)) StartFullRefresh();
}

void DeviceList::SearchDevices()
{
    if (family_ == 0) return;
    // Marked before the search runs, so a cancelled search is not started again by the next
    // SetFilter.
    visited_.insert(family_);
    doc_.Unconfigured().clear();
    int result;
    {
        // The block ends the busy mark as soon as the search returns, before the views are updated
        // and the refresh starts.
        Working busy(*this);
        result = view_.RunSearch(family_);
    }
    if (result != ui::IDOK) return;
    doc_.SetModifiedFlag();
    view_.UpdateAllViews();
    StartFullRefresh();
}

void DeviceList::StartFullRefresh()
{
    if (family_ != 0) StartRefresh(kFull);
}

// Starts polling on a private copy of the family's records; OnTimer continues it and EndRefresh
// merges the result. A request for the type already running is ignored, a full refresh replaces a
// periodic one, and a periodic one never interrupts a full one.
void DeviceList::StartRefresh(int type)
{
    if (type == refreshType_) return;
    if (type == kNoRefresh) {
        StopRefresh();
        return;
    }
    // The interval is in seconds. The lower bound also protects the division below from a zero
    // option.
    const int interval = std::max(GlobalOptions().AutoRefreshInterval.Get(), int(kMinInterval));
    const int n = doc_.Devices().CountFamily(family_);
    if (n == 0) return;
    int budget;
    if (type == kPeriodic) {
        if (refreshType_ == kFull) return;
        // The periodic budget grows with the list: 100 devices at an interval of 60 give 1 + 5 =
        // 6.
        budget = n / interval + 5;
    } else {
        StopRefresh();
        budget = kFullBudget;
    }
    budget_ = budget;
    work_.CopyFamily(doc_.Devices(), family_);
    // The user may change family_ while the polls run, so the family being refreshed is kept
    // apart.
    refreshFamily_ = family_;
    log_.Reset();
    snmp_ = std::make_unique<SnmpStatusFetcher>(log_, work_, family_, budget);
    if (family_ == kFamilyIpx) nw_ = std::make_unique<NwStatusFetcher>(log_, work_);
    view_.StartTimer(kPollTimer, kPollMs);
    pollTimer_ = true;
    // Set before the first poll, because a box shown by that poll can let OnTimer or StopRefresh
    // run, and they must find the refresh already started.
    refreshType_ = type;
    NoteBusy();
    {
        // Counts polls on the stack. While it is above zero, DeleteFetchers parks the fetchers
        // instead of destroying them.
        ++polling_;
        lastSent_ = snmp_->Poll();
        --polling_;
    }
    // Only the outermost poll may free the parked fetchers, since an inner one could destroy an
    // object whose Poll is still executing further up the stack.
    if (polling_ == 0) {
        retiredSnmp_.clear();
        retiredNw_.clear();
    }
    // Restarting the timer makes the next periodic refresh count its interval from this start, not
    // from an earlier one.
    if (autoTimer_) view_.StopTimer(kAutoTimer);
    autoTimer_ = false;
    if (GlobalOptions().UseAutoRefresh.Get()) {
        view_.StartTimer(kAutoTimer, interval * 1000);
        autoTimer_ = true;
    }
}

void DeviceList::DeleteFetchers()
{
    // A box shown by a poll may let this run while that poll is still on the stack.
    if (polling_ > 0) {
        if (snmp_) retiredSnmp_.push_back(std::move(snmp_));
        if (nw_) retiredNw_.push_back(std::move(nw_));
        return;
    }
    snmp_.reset();
    nw_.reset();
}

void DeviceList::StopRefresh()
{
    DeleteFetchers();
    if (pollTimer_) view_.StopTimer(kPollTimer);
    pollTimer_ = false;
    refreshType_ = kNoRefresh;
    NoteBusy();
}

// The auto timer requests a periodic refresh; the poll timer drives the running one until a round
// sends nothing more.
void DeviceList::OnTimer(int id)
{
    if (id == kAutoTimer) {
        StartRefresh(kPeriodic);
        return;
    }
    if (id != kPollTimer || refreshType_ == kNoRefresh) return;
    int sent = 0;
    ++polling_;
    if (snmp_) sent += snmp_->Poll();
    // Tested only now, because the SNMP poll before it may have stopped the refresh and taken nw_
    // away. For IP there is none at all.
    if (nw_) sent += nw_->Start();
    --polling_;
    if (polling_ == 0) {
        retiredSnmp_.clear();
        retiredNw_.clear();
    }
    lastSent_ = sent;
    // If the refresh was stopped during the poll, its partial results must not be merged, so
    // EndRefresh is skipped even when nothing was sent.
    if (sent > 0 || refreshType_ == kNoRefresh) return;
    EndRefresh();
}

void DeviceList::EndRefresh()
{
    // Comes first for two reasons: the fetchers work on work_, which is emptied below, and IconFor
    // shows every device as not polled while refreshType_ is set.
    StopRefresh();
    // Only records still in the document take their copies: deleted ones stay deleted.
    doc_.Devices().UpdateFrom(work_);
    doc_.Devices().RemoveDuplicates(replaced_);
    // The family that was refreshed, which the user may have left meanwhile.
    doc_.RefreshedFamilies().insert(refreshFamily_);
    work_.DeleteAll();
    view_.UpdateAllViews();
}

void DeviceList::AddDevice()
{
    if (family_ != kFamilyIp && family_ != kFamilyIpx) return;
    std::optional<NewDevice> entered;
    {
        Working busy(*this);
        entered = view_.AskNewAddress(family_);
    }
    if (!entered) return;
    const TftpAddress record(entered->address, family_, "unknown", entered->sortable, "", 0, "", "", "", "", "", "",
                             false, false, 0, 0);
    // When the list does not take the record, the document stays unmodified and no refresh starts.
    if (!doc_.Devices().AddCopy(record)) return;
    doc_.SetModifiedFlag();
    view_.UpdateAllViews();
    StartFullRefresh();
}

void DeviceList::OnDeleteDevice()
{
    const std::vector<int> selected = view_.SelectedItems();
    if (selected.empty()) return;
    // The addresses are collected before the first removal, so the loop that deletes depends
    // neither on the view's selection nor on rows_.
    std::vector<std::string> doomed;
    for (int row : selected)
        if (row >= 0 && row < int(rows_.size())) doomed.push_back(rows_[std::size_t(row)].address);
    for (const std::string& address : doomed) doc_.Devices().RemoveDevice(address);
    doc_.SetModifiedFlag();
    view_.UpdateAllViews();
}

void DeviceList::SetupUnconfigured()
{
    if (family_ != kFamilyIp) return;
    {
        Working busy(*this);
        view_.RunSetup();
    }
    StartFullRefresh();
}

// Null unless exactly one valid row is selected, so callers must test the result.
TftpAddress* DeviceList::GetSelectedRecord() const
{
    const std::vector<int> selected = view_.SelectedItems();
    if (selected.size() != 1 || selected.front() < 0 || selected.front() >= int(rows_.size())) return nullptr;
    return rows_[std::size_t(selected.front())].record;
}

std::vector<TftpAddress*> DeviceList::GetSelectedRecords() const
{
    std::vector<TftpAddress*> out;
    for (int row : view_.SelectedItems())
        if (row >= 0 && row < int(rows_.size())) out.push_back(rows_[std::size_t(row)].record);
    return out;
}

void DeviceList::SelectFirstItem()
{
    view_.FocusList();
    if (!rows_.empty()) view_.SelectItems({0}, 0);
}

bool DeviceList::IsCommandEnabled(int command) const
{
    // These commands depend on the family alone and are settled before the view is asked for its
    // selection.
    switch (command) {
        case cmd::kSearch:
        case cmd::kRefresh:
        case cmd::kAddDevice: return family_ != 0;
        case cmd::kSetupUnconfigured: return family_ == kFamilyIp && !doc_.Unconfigured().empty();
        default: break;
    }
    const std::vector<int> selected = view_.SelectedItems();
    const TftpAddress* one = selected.size() == 1 ? GetSelectedRecord() : nullptr;
    switch (command) {
        case cmd::kConfigure:
        case cmd::kGetStatus: return one != nullptr;
        case cmd::kDeleteDevice: return !selected.empty();
        // The model test applies to a single selection; with several rows the command is enabled
        // without looking at the models.
        case cmd::kLoadFirmware: return !selected.empty() && !(one && one->hardwareType == kHardwareKt900);
        case cmd::kHomePage: return one && one->homePage;
        case cmd::kConfigurePrinter: return one && one->hardwareType != kHardwareKt900 && one->homePage;
        default: return false;
    }
}

void DeviceList::SaveColumnWidths()
{
    Options copy(true);
    std::vector<IntOption*> options{&copy.WidthName, &copy.WidthAddress, &copy.WidthFrontPanel};
    if (brand_) options.push_back(&copy.WidthModelName);
    for (IntOption* o : {&copy.WidthModelType, &copy.WidthLocation, &copy.WidthFirmwareVersion}) options.push_back(o);
    const std::vector<int> widths = view_.ColumnWidths();
    // Stops at the shorter of the two lists, so a view reporting fewer columns leaves the
    // remaining widths as they were.
    for (std::size_t i = 0; i < options.size() && i < widths.size(); ++i) options[i]->Set(widths[i]);
    copy.Apply();
}

// Tells the view only about changes, so nested work and overlapping refreshes do not repeat the
// same busy state.
void DeviceList::NoteBusy()
{
    const bool busy = IsBusy();
    if (busy == busyShown_) return;
    busyShown_ = busy;
    view_.SetBusy(busy);
}

}  // namespace quorvel::admin
