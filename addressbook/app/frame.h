// The address book's main window (class QvAddressBook) and its children: the
// toolbar, the column header, the address list (190), the status bar and, in
// modes 1 and 2, the recipient box. The rules live in the widget-free model
// (frame_rules.h, columns.h, rows.h, handback.h); these windows stay thin.
#pragma once

#include "quorvel/addressbook/columns.h"
#include "quorvel/addressbook/frame_rules.h"
#include "quorvel/addressbook/handback.h"
#include "quorvel/addressbook/rows.h"
#include "quorvel/addressbook/store.h"
#include "quorvel/ui/window.h"
#include "quorvel/ui/xwindow.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QListView;
class QMenu;
class QPushButton;

namespace quorvel::addressbook {

// The window class of the main window, the title of the partner, the
// classes of the children (their objectNames).
inline constexpr char kFrameClass[] = "QvAddressBook";
inline constexpr char kPartnerTitle[] = "Port Settings(Dravel Farlink)";
inline constexpr char kToolBarClass[] = "ToolBarClass";
inline constexpr char kHeaderClass[] = "InBoxItemClass";
inline constexpr char kToBoxClass[] = "ToBoxClass";
inline constexpr char kStatusClass[] = "StatusWindowClass";

// What the start found: the mode, the partner, the language and the files.
struct FrameSetup {
    StartMode mode = kModeAlone;
    ui::XWindow partner;
    int language = 0;
    AddressFiles files;
};

// The modal dialogs open over the main window; a shutdown is refused while
// any is. Nested dialogs each hold a guard, so closing the inner one keeps
// the count of the outer.
class ModalCounter {
public:
    class Guard {
    public:
        explicit Guard(ModalCounter& c) : c_(c) { ++c_.open_; }
        ~Guard() { --c_.open_; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ModalCounter& c_;
    };
    int open() const { return open_; }

private:
    int open_ = 0;
};

class RowModel;
class AddressListView;
class ColumnHeader;
class ToBox;
class ToolBar;
class StatusBar;
class ClientArea;

class OmbrelFrame : public QMainWindow, public ui::CWnd {
public:
    explicit OmbrelFrame(FrameSetup setup);
    ~OmbrelFrame() override;

    // CreateFrameWindow: loads the store, makes the children, registers the
    // window with its class and title, places and shows it. False when the
    // window could not be registered or a resource is missing.
    bool CreateFrameWindow(bool show = true);

    AddressBook& book() { return *book_; }
    const AddressBook& book() const { return *book_; }
    const FrameSetup& setup() const { return setup_; }
    std::string Text(unsigned id) const;
    QString Display(std::string_view ansi) const;

    const Columns& columns() const { return columns_; }
    void SetColumns(const Columns& c);
    int ListLine() const { return listLine_; }
    int HeaderLine() const { return headerLine_; }
    int StatusLine() const { return statusLine_; }

    // The address list's rows and its selection, in list order.
    const Rows& rows() const;
    Rows SelectedRows() const;
    int SelectedCount() const;
    const Recipients& recipients() const { return recipients_; }
    ToBox* box() const { return box_; }
    QListView* list() const;
    QMenu* contextMenu() const { return logMenu_; }
    QAction* MenuItem(int id) const;
    int nameOrder() const { return nameOrder_; }
    int emailOrder() const { return emailOrder_; }
    ModalCounter& modal() { return modal_; }

    void UpdateCommandStates();
    void UpdateToBoxStates();
    void InsertPersonRow(int position);
    void InsertGroupRow(int position);
    // The import of command 106, 107 or 108: the file chosen, read, parsed and
    // merged, the new rows on top in one insertion, personal.inf saved.
    void ImportAddresses(int command);
    void LayoutMainWindow();
    // Repaints the list and the recipient list after a record changed.
    void RefreshRows();

    BOOL OnQueryEndSession();
    void OnEndSession(BOOL ending);
    // The recipient box's commands (186-189).
    void ToBoxCommand(int id, int code = 0);

    // The person and group dialogs, each over `owner` (the main window when
    // null) and holding a modal guard: a new person, a new group, and the
    // entry a row names (a person's dialog or a group's).
    void NewAddress();
    void NewGroup();
    void ShowProperties(const RowData& row, QWidget* owner = nullptr);
    // The newest find window, null when none is open.
    QWidget* findWindow() const;
    // The list's selection cleared, that row alone selected and scrolled to.
    void SelectOnlyRow(int row);
    // The status id of the control under the mouse; the bar repaints when it changes.
    void ShowStatusFor(QWidget* w);
    int statusId() const { return statusId_; }
    ToolBar* toolBar() const { return toolBar_; }
    StatusBar* statusBar() const { return status_; }

    // The message loop is told to end with this code when the window goes
    // (tests watch it instead of quitting their loop): 0, or 1 when a box of
    // the run told of a file that could not be read or written, or a change
    // is still unsaved.
    std::function<void(int)> quit;
    int ExitCode() const;
    // The help path kept after a help call that succeeded.
    const std::string& helpPath() const { return helpPath_; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    // Hooks that the person and group dialogs, find and import fill.
    virtual void OnNewPerson();
    virtual void OnNewGroup();
    virtual void OnProperties(const RowData& row);

    // ImportAddresses.
    virtual void OnImport(int command);

    virtual void OnFind();
    // The child window under the mouse, for the status bar's text.
    virtual void OnStatusHover(QWidget* w);
    // Marks the selected entries deleted and saves the book.
    virtual void DeleteSelectedItem(const Rows& selected);

private:
    friend class ClientArea;
    void BuildMenus();
    void Sort(int command);
    void SetRows(Rows rows);
    void ShowHelp();
    void ShowAbout();
    void Place(bool show);
    void WatchMouse(QWidget* w);

    FrameSetup setup_;
    std::unique_ptr<AddressBook> book_;
    Columns columns_;
    int listLine_ = 0, headerLine_ = 0, statusLine_ = 0;
    int nameOrder_ = 0, emailOrder_ = 0;
    Recipients recipients_;
    ModalCounter modal_;
    std::string helpPath_;
    bool takingDown_ = false;  // the hand-back: no close steps
    bool troubled_ = false;    // an import or hand-back file could not be read or written
    bool created_ = false;

    ClientArea* client_ = nullptr;
    ToolBar* toolBar_ = nullptr;
    ColumnHeader* header_ = nullptr;
    AddressListView* list_ = nullptr;
    RowModel* model_ = nullptr;
    StatusBar* status_ = nullptr;
    ToBox* box_ = nullptr;
    QMenu* logMenu_ = nullptr;
    std::map<int, std::vector<QAction*>> actions_;  // menu items by id, both menus

    // The dialogs, the find window and the status text.
    void RunPersonDialog(int position, QWidget* owner);
    void RunGroupDialog(int position, QWidget* owner);
    QPointer<QWidget> find_;
    int statusId_ = 0;
};

}  // namespace quorvel::addressbook
