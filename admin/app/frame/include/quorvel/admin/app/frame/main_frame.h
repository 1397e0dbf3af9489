// The main window: menu, accelerators, toolbar and status bar around a
// splitter that holds the filter tree (left) and the device list (right). It
// answers WM_COMMAND with the program's command ids; the list's commands go
// on to the list. A command that another part of the program owns (such as
// Preferences) is plugged in with SetCommandHandler.
#pragma once

#include "quorvel/admin/app/frame/view_frame.h"
#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/ui/recent.h"
#include "quorvel/ui/window.h"

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QSplitter;

namespace quorvel::admin::app {

class NetworkView;
class TelvarView;

// The main window over the one document.
class CMainFrame : public QMainWindow, public ui::CWnd, public ViewFrame {
public:
    // The profile's recent-file list keeps this many entries.
    static constexpr int kRecentFiles = 4;

    explicit CMainFrame(TelvarDoc& doc, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Its two panes, its document, and the family the list shows.
    TelvarView* GetListView() const { return list_; }
    NetworkView* GetFilterView() const { return filters_; }
    TelvarDoc& Document() { return doc_; }
    void SetFilter(int family) override;
    int GetFilter() const override;

    // Both views take the document's change; the command states follow.
    void UpdateAllViews() override;
    // The views' first update, once the document is loaded.
    void OnInitialUpdate();

    // A command handled elsewhere: `run` runs it, `enabled` (none: always)
    // answers its update rule. Without a handler the command is disabled.
    void SetCommandHandler(int command, std::function<void()> run, std::function<bool()> enabled = {});

    // Popup `index` of menu 192 at a screen point; the list's popup keeps
    // Configure Printer only when `console` is true.
    void PopupMenu(int index, const QPoint& screen, bool console) override;
    // WM_COMMAND with the command, sent to this window.
    void RunCommand(int command) override;
    // Re-runs every command's update rule (menus, toolbar, status panes).
    void UpdateCommandUI();

    // The list file: opened (a failure leaves an empty untitled list after
    // one message), saved, and its name in the title.
    bool OpenDocumentFile(const std::filesystem::path& path);
    void SetPathName(const std::optional<std::filesystem::path>& path);
    const std::optional<std::filesystem::path>& PathName() const { return path_; }
    // Asks to save a changed list; false when the user cancelled.
    bool SaveModified();

    // Removes Configure Printer from the main menu when there is no console path.
    void UpdateConsoleMenu();
    // The status program at the centre of this window.
    void StartStatusProgram();
    // The message pane's text and the two count panes, as shown.
    QString MessageText() const;
    QString DevicesPaneText() const;
    QString UnconfiguredPaneText() const;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct Handler {
        // A plugged-in command: what it runs and its update rule.
        std::function<void()> run;
        std::function<bool()> enabled;
    };

    QAction* Action(int command, const QString& text);
    void BuildMenus();
    void BuildToolbar();
    void BuildStatusBar();
    void BuildShortcuts();
    void UpdateRecentMenu();
    bool IsEnabled(int command) const;
    void ShowFamily(int family);
    void OnFileNew();
    void OnFileOpen();
    bool OnFileSave(bool askName);
    void OnRecentFile(int index);
    void OnAppAbout();
    void SaveWindowSettings();
    void UpdateTitle();

    TelvarDoc& doc_;
    NetworkView* filters_ = nullptr;
    TelvarView* list_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QLabel* devicesPane_ = nullptr;
    QLabel* unconfiguredPane_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* controlMenu_ = nullptr;
    QAction* recentSeparator_ = nullptr;
    QAction* consoleAction_ = nullptr;
    std::map<int, QAction*> actions_;
    std::map<int, Handler> handlers_;
    std::optional<std::filesystem::path> path_;
    ui::RecentFileList recent_;
    bool closing_ = false;
};

}  // namespace quorvel::admin::app
