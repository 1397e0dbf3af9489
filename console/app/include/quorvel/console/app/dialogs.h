// The console's small dialogs: the start-up password prompt, the connect
// dialog whose worker checks the password (or probes) and loads the model,
// the new-password dialog, the preferences and the About box.
#pragma once

#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/updown.h"

#include <QString>

#include <atomic>
#include <memory>
#include <string>

namespace quorvel::console {

class CConsoleApp;

// A string of the console's table, for a control or a box.
QString ConsoleText(unsigned id);

// The console's spin control at the right edge of `buddy`: one step a press (no
// repeat), Up and Down in the buddy too, round from one end of the range to the other.
ui::UpDown* MakeConsoleSpin(QLineEdit* buddy, QWidget* parent);
// A box with the program's caption.
int ConsoleBox(const QString& text, UINT type = 0);

// Template 132: 0 when confirmed, 1 when cancelled; `password` then holds the text.
class CPasswordDlg : public ui::CTemplateDialog {
public:
    CPasswordDlg(CConsoleApp& app, QWidget* parent = nullptr);
    std::string password;

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;

private:
    CConsoleApp& app_;
};

// Template 170, "Configuring Printer". Mode 0 verifies `password`, mode 1
// probes without one; both then load the model on the worker. 0 when loaded,
// 9 when cancelled, else the engine's result of the check. No answer (7)
// keeps it open until Cancel.
class CConnectDlg : public ui::CTemplateDialog {
public:
    CConnectDlg(CConsoleApp& app, QWidget* parent = nullptr);
    ~CConnectDlg() override;
    int mode = 0;
    std::string password;

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void OnConnectDone(WPARAM loaded);
    void Cancel();
    CConsoleApp& app_;
    int worker_ = 0;
    std::shared_ptr<std::atomic<int>> result_;
};

// Template 206: IDOK when both texts agree (then `newPassword`), IDCANCEL.
class CChangePasswordDlg : public ui::CTemplateDialog {
public:
    explicit CChangePasswordDlg(QWidget* parent = nullptr);
    std::string newPassword;

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;
};

// Template 133, "Preference Dialog": 0 or 1 (automatic refresh off or on)
// when confirmed, else the cancel result; `interval`, `newPassword` and
// `passwordChanged` for the caller.
class CPreferencesDlg : public ui::CTemplateDialog {
public:
    CPreferencesDlg(CConsoleApp& app, QWidget* parent = nullptr);
    BOOL passwordChanged = FALSE;
    std::string newPassword;
    int refreshState = 0;
    int interval = 0;

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    void Confirm();
    CConsoleApp& app_;
    ui::UpDown* spin_ = nullptr;
};

// Template 100: the About box.
class CConsoleAboutDlg : public ui::CTemplateDialog {
public:
    explicit CConsoleAboutDlg(QWidget* parent = nullptr);

protected:
    BOOL OnInitTemplate() override;
};

// This build is the partner edition.
inline constexpr bool IsPartnerEdition() { return true; }

}  // namespace quorvel::console
