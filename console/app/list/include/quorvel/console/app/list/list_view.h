// CYLMListView: the setting list at the top right. Rows hold only their id;
// every cell is computed from the model when painted, so a refresh costs a
// repaint. It also sets the window title, puts the console into the tray and
// back, and starts the list's workers on the document's hints.
#pragma once

#include "quorvel/console/app/list/list_workers.h"
#include "quorvel/console/app/view.h"

#include "quorvel/ui/services.h"

#include <QAbstractTableModel>
#include <QRect>
#include <QTableView>

#include <vector>

namespace quorvel::console {

class CConsoleApp;

// The tray icon's callback message and id.
inline constexpr UINT WM_TRAY_NOTIFY = ui::WM_USER + 100;
inline constexpr UINT kTrayIconId = 1;
inline constexpr LPARAM kMouseDoubleClick = 0x203, kMouseRightDown = 0x204;

// The list's rows as a table model: item ids, their cells asked of the model.
class CListModel : public QAbstractTableModel {
public:
    CListModel(CConsoleApp& app, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // The rows shown, by id.
    void SetRows(std::vector<int> rows);
    const std::vector<int>& Rows() const { return rows_; }
    // The cells are asked again.
    void Repaint();

private:
    CConsoleApp& app_;
    std::vector<int> rows_;
};

// The list pane: the items of the page chosen in the tree, and the tray icon.
class CYLMListView : public QTableView, public ui::CWnd, public CConsoleView {
public:
    CYLMListView(CConsoleApp& app, QWidget* parent);
    ~CYLMListView() override;

    QWidget* ViewWidget() override { return this; }
    void OnInitialUpdate() override;
    void OnUpdate(CConsoleView* sender, LPARAM hint) override;

    // Its table model, its workers, whether it sits in the tray, the page listed.
    CListModel* ListModel() const { return model_; }
    ListWorkers& GetListWorkers() { return workers_; }
    bool InTray() const { return inTray_; }
    int ListedPage() const { return listedPage_; }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;

private:
    void Fill();
    void SetTitle();
    bool TrayCall(ui::TrayAction action);
    void OnTrayAdd();
    void OnTrayNotify(WPARAM id, LPARAM mouse);
    void OnWorkerDone(WPARAM refused, LPARAM code);
    void Update(LPARAM hint);
    // Tells a script whether the list rests: no worker whose result is not handled yet.
    void SaySettled() const;
    void RemoveFromTray();
    void Teardown();

    CConsoleApp& app_;
    CListModel* model_;
    ListWorkers workers_;
    int selectedPage_ = 0;
    int listedPage_ = 10;  // no page yet
    bool inTray_ = false;
    bool hiding_ = false;  // our own hide and minimise, not a show by other means
    QRect savedFrame_;
};

// The pane's factory for SetViewFactory(Pane::List, ...).
CConsoleView* MakeListView(CConsoleApp& app, QWidget* parent);

}  // namespace quorvel::console
