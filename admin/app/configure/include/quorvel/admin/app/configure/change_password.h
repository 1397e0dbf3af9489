// The password dialog (template 139) of the Control and Internet pages.
#pragma once

#include "quorvel/admin/model/parameters.h"
#include "quorvel/ui/dialog.h"

#include <QString>

namespace quorvel::admin::app {

// Template 139.
class ChangePassword : public ui::CDialog {
public:
    // The template's controls: the new password, its retyping, the prompt.
    enum : int { kNewPassword = 1044, kRetype = 1045, kPrompt = 1170 };
    explicit ChangePassword(QWidget* parent = nullptr);

    // Runs the dialog for one password of the model; OK once the password took the new text.
    int DoModal(Password& password);

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    Password* password_ = nullptr;
    QString caption_;
    QString newPassword_;
    QString retyped_;
    QString prompt_;
};

}  // namespace quorvel::admin::app
