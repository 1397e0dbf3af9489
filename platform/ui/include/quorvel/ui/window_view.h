// The dialog view of a window: what a dialog's logic asks, answered by the
// window's controls.
#pragma once

#include "quorvel/ui/dialog_view.h"
#include "quorvel/ui/window.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::ui {

// The dialog view over a window's controls (found by id under the window),
// its timers and the desktop services; the window says how it ends. Without a
// window (a view between the runs of its dialogs) every call does nothing.
class QUORVEL_EXPORT WindowView : public virtual DialogView {
public:
    explicit WindowView(CWnd* window) : m_window(window) {}

    std::string GetControlText(int id) const override;
    void SetControlText(int id, const std::string& text) override;
    std::optional<int> GetControlInt(int id) const override;
    void SetControlInt(int id, int value) override;
    void EnableControl(int id, bool enable) override;
    void ShowControl(int id, bool show) override;
    void FocusControl(int id) override;
    int GetCheck(int id) const override;
    void SetCheck(int id, int state) override;
    int RowCount(int id) const override;
    std::string RowText(int id, int row) const override;
    int InsertRow(int id, int row, const std::string& text) override;
    void DeleteRow(int id, int row) override;
    void ClearRows(int id) override;
    int SelectedRow(int id) const override;
    std::vector<int> SelectedRows(int id) const override;
    void SelectRow(int id, int row) override;
    void AddColumn(int id, const std::string& title, int width) override;
    int ControlWidth(int id) const override;
    void SetRange(int id, int low, int high) override;
    void SetPos(int id, int position) override;
    void StartTimer(int id, int ms) override;
    void StopTimer(int id) override;
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override;
    std::optional<std::string> Prompt(const std::string& caption, const std::string& label, const std::string& initial,
                                      bool password) override;

protected:
    // The window the view works on; a dialog sets itself, a view between runs sets none.
    CWnd* ViewWindow() const { return m_window; }
    void SetViewWindow(CWnd* window) { m_window = window; }

private:
    QWidget* Item(int id) const { return m_window ? m_window->GetDlgItem(id) : nullptr; }
    CWnd* m_window;
};

}  // namespace quorvel::ui
