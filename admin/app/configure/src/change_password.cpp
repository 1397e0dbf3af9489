// The password dialog of the Control and Internet pages.

#include "quorvel/admin/app/change_password.h"

#include "page_layout.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quorvel::admin::app {

using namespace layout;
using ui::CDataExchange;

ChangePassword::ChangePassword(QWidget* parent) : CDialog(QStringLiteral("ChangePassword"), parent)
{
    setWindowTitle(QStringLiteral("Change Password"));
    SetSwallowHelp(true);
}

int ChangePassword::DoModal(Password& password)
{
    password_ = &password;
    prompt_ = ui::ToControl(password.LoadPrompt());
    caption_ = ui::ToControl(password.LoadCaption());
    return CDialog::DoModal();
}

void ChangePassword::BuildControls()
{
    auto* page = new QVBoxLayout(this);
    auto* prompt = new QPlainTextEdit;
    ui::SetControlId(prompt, kPrompt);
    prompt->setReadOnly(true);
    prompt->setFrameShape(QFrame::NoFrame);
    prompt->setMaximumHeight(48);
    prompt->setFocusPolicy(Qt::NoFocus);
    page->addWidget(prompt);
    auto* grid = new QGridLayout;
    QLineEdit* first = Edit(kNewPassword);
    QLineEdit* second = Edit(kRetype);
    first->setEchoMode(QLineEdit::Password);
    second->setEchoMode(QLineEdit::Password);
    AddRow(grid, 0, QStringLiteral("&New password"), first);
    AddRow(grid, 1, QStringLiteral("&Retype new password"), second);
    page->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ui::SetControlId(ok, ui::IDOK);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ui::SetControlId(cancel, ui::IDCANCEL);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    page->addLayout(buttons);
}

BOOL ChangePassword::OnInitDialog()
{
    CDialog::OnInitDialog();
    setWindowTitle(caption_);
    FocusControl(kNewPassword);
    return FALSE;  // the focus is set
}

void ChangePassword::DoDataExchange(CDataExchange* dx)
{
    ui::DDX_Text(dx, kNewPassword, newPassword_);
    ui::DDX_Text(dx, kRetype, retyped_);
    ui::DDX_Text(dx, kPrompt, prompt_);
    if (!dx->m_bSaveAndValidate || !password_) return;
    const char* refusal = nullptr;
    if (newPassword_ != retyped_)
        refusal = "Passwords did not match.";
    else if (!password_->Set(ui::FromControl(newPassword_)))
        refusal = "Invalid Password.";
    if (!refusal) return;
    ui::AfxMessageBox(QString::fromLatin1(refusal));
    SetControlText(kRetype, {});
    SetControlText(kNewPassword, {});
    newPassword_.clear();
    retyped_.clear();
    dx->Fail();
}

}  // namespace quorvel::admin::app
