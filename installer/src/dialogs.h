// The installer's dialogs: the resource templates, the two built in memory,
// the common behaviour (centring, the F3 key as Exit), the copy progress with
// its "probar" and "text" controls, and the dialog host the engine asks.
#pragma once

#include "setup_state.h"

#include "quorvel/ui/dlgtemplate.h"

#include <QPointer>
#include <QWidget>

#include <initializer_list>
#include <memory>
#include <string>

namespace quorvel::installer {

enum : int {
    kExitCommand = 118,
    kRestartButton = 1020,
    kReturnButton = 1021,
    kRestartText = 145,
    kVerCheckText = 120,
    kYesToAllButton = 1004,
    kConfirmName = 2106,
    kSelectEdit = 650,
    kSelectList = 651,
    kSelectStatic = 652,
    kModelList = 119,
    kWaitingText = 148,
};
enum : UINT { kProgressSetRange = 0x400, kProgressSetPos = 0x402, kProgressStep = 0x404, kTextRedraw = 4 };
inline constexpr int kSelectPathMax = 260;
inline constexpr int kFileNameColumns = 40;
inline constexpr const char* kProgressClass = "probar";
inline constexpr const char* kFileLineClass = "text";

// The resource templates by name (any case), as the resources give them.
std::optional<ui::DlgTemplate> ResourceTemplate(const std::string& name);
// The two built in memory.
ui::DlgTemplate BuildWinRestart(const Installer& in);
ui::DlgTemplate BuildVerCheck(const Installer& in, int entry);

// Horizontally centred; vertically at two thirds of the free height on a
// screen under 1000 pixels wide, else centred.
QPoint CenterPosition(QSize screen, QSize dialog);
void CenterDialog(QWidget* dialog);

// Registers "probar" and "text" for a run (idempotent).
void RegisterProgressClasses(Installer& in);

// A dialog of the installer: centred when it opens, F3 as Exit when hooked.
class InstallerDialog : public ui::CTemplateDialog {
public:
    InstallerDialog(ui::DlgTemplate t, Installer& in, bool hookF3);

protected:
    BOOL OnInitTemplate() override;
    using ui::CTemplateDialog::OnCommand;
    // A posted command (the F3 key's Exit) goes where the buttons' go.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    Installer& in_;

private:
    bool hookF3_;
};

// Control texts by id (a button, a static, an edit), as the procedures set them.
void SetDlgText(QWidget* dialog, int id, const QString& text);
QString GetDlgText(QWidget* dialog, int id);
// The caption, the buttons and the statics of a dialog from the text table.
void SetDlgTexts(QWidget* dialog, const Installer& in, std::initializer_list<std::pair<int, UINT>> idsAndTexts);

void ReportNoDialog();

// Runs a dialog of the installer modally (ShowNamedDialog): the box "cannot
// create dialogbox" and -1 when it cannot be made; the owner is repainted after.
template <class D, class... A>
int ShowNamedDialog(Installer& in, A&&... args)
{
    Installer::MouseGrabPause pause(in);
    D d(std::forward<A>(args)...);
    int r = -1;
    if (!d.Create())
        ReportNoDialog();
    else
        r = d.DoModal();
    if (in.window) in.window->update();
    return r;
}

// WIN_RESTART; its restart button ends the session with these two values.
int RunWinRestart(Installer& in, UINT exitFlags, DWORD reserved = 0);
int RunVerCheck(Installer& in, int entry);
int RunConfirmDlg(Installer& in, const std::string& targetName, int entry);
bool RunSelectDrive(Installer& in, std::string& promptPath);
int RunSelectDriverMulti(Installer& in);
// MODE_INSTALL: IDOK with uninstallChosen set, IDCANCEL.
int RunModeInstall(Installer& in);
// SELECTDRV: 1 with one model marked chosen, 0 when the user gave up.
int RunSelectDriver(Installer& in);

// The background's own input off or on, leaving the dialogs over it alone.
void EnableBackgroundInput(Installer& in, bool on);

// The dialog host over real windows.
class WindowDialogs : public DialogHost {
public:
    explicit WindowDialogs(Installer& in);
    ~WindowDialogs() override;
    void OpenWaiting() override;
    void CloseWaiting() override;
    void OpenCopyProgress() override;
    void CloseCopyProgress() override;
    void SetProgressRange(int n) override;
    void StepProgress() override;
    void ShowCopyFile(const std::string& name) override;
    bool SelectDrive(std::string& path) override { return RunSelectDrive(in_, path); }
    int ConfirmReplace(const std::string& name, int entry) override { return RunConfirmDlg(in_, name, entry); }
    int VerCheck(int entry) override { return RunVerCheck(in_, entry); }

    QWidget* copying() const { return copying_; }
    QWidget* waiting() const { return waiting_; }

private:
    Installer& in_;
    QPointer<QWidget> copying_, waiting_;
    std::unique_ptr<ui::CTemplateDialog> copyingDialog_, waitingDialog_;
};

}  // namespace quorvel::installer
