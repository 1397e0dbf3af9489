// CMainFrame: the console's one top-level window. Toolbar, status bar, the
// four panes in three nested splitters (only the tree's bar moves), its size
// and the tree's width in the profile, the unsent-changes question at close
// and at the end of the desktop session, and Always on Top.
#pragma once

#include "quorvel/console/app/view.h"

#include "quorvel/ui/window.h"

#include <QMainWindow>
#include <QSplitter>

#include <map>

class QAction;
class QMenu;
class QLabel;

namespace quorvel::console {

class CConsoleApp;

// A static splitter whose bars the user cannot move (no press, no sizing cursor).
class CFixedSplitterWnd : public QSplitter {
public:
    CFixedSplitterWnd(Qt::Orientation orientation, QWidget* parent);

protected:
    QSplitterHandle* createHandle() override;
};

// The console's main window around its four panes.
class CMainFrame : public QMainWindow, public ui::CWnd {
public:
    explicit CMainFrame(CConsoleApp& app);
    ~CMainFrame() override;

    // Bars, menus and panes; false when a part cannot be made.
    bool Create();
    // Every view's initial update, in creation order.
    void InitialUpdate();

    // The panes' views: tree, list, status picture, editor.
    CConsoleView* View(int index) const { return views_[index]; }
    QSplitter* OuterSplitter() const { return outer_; }
    QSplitter* RowsSplitter() const { return rows_; }
    QSplitter* BottomSplitter() const { return bottom_; }
    QAction* Action(int command) const;
    // Tray menu 151, which the list view opens at its icon: its items send the frame's commands.
    QMenu* TrayMenu();
    // The list row's height the last OnSize asked for.
    int IdealListHeight() const { return idealList_; }

    // The close, the session's end question, the placement kept in the profile, Always on Top.
    void OnClose();
    BOOL OnQueryEndSession();
    void SaveGeometry();
    void OnAlwaysOnTop();
    // Closes without asking (after the question, or at a refused start).
    void CloseNow();
    bool IsTearingDown() const { return closing_; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void BuildMenus();
    void BuildBars();
    bool BuildPanes();
    QAction* MakeAction(int command, const QString& text, const QKeySequence& key = {});
    void OnSize();
    void SendAtExit();
    void NextPane(int step);
    void Help(UINT command);

    CConsoleApp& app_;
    CFixedSplitterWnd* rows_ = nullptr;
    CFixedSplitterWnd* bottom_ = nullptr;
    QSplitter* outer_ = nullptr;
    QLabel* idle_ = nullptr;
    QMenu* tray_ = nullptr;
    CConsoleView* views_[4] = {};
    std::map<int, QAction*> actions_;
    int treeWidth_ = 0;
    int subWidth_ = -1;  // XSubFrame until the first show
    int idealList_ = 0;
    bool closing_ = false;
    bool inCloseEvent_ = false;
};

}  // namespace quorvel::console
