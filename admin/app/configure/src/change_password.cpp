// The password dialog of the Control and Internet pages.

#include "quorvel/admin/app/configure/change_password.h"

#include "template_setup.h"
#include "quorvel/ui/commctrl.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QPlainTextEdit>

namespace quorvel::admin::app {

using namespace ui;
using ui::CDataExchange;

namespace {

DlgTemplate ChangePasswordTemplate()
{
    using D = ChangePassword;
    DlgTemplate t = ui::Dialog("139", "", 190, 95,
                               {
                                   EditText(D::kPrompt, {7, 7, 175, 30}, 0, ES_MULTILINE | ES_READONLY),
                                   LText(-1, "&New password", {7, 42, 88, 9}),
                                   EditText(D::kNewPassword, {99, 40, 83, 14}, 0, ES_PASSWORD),
                                   LText(-1, "&Retype new password", {7, 59, 88, 9}),
                                   EditText(D::kRetype, {99, 57, 83, 14}, 0, ES_PASSWORD),
                               });
    Append(t.items, OkCancelButtons({72, 74, 53, 14}, 57, 0));
    return t;
}

}  // namespace

ChangePassword::ChangePassword(QWidget* parent) : CDialog(QStringLiteral("ChangePassword"), parent)
{
    setWindowTitle(QStringLiteral("Change Password"));
    SetSwallowHelp(true);
}

// Keeps a pointer to the caller's password, which must outlive the run. The prompt and caption are
// loaded before the dialog starts, because OnInitDialog and the data exchange read them from the
// members.
int ChangePassword::DoModal(Password& password)
{
    password_ = &password;
    prompt_ = ui::ToControl(password.LoadPrompt());
    caption_ = ui::ToControl(password.LoadCaption());
    return CDialog::DoModal();
}

void ChangePassword::BuildControls()
{
    BuildConfigureTemplate(this, ChangePasswordTemplate());
    // The prompt reads as text: no frame, and the focus passes it by.
    if (auto* prompt = FindControlAs<QPlainTextEdit>(this, kPrompt)) {
        prompt->setFrameShape(QFrame::NoFrame);
        prompt->setFocusPolicy(Qt::NoFocus);
    }
}

BOOL ChangePassword::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Replaces the fixed title from the constructor with the caption of the password being edited.
    setWindowTitle(caption_);
    FocusControl(kNewPassword);
    return FALSE;  // the focus is set
}

// Runs in both directions: loading stops after the three fields, and saving goes on to check the
// entry and store it in the model.
void ChangePassword::DoDataExchange(CDataExchange* dx)
{
    ui::DDX_Text(dx, kNewPassword, newPassword_);
    ui::DDX_Text(dx, kRetype, retyped_);
    ui::DDX_Text(dx, kPrompt, prompt_);
    if (!dx->m_bSaveAndValidate || !password_) return;
    const char* refusal = nullptr;
    // The comparison comes first, so Set never sees a password whose retyping differs: "abc"
    // against "abd" is refused with the model untouched. Two empty boxes do match, so whether an
    // empty password is accepted is up to Set. A false from Set refuses the entry as well.
    if (newPassword_ != retyped_)
        refusal = "Passwords did not match.";
    else if (!password_->Set(ui::FromControl(newPassword_)))
        refusal = "Invalid Password.";
    if (!refusal) return;
    ui::AfxMessageBox(QString::fromLatin1(refusal));
    // Both boxes and both members are emptied, so the user types the pair again rather than
    // correcting one hidden text. Fail comes last, once the message was shown and the fields are
    // clear.
    SetControlText(kRetype, {});
    SetControlText(kNewPassword, {});
    newPassword_.clear();
    retyped_.clear();
    dx->Fail();
}

}  // namespace quorvel::admin::app
