// Dialogs, property pages and property sheets with the framework's rules.
#pragma once

#include "quorvel/ui/ddx.h"
#include "quorvel/ui/window.h"
#include "quorvel/ui/window_view.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QTabWidget;
class QPushButton;

namespace quorvel::ui {

// A dialog. Its objectName is its class name (or template id). Controls are
// made in BuildControls; buttons named 1 and 2 are OK and Cancel.
class QUORVEL_EXPORT CDialog : public QDialog, public CWnd, public WindowView {
public:
    CDialog(const QString& className, QWidget* parent = nullptr);

    // Runs the dialog modally until EndDialog: its result. UpdateData saves the controls into
    // the members (save) or shows the members.
    int DoModal();
    void EndDialog(int result) override;
    BOOL UpdateData(BOOL save = TRUE);
    // F1 and WM_HELP answered as handled, showing nothing.
    void SetSwallowHelp(bool on) { m_swallowHelp = on; }
    // Makes the controls and runs OnInitDialog once (DoModal does it too).
    void EnsureCreated();

protected:
    // The dialog's hooks: its controls, its start, its data exchange, and its three buttons.
    virtual void BuildControls() {}
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnHelp();
    // IDOK and IDCANCEL as their buttons.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;  // Escape and the close box come here
    void closeEvent(QCloseEvent* e) override;

private:
    bool m_created = false;
    bool m_swallowHelp = false;
    bool m_ending = false;
};

class CPropertySheet;

// A page of a property sheet, with the framework's page rules.
class QUORVEL_EXPORT CPropertyPage : public QWidget, public CWnd, public WindowView {
public:
    CPropertyPage(const QString& className, const QString& caption);

    // Ends the sheet the page is on.
    void EndDialog(int result) override;

    // The page's data exchange, its sheet, whether its controls are made, its tab's caption,
    // and the sheet's Apply made possible.
    BOOL UpdateData(BOOL save = TRUE);
    CPropertySheet* GetSheet() const { return m_sheet; }
    bool IsBuilt() const { return m_built; }
    QString Caption() const { return m_caption; }
    void SetModified(BOOL changed = TRUE);

    // The sheet's calls on the page: shown, left, OK, Cancel, Reset, Apply.
    virtual BOOL OnSetActive() { return TRUE; }
    virtual BOOL OnKillActive() { return UpdateData(TRUE); }
    virtual void OnOK() {}
    virtual void OnCancel() {}
    virtual void OnReset() { OnCancel(); }
    virtual BOOL OnApply()
    {
        OnOK();
        return TRUE;
    }
    // F1 on the sheet while this page is shown.
    virtual void OnHelp();

protected:
    // The page's hooks: its controls, its start, its data exchange.
    virtual void BuildControls() {}
    virtual BOOL OnInitDialog()
    {
        UpdateData(FALSE);
        return TRUE;
    }
    virtual void DoDataExchange(CDataExchange*) {}

private:
    friend class CPropertySheet;
    void Build();
    CPropertySheet* m_sheet = nullptr;
    QString m_caption;
    bool m_built = false;
};

// The tab control's id, as the framework gives it.
enum : int { AFX_IDC_TAB_CONTROL = 0x3020 };

// Pages are built when their tab is first shown; leaving a page saves it and a
// failed save keeps the tab; OK saves the current page, then every built page
// gets OnOK; Cancel and the close box reset only built pages. No Apply button
// unless asked.
class QUORVEL_EXPORT CPropertySheet : public QDialog, public CWnd {
public:
    CPropertySheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page);  // the sheet shows it; the caller keeps ownership
    int GetPageCount() const { return int(m_pages.size()); }
    CPropertyPage* GetPage(int i) const { return m_pages.at(std::size_t(i)); }
    int GetActiveIndex() const { return m_active; }
    CPropertyPage* GetActivePage() const { return m_active >= 0 ? m_pages[std::size_t(m_active)] : nullptr; }
    BOOL SetActivePage(int index);  // FALSE when the current page refuses to be left
    void SetTabText(int index, const QString& text);
    QString TabText(int index) const;
    void SetApplyButton(bool on);  // before DoModal
    void SetSwallowHelp(bool on) { m_swallowHelp = on; }

    // Runs the sheet modally until EndDialog: its result. EnsureCreated makes it without running.
    int DoModal();
    void EnsureCreated();
    // Ends the sheet with any code (a page may call it).
    void EndDialog(int result);

    // What the buttons and the close box do.
    void PressOK();
    void PressCancel();
    void PressApply();

protected:
    // IDOK, IDCANCEL and ID_APPLY_NOW as their buttons.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class CPropertyPage;
    void Activate(int index);
    std::vector<CPropertyPage*> m_pages;
    std::vector<QPointer<CPropertyPage>> m_alive;
    QTabWidget* m_tabs;
    QPushButton* m_apply = nullptr;
    bool m_wantApply = false;
    bool m_swallowHelp = false;
    bool m_created = false;
    bool m_ending = false;
    int m_active = -1;
    int m_start;
};

}  // namespace quorvel::ui
