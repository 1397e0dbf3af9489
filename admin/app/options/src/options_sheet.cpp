// The Preferences sheet, its General and Browser pages.

#include "quorvel/admin/app/options_sheet.h"

#include "quorvel/ui/ddx.h"
#include "quorvel/ui/updown.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvel::admin::app {

using ui::SetControlId;

namespace {

// Every page has the one size, so the sheet does not grow when a page is first shown.
constexpr int kPageWidth = 360;
constexpr int kPageHeight = 240;

template <class W>
W* Place(W* widget, int id, int x, int y, int w, int h)
{
    if (id >= 0) SetControlId(widget, id);
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* Label(QWidget* page, const char* text, int x, int y, int w, int h, QWidget* buddy = nullptr)
{
    auto* label = Place(new QLabel(QString::fromLatin1(text), page), -1, x, y, w, h);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (buddy) label->setBuddy(buddy);
    return label;
}

// A number edit with its up-down arrows and the unit after it.
void NumberRow(QWidget* page, const char* caption, int editId, int spinId, int y)
{
    auto* edit = Place(new QLineEdit(page), editId, 214, y, 60, 22);
    Place(new ui::UpDown(edit, page, ui::UDS_SETBUDDYINT), spinId, 274, y, 18, 22);
    Label(page, caption, 110, y + 3, 100, 18, edit);
    Label(page, "seconds", 298, y + 3, 50, 18);
}

}  // namespace

// ---- General

OptionsGeneral::OptionsGeneral() : CPropertyPage(QStringLiteral("167"), QStringLiteral("General"))
{
    setMinimumSize(kPageWidth, kPageHeight);
}

void OptionsGeneral::BuildControls()
{
    Place(new QGroupBox(QStringLiteral("Search"), this), -1, 10, 8, 340, 64);
    Place(new QCheckBox(QStringLiteral("&Retry"), this), kRepeatBroadcast, 20, 34, 84, 20);
    NumberRow(this, "&Time", kTimeout, kTimeoutSpin, 32);

    Place(new QGroupBox(QStringLiteral("Automatic Refresh"), this), -1, 10, 80, 340, 64);
    Place(new QCheckBox(QStringLiteral("&On"), this), kUseAutoRefresh, 20, 106, 84, 20);
    NumberRow(this, "Update &Interval", kInterval, kIntervalSpin, 104);

    Place(new QCheckBox(QStringLiteral("&Show Advanced Options"), this), kShowAdvanced, 20, 156, 320, 20);
    Place(new QCheckBox(QStringLiteral("&Try Default Password"), this), kTryDefaultPassword, 20, 180, 320, 20);
    Place(new QCheckBox(QStringLiteral("&Use SNMP If Possible"), this), kUseSnmp, 20, 204, 320, 20);
}

BOOL OptionsGeneral::OnInitDialog()
{
    const bool advanced = options_->ShowAdvanced.Get();
    for (int id : {kShowAdvanced, kUseSnmp, kTryDefaultPassword}) ShowControl(id, advanced);
    options_->Timeout.SetSpinRange(*this, kTimeoutSpin);
    options_->AutoRefreshInterval.SetSpinRange(*this, kIntervalSpin);
    return CPropertyPage::OnInitDialog();
}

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
    setMinimumSize(kPageWidth, kPageHeight);
}

void OptionsBrowser::BuildControls()
{
    auto* edit = Place(new QLineEdit(this), kCommand, 10, 32, 340, 22);
    Label(this, "Browser Command", 10, 10, 200, 18, edit);
    auto* find = Place(new QPushButton(QStringLiteral("Find Command"), this), kFindCommand, 240, 62, 110, 26);
    connect(find, &QPushButton::clicked, this, [this] { OnFindCommand(); });
    Label(this,
          "The Browser Command is used to configure the printer. Find Command will find the computer's default "
          "setting for this command. The printer's IP address will be appended as an argument to this command.",
          10, 100, 340, 90);
}

void OptionsBrowser::DoDataExchange(ui::CDataExchange* dx) { options_->BrowserCommand.Exchange(dx, kCommand); }

void OptionsBrowser::OnFindCommand() { SetControlText(kCommand, DefaultBrowserCommand()); }

std::string DefaultBrowserCommand()
{
    std::string command;
    if (!ReadDefaultBrowserCommand(command)) return {};
    if (const auto cut = command.find('%', 1); cut != std::string::npos) command.resize(cut);
    return command;
}

// ---- the sheet

OptionsSheet::OptionsSheet(QWidget* parent, int selectPage)
    : CPropertySheet(QStringLiteral("Preferences"), parent, selectPage)
{
    setObjectName(QStringLiteral("OptionsSheet"));
    SetSwallowHelp(true);
}

int OptionsSheet::Run()
{
    if (GetPageCount() == 0) {
        general_.SetOptions(&options_);
        ip_.SetOptions(&options_);
        netware_.SetOptions(&options_);
        browser_.SetOptions(&options_);
        for (ui::CPropertyPage* page :
             {static_cast<ui::CPropertyPage*>(&general_), static_cast<ui::CPropertyPage*>(&ip_),
              static_cast<ui::CPropertyPage*>(&netware_), static_cast<ui::CPropertyPage*>(&browser_)})
            AddPage(page);
    }
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    return DoModal();
}

int RunPreferences()
{
    OptionsSheet sheet;
    const int result = sheet.Run();
    if (result == ui::IDOK) sheet.Copy().Apply();
    return result;
}

}  // namespace quorvel::admin::app
