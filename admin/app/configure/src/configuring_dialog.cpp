// The configuration dialogs on the framework's dialog class.

#include "quorvel/admin/app/configuring_dialog.h"

#include "quorvel/ui/services.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::admin::app {

// ---- EnterPassword -------------------------------------------------------------

EnterPassword::EnterPassword(QWidget* parent) : CDialog(QStringLiteral("138"), parent)
{
    setWindowTitle(QStringLiteral("Password"));
    SetSwallowHelp(true);
}

int EnterPassword::Run(int attempt)
{
    attempt_ = attempt;
    return DoModal();
}

void EnterPassword::BuildControls()
{
    auto* v = new QVBoxLayout(this);
    auto* prompt = new QLabel(ui::ToControl(PasswordPromptText(1)));
    prompt->setWordWrap(true);
    ui::SetControlId(prompt, ConfiguratorView::kPasswordPrompt);
    v->addWidget(prompt);
    auto* edit = new QLineEdit;
    edit->setEchoMode(QLineEdit::Password);
    ui::SetControlId(edit, ConfiguratorView::kPasswordEdit);
    v->addWidget(edit);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ui::SetControlId(ok, ui::IDOK);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ui::SetControlId(cancel, ui::IDCANCEL);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    v->addLayout(row);
}

BOOL EnterPassword::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (attempt_ > 1)
        if (auto* prompt = ui::FindControlAs<QLabel>(this, ConfiguratorView::kPasswordPrompt))
            prompt->setText(ui::ToControl(PasswordPromptText(attempt_)));
    if (QWidget* edit = GetDlgItem(ConfiguratorView::kPasswordEdit)) edit->setFocus();
    return FALSE;  // the focus is set
}

void EnterPassword::DoDataExchange(ui::CDataExchange* dx)
{
    ui::DDX_Text(dx, ConfiguratorView::kPasswordEdit, password_);
}

// ---- ConfiguringDialog -----------------------------------------------------------

ConfiguringDialog::ConfiguringDialog(ConfiguratorEvents& events, const std::map<int, std::string>& texts,
                                     QWidget* parent)
    : CDialog(QStringLiteral("137"), parent), events_(events), texts_(texts)
{
    setWindowTitle(QStringLiteral("Configuring Print Server"));
    SetSwallowHelp(true);
}

void ConfiguringDialog::BuildControls()
{
    auto* v = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const struct {
        int id;
        const char* label;
    } rows[] = {{ConfiguratorView::kName, "&Name:"},
                {ConfiguratorView::kAddress, "&Address:"},
                {ConfiguratorView::kProtocol, "&Protocol:"},
                {ConfiguratorView::kState, "&State:"}};
    int r = 0;
    for (const auto& row : rows) {
        auto* label = new QLabel(QString::fromLatin1(row.label));
        auto* text = new QLabel;
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setMinimumWidth(220);
        label->setBuddy(text);
        ui::SetControlId(text, row.id);
        grid->addWidget(label, r, 0);
        grid->addWidget(text, r, 1);
        ++r;
    }
    v->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ui::SetControlId(cancel, ui::IDCANCEL);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addStretch();
    v->addLayout(buttons);
    for (const auto& [id, text] : texts_) SetText(id, text);
}

void ConfiguringDialog::SetText(int id, const std::string& text)
{
    texts_[id] = text;
    if (auto* label = ui::FindControlAs<QLabel>(this, id)) label->setText(ui::ToControl(text));
}

BOOL ConfiguringDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    events_.OnInitDialog();
    return TRUE;
}

void ConfiguringDialog::OnTimer(ui::UINT_PTR id) { events_.OnTimer(int(id)); }

void ConfiguringDialog::OnCancel() { events_.OnCancel(); }

// ---- ConfiguringView -------------------------------------------------------------

ConfiguringView::~ConfiguringView() = default;

int ConfiguringView::DoModal(ConfiguratorEvents& events)
{
    dialog_ = std::make_unique<ConfiguringDialog>(events, texts_, parent_);
    SetViewWindow(dialog_.get());
    const int result = dialog_->DoModal();
    events.OnWindowEnd();
    SetViewWindow(nullptr);
    dialog_.reset();
    return result;
}

void ConfiguringView::EndDialog(int result)
{
    if (dialog_) dialog_->EndDialog(result);
}

void ConfiguringView::SetControlText(int id, const std::string& text)
{
    texts_[id] = text;
    if (dialog_) dialog_->SetText(id, text);
}

std::optional<std::string> ConfiguringView::EnterPassword(int attempt)
{
    QWidget* owner = dialog_ ? static_cast<QWidget*>(dialog_.get()) : parent_;
    // Scripted runs answer through the desktop services, which record the prompt.
    if (ui::IsScripted()) {
        auto typed =
            ui::Prompt(owner, QStringLiteral("Password"), ui::ToControl(PasswordPromptText(attempt)), QString(), true);
        if (!typed) return std::nullopt;
        return ui::FromControl(*typed);
    }
    app::EnterPassword prompt(owner);
    if (prompt.Run(attempt) != ui::IDOK) return std::nullopt;
    return ui::FromControl(prompt.GetPassword());
}

}  // namespace quorvel::admin::app
