// The main window's bars, commands, file handling and settings.
#include "quorvel/admin/app/frame/main_frame.h"

#include "art.h"
#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/app/frame/frame_dialogs.h"
#include "quorvel/admin/app/frame/network_view.h"
#include "quorvel/admin/app/frame/telvar_view.h"
#include "quorvel/admin/model/command_ids.h"
#include "quorvel/admin/model/console_launch.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/session.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

namespace quorvel::admin::app {

namespace {

// Stands in for the file name in the title and in the save question while path_ is empty.
constexpr const char* kUntitled = "Untitled";
constexpr int kIdleUpdateMs = 250;
constexpr int kListInitialWidth = 200;

// The prompt of a command (its string) and the tool tip after "\n".
std::pair<QString, QString> Prompt(int command)
{
    const QString text = ui::ToControl(LoadAdminString(unsigned(command)));
    // A string "Opens a list\nOpen" gives the prompt "Opens a list" and the tip "Open"; without a
    // line break the whole text is the prompt and the tip stays empty.
    const qsizetype nl = text.indexOf('\n');
    if (nl < 0) return {text, QString()};
    return {text.left(nl), text.mid(nl + 1)};
}

// Picks out the commands that the list view carries out itself. IsEnabled asks the view as well as
// the list's rules about them, and OnCommand hands them to TelvarView::HandleCommand.
bool IsListCommand(int command)
{
    switch (command) {
        case cmd::kConfigure:
        case cmd::kGetStatus:
        case cmd::kHomePage:
        case cmd::kConfigurePrinter:
        case cmd::kDeleteDevice:
        case cmd::kLoadFirmware: return true;
        default: return false;
    }
}

}  // namespace

// The order of construction matters. The views come first, then the recent files, then the bars,
// and only then the signals that lead to UpdateCommandUI, because that method uses the pane labels
// without a null check. Menus must precede the toolbar, which reuses their actions.
CMainFrame::CMainFrame(TelvarDoc& doc, QWidget* parent)
    : QMainWindow(parent), CWnd(this), doc_(doc), recent_(ProgramProfile(), kRecentFiles)
{
    setObjectName(QStringLiteral("Marovin32"));
    setWindowIcon(art::ProgramIcon());
    const Options& o = GlobalOptions();
    setGeometry(o.XMainFrame.Get(), o.YMainFrame.Get(), o.WidthMainFrame.Get(), o.HeightMainFrame.Get());

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    filters_ = new NetworkView(*this, splitter_);
    list_ = new TelvarView(*this, doc_, splitter_);
    splitter_->addWidget(filters_);
    splitter_->addWidget(list_);
    splitter_->setSizes({o.WidthFilters.Get(), kListInitialWidth});
    // Only the list has a stretch factor, so extra width from resizing the window goes to it and
    // the filter tree keeps its width.
    splitter_->setStretchFactor(1, 1);
    setCentralWidget(splitter_);

    // Must come before BuildMenus, which ends by filling the recent-file entries from this list.
    recent_.Load();
    BuildMenus();
    BuildToolbar();
    BuildStatusBar();
    BuildShortcuts();
    UpdateTitle();

    QObject::connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { UpdateCommandUI(); });
    // The framework's idle update of the command states and the panes.
    auto* idle = new QTimer(this);
    QObject::connect(idle, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
    // Polling catches changes that arrive without a command or a new selection, such as a changed
    // device count.
    idle->start(kIdleUpdateMs);
}

CMainFrame::~CMainFrame() = default;

// ---- bars -------------------------------------------------------------------

QAction* CMainFrame::Action(int command, const QString& text)
{
    // One action serves the menus and the toolbar, so enabling or hiding it acts on both. The text
    // of the first caller stays: BuildToolbar passes an empty text and gets the action that
    // BuildMenus has already named.
    auto it = actions_.find(command);
    if (it != actions_.end()) return it->second;
    auto* a = new QAction(text, this);
    a->setObjectName(QString::number(command));
    const auto [prompt, tip] = Prompt(command);
    if (!prompt.isEmpty()) a->setStatusTip(prompt);
    if (!tip.isEmpty()) a->setToolTip(tip);
    // The action only sends WM_COMMAND, so menus, toolbar and shortcuts share the dispatch in
    // OnCommand.
    QObject::connect(a, &QAction::triggered, this,
                     [this, command] { SendMessage(ui::WM_COMMAND, WPARAM(command), 0); });
    actions_[command] = a;
    return a;
}

void CMainFrame::BuildMenus()
{
    QMenuBar* bar = menuBar();
    fileMenu_ = bar->addMenu(QStringLiteral("&File"));
    // The key name after the tab is only displayed in the menu. The key itself is bound in
    // BuildShortcuts, so a changed key has to be changed in both places.
    fileMenu_->addAction(Action(cmd::kFileNew, QStringLiteral("&New\tCtrl+N")));
    fileMenu_->addAction(Action(cmd::kFileOpen, QStringLiteral("&Open...\tCtrl+O")));
    fileMenu_->addAction(Action(cmd::kFileSave, QStringLiteral("&Save\tCtrl+S")));
    fileMenu_->addAction(Action(cmd::kFileSaveAs, QStringLiteral("Save &As...")));
    fileMenu_->addSeparator();
    // The recent-file entries are created once with empty texts; UpdateRecentMenu later sets their
    // text and visibility without rebuilding the menu.
    for (int i = 0; i < kRecentFiles; ++i) fileMenu_->addAction(Action(cmd::kFileMru1 + i, QString()));
    recentSeparator_ = fileMenu_->addSeparator();
    fileMenu_->addAction(Action(cmd::kAppExit, QStringLiteral("E&xit")));

    QMenu* devices = bar->addMenu(QStringLiteral("&Devices"));
    devices->addAction(Action(cmd::kSearch, QStringLiteral("Search Active Devices\tF4")));
    devices->addAction(Action(cmd::kRefresh, QStringLiteral("&Refresh Status\tF5")));
    devices->addAction(Action(cmd::kSetupUnconfigured, QStringLiteral("Setup Unconfigured Devices")));
    devices->addAction(Action(cmd::kAddDevice, QStringLiteral("&Add Device\tINS")));
    devices->addAction(Action(cmd::kDeleteDevice, QStringLiteral("&Delete Device\tDEL")));

    controlMenu_ = bar->addMenu(QStringLiteral("&Control"));
    controlMenu_->addAction(Action(cmd::kConfigure, QStringLiteral("&Configure Print Server\tCtrl+C")));
    // Kept in a member because UpdateConsoleMenu shows or hides this entry depending on whether a
    // console program is found.
    consoleAction_ = Action(cmd::kConfigurePrinter, QStringLiteral("Con&figure Printer"));
    controlMenu_->addAction(consoleAction_);
    controlMenu_->addAction(Action(cmd::kHomePage, QStringLiteral("&Printer Home Page")));
    controlMenu_->addAction(Action(cmd::kGetStatus, QStringLiteral("&Get Current Status")));
    controlMenu_->addAction(Action(cmd::kLoadFirmware, QStringLiteral("&Load Firmware\tCtrl+L")));

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    QAction* toolbar = view->addAction(QStringLiteral("&Toolbar"));
    toolbar->setObjectName(QString::number(cmd::kViewToolbar));
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    QAction* status = view->addAction(QStringLiteral("&Status Bar"));
    status->setObjectName(QString::number(cmd::kViewStatusBar));
    status->setCheckable(true);
    status->setChecked(true);
    // The two toggles are entered in the table by hand because they switch their bar directly and
    // send no WM_COMMAND.
    actions_[cmd::kViewToolbar] = toolbar;
    actions_[cmd::kViewStatusBar] = status;
    QObject::connect(toolbar, &QAction::toggled, this, [this](bool on) {
        // The toolbar is looked up by its object name when the toggle fires, since BuildToolbar
        // has not run yet when this connection is made.
        if (auto* t = findChild<QToolBar*>(QString::number(cmd::kToolbar))) t->setVisible(on);
    });
    QObject::connect(status, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    view->addSeparator();
    view->addAction(Action(cmd::kPreferences, QStringLiteral("&Preferences...")));

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(Action(cmd::kHelpFinder, QStringLiteral("&Help Topics")));
    help->addSeparator();
    help->addAction(Action(cmd::kAppAbout, QStringLiteral("&About...")));

    // Opening a menu refreshes the states at once; otherwise they could be as old as the last
    // timer tick.
    for (QMenu* m : {fileMenu_, devices, controlMenu_, view, help})
        QObject::connect(m, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
    UpdateRecentMenu();
}

void CMainFrame::BuildToolbar()
{
    QToolBar* bar = addToolBar(QStringLiteral("Standard"));
    bar->setObjectName(QString::number(cmd::kToolbar));
    bar->setIconSize(QSize(16, 15));
    // The buttons from left to right, where 0 stands for a separator.
    const int buttons[] = {
        cmd::kSearch,           cmd::kRefresh,  cmd::kSetupUnconfigured, 0, cmd::kConfigure, cmd::kGetStatus,
        cmd::kConfigurePrinter, cmd::kHomePage, cmd::kLoadFirmware,      0, cmd::kHelpFinder};
    for (int command : buttons) {
        if (command == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* a = Action(command, QString());
        // The icon is set on the shared action, not on a separate button object.
        a->setIcon(QIcon(art::ToolButton(command)));
        bar->addAction(a);
    }
}

void CMainFrame::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    devicesPane_ = new QLabel(bar);
    unconfiguredPane_ = new QLabel(bar);
    ui::SetControlId(devicesPane_, cmd::kPaneDevices);
    ui::SetControlId(unconfiguredPane_, cmd::kPaneUnconfigured);
    const QFontMetrics fm(devicesPane_->font());
    // The width is measured for a five-digit count plus 8 pixels, so the pane keeps its size while
    // the number changes, for example from 9 to 1200.
    devicesPane_->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("Devices : 00000")) + 8);
    unconfiguredPane_->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("Unconfigured : 00000")) + 8);
    for (QLabel* pane : {devicesPane_, unconfiguredPane_}) {
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(pane);
    }
    bar->showMessage(QStringLiteral("Ready"));
}

void CMainFrame::BuildShortcuts()
{
    // Several keys may map to one command, as Ctrl+V and Shift+Ins do for paste. Each key sequence
    // should appear once, because Qt treats two active shortcuts with the same key as ambiguous
    // and does not emit activated for them.
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_C), cmd::kConfigure},
        {QKeySequence(Qt::CTRL | Qt::Key_L), cmd::kLoadFirmware},
        {QKeySequence(Qt::CTRL | Qt::Key_N), cmd::kFileNew},
        {QKeySequence(Qt::CTRL | Qt::Key_O), cmd::kFileOpen},
        {QKeySequence(Qt::CTRL | Qt::Key_S), cmd::kFileSave},
        {QKeySequence(Qt::ALT | Qt::Key_I), cmd::kShowIpx},
        {QKeySequence(Qt::ALT | Qt::Key_T), cmd::kShowIp},
        {QKeySequence(Qt::Key_Delete), cmd::kDeleteDevice},
        {QKeySequence(Qt::Key_Insert), cmd::kAddDevice},
        {QKeySequence(Qt::Key_F4), cmd::kSearch},
        {QKeySequence(Qt::Key_F5), cmd::kRefresh},
        {QKeySequence(Qt::Key_Tab), cmd::kGoToList},
        {QKeySequence(Qt::Key_F1), cmd::kHelp},
        {QKeySequence(Qt::SHIFT | Qt::Key_F1), cmd::kContextHelp},
        {QKeySequence(Qt::Key_F6), cmd::kNextPane},
        {QKeySequence(Qt::SHIFT | Qt::Key_F6), cmd::kPrevPane},
        {QKeySequence(Qt::CTRL | Qt::Key_V), cmd::kEditPaste},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert), cmd::kEditPaste},
        {QKeySequence(Qt::CTRL | Qt::Key_X), cmd::kEditCut},
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), cmd::kEditCut},
        {QKeySequence(Qt::CTRL | Qt::Key_Insert), cmd::kEditCopy},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), cmd::kEditUndo},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), cmd::kEditUndo},
    };
    for (const auto& [key, command] : keys) {
        auto* s = new QShortcut(key, this);
        // The window context lets a key work whichever child of the main window has the focus.
        s->setContext(Qt::WindowShortcut);
        // The capture names command again because a structured binding cannot be captured by its
        // plain name before C++20.
        QObject::connect(s, &QShortcut::activated, this, [this, command = command] {
            // The shortcut is separate from the menu action, so a disabled action does not block
            // it and the state has to be asked here. The edit and pane keys send nothing until
            // SetCommandHandler supplies a handler for them.
            if (IsEnabled(command)) SendMessage(ui::WM_COMMAND, WPARAM(command), 0);
        });
    }
}

void CMainFrame::UpdateRecentMenu()
{
    const auto& entries = recent_.Entries();
    for (int i = 0; i < kRecentFiles; ++i) {
        // Relies on BuildMenus having created these actions; the subscript would otherwise insert
        // a null pointer for a missing command.
        QAction* a = actions_[cmd::kFileMru1 + i];
        // With two entries the first two slots are shown and the rest hidden. With none, slot 0
        // stays visible as the "Recent File" placeholder, and IsEnabled greys it because 0 < 0 is
        // false.
        const bool shown = i < int(entries.size()) || (i == 0 && entries.empty());
        a->setVisible(shown);
        a->setText(entries.empty() ? QStringLiteral("Recent File") : ui::ToControl(recent_.MenuText(i)));
    }
}

void CMainFrame::UpdateConsoleMenu()
{
    const bool console = GetConsolePath().has_value();
    if (!console && consoleAction_->parent() == this) controlMenu_->removeAction(consoleAction_);
    // The toolbar holds the same action, so this shows or hides its button too.
    consoleAction_->setVisible(console);
}

// Builds a context menu with actions of its own for one use, and returns only when the menu has
// closed. The console argument decides whether the list's menu offers the printer configuration.
void CMainFrame::PopupMenu(int index, const QPoint& screen, bool console)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("192.%1").arg(index));
    const auto add = [&](int command, const char* text) {
        QAction* a = menu.addAction(QString::fromLatin1(text));
        a->setObjectName(QString::number(command));
        // The state is taken once while the menu is built; these actions are not in actions_, so
        // UpdateCommandUI does not touch them.
        a->setEnabled(IsEnabled(command));
        // The command is posted, not sent, so it does not run inside the menu's own signal. It may
        // open a dialog or change the rows the menu was opened on.
        QObject::connect(a, &QAction::triggered, this,
                         [this, command] { PostMessage(ui::WM_COMMAND, WPARAM(command), 0); });
    };
    if (index == cmd::kListPopup) {
        add(cmd::kConfigure, "&Configure Print Server\tCtrl+C");
        if (console) add(cmd::kConfigurePrinter, "Con&figure Printer");
        add(cmd::kHomePage, "&Printer Home Page");
        add(cmd::kGetStatus, "&Get Current Status");
        menu.addSeparator();
        add(cmd::kDeleteDevice, "&Delete Device\tDEL");
        menu.addSeparator();
        add(cmd::kLoadFirmware, "&Load Firmware\tCtrl+L");
    } else {
        // Any index other than kListPopup, such as the filter tree's kFilterPopup, gets this
        // single entry.
        add(cmd::kPreferences, "Preferences...");
    }
    menu.exec(screen);
}

// ---- commands ---------------------------------------------------------------

void CMainFrame::SetCommandHandler(int command, std::function<void()> run, std::function<bool()> enabled)
{
    // A second call for the same command replaces the first. An empty run leaves the command
    // disabled; an empty enabled means that it can always run.
    handlers_[command] = {std::move(run), std::move(enabled)};
    UpdateCommandUI();
}

// Decides whether a command may run now. The tests go from specific to general: an installed
// handler has the last word, then recent files, then the list's rules, and what is left counts as
// enabled.
bool CMainFrame::IsEnabled(int command) const
{
    if (auto it = handlers_.find(command); it != handlers_.end())
        return it->second.run && (!it->second.enabled || it->second.enabled());
    if (command >= cmd::kFileMru1 && command <= cmd::kFileMru4)
        return command - cmd::kFileMru1 < int(recent_.Entries().size());
    switch (command) {
        case cmd::kSearch:
        case cmd::kRefresh:
        case cmd::kAddDevice:
        case cmd::kSetupUnconfigured: return list_ && list_->List().IsCommandEnabled(command);
        // Preferences has no built-in action here, so it stays grey until a handler is installed;
        // the edit and pane commands below follow the same pattern.
        case cmd::kPreferences: return false;
        case cmd::kEditCopy:
        case cmd::kEditCut:
        case cmd::kEditPaste:
        case cmd::kEditUndo:
        case cmd::kNextPane:
        case cmd::kPrevPane: return false;
        default: break;
    }
    // Both sides must agree: the view has to be able to carry the command out, for instance with a
    // console program found, and the list's rules have to allow it in their present state.
    if (IsListCommand(command))
        return list_ && list_->IsCommandHandled(command) && list_->List().IsCommandEnabled(command);
    // File, help and family commands end here and are always available.
    return true;
}

// Brings the action states and the two count panes up to date. It runs from the timer, from menus
// about to open, from selection changes and after commands, so work done here and in the enabled
// callbacks should stay short.
void CMainFrame::UpdateCommandUI()
{
    for (auto& [command, action] : actions_)
        if (command != cmd::kViewToolbar && command != cmd::kViewStatusBar) action->setEnabled(IsEnabled(command));
    const QString devices = list_ ? ui::ToControl(list_->List().GetDeviceCountText()) : QString();
    const QString unconfigured = list_ ? ui::ToControl(list_->List().GetUnconfiguredCountText()) : QString();
    // The label is only touched when its text differs, since this runs four times a second even
    // when nothing has happened.
    if (devicesPane_->text() != devices) devicesPane_->setText(devices);
    if (unconfiguredPane_->text() != unconfigured) unconfiguredPane_->setText(unconfigured);
    devicesPane_->setEnabled(list_ != nullptr);
    unconfiguredPane_->setEnabled(list_ != nullptr);
}

// Runs a command from a menu, the toolbar, a shortcut or a message. Installed handlers come first,
// then recent files, then the built-in commands, and unknown ones go on to the base class.
BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Only the low 16 bits are the command; in a WM_COMMAND message the high word carries other
    // information. 0x1E101 gives 0xE101.
    const int command = int(wParam & 0xFFFF);
    if (auto it = handlers_.find(command); it != handlers_.end()) {
        // A command with a handler counts as handled even while disabled, so the built-in case
        // below does not run in its place.
        if (IsEnabled(command)) it->second.run();
        UpdateCommandUI();
        return TRUE;
    }
    if (command >= cmd::kFileMru1 && command <= cmd::kFileMru4) {
        // No IsEnabled test is needed, as OnRecentFile checks the index against the entries
        // itself.
        OnRecentFile(command - cmd::kFileMru1);
        return TRUE;
    }
    bool handled = true;
    switch (command) {
        case cmd::kFileNew: OnFileNew(); break;
        case cmd::kFileOpen: OnFileOpen(); break;
        case cmd::kFileSave: OnFileSave(false); break;
        case cmd::kFileSaveAs: OnFileSave(true); break;
        // Goes through closeEvent, where the user can still cancel at the save question.
        case cmd::kAppExit: close(); break;
        case cmd::kAppAbout: OnAppAbout(); break;
        case cmd::kSearch:
            // The state is tested again because a message can arrive without a menu entry or
            // button that was greyed. When disabled the command does nothing, yet it still counts
            // as handled.
            if (IsEnabled(command)) list_->List().SearchDevices();
            break;
        case cmd::kRefresh:
            if (IsEnabled(command)) list_->List().StartFullRefresh();
            break;
        case cmd::kAddDevice:
            if (IsEnabled(command)) list_->List().AddDevice();
            break;
        case cmd::kSetupUnconfigured:
            if (IsEnabled(command)) list_->List().SetupUnconfigured();
            break;
        case cmd::kShowIpx: ShowFamily(kFamilyIpx); break;
        case cmd::kShowIp: ShowFamily(kFamilyIp); break;
        case cmd::kGoToList: list_->List().SelectFirstItem(); break;
        case cmd::kStatusProgram: StartStatusProgram(); break;
        case cmd::kHelpFinder:
        case cmd::kHelp:
        case cmd::kContextHelp: ui::WinHelp(QStringLiteral("Marovin32.hlp"), 0, 0); break;
        case cmd::kDefaultHelp: break;
        // A list command that is disabled or refused by the view leaves handled false and is
        // passed to CWnd::OnCommand.
        default: handled = IsListCommand(command) && list_ && IsEnabled(command) && list_->HandleCommand(command);
    }
    UpdateCommandUI();
    return handled || CWnd::OnCommand(wParam, lParam);
}

// Switches the family from the keyboard, with the same steps as a click in the filter tree: store
// the choice, set the list's filter, refresh the views.
void CMainFrame::ShowFamily(int family)
{
    // A copy of the current settings is changed and applied as a whole, so the other settings keep
    // their values.
    Options copy(true);
    copy.NetworkProtocol.Set(family);
    copy.Apply();
    SetFilter(family);
    UpdateAllViews();
}

void CMainFrame::SetFilter(int family)
{
    if (list_) list_->List().SetFilter(family);
}

// Without a list this gives 0, the value the filter tree stores on its root instead of on a
// family.
int CMainFrame::GetFilter() const { return list_ ? list_->List().GetFilter() : 0; }

// Refreshes both views after a change. The filter has to be set before, because
// NetworkView::UpdateIcons reads it back through GetFilter to mark the current family.
void CMainFrame::UpdateAllViews()
{
    if (list_) list_->List().OnUpdate();
    if (filters_) filters_->UpdateIcons();
    UpdateCommandUI();
}

// Refills the views after the document has been replaced. New, open and recent file call it last,
// after failed opens as well, since those leave an emptied document.
void CMainFrame::OnInitialUpdate()
{
    if (list_) list_->List().OnInitialUpdate();
    if (filters_) filters_->UpdateIcons();
    UpdateCommandUI();
}

void CMainFrame::StartStatusProgram()
{
    const QRect r = frameGeometry();
    // The namespace is spelled out because the plain name would find this member function. The
    // corners are passed as left, top, right and bottom; right is left plus width, so a frame at
    // 100 with width 800 gives 900, where QRect::right() would give 899.
    admin::StartStatusProgram(std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()), r.left(),
                              r.top(), r.left() + r.width(), r.top() + r.height());
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg about(this);
    about.DoModal();
}

// ---- the list file ----------------------------------------------------------

void CMainFrame::UpdateTitle()
{
    // The title uses the name without its extension, so office.psl appears as "office"; the save
    // question uses the full file name.
    const QString name = path_ ? QString::fromStdString(path_->stem().string()) : QString::fromLatin1(kUntitled);
    setWindowTitle(name + QStringLiteral(" - ") + ui::ToControl(LoadAdminString(57344)));
}

// Makes a path the current one. A real path also goes into the recent files, which are saved at
// once; an empty one only returns the title to "Untitled".
void CMainFrame::SetPathName(const std::optional<std::filesystem::path>& path)
{
    path_ = path;
    if (path_) {
        recent_.Add(path_->string());
        recent_.Save();
        UpdateRecentMenu();
    }
    UpdateTitle();
}

// Replaces the document with the file's contents, or with an empty untitled list on failure. It
// does not refresh the views, whose rows hold plain record pointers, so the caller has to follow
// it with OnInitialUpdate in both cases.
bool CMainFrame::OpenDocumentFile(const std::filesystem::path& path)
{
    // The refresh is stopped before the records it works on are replaced.
    if (list_) list_->List().StopRefresh();
    if (doc_.OnOpenDocument(path)) {
        // Emptied together with the contents, so entries gathered for the previous list do not
        // carry over to this one.
        doc_.RefreshedFamilies().clear();
        SetPathName(path);
        return true;
    }
    // A file that cannot be read or holds no list (the document has said why) leaves an empty, untitled list.
    doc_.DeleteContents();
    doc_.RefreshedFamilies().clear();
    // The emptied list must not count as changed, or the next open or close would ask to save
    // "Untitled".
    doc_.SetModifiedFlag(false);
    SetPathName(std::nullopt);
    return false;
}

// Asks about unsaved changes before the document is replaced or closed. True means that the caller
// may go on; false means that it must leave everything as it is.
bool CMainFrame::SaveModified()
{
    if (!doc_.IsModified()) return true;
    const QString name = path_ ? QString::fromStdString(path_->filename().string()) : QString::fromLatin1(kUntitled);
    switch (ui::AfxMessageBox(QStringLiteral("Save changes to %1?").arg(name), ui::MB_YESNOCANCEL)) {
        // The result of the save is the answer, so cancelling the Save As dialog or failing to
        // write also stops the close or open that asked.
        case ui::IDYES: return OnFileSave(false);
        case ui::IDNO: return true;
        // Cancel lands here, as does any answer other than Yes or No.
        default: return false;
    }
}

void CMainFrame::OnFileNew()
{
    // Asked before anything is stopped or deleted, so after a cancel the old list goes on as
    // before.
    if (!SaveModified()) return;
    if (list_) list_->List().StopRefresh();
    doc_.DeleteContents();
    doc_.RefreshedFamilies().clear();
    doc_.SetModifiedFlag(false);
    SetPathName(std::nullopt);
    OnInitialUpdate();
}

void CMainFrame::OnFileOpen()
{
    if (!SaveModified()) return;
    // The filter is a text and a pattern separated by a bar, with a double bar closing the list.
    const QString filter = QString::fromLatin1(TelvarDoc::kFilter) + QStringLiteral("|*.psl||");
    const std::optional<QString> chosen =
        ui::FileDialog(this, true, QStringLiteral("Open"), QString(), QString(), filter, QStringLiteral("psl"));
    if (!chosen) return;
    OpenDocumentFile(chosen->toStdString());
    // Runs whatever the result, because a failed open has emptied the document and the old rows
    // must go.
    OnInitialUpdate();
}

// Writes the document, asking for a name when askName is set or when the list has no file yet. It
// returns true only after a successful write, and SaveModified depends on that.
bool CMainFrame::OnFileSave(bool askName)
{
    std::optional<std::filesystem::path> target = path_;
    if (askName || !target) {
        const QString filter = QString::fromLatin1(TelvarDoc::kFilter) + QStringLiteral("|*.psl||");
        const QString name =
            path_ ? QString::fromStdString(path_->filename().string()) : QString::fromLatin1(TelvarDoc::kDefaultName);
        const std::optional<QString> chosen =
            ui::FileDialog(this, false, QStringLiteral("Save As"), QString(), name, filter, QStringLiteral("psl"));
        // A cancelled dialog changes nothing: path, title and modified state stay as they were.
        if (!chosen) return false;
        target = chosen->toStdString();
    }
    if (!doc_.OnSaveDocument(*target)) return false;
    // Set only after the write succeeded, so a failed Save As keeps the old path and adds no
    // recent file.
    SetPathName(target);
    return true;
}

void CMainFrame::OnRecentFile(int index)
{
    if (index < 0 || index >= int(recent_.Entries().size())) return;
    if (!SaveModified()) return;
    // The path is copied because a successful open calls recent_.Add, which changes the entries
    // while the path is still in use.
    const std::string path = recent_.Entries()[std::size_t(index)];
    if (!OpenDocumentFile(path)) {
        // A failed open sets an empty path and so leaves the recent files alone; index still names
        // the entry just tried, which is dropped.
        recent_.Remove(index);
        recent_.Save();
        UpdateRecentMenu();
    }
    OnInitialUpdate();
}

// ---- closing ----------------------------------------------------------------

void CMainFrame::SaveWindowSettings()
{
    // The copy comes from the settings as they are now, so changes made during the run are kept.
    Options copy(true);
    const QList<int> sizes = splitter_->sizes();
    if (!sizes.isEmpty()) copy.WidthFilters.Set(sizes.front());
    // While maximized or minimized, the normal geometry is stored instead, so the window can later
    // return to its ordinary size. The maximized state is kept separately in IsZoomed.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    // Negative positions are raised to 0, so a window at x = -8 is stored at 0.
    copy.XMainFrame.Set(std::max(0, normal.x()));
    copy.YMainFrame.Set(std::max(0, normal.y()));
    copy.WidthMainFrame.Set(normal.width());
    copy.HeightMainFrame.Set(normal.height());
    copy.IsZoomed.Set(isMaximized());
    copy.Apply();
}

// Asks about unsaved changes, then stops the refresh and stores the settings. The work is done
// once, even if the window is closed again or the session has already ended.
void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (closing_) {
        e->accept();
        return;
    }
    if (!SaveModified()) {
        e->ignore();
        return;
    }
    // Set only after the user has agreed, so a cancelled close can be tried again and will ask
    // again.
    closing_ = true;
    if (list_) list_->List().StopRefresh();
    SaveWindowSettings();
    if (list_) list_->OnClose();
    e->accept();
}

LRESULT CMainFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The end of a session comes in two steps. The query asks about unsaved changes and may
    // refuse; the later message does the closing work.
    if (msg == ui::WM_QUERYENDSESSION) return SaveModified() ? TRUE : FALSE;
    if (msg == ui::WM_ENDSESSION) {
        // A zero wParam means that the session is not ending after all. The save question is not
        // repeated here because the query has already asked it, and closing_ keeps closeEvent from
        // storing everything again.
        if (wParam && !closing_) {
            closing_ = true;
            if (list_) list_->List().StopRefresh();
            SaveWindowSettings();
            if (list_) list_->OnClose();
        }
        return 0;
    }
    return CWnd::OnMessage(msg, wParam, lParam);
}

QString CMainFrame::MessageText() const { return statusBar()->currentMessage(); }
QString CMainFrame::DevicesPaneText() const { return devicesPane_->text(); }
QString CMainFrame::UnconfiguredPaneText() const { return unconfiguredPane_->text(); }

}  // namespace quorvel::admin::app
