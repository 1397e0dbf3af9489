// The Preferences sheet's General and Browser pages.

#include "quorvel/admin/app/options/options_sheet.h"

#include "options_templates.h"

#include "quorvel/ui/ddx.h"

namespace quorvel::admin::app {

// ---- General

OptionsGeneral::OptionsGeneral() : CPropertyPage(QStringLiteral("167"), QStringLiteral("General"))
{
    setMinimumSize(OptionsPageSize());
}

void OptionsGeneral::BuildControls() { ui::BuildTemplate(this, GeneralTemplate()); }

BOOL OptionsGeneral::OnInitDialog()
{
    // The kShowAdvanced box is itself among the hidden controls, so it can be seen here only when
    // the option was already on at setup.
    const bool advanced = options_->ShowAdvanced.Get();
    for (int id : {kShowAdvanced, kUseSnmp, kTryDefaultPassword}) ShowControl(id, advanced);
    options_->Timeout.SetSpinRange(*this, kTimeoutSpin);
    options_->AutoRefreshInterval.SetSpinRange(*this, kIntervalSpin);
    return CPropertyPage::OnInitDialog();
}

// One call per option serves both directions, as dx decides. The values land in the sheet's own
// options, and the live settings change only when RunPreferences applies them.
void OptionsGeneral::DoDataExchange(ui::CDataExchange* dx)
{
    options_->ShowAdvanced.Exchange(dx, kShowAdvanced);
    options_->TryDefaultPassword.Exchange(dx, kTryDefaultPassword);
    options_->UseSnmp.Exchange(dx, kUseSnmp);
    options_->UseAutoRefresh.Exchange(dx, kUseAutoRefresh);
    options_->AutoRefreshInterval.Exchange(dx, kInterval);
    options_->RepeatBroadcast.Exchange(dx, kRepeatBroadcast);
    options_->Timeout.Exchange(dx, kTimeout);
}

// ---- Browser

OptionsBrowser::OptionsBrowser() : CPropertyPage(QStringLiteral("197"), QStringLiteral("Browser"))
{
    setMinimumSize(OptionsPageSize());
}

void OptionsBrowser::BuildControls()
{
    ui::BuildTemplate(this, BrowserTemplate(), [this](int id) {
        if (id == kFindCommand) OnFindCommand();
    });
}

void OptionsBrowser::DoDataExchange(ui::CDataExchange* dx) { options_->BrowserCommand.Exchange(dx, kCommand); }

// Changes only the text in the edit; the option follows at the next saving exchange. When no
// default command can be read, the empty result clears the edit.
void OptionsBrowser::OnFindCommand() { SetControlText(kCommand, DefaultBrowserCommand()); }

std::string DefaultBrowserCommand()
{
    std::string command;
    if (!ReadDefaultBrowserCommand(command)) return {};
    // Cuts at the first percent sign after position 0, dropping the argument placeholder and all
    // that follows. For browser.exe %1 the sign is at 12, which leaves browser.exe and its
    // trailing space.
    if (const auto cut = command.find('%', 1); cut != std::string::npos) command.resize(cut);
    return command;
}

}  // namespace quorvel::admin::app
