// The General page and the protocol pages.

#include "quorvel/admin/app/general_pages.h"

#include "page_layout.h"
#include "quorvel/admin/app/change_password.h"
#include "quorvel/admin/configure_pages.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <climits>
#include <cstdlib>

namespace quorvel::admin::app {

using namespace layout;
using ui::CDataExchange;

namespace {

// A character as the model's code page holds it; one that it cannot hold is refused by both rules.
std::uint8_t AnsiByte(const QString& ch)
{
    const std::string b = ui::FromControl(ch);
    return b.size() == 1 ? static_cast<std::uint8_t>(b[0]) : static_cast<std::uint8_t>('?');
}

void SetReadOnly(QWidget* page, int id, bool readOnly)
{
    if (auto* e = ui::FindControlAs<QLineEdit>(page, id)) e->setReadOnly(readOnly);
}

// Every page's grid starts at its top left and leaves the rest of the page empty.
QGridLayout* PageGrid(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    return grid;
}

void EndGrid(QGridLayout* grid, int row) { grid->setRowStretch(row, 1); }

}  // namespace

// ---- the node-name box

void CSubEdit::keyPressEvent(QKeyEvent* e)
{
    const QString typed = e->text();
    // Shortcuts and the keys the edit acts on itself are no typed characters.
    const bool chord = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    bool control = typed.isEmpty() || chord;
    for (QChar c : typed)
        if (c.unicode() < 0x20 && c != QChar('\b')) control = true;
    for (QChar c : typed)
        if (c.unicode() == 0x7F) control = true;
    if (!control) {
        for (QChar c : typed) {
            if (!NodeNameKeyPasses(AnsiByte(QString(c)))) {
                ui::MessageBeep(ui::MB_OK);
                e->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(e);
}

// ---- General

ConfigureGeneral::ConfigureGeneral() : SheetPage(QStringLiteral("ConfigureGeneral"), QStringLiteral("General")) {}

void ConfigureGeneral::BuildControls()
{
    QGridLayout* grid = PageGrid(this);
    nodeName_ = new CSubEdit;
    ui::SetControlId(nodeName_, kNodeName);
    AddRow(grid, 0, QStringLiteral("&Node Name"), nodeName_);
    AddRow(grid, 1, QStringLiteral("Printer Type"), Edit(kPrinterType, true));
    AddRow(grid, 2, QStringLiteral("Node S/N"), Edit(kSerialNumber, true));
    AddRow(grid, 3, QStringLiteral("Ethernet Address"), Edit(kEthernetAddress, true));
    AddRow(grid, 4, QStringLiteral("Firmware ID"), Edit(kFirmwareId, true));
    AddRow(grid, 5, QStringLiteral("Boot Revision"), Edit(kBootRevision, true));
    AddRow(grid, 6, QStringLiteral("&Location"), Edit(kLocation));
    AddRow(grid, 7, QStringLiteral("&Contact"), Edit(kContact));
    EndGrid(grid, 8);
    QObject::connect(nodeName_, &QLineEdit::textEdited, this, [this] { OnChangeNodeName(); });
}

BOOL ConfigureGeneral::OnInitDialog()
{
    SheetPage::OnInitDialog();
    const bool snmp = model_->SnmpSettingsSupported.Get();
    SetReadOnly(this, kLocation, !snmp);
    SetReadOnly(this, kContact, !snmp);
    const TftpAddress* record = CurrentDeviceRecord();
    SetControlText(kPrinterType, record ? record->printerType : std::string());
    const std::string& serial = model_->psSerialNumber.Get();
    SetControlText(kSerialNumber, serial == "-" ? "not applicable" : serial);
    const std::string& boot = model_->psBootRevision.Get();
    SetControlText(kBootRevision, boot == "0.0" ? "not applicable" : boot);
    return TRUE;
}

void ConfigureGeneral::DoDataExchange(CDataExchange* dx)
{
    model_->psNodeName.ExchangeEdit(dx, kNodeName);
    model_->ifPhysAddress.Exchange(dx, kEthernetAddress);
    model_->psFirmwareDescription.ExchangeEdit(dx, kFirmwareId);
    model_->sysLocation.ExchangeEdit(dx, kLocation);
    model_->sysContact.ExchangeEdit(dx, kContact);
}

// Only the character before the caret is looked at, so a paste is checked at its end.
void ConfigureGeneral::OnChangeNodeName()
{
    QString text = nodeName_->text();
    const int caret = nodeName_->cursorPosition();
    if (text.isEmpty() || caret <= 0) return;
    int start = caret - 1;
    if (text[start].isLowSurrogate() && start > 0 && text[start - 1].isHighSurrogate()) --start;
    const std::uint8_t c = AnsiByte(text.mid(start, caret - start));
    if (NodeNameCharRefused(c)) {
        text.remove(start, caret - start);
        nodeName_->setText(text);
        nodeName_->setCursorPosition(start);
        ui::MessageBeep(ui::MB_OK);
        return;
    }
    if (c == ' ') {
        text.replace(QChar(' '), QChar('_'));
        nodeName_->setText(text);
        nodeName_->setCursorPosition(caret);
    }
}

// ---- TCP/IP

ConfigureIp::ConfigureIp() : SheetPage(QStringLiteral("ConfigureIp"), QStringLiteral("TCP/IP")) {}

void ConfigureIp::BuildControls()
{
    QGridLayout* grid = PageGrid(this);
    AddRow(grid, 0, QStringLiteral("IP &Address"), Edit(kAddress));
    AddRow(grid, 1, QStringLiteral("&Gateway"), Edit(kGateway));
    AddRow(grid, 2, QStringLiteral("Subnet &Mask"), Edit(kSubnetMask));
    AddSpinRow(grid, 3, QStringLiteral("&Boot Tries"), kBootTries, kBootTriesSpin);
    AddSpinRow(grid, 4, QStringLiteral("&Timeout"), kTimeout, kTimeoutSpin, QStringLiteral("minutes"));
    grid->addWidget(Check(QStringLiteral("No &Router"), kNoRouter), 5, 0, 1, 2);
    grid->addWidget(Check(QStringLiteral("No &Subnet"), kNoSubnet), 6, 0, 1, 2);
    // The group box is drawn around the radios, not their parent: it is disabled alone.
    grid->addWidget(Group(QStringLiteral("IP &Config"), kMethodGroup), 7, 0, 1, 2);
    auto* radios = new QVBoxLayout;
    radios->setContentsMargins(12, 24, 12, 10);
    radios->addWidget(Radio(QStringLiteral("Auto"), kAuto));
    radios->addWidget(Radio(QStringLiteral("Static"), kStatic));
    radios->addWidget(Radio(QStringLiteral("DHCP"), kDhcp));
    radios->addWidget(Radio(QStringLiteral("RARP"), kRarp));
    radios->addWidget(Radio(QStringLiteral("Bootp"), kBootp));
    grid->addLayout(radios, 7, 0, 1, 2);
    EndGrid(grid, 8);
}

BOOL ConfigureIp::OnInitDialog()
{
    SheetPage::OnInitDialog();
    model_->psTCPIPBootTries.SetSpinRange(*this, kBootTriesSpin);
    model_->psTCPIPTimeout.SetSpinRange(*this, kTimeoutSpin);
    const bool method = model_->IpMethodSupported.Get();
    EnableControl(kNoRouter, CapabilityBitAvailable(kCapabilityTcpIp, 10));
    EnableControl(kNoSubnet, CapabilityBitAvailable(kCapabilityTcpIp, 11));
    EnableControl(kMethodGroup, method);
    EnableControl(kAuto, method);
    EnableControl(kStatic, method);
    EnableControl(kDhcp, CapabilityBitAvailable(kCapabilityTcpIp, 7));
    EnableControl(kRarp, CapabilityBitAvailable(kCapabilityTcpIp, 8));
    EnableControl(kBootp, CapabilityBitAvailable(kCapabilityTcpIp, 9));
    return TRUE;
}

void ConfigureIp::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) methodIndex_ = model_->GetTcpIpMethod();
    model_->psTCPIPAddress.Exchange(dx, kAddress);
    model_->psTCPIPGateway.Exchange(dx, kGateway);
    model_->psTCPIPSubnetMask.Exchange(dx, kSubnetMask);
    model_->psTCPIPBootTries.ExchangeEdit(dx, kBootTries);
    model_->psTCPIPTimeout.ExchangeEdit(dx, kTimeout);
    model_->psTCPIPRARPGateway.ExchangeCheck(dx, kNoRouter);
    model_->psTCPIPRARPSubnet.ExchangeCheck(dx, kNoSubnet);
    ui::DDX_Radio(dx, kAuto, methodIndex_);
    if (dx->m_bSaveAndValidate) model_->SetTcpIpMethod(methodIndex_);
}

// ---- Internet

namespace {

constexpr int kPollingLow = 10;
constexpr int kPollingHigh = 32767;
constexpr int kShortPollingHigh = 3600;
// The capability bit of the polling frequency's lower bound.
constexpr int kPollingBit = 2;
const char* const kPollingLowText = "Please enter an integer between 10 and 32767.";
const char* const kPollingHighText = "Please enter an integer between 0 and 3600.";

}  // namespace

ConfigureInternet::ConfigureInternet() : SheetPage(QStringLiteral("ConfigureInternet"), QStringLiteral("Internet")) {}

void ConfigureInternet::BuildControls()
{
    QGridLayout* grid = PageGrid(this);
    AddRow(grid, 0, QStringLiteral("&SMTP IP Address"), Edit(kSmtpAddress));
    AddRow(grid, 1, QStringLiteral("POP3 IP &Address"), Edit(kPop3Address));
    QLineEdit* polling = AddSpinRow(grid, 2, QStringLiteral("POP3 &Polling &Frequency"), kPolling, kPollingSpin,
                                    QStringLiteral("seconds"));
    AddRow(grid, 3, QStringLiteral("&Name"), Edit(kPop3Name));
    AddSpinRow(grid, 4, QStringLiteral("POP3 &Timeout"), kTimeout, kTimeoutSpin, QStringLiteral("minutes"),
               kTimeoutLabel, kTimeoutUnit);
    grid->addWidget(Label(QString(), nullptr, kPasswordStatus), 5, 0, 1, 2);
    auto* change = Button(QStringLiteral("&Change Password"), kChangePassword);
    grid->addWidget(change, 6, 0);
    EndGrid(grid, 7);
    polling->installEventFilter(this);
    QObject::connect(change, &QPushButton::clicked, this, [this] { OnChangePop3Password(); });
}

BOOL ConfigureInternet::OnInitDialog()
{
    if (model_->Pop3TimeoutSupported.Get()) {
        model_->psPOP3Timeout.SetSpinRange(*this, kTimeoutSpin);
    } else {
        for (int id : {kTimeout, kTimeoutLabel, kTimeoutUnit, kTimeoutSpin}) ShowControl(id, false);
    }
    const TftpAddress* record = CurrentDeviceRecord();
    if (record && record->hardwareType == kShortPollingHardware)
        SetRange(kPollingSpin, 0, kShortPollingHigh);
    else
        SetRange(kPollingSpin, kPollingLow, kPollingHigh);
    return SheetPage::OnInitDialog();
}

void ConfigureInternet::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) pop3Status_ = model_->Pop3Password.GetStatusText();
    model_->psSMTPAddress.Exchange(dx, kSmtpAddress);
    model_->psPOP3Address.Exchange(dx, kPop3Address);
    model_->psPOP3PollFreq.ExchangeEdit(dx, kPolling);
    model_->psPOP3Name.ExchangeEdit(dx, kPop3Name);
    if (model_->Pop3TimeoutSupported.Get()) model_->psPOP3Timeout.ExchangeEdit(dx, kTimeout);
    QString status = ui::ToControl(pop3Status_);
    ui::DDX_Text(dx, kPasswordStatus, status);
    if (dx->m_bSaveAndValidate) pop3Status_ = ui::FromControl(status);
}

bool ConfigureInternet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && watched == GetDlgItem(kPolling)) OnKillFocusPolling();
    return SheetPage::eventFilter(watched, event);
}

// Text that does not begin with a number counts as 0.
int ConfigureInternet::PollingValue() const
{
    const std::string text = GetControlText(kPolling);
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A box takes the focus itself; that loss is not the user's, so it is not checked.
void ConfigureInternet::OnKillFocusPolling()
{
    if (live_ != 1 || ui::InModalBox()) return;
    const int value = PollingValue();
    const bool available = CapabilityBitAvailable(kCapabilityInternet, kPollingBit);
    if (available && value < kPollingLow) {
        ui::AfxMessageBox(QString::fromLatin1(kPollingLowText));
        SetControlInt(kPolling, kPollingLow);
        FocusControl(kPolling);
    }
    if (!available && value > kShortPollingHigh) {
        ui::AfxMessageBox(QString::fromLatin1(kPollingHighText));
        SetControlInt(kPolling, kShortPollingHigh);
        FocusControl(kPolling);
    }
}

BOOL ConfigureInternet::OnKillActive()
{
    const int value = PollingValue();
    const bool available = CapabilityBitAvailable(kCapabilityInternet, kPollingBit);
    if (available && value < kPollingLow) {
        SetControlInt(kPolling, kPollingLow);
        FocusControl(kPolling);
        ui::AfxMessageBox(QString::fromLatin1(kPollingLowText));
        return FALSE;
    }
    if (!available && value > kShortPollingHigh) {
        SetControlInt(kPolling, kShortPollingHigh);
        FocusControl(kPolling);
        ui::AfxMessageBox(QString::fromLatin1(kPollingHighText));
        return FALSE;
    }
    return SheetPage::OnKillActive();
}

void ConfigureInternet::OnCancel()
{
    live_ = 0;
    SheetPage::OnCancel();
}

void ConfigureInternet::OnChangePop3Password()
{
    if (!UpdateData(TRUE)) return;
    ChangePassword dialog(this);
    if (dialog.DoModal(model_->Pop3Password) == ui::IDOK) UpdateData(FALSE);
}

// ---- NetBIOS

ConfigureNetBEUI::ConfigureNetBEUI() : SheetPage(QStringLiteral("ConfigureNetBEUI"), QStringLiteral("NetBIOS")) {}

void ConfigureNetBEUI::BuildControls()
{
    QGridLayout* grid = PageGrid(this);
    AddRow(grid, 0, QStringLiteral("Computer Name"), Edit(kComputerName, true));
    AddRow(grid, 1, QStringLiteral("&Domain Name"), Edit(kDomain));
    auto* wins = Group(QStringLiteral("WINS Server"));
    auto* inner = new QGridLayout(wins);
    auto* methods = new QButtonGroup(this);
    // "Auto" comes first, so it is index 0 of the group that begins at its id.
    QRadioButton* automatic = Radio(QStringLiteral("Auto"), kWinsAuto);
    QRadioButton* manual = Radio(QStringLiteral("Static"), kWinsStatic);
    methods->addButton(automatic);
    methods->addButton(manual);
    inner->addWidget(automatic, 0, 0);
    inner->addWidget(manual, 0, 1);
    AddRow(inner, 1, QStringLiteral("&Primary WINS Server Address"), Edit(kPrimaryWins));
    AddRow(inner, 2, QStringLiteral("&Secondary WINS Server Address"), Edit(kSecondaryWins));
    grid->addWidget(wins, 2, 0, 1, 2);
    EndGrid(grid, 3);
}

BOOL ConfigureNetBEUI::OnInitDialog()
{
    SheetPage::OnInitDialog();
    EnableControl(kDomain, CapabilityBitAvailable(kCapabilityNetBios, 0));
    const bool overIp = model_->psNetBIOSIPSupported.Get();
    for (int id : {kPrimaryWins, kSecondaryWins, kWinsAuto, kWinsStatic}) EnableControl(id, overIp);
    return TRUE;
}

void ConfigureNetBEUI::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        QString name = ui::ToControl(model_->GetNetBiosName());
        ui::DDX_Text(dx, kComputerName, name);
        winsIndex_ = model_->GetNetBiosNameServerMethod();
    }
    model_->psNetBEUIDomain.ExchangeEdit(dx, kDomain);
    model_->psNetBIOSPrimaryNameServer.Exchange(dx, kPrimaryWins);
    model_->psNetBIOSSecondaryNameServer.Exchange(dx, kSecondaryWins);
    ui::DDX_Radio(dx, kWinsAuto, winsIndex_);
    if (dx->m_bSaveAndValidate) model_->SetNetBiosNameServerMethod(winsIndex_);
}

// ---- Banyan Vines

ConfigureBanyan::ConfigureBanyan() : SheetPage(QStringLiteral("ConfigureBanyan"), QStringLiteral("Banyan Vines")) {}

void ConfigureBanyan::BuildControls()
{
    QGridLayout* grid = PageGrid(this);
    AddRow(grid, 0, QStringLiteral("&Login Name"), Edit(kLoginName));
    grid->addWidget(Label(QString(), nullptr, kPasswordStatus), 1, 0, 1, 2);
    auto* change = Button(QStringLiteral("&Change Password"), kChangePassword);
    grid->addWidget(change, 2, 0);
    AddSpinRow(grid, 3, QStringLiteral("&Job Timeout"), kTimeout, kTimeoutSpin, QStringLiteral("seconds"));
    AddSpinRow(grid, 4, QStringLiteral("&Hop Count"), kHopCount, kHopCountSpin);
    EndGrid(grid, 5);
    QObject::connect(change, &QPushButton::clicked, this, [this] { OnChangePassword(); });
}

BOOL ConfigureBanyan::OnInitDialog()
{
    model_->psBanyanTimeout.SetSpinRange(*this, kTimeoutSpin);
    model_->psBanyanHopCount.SetSpinRange(*this, kHopCountSpin);
    return SheetPage::OnInitDialog();
}

void ConfigureBanyan::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) banyanStatus_ = model_->BanyanPassword.GetStatusText();
    model_->psBanyanLoginName.ExchangeEdit(dx, kLoginName);
    QString status = ui::ToControl(banyanStatus_);
    ui::DDX_Text(dx, kPasswordStatus, status);
    if (dx->m_bSaveAndValidate) banyanStatus_ = ui::FromControl(status);
    model_->psBanyanTimeout.ExchangeEdit(dx, kTimeout);
    model_->psBanyanHopCount.ExchangeEdit(dx, kHopCount);
}

void ConfigureBanyan::OnChangePassword()
{
    if (!UpdateData(TRUE)) return;
    ChangePassword dialog(this);
    if (dialog.DoModal(model_->BanyanPassword) == ui::IDOK) UpdateData(FALSE);
}

// ---- LAT and AppleTalk

ConfigureLat::ConfigureLat() : SheetPage(QStringLiteral("ConfigureLat"), QStringLiteral("LAT")) {}

void ConfigureLat::BuildControls()
{
    QGridLayout* grid = PageGrid(this);
    AddSpinRow(grid, 0, QStringLiteral("Circuit Timer"), kCircuitTimer, kCircuitTimerSpin,
               QStringLiteral("milliseconds"));
    AddSpinRow(grid, 1, QStringLiteral("KeepAlive Timer"), kKeepAlive, kKeepAliveSpin, QStringLiteral("seconds"));
    EndGrid(grid, 2);
}

BOOL ConfigureLat::OnInitDialog()
{
    model_->psLATCircuitTimer.SetSpinRange(*this, kCircuitTimerSpin);
    model_->psLATKeepAliveTimer.SetSpinRange(*this, kKeepAliveSpin);
    return SheetPage::OnInitDialog();
}

void ConfigureLat::DoDataExchange(CDataExchange* dx)
{
    model_->psLATCircuitTimer.ExchangeEdit(dx, kCircuitTimer);
    model_->psLATKeepAliveTimer.ExchangeEdit(dx, kKeepAlive);
}

ConfigureAppleTalk::ConfigureAppleTalk() : SheetPage(QStringLiteral("ConfigureAppleTalk"), QStringLiteral("AppleTalk"))
{}

void ConfigureAppleTalk::BuildControls()
{
    QGridLayout* grid = PageGrid(this);
    AddRow(grid, 0, QStringLiteral("&Zone"), Edit(kZone));
    EndGrid(grid, 1);
}

void ConfigureAppleTalk::DoDataExchange(CDataExchange* dx) { model_->psAppleTalkZone.ExchangeEdit(dx, kZone); }

}  // namespace quorvel::admin::app
