/*
 * Keeps the console's current settings file, preferences and printer codes, and carries out the
 * menu commands that belong to them. A command arrives through OnCommand, which may run a dialog
 * or read or write a file; the views learn of changes by a hint passed to UpdateAllViews. AddView
 * and RemoveView link view and document both ways without creating or deleting a view. Here
 * filePath changes only once a file was taken or completely written, so a failed command leaves
 * the save target alone.
 */
#include "quorvel/console/app/document.h"

#include "quorvel/console/app/app.h"
#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/app/ids.h"

#include "quorvel/console/services.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/services.h"

#include <QFileInfo>

#include <algorithm>

namespace quorvel::console {

namespace {

const QString kFileFilter = QStringLiteral("quo File(*.quo)||");
const QString kDefaultExtension = QStringLiteral("quo");

CYLMDoc::SendDialog& SendDialogSlot()
{
    // A function-local static is built on first use, so SetSendDialog works however early it is
    // called. The one slot serves all documents.
    static CYLMDoc::SendDialog slot;
    return slot;
}

}  // namespace

CYLMDoc::CYLMDoc(CConsoleApp& app) : app_(app) {}

void CYLMDoc::SetSendDialog(SendDialog dialog) { SendDialogSlot() = std::move(dialog); }

void CYLMDoc::AddView(CConsoleView* view)
{
    view->doc_ = this;
    views_.push_back(view);
}

void CYLMDoc::RemoveView(CConsoleView* view)
{
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    view->doc_ = nullptr;
}

void CYLMDoc::UpdateAllViews(CConsoleView* sender, LPARAM hint)
{
    // A copy: a view may go while the others are told.
    const std::vector<CConsoleView*> views = views_;
    // The search in the live list compares pointers only, so a view removed, and perhaps deleted,
    // by an earlier OnUpdate is skipped without being touched. A null sender leaves nobody out.
    for (CConsoleView* v : views)
        if (v != sender && std::find(views_.begin(), views_.end(), v) != views_.end()) v->OnUpdate(sender, hint);
}

void CYLMDoc::SetModelCodes()
{
    familyCode = app_.Settings().GetFamilyCode();
    modelCode = app_.Settings().GetModelCode();
    newModel_ = modelCode == 5 || modelCode == 6 || modelCode == 7;
}

BOOL CYLMDoc::OnCommand(int id)
{
    switch (id) {
        case ID_REFRESH: UpdateAllViews(nullptr, kHintRefreshAll); return TRUE;
        case ID_PREFERENCES: OnPreferences(); return TRUE;
        case ID_SEND_SETTINGS: OnSendSettings(); return TRUE;
        case ID_ADD_TO_TRAY: UpdateAllViews(nullptr, kHintToTray); return TRUE;
        case ID_FILE_OPEN: OnFileOpen(); return TRUE;
        case ID_FILE_SAVE: OnFileSave(false); return TRUE;
        case ID_FILE_SAVE_AS: OnFileSave(true); return TRUE;
        case ID_RESTORE: UpdateAllViews(nullptr, kHintFromTray); return TRUE;
        case ID_HOME_PAGE: OnPrinterHomePage(); return TRUE;
        default: return FALSE;
    }
}

void CYLMDoc::OnPreferences()
{
    CPreferencesDlg d(app_, app_.FrameWindow());
    const int r = d.DoModal();
    // 0 and 1 are the accepted answers, and the same number is stored below as the auto refresh
    // switch; other results leave the preferences alone.
    if (r != 0 && r != 1) {
        UpdateAllViews(nullptr, kHintPreferencesCancelled);
        return;
    }
    // Both fields must be set before the views are told: the tree view reads refreshInterval while
    // it handles the hint.
    newPassword = d.passwordChanged ? d.newPassword : std::string();
    refreshInterval = d.interval;
    // Relies on four hint values in a row from kHintRefreshOff: r adds 0 or 1 and a changed
    // password adds 2, so r = 1 with a new password sends kHintRefreshOff + 3.
    UpdateAllViews(nullptr, kHintRefreshOff + r + (d.passwordChanged ? 2 : 0));
    app_.WriteProfileInt(kUseAutoRefresh, r);
    app_.WriteProfileInt(kAutoRefreshInterval, d.interval);
}

void CYLMDoc::OnSendSettings()
{
    const SendDialog& dialog = SendDialogSlot();
    if (!dialog) return;
    const int r = dialog(*this, description);
    // Only the low byte of the result counts: 0x100 still sends kHintSendCurrent, 0x101 refreshes
    // all.
    UpdateAllViews(nullptr, (r & 0xFF) == 0 ? kHintSendCurrent : kHintRefreshAll);
}

std::string CYLMDoc::DialogFolder() const
{
    if (app_.lastFilePath.empty()) return ProgramFolder();
    return QFileInfo(QString::fromStdString(app_.lastFilePath)).absolutePath().toStdString();
}

void CYLMDoc::OnFileOpen()
{
    auto chosen = ui::FileDialog(app_.FrameWindow(), true, QString(), QString::fromStdString(DialogFolder()),
                                 QStringLiteral("*.quo"), kFileFilter, kDefaultExtension);
    if (!chosen) return;
    const std::string path = chosen->toStdString();
    // A file that cannot be read is named with the cause; nothing changes.
    std::string error;
    const int taken = app_.Settings().ReadSettingFile(path, &error);
    // The error text, not the return value, marks a failed read; without an error, a result other
    // than 1 counts as refused or declined.
    if (!error.empty()) {
        const std::string cause = quorvel::file::CauseAfter(error, path);
        ConsoleBox(QStringLiteral("Cannot open the file %1.\n%2.").arg(*chosen, QString::fromStdString(cause)));
        return;
    }
    // A refused or declined file is no target for the next Save.
    UpdateAllViews(nullptr, kHintRefreshAll);
    if (taken == 1) {
        filePath = path;
        app_.lastFilePath = path;
        fileNamed = TRUE;
    } else {
        // What is shown no longer matches the named file: the next Save asks.
        fileNamed = FALSE;
    }
}

void CYLMDoc::OnFileSave(bool saveAs)
{
    // A plain Save of a named file keeps this path and shows no dialog.
    std::string path = filePath;
    if (saveAs || !fileNamed) {
        auto chosen = ui::FileDialog(app_.FrameWindow(), false, QString(), QString::fromStdString(DialogFolder()),
                                     QStringLiteral("*.quo"), kFileFilter, kDefaultExtension);
        if (!chosen) return;
        path = chosen->toStdString();
    }
    std::string error;
    if (!app_.Settings().WriteSettingFile(path, &error)) {
        // The framework's report: the file and the cause; the old file stays as it was.
        ConsoleBox(QString::fromStdString(error), ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return;
    }
    // Taken only after a complete write.
    filePath = path;
    app_.lastFilePath = path;
    fileNamed = TRUE;
}

void CYLMDoc::OnPrinterHomePage()
{
    // A console without an IP address has no page to open.
    const std::string ip = app_.Target().ip;
    if (ip.empty() || ip == "0.0.0.0") return;
    ui::OpenUrl(QString::fromStdString("http://" + ip));
}

}  // namespace quorvel::console
