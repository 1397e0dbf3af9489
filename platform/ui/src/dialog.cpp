/*
 * Runs dialogs and tabbed property sheets on top of QDialog. The first DoModal or SetActivePage
 * goes through EnsureCreated, which makes the controls once and loads their data; a sheet builds a
 * page when that page is first activated. OK passes through the data exchange or the pages'
 * OnKillActive and OnApply, any of which can refuse and keep the box open. EndDialog sets
 * m_ending, and the close and reject handlers read it to tell a box that is ending from one the
 * user wants to cancel.
 */
#include "quorvel/ui/dialog.h"
#include "quorvel/ui/script.h"
#include "quorvel/ui/services.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {

// Escape and the close box of a box that is not ending go to its cancel
// handler, which ends it with EndDialog; true when the box ends by itself.
template <class Cancel>
bool EndsOrCancels(bool ending, QCloseEvent* e, Cancel cancel)
{
    if (ending) return true;
    // Ignoring the event keeps Qt from closing the window by itself. Whether the box goes is up to
    // cancel(): a handler that does not reach EndDialog leaves it open.
    if (e) e->ignore();
    cancel();
    return false;
}

// F1 is the box's help key.
template <class Help>
bool HelpKey(QKeyEvent* e, Help help)
{
    if (e->key() != Qt::Key_F1) return false;
    help();
    // Accepted even when the help handler chose to do nothing, so F1 does not travel on to the
    // parent.
    e->accept();
    return true;
}

}  // namespace

// ---- CDialog ----------------------------------------------------------------

CDialog::CDialog(const QString& className, QWidget* parent) : QDialog(parent), CWnd(this), WindowView(this)
{
    setObjectName(className);
}

void CDialog::EnsureCreated()
{
    if (m_created) return;
    // Set before the controls are built, so a call that comes back here during the build or the
    // init returns at once.
    m_created = true;
    BuildControls();
    // The buttons exist only after BuildControls, and a box may have neither. They call the
    // virtual handlers, so a derived OnOK or OnCancel takes part.
    if (auto* ok = FindControlAs<QPushButton>(this, IDOK))
        QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    if (auto* cancel = FindControlAs<QPushButton>(this, IDCANCEL))
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    OnInitDialog();
}

int CDialog::DoModal()
{
    EnsureCreated();
    // OnInitDialog may already have called EndDialog; the box is then never shown and its code is
    // returned directly.
    if (m_ending) return result();
    ScriptShown(this);
    return exec();
}

void CDialog::EndDialog(int code)
{
    // Set before done(), so that a close or reject arriving while the box goes down passes to Qt
    // instead of running the cancel handler again.
    m_ending = true;
    setResult(code);
    done(code);
}

BOOL CDialog::UpdateData(BOOL save)
{
    return quorvel::ui::UpdateData(this, save, [this](CDataExchange* dx) { DoDataExchange(dx); });
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed exchange leaves the box open with what the user typed.
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM)
{
    if (wParam == WPARAM(IDOK))
        OnOK();
    else if (wParam == WPARAM(IDCANCEL))
        OnCancel();
    else
        return FALSE;
    return TRUE;
}

void CDialog::OnHelp()
{
    // The help context is the id of the control that has the focus.
    if (!m_swallowHelp) WinHelp(QString(), 0, std::uintptr_t(ControlId(focusWidget())));
}

void CDialog::keyPressEvent(QKeyEvent* e)
{
    if (HelpKey(e, [this] { OnHelp(); })) return;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter presses the default button: OK unless another one is the default.
        if (FindControl(this, IDOK)) {
            OnOK();
            e->accept();
            return;
        }
    }
    // Escape gets from here to reject(), and from there to OnCancel.
    QDialog::keyPressEvent(e);
}

void CDialog::reject()
{
    // No close event comes with a reject, hence the null.
    if (EndsOrCancels(m_ending, nullptr, [this] { OnCancel(); })) QDialog::reject();
}

void CDialog::closeEvent(QCloseEvent* e)
{
    if (EndsOrCancels(m_ending, e, [this] { OnCancel(); })) QDialog::closeEvent(e);
}

// ---- CPropertyPage ------------------------------------------------------------

CPropertyPage::CPropertyPage(const QString& className, const QString& caption)
    : QWidget(nullptr), CWnd(this), WindowView(this), m_caption(caption)
{
    setObjectName(className);
}

void CPropertyPage::EndDialog(int result)
{
    // A page that was never added to a sheet has nothing to end.
    if (m_sheet) m_sheet->EndDialog(result);
}

BOOL CPropertyPage::UpdateData(BOOL save)
{
    return quorvel::ui::UpdateData(this, save, [this](CDataExchange* dx) { DoDataExchange(dx); });
}

void CPropertyPage::Build()
{
    if (m_built) return;
    m_built = true;
    // A control hidden explicitly during the build carries the attribute tested below and so stays
    // hidden.
    BuildControls();
    // A page is first built when its tab comes up, so its controls are made in
    // a shown window: without a layout to show them they would stay hidden.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
    OnInitDialog();
}

void CPropertyPage::OnHelp() { WinHelp(QString(), 0, 0); }

void CPropertyPage::SetModified(BOOL changed)
{
    // The Apply button exists only after SetApplyButton(true); otherwise the change goes unmarked.
    if (m_sheet && m_sheet->m_apply) m_sheet->m_apply->setEnabled(changed);
}

// ---- CPropertySheet -----------------------------------------------------------

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : QDialog(parent), CWnd(this), m_start(selectPage)
{
    setWindowTitle(caption);
    auto* lay = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    SetControlId(m_tabs, AFX_IDC_TAB_CONTROL);
    lay->addWidget(m_tabs);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetControlId(ok, IDOK);
    SetControlId(cancel, IDCANCEL);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // The button row must stay the second item of the layout: SetApplyButton reaches it with
    // itemAt(1).
    lay->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { PressOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { PressCancel(); });
    QObject::connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // The signal comes after the tab has changed, while m_active still names the page being
        // left. The index is -1 when no tab is left.
        if (index == m_active || index < 0) return;
        // A page that is gone means the sheet is being torn down (pages that are
        // members of a derived sheet go first): nothing to leave or build.
        for (const auto& p : m_alive)
            if (!p) return;
        int from = m_active;
        CPropertyPage* old = GetActivePage();
        if (old && old->IsBuilt() && !old->OnKillActive()) {
            // The page refused to be left: its tab stays.
            QSignalBlocker block(m_tabs);
            // Blocked, or going back would signal another tab change.
            m_tabs->setCurrentIndex(from);
            return;
        }
        Activate(index);
    });
}

CPropertySheet::~CPropertySheet()
{
    // Pages belong to their creator, not to the tab widget.
    for (auto& p : m_alive)
        if (p) p->setParent(nullptr);
}

void CPropertySheet::SetApplyButton(bool on)
{
    m_wantApply = on;
    if (on && !m_apply) {
        m_apply = new QPushButton(QStringLiteral("&Apply"), this);
        SetControlId(m_apply, ID_APPLY_NOW);
        // Grey until a page calls SetModified(TRUE).
        m_apply->setEnabled(false);
        static_cast<QHBoxLayout*>(layout()->itemAt(1)->layout())->addWidget(m_apply);
        QObject::connect(m_apply, &QPushButton::clicked, this, [this] { PressApply(); });
    } else if (!on && m_apply) {
        delete m_apply;
        m_apply = nullptr;
    }
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    page->m_sheet = this;
    m_pages.push_back(page);
    m_alive.emplace_back(page);
    // QTabWidget makes the first tab added current; unblocked, that signal would build the page
    // before EnsureCreated picks the start page.
    QSignalBlocker block(m_tabs);
    m_tabs->addTab(page, page->Caption());
}

void CPropertySheet::Activate(int index)
{
    // The index must be a valid one for m_pages. It is stored before the build, so a tab signal
    // for the same index meanwhile is ignored.
    m_active = index;
    CPropertyPage* p = m_pages[std::size_t(index)];
    p->Build();
    p->OnSetActive();
}

void CPropertySheet::EnsureCreated()
{
    if (m_created) return;
    m_created = true;
    if (m_pages.empty()) return;
    // A start index out of range falls back to the first page: 5 with three pages gives 0.
    int start = m_start >= 0 && m_start < int(m_pages.size()) ? m_start : 0;
    // No signal comes when the tab is already current, so Activate is called directly, and
    // blocking keeps it from running twice.
    QSignalBlocker block(m_tabs);
    m_tabs->setCurrentIndex(start);
    Activate(start);
}

int CPropertySheet::DoModal()
{
    EnsureCreated();
    if (m_ending) return result();
    ScriptShown(this);
    return exec();
}

BOOL CPropertySheet::SetActivePage(int index)
{
    EnsureCreated();
    if (index < 0 || index >= int(m_pages.size())) return FALSE;
    m_tabs->setCurrentIndex(index);
    // The tab handler has run by now; if the old page refused to be left, m_active is still its
    // index and the answer is FALSE.
    return m_active == index;
}

void CPropertySheet::SetTabText(int index, const QString& text)
{
    if (index >= 0 && index < m_tabs->count()) m_tabs->setTabText(index, text);
}

QString CPropertySheet::TabText(int index) const { return m_tabs->tabText(index); }

void CPropertySheet::EndDialog(int code)
{
    m_ending = true;
    setResult(code);
    done(code);
}

void CPropertySheet::PressOK()
{
    CPropertyPage* cur = GetActivePage();
    // The current page is asked first whether it can be left. Then the built pages apply in order,
    // and a refusal keeps the sheet open with the earlier pages already applied. Pages never
    // opened are not asked.
    if (cur && !cur->OnKillActive()) return;
    for (CPropertyPage* p : m_pages)
        if (p->IsBuilt() && !p->OnApply()) return;
    EndDialog(IDOK);
}

void CPropertySheet::PressApply()
{
    CPropertyPage* cur = GetActivePage();
    if (cur && !cur->OnKillActive()) return;
    for (CPropertyPage* p : m_pages)
        if (p->IsBuilt() && !p->OnApply()) return;
    // Reached only when no page refused; a refusal leaves the button enabled for another try.
    if (m_apply) m_apply->setEnabled(false);
}

void CPropertySheet::PressCancel()
{
    // Pages that were never built have nothing to reset.
    for (CPropertyPage* p : m_pages)
        if (p->IsBuilt()) p->OnReset();
    EndDialog(IDCANCEL);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM)
{
    if (wParam == WPARAM(IDOK))
        PressOK();
    else if (wParam == WPARAM(IDCANCEL))
        PressCancel();
    else if (wParam == WPARAM(ID_APPLY_NOW) && m_apply && m_apply->isEnabled())
        PressApply();
    else
        return FALSE;
    return TRUE;
}

void CPropertySheet::keyPressEvent(QKeyEvent* e)
{
    if (!HelpKey(e, [this] {
            if (m_swallowHelp) return;
            if (CPropertyPage* page = GetActivePage())
                page->OnHelp();
            else
                WinHelp(QString(), 0, 0);
        }))
        QDialog::keyPressEvent(e);
}

void CPropertySheet::reject()
{
    if (EndsOrCancels(m_ending, nullptr, [this] { PressCancel(); })) QDialog::reject();
}

void CPropertySheet::closeEvent(QCloseEvent* e)
{
    if (EndsOrCancels(m_ending, e, [this] { PressCancel(); })) QDialog::closeEvent(e);
}

}  // namespace quorvel::ui
