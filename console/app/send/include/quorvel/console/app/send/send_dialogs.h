// The multi-printer send's windows: the send dialog with its target list and
// broadcast search, the progress dialog that sends to one target at a time,
// and the result log. Their logic lives in targets.h, search.h and multisend.h.
#pragma once

#include "quorvel/console/app/send/search.h"
#include "quorvel/console/app/send/targets.h"

#include "quorvel/ui/dlgtemplate.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTreeWidget;

namespace quorvel::console {

class CConsoleApp;

// Templates, controls and messages of the three dialogs.
enum : int {
    IDD_SEND_SETTINGS = 262,
    IDD_SEND_PROGRESS = 263,
    IDD_SEND_LOG = 264,
    IDC_SEND_LOG_LIST = 1009,
    IDC_SEND_ADDRESS = 1012,
    IDC_SEND_MODE = 1025,
    IDC_SEND_ADD = 1035,  // the progress dialog's Cancel too
    IDC_SEND_REMOVE = 1036,
    IDC_SEND_SEARCH = 1037,
    IDC_SEND_CURRENT = 1038,
    IDC_SEND_MULTIPLE = 1039,  // the progress dialog's bar too
    IDC_SEND_TARGETS = 1041,
};
inline constexpr UINT WM_SEARCH_REPLY = ui::WM_USER + 6;  // 1 in the second parameter: the search is over
inline constexpr UINT WM_SEND_DONE = ui::WM_USER + 8;     // the target's result in the second parameter
// The send dialog's result after a send to a list.
inline constexpr int kSentToList = 1;

// Template 262, "Send Settings to Printer": 0 for the current printer, 1 after a
// send to a list, the cancel result otherwise.
class CSendSettingsDlg : public ui::CTemplateDialog {
public:
    CSendSettingsDlg(CConsoleApp& app, std::string modelDescription, QWidget* parent = nullptr);
    ~CSendSettingsDlg() override;

    // The target list's rules, for the dialog's list.
    static BOOL IsSameModel(const std::string& a, const std::string& b) { return console::IsSameModel(a, b); }
    static int CompareTargets(int id1, int id2, int column)
    {
        return SendTargetList::Shared().CompareTargets(id1, id2, column);
    }

    // Whether a search is under way.
    bool IsSearching() const { return searching_; }
    // The chosen addresses of the last OK with "Multiple Printers".
    const std::vector<std::string>& ChosenAddresses() const { return chosen_; }

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;
    void OnTimer(ui::UINT_PTR id) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void EnableTargets(bool on);
    void EnableButtons(bool on);
    void OnAdd();
    void OnRemove();
    void OnSearch();
    void OnOK();
    void OnColumnClick(int column);
    void OnSearchDatagram(const std::vector<std::uint8_t>& datagram, const std::string& sender);
    void OnSearchOver();
    void StopSearch();
    void Sort();
    std::vector<int> SelectedRows() const;
    QTreeWidget* List() const;

    CConsoleApp& app_;
    std::string description_;
    bool ipx_ = false;
    bool searching_ = false;
    std::unique_ptr<SendSearch> search_;
    std::shared_ptr<std::atomic<bool>> stop_;
    int worker_ = 0;
    std::vector<std::string> chosen_;
};

// Template 263, "Send": one target at a time through MultiSendThreadProc; ends
// with 1 when every target has a result or after a cancel. `results` then
// holds one byte per target handled, in order.
class CSendProgressDlg : public ui::CTemplateDialog {
public:
    CSendProgressDlg(CConsoleApp& app, const std::vector<std::string>& addresses, int mode, QWidget* parent = nullptr);
    ~CSendProgressDlg() override;

    std::vector<std::uint8_t> results;
    // The targets handled so far.
    int Progress() const;

    // The process-wide send mode and current target the worker reads.
    static int SendMode();
    static std::string CurrentTarget();

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void StartTarget();
    void OnSendDone(std::uint8_t result);
    CConsoleApp& app_;
    const std::vector<std::string>& addresses_;
    int mode_;
    BOOL cancel_ = FALSE;
    int next_ = 0;
    int worker_ = 0;
};

// The worker of one target: the process-wide target and mode, its result posted
// to `window` as WM_SEND_DONE.
UINT MultiSendThreadProc(CConsoleApp& app, ui::HWND window);

// Template 264, "Log": a row per target address with its result and reason.
class CSendLogDlg : public ui::CTemplateDialog {
public:
    CSendLogDlg(const std::vector<std::string>& addresses, const std::vector<std::uint8_t>& results,
                QWidget* parent = nullptr);

protected:
    BOOL OnInitTemplate() override;

private:
    const std::vector<std::string>& addresses_;
    const std::vector<std::uint8_t>& results_;
};

// Makes command 32773 run the send dialog.
void InstallSendDialog();

}  // namespace quorvel::console
