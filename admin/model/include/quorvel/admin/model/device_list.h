// The device list of the main window, without the window: which protocol
// family it shows, its rows with their icons and columns, the sort, the
// selection kept across refills, the first search of a family, the periodic
// and full refresh on a working copy of the device map, adding and deleting
// devices, the update rules of its commands and its column widths. A thin list
// window implements DeviceListView and hands its events to DeviceList.
#pragma once

#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/netware/nw_status.h"
#include "quorvel/admin/model/snmp/snmp_status_fetcher.h"
#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/ui/dialog_view.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::admin {

// The icon set's positions the list shows.
enum ListIcon : int { kIconNotPolled = 0, kIconSilent = 3, kIconAnswered = 4, kIconHomePage = 17 };

// One row: the document's record it shows (not owned, valid until the next
// fill), its icon and its column texts.
struct DeviceItem {
    TftpAddress* record = nullptr;
    int icon = kIconNotPolled;
    std::vector<std::string> texts;
};

// A device the user typed in: its address text and the sortable form.
struct NewDevice {
    std::string address;
    std::string sortable;
};

// What the list needs of its window.
class DeviceListView : public virtual ui::DialogView {
public:
    // Titles and widths; made once, with the window.
    virtual void SetColumns(const std::vector<std::pair<std::string, int>>& columns) = 0;
    virtual std::vector<int> ColumnWidths() const = 0;
    // Replaces every row; afterwards nothing is selected and nothing focused.
    virtual void SetItems(std::vector<DeviceItem> items) = 0;
    // Rows the user selected, in list order; the focused row or -1.
    virtual std::vector<int> SelectedItems() const = 0;
    virtual int FocusedItem() const = 0;
    // Exactly these rows selected, this one focused (-1: none).
    virtual void SelectItems(const std::vector<int>& rows, int focused) = 0;
    // New row i is old row order[i]; the selection goes with its rows.
    virtual void ReorderItems(const std::vector<int>& order) = 0;
    virtual void FocusList() = 0;

    // Lets the document update all its views (this one refills).
    virtual void UpdateAllViews() = 0;
    // The modal dialogs the list runs: the search (IDOK or IDCANCEL), the
    // set-up of unconfigured servers, and the entry of a new address (none
    // when cancelled).
    virtual int RunSearch(int family) = 0;
    virtual void RunSetup() = 0;
    virtual std::optional<NewDevice> AskNewAddress(int family) = 0;
    // The list starts (true) or ends (false) work the user waits for.
    virtual void SetBusy(bool busy) = 0;
};

// How a sort key orders two records; ±1 to ±7 in brand mode, ±1 to ±6 in plain mode.
bool SortsBefore(TftpAddress& a, TftpAddress& b, int key, bool brand);
// The sortable form of an address text of the family ("" when it does not parse).
std::string SortableAddress(int family, const std::string& address);

// The device list's logic over the document.
class DeviceList {
public:
    // The refresh running, and the timers, periods and budget of the refreshes.
    enum RefreshType : int { kNoRefresh = 0, kPeriodic = 1, kFull = 2 };
    enum : int { kPollTimer = 2, kPollMs = 500, kAutoTimer = 5, kMinInterval = 10, kFullBudget = 1000 };
    // At most this many selected rows are remembered across a refill.
    static constexpr std::size_t kSelectionMemory = 256;

    DeviceList(DeviceListView& view, TelvarDoc& doc);
    ~DeviceList();
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // The window exists: its columns, by brand mode.
    void OnCreate();
    // The first update: nothing shown, then the family of NetworkProtocol.
    void OnInitialUpdate();
    // Every later document update.
    void OnUpdate() { FillList(); }

    // The family shown, and the rows filled again from the document.
    void SetFilter(int family);
    int GetFilter() const { return family_; }
    void FillList();
    // A header click: the sort by that column.
    void OnColumnClick(int column);
    // The family's first search.
    void SearchDevices();
    // The refreshes: the full one, one of a type, the end of any; OnTimer runs their ticks.
    void StartFullRefresh();
    void StartRefresh(int type);
    void StopRefresh();
    void OnTimer(int id);
    // The list's commands: Add Device, Delete Device, and the set-up of unconfigured servers.
    void AddDevice();
    void OnDeleteDevice();
    void SetupUnconfigured();
    // The record of the one selected row; null for none or several.
    TftpAddress* GetSelectedRecord() const;
    // Records of the selected rows, in list order.
    std::vector<TftpAddress*> GetSelectedRecords() const;
    void SelectFirstItem();
    // Whether a command of the list is enabled now (the list's update rules).
    bool IsCommandEnabled(int command) const;
    // Whether the context menu keeps Configure Printer.
    static bool ContextMenuHasConsole(bool brand, bool consolePath) { return brand && consolePath; }
    // Widths to the settings, in column order.
    void SaveColumnWidths();

    // The list's state: brand mode, sort key, refresh running, busy, the status bar's counts,
    // the addresses a refresh replaced, its log and the document.
    bool IsBrand() const { return brand_; }
    int GetSortKey() const { return sortKey_; }
    int GetRefreshType() const { return refreshType_; }
    bool IsBusy() const { return refreshType_ != kNoRefresh || working_ > 0; }
    const std::string& GetDeviceCountText() const { return deviceCount_; }
    const std::string& GetUnconfiguredCountText() const { return unconfiguredCount_; }
    std::set<std::string>& ReplacedAddresses() { return replaced_; }
    Log& GetLog() { return log_; }
    TelvarDoc& Document() { return doc_; }
    // Requests the last tick of the poll sent (for the budget's tests).
    int LastPollSent() const { return lastSent_; }
    int SendBudget() const { return budget_; }

    // Marks modal work the user waits for (a command's dialogs); nests.
    class Working {
    public:
        explicit Working(DeviceList& list);
        ~Working();
        Working(const Working&) = delete;
        Working& operator=(const Working&) = delete;

    private:
        DeviceList& list_;
    };

private:
    struct Row {
        TftpAddress* record;
        std::string name;     // column 0 as shown, for the selection memory
        std::string address;  // the record's key
    };

    int IconFor(const TftpAddress& record) const;
    std::vector<std::string> Texts(TftpAddress& record) const;
    // The rows' order under the current key: position i holds the row shown there.
    std::vector<int> SortOrder(const std::vector<TftpAddress*>& records) const;
    void EndRefresh();
    void DeleteFetchers();
    void NoteBusy();

    DeviceListView& view_;
    TelvarDoc& doc_;
    bool brand_;
    int sortKey_ = 1;
    int family_ = 0;
    std::set<int> visited_;
    Log log_;
    std::set<std::string> replaced_;
    TftpAddressMap work_;  // copies of the refreshed family's records
    int refreshFamily_ = 0;
    int refreshType_ = kNoRefresh;
    bool pollTimer_ = false;
    bool autoTimer_ = false;
    std::unique_ptr<SnmpStatusFetcher> snmp_;
    std::unique_ptr<NwStatusFetcher> nw_;
    // Fetchers stopped while one of them was polling: deleted once that poll returned.
    std::vector<std::unique_ptr<SnmpStatusFetcher>> retiredSnmp_;
    std::vector<std::unique_ptr<NwStatusFetcher>> retiredNw_;
    int polling_ = 0;
    int budget_ = 0;
    int lastSent_ = 0;
    int working_ = 0;
    bool busyShown_ = true;  // so the first state is told
    std::vector<Row> rows_;
    std::string deviceCount_ = "Devices: 0";
    std::string unconfiguredCount_ = "Unconfigured: 0";
};

}  // namespace quorvel::admin
