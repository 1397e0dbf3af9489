// The device list: the right-hand pane of the main window, a report of the
// records of one protocol family. Its rules are DeviceList's and the
// configure commands' (ConfigureRoads); this window shows them and runs their
// dialogs.
#pragma once

#include "quorvel/admin/app/frame/icon_set.h"
#include "quorvel/admin/model/configure_roads.h"
#include "quorvel/admin/model/device_list.h"
#include "quorvel/ui/dialog.h"

#include <QTreeView>

#include <functional>
#include <memory>

namespace quorvel::admin::app {

class ViewFrame;
class DeviceModel;

// The list of one family's devices, with its commands and dialogs.
class TelvarView : public QTreeView,
                   public ui::CWnd,
                   public ui::WindowView,
                   public DeviceListView,
                   public ConfigureRoadsView {
public:
    // The item-data role that holds a row's record (a non-owning pointer).
    static constexpr int kRecordRole = Qt::UserRole + 1;

    TelvarView(ViewFrame& frame, TelvarDoc& doc, QWidget* parent = nullptr);
    ~TelvarView() override;

    DeviceList& List() { return list_; }
    ConfigureRoads& Roads() { return roads_; }
    IconSet& Icons() { return icons_; }

    // Commands the list handles; false for others.
    bool HandleCommand(int command);
    bool IsCommandHandled(int command) const;
    // Column widths to the settings; the main window calls it as it closes.
    void OnClose();

    // Timers 3 and 4 (the firmware pull's passes) go to whoever handles them.
    std::function<void(int id)> extraTimers;
    // Load Firmware (32773): the firmware folder's pull sets it; unset, the command is disabled.
    std::function<void()> loadFirmware;

    // ---- DeviceListView
    void SetColumns(const std::vector<std::pair<std::string, int>>& columns) override;
    std::vector<int> ColumnWidths() const override;
    void SetItems(std::vector<DeviceItem> items) override;
    std::vector<int> SelectedItems() const override;
    int FocusedItem() const override;
    void SelectItems(const std::vector<int>& rows, int focused) override;
    void ReorderItems(const std::vector<int>& order) override;
    void FocusList() override;
    void UpdateAllViews() override;
    int RunSearch(int family) override;
    void RunSetup() override;
    std::optional<NewDevice> AskNewAddress(int family) override;
    void SetBusy(bool busy) override;

    // ---- ConfigureRoadsView
    std::unique_ptr<ConfiguratorView> MakeConfiguratorView() override;
    int RunStatusQuery(const std::string& node, const std::string& address, int family,
                       std::vector<std::uint8_t>& reply) override;
    int ShowStatusDisplay(const std::string& node, const PrintServer* model) override;
    int RunConfigureSheet(const std::string& caption, TftpAddress& record, PrintServer& server) override;

    void EndDialog(int) override {}

protected:
    void OnTimer(ui::UINT_PTR id) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void OnConfigurePrinter();
    void OnPrinterHomePage();

    ViewFrame& frame_;
    TelvarDoc& doc_;
    IconSet icons_;
    DeviceModel* model_;
    DeviceList list_;
    ConfigureRoads roads_;
};

}  // namespace quorvel::admin::app
