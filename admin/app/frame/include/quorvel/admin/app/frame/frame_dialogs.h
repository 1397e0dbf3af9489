// The main window's small dialogs: "Contacting Print Server" (134), "Status"
// (145) and the about box (100). Their logic is the model's; these windows
// only show it.
#pragma once

#include "quorvel/admin/model/configure_roads.h"
#include "quorvel/ui/dialog.h"

#include <string>

namespace quorvel::admin::app {

// Template 134: the wait for a server's status, cancelled by its button.
class StatusQueryDialog : public ui::CDialog {
public:
    explicit StatusQueryDialog(QWidget* parent = nullptr);

    // 1 when the server answered (its reply in Logic()), 1462 when the address
    // will not do, 2 when the user cancelled.
    int Run(const std::string& node, const std::string& address, int family);
    StatusQuery& Logic() { return logic_; }

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void OnCancel() override { logic_.OnCancel(); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    StatusQuery logic_;
};

// Template 145: one server's status as its model holds it.
class StatusDisplayDialog : public ui::CDialog {
public:
    StatusDisplayDialog(const std::string& node, const PrintServer* model, QWidget* parent = nullptr);

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;

private:
    StatusDisplay logic_;
};

// Template 100: the program's version, and the machine's free memory and disk.
class CAboutDlg : public ui::CDialog {
public:
    // The texts the box fills in at its start.
    enum : int { kMemory = 1186, kDisk = 1187 };

    explicit CAboutDlg(QWidget* parent = nullptr);

    // "%lu KB Free on %c:" of the folder's file system, or "Unavailable".
    static std::string DiskText(const std::string& hostFolder, char drive);
    static std::string MemoryText();

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
};

}  // namespace quorvel::admin::app
