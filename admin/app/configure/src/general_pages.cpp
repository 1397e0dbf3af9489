// The General page and the protocol pages.

#include "quorvel/admin/app/configure/general_pages.h"

#include "template_setup.h"
#include "quorvel/admin/app/configure/change_password.h"
#include "quorvel/admin/model/configure_pages.h"
#include "quorvel/ui/commctrl.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/wndclass.h"

#include <QKeyEvent>

#include <climits>
#include <cstdlib>
#include <mutex>

namespace quorvel::admin::app {

using namespace ui;
using ui::CDataExchange;

namespace {

// A character as the model's code page holds it; one that it cannot hold is refused by both rules.
std::uint8_t AnsiByte(const QString& ch)
{
    // A character that converts to no byte or to several comes back as '?', so the node-name rules
    // need to judge single bytes only.
    const std::string b = ui::FromControl(ch);
    return b.size() == 1 ? static_cast<std::uint8_t>(b[0]) : static_cast<std::uint8_t>('?');
}

void SetReadOnly(QWidget* page, int id, bool readOnly)
{
    // An id that is absent or belongs to something other than a line edit is skipped silently.
    if (auto* e = ui::FindControlAs<QLineEdit>(page, id)) e->setReadOnly(readOnly);
}

constexpr DWORD kReadOnly = ES_READONLY;
// The radios of a group: the first starts it and takes the tab.
constexpr DWORD kFirstRadio = WS_GROUP | WS_TABSTOP;

// The node-name box's class: the edit that refuses what a node name cannot hold.
constexpr const char* kNodeNameClass = "AdminNodeNameEdit";

// The registered factory makes a CSubEdit whose parent is the window being built, so Qt deletes
// the box together with that parent. The once flag keeps the registration single although the
// template function may run for each new sheet.
void RegisterNodeNameClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterWindowClass(QString::fromLatin1(kNodeNameClass),
                            [](const CreateStruct& cs) -> QWidget* { return new CSubEdit(cs.parent); });
    });
}

DlgTemplate GeneralTemplate()
{
    // The template below names the class by its text, so the class has to be known before any
    // control is created from it.
    RegisterNodeNameClass();
    return ui::Dialog("107", "", 171, 148,
                      {
                          LText(-1, "&Node Name", {7, 9, 69, 9}),
                          Control(ConfigureGeneral::kNodeName, "", kNodeNameClass,
                                  WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, {81, 7, 83, 14}),
                          LText(-1, "Printer Type", {7, 26, 69, 9}),
                          EditText(ConfigureGeneral::kPrinterType, {81, 24, 83, 14}, 0, kReadOnly),
                          LText(-1, "Node S/N", {7, 43, 69, 9}),
                          EditText(ConfigureGeneral::kSerialNumber, {81, 41, 83, 14}, 0, kReadOnly),
                          LText(-1, "Ethernet Address", {7, 60, 69, 9}),
                          EditText(ConfigureGeneral::kEthernetAddress, {81, 58, 83, 14}, 0, kReadOnly),
                          LText(-1, "Firmware ID", {7, 78, 69, 9}),
                          EditText(ConfigureGeneral::kFirmwareId, {81, 76, 83, 14}, 0, kReadOnly),
                          LText(-1, "Boot Revision", {7, 95, 69, 9}),
                          EditText(ConfigureGeneral::kBootRevision, {81, 93, 83, 14}, 0, kReadOnly),
                          LText(-1, "&Location", {7, 112, 69, 9}),
                          EditText(ConfigureGeneral::kLocation, {81, 110, 83, 14}),
                          LText(-1, "&Contact", {7, 129, 69, 9}),
                          EditText(ConfigureGeneral::kContact, {81, 127, 83, 14}),
                      });
}

// The order of the five radios is part of the data format between page and model: DDX_Radio counts
// from kAuto, so Auto is 0, Static 1, DHCP 2, RARP 3 and Bootp 4. Moving or inserting a radio
// changes the index that SetTcpIpMethod receives. The spins touch their edits: an edit at 64 with
// width 52 ends at 116, where its spin starts.
DlgTemplate IpTemplate()
{
    using P = ConfigureIp;
    return ui::Dialog("135", "", 173, 229,
                      {
                          LText(-1, "IP &Address", {7, 9, 52, 9}),
                          EditText(P::kAddress, {63, 7, 102, 14}),
                          LText(-1, "&Gateway", {7, 26, 52, 9}),
                          EditText(P::kGateway, {63, 24, 102, 14}),
                          LText(-1, "Subnet &Mask", {7, 43, 52, 9}),
                          EditText(P::kSubnetMask, {63, 41, 102, 14}),
                          LText(-1, "&Boot Tries", {7, 60, 52, 9}),
                          EditText(P::kBootTries, {64, 58, 52, 14}),
                          UpDownControl(P::kBootTriesSpin, {116, 58, 12, 14}),
                          LText(-1, "&Timeout", {7, 78, 52, 9}),
                          EditText(P::kTimeout, {64, 76, 52, 14}),
                          UpDownControl(P::kTimeoutSpin, {116, 76, 12, 14}),
                          LText(-1, "minutes", {133, 78, 33, 9}),
                          AutoCheckBox(P::kNoRouter, "No &Router", {7, 93, 158, 12}),
                          AutoCheckBox(P::kNoSubnet, "No &Subnet", {7, 109, 158, 12}),
                          // Disabled alone, without the radios it surrounds.
                          GroupBox(P::kMethodGroup, "IP &Config", {7, 125, 158, 97}),
                          AutoRadioButton(P::kAuto, "Auto", {15, 140, 142, 12}, kFirstRadio),
                          AutoRadioButton(P::kStatic, "Static", {15, 156, 142, 12}),
                          AutoRadioButton(P::kDhcp, "DHCP", {15, 172, 142, 12}),
                          AutoRadioButton(P::kRarp, "RARP", {15, 188, 142, 12}),
                          AutoRadioButton(P::kBootp, "Bootp", {15, 204, 142, 12}),
                      });
}

// The timeout's label and unit have ids of their own, unlike the other captions, because
// OnInitDialog hides them along with the edit and spin when the timeout is not supported. The
// status line starts empty and is filled by DoDataExchange; SS_NOPREFIX makes an ampersand in it
// show as a plain character.
DlgTemplate InternetTemplate()
{
    using P = ConfigureInternet;
    return ui::Dialog("140", "", 215, 126,
                      {
                          LText(-1, "&SMTP IP Address", {7, 9, 94, 9}),
                          EditText(P::kSmtpAddress, {105, 7, 102, 14}),
                          LText(-1, "POP3 IP &Address", {7, 26, 94, 9}),
                          EditText(P::kPop3Address, {105, 24, 102, 14}),
                          LText(-1, "POP3 &Polling &Frequency", {7, 43, 94, 9}),
                          EditText(P::kPolling, {106, 41, 52, 14}),
                          UpDownControl(P::kPollingSpin, {158, 41, 12, 14}),
                          LText(-1, "seconds", {175, 43, 33, 9}),
                          LText(-1, "&Name", {7, 60, 94, 9}),
                          EditText(P::kPop3Name, {105, 58, 102, 14}),
                          LText(P::kTimeoutLabel, "POP3 &Timeout", {7, 78, 94, 9}),
                          EditText(P::kTimeout, {106, 76, 52, 14}),
                          UpDownControl(P::kTimeoutSpin, {158, 76, 12, 14}),
                          LText(P::kTimeoutUnit, "minutes", {175, 78, 33, 9}),
                          LText(P::kPasswordStatus, "", {7, 93, 200, 9}, SS_NOPREFIX),
                          PushButton(P::kChangePassword, "&Change Password", {7, 105, 94, 14}),
                      });
}

DlgTemplate NetBEUITemplate()
{
    using P = ConfigureNetBEUI;
    return ui::Dialog("146", "", 247, 120,
                      {
                          LText(-1, "Computer Name", {7, 9, 66, 9}),
                          EditText(P::kComputerName, {77, 7, 163, 14}, 0, kReadOnly),
                          LText(-1, "&Domain Name", {7, 26, 66, 9}),
                          EditText(P::kDomain, {77, 24, 163, 14}),
                          GroupBox(-1, "WINS Server", {7, 41, 233, 72}),
                          // "Auto" comes first, so it is index 0 of the group that begins at its id.
                          AutoRadioButton(P::kWinsAuto, "Auto", {15, 59, 129, 12}, kFirstRadio),
                          AutoRadioButton(P::kWinsStatic, "Static", {149, 59, 83, 12}),
                          LText(-1, "&Primary WINS Server Address", {15, 77, 129, 9}),
                          EditText(P::kPrimaryWins, {149, 75, 83, 14}),
                          LText(-1, "&Secondary WINS Server Address", {15, 94, 129, 9}),
                          EditText(P::kSecondaryWins, {149, 92, 83, 14}),
                      });
}

// The password itself has no edit here: the page shows a status line, filled by DoDataExchange,
// and a button that opens the password dialog.
DlgTemplate BanyanTemplate()
{
    using P = ConfigureBanyan;
    return ui::Dialog("175", "", 197, 91,
                      {
                          LText(-1, "&Login Name", {7, 9, 76, 9}),
                          EditText(P::kLoginName, {87, 7, 102, 14}),
                          LText(P::kPasswordStatus, "", {7, 24, 182, 9}, SS_NOPREFIX),
                          PushButton(P::kChangePassword, "&Change Password", {7, 36, 76, 14}),
                          LText(-1, "&Job Timeout", {7, 56, 76, 9}),
                          EditText(P::kTimeout, {88, 54, 52, 14}),
                          UpDownControl(P::kTimeoutSpin, {140, 54, 12, 14}),
                          LText(-1, "seconds", {157, 56, 33, 9}),
                          LText(-1, "&Hop Count", {7, 73, 76, 9}),
                          EditText(P::kHopCount, {88, 71, 52, 14}),
                          UpDownControl(P::kHopCountSpin, {140, 71, 12, 14}),
                      });
}

// The edits end at 130 (78 + 52), where their spins begin; a change of width must move the spin
// and the unit caption too.
DlgTemplate LatTemplate()
{
    using P = ConfigureLat;
    return ui::Dialog("191", "", 203, 62,
                      {
                          LText(-1, "Circuit Timer", {7, 9, 65, 9}),
                          EditText(P::kCircuitTimer, {78, 7, 52, 14}),
                          UpDownControl(P::kCircuitTimerSpin, {130, 7, 12, 14}),
                          LText(-1, "milliseconds", {146, 9, 50, 9}),
                          LText(-1, "KeepAlive Timer", {7, 26, 65, 9}),
                          EditText(P::kKeepAlive, {78, 24, 52, 14}),
                          UpDownControl(P::kKeepAliveSpin, {130, 24, 12, 14}),
                          LText(-1, "seconds", {146, 26, 33, 9}),
                      });
}

DlgTemplate AppleTalkTemplate()
{
    return ui::Dialog("190", "", 133, 62,
                      {
                          LText(-1, "&Zone", {7, 9, 24, 9}),
                          EditText(ConfigureAppleTalk::kZone, {32, 7, 94, 14}),
                      });
}

}  // namespace

// ---- the node-name box

void CSubEdit::keyPressEvent(QKeyEvent* e)
{
    const QString typed = e->text();
    // Shortcuts and the keys the edit acts on itself are no typed characters.
    const bool chord = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Keys without text, such as the arrows, and Ctrl or Meta chords go straight to the edit, so
    // moving the caret, copying and pasting are not filtered here. Pasted text is looked at later
    // by ConfigureGeneral::OnChangeNodeName.
    bool control = typed.isEmpty() || chord;
    // Enter (0x0D) or Escape (0x1B) counts as a control key. Backspace (0x08) is left out on
    // purpose of the test, so it goes through NodeNameKeyPasses like a typed character.
    for (QChar c : typed)
        if (c.unicode() < 0x20 && c != QChar('\b')) control = true;
    // Delete arrives with the text 0x7F, which lies above the range tested before and would
    // otherwise be judged as a character of the name.
    for (QChar c : typed)
        if (c.unicode() == 0x7F) control = true;
    if (!control) {
        for (QChar c : typed) {
            // One refused character drops the whole key press: the base class does not see it, so
            // the text stays unchanged. Accepting the event keeps Qt from offering the key to the
            // parent widget.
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
    BuildConfigureTemplate(this, GeneralTemplate());
    // The box exists only after the template is built. If the control is not a CSubEdit the
    // pointer is null and nothing is connected; OnChangeNodeName uses the pointer unchecked and
    // relies on being reached through this connection.
    nodeName_ = dynamic_cast<CSubEdit*>(GetDlgItem(kNodeName));
    // The user's changes only: the rule's own corrections are no changes to check.
    if (nodeName_) QObject::connect(nodeName_, &QLineEdit::textEdited, this, [this] { OnChangeNodeName(); });
}

BOOL ConfigureGeneral::OnInitDialog()
{
    SheetPage::OnInitDialog();
    // Location and contact stay visible without SNMP settings but cannot be typed into; read-only,
    // unlike disabled, still lets the user select and copy the text.
    const bool snmp = model_->SnmpSettingsSupported.Get();
    SetReadOnly(this, kLocation, !snmp);
    SetReadOnly(this, kContact, !snmp);
    const TftpAddress* record = CurrentDeviceRecord();
    // Printer type, serial number and boot revision are set here and have no line in
    // DoDataExchange, so a save does not write them back. Without a device record the type is
    // blank.
    SetControlText(kPrinterType, record ? record->printerType : std::string());
    const std::string& serial = model_->psSerialNumber.Get();
    // A serial number of "-" and, below, a boot revision of "0.0" are shown as "not applicable";
    // other values, an empty one included, appear as they are.
    SetControlText(kSerialNumber, serial == "-" ? "not applicable" : serial);
    const std::string& boot = model_->psBootRevision.Get();
    SetControlText(kBootRevision, boot == "0.0" ? "not applicable" : boot);
    return TRUE;
}

// One list serves both directions: dx says whether the model fills the boxes or the boxes are
// stored in the model. A new field needs one line here and a control in GeneralTemplate.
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
    // With the caret at the start, for example after the first character was deleted, there is no
    // character before it to judge.
    if (text.isEmpty() || caret <= 0) return;
    int start = caret - 1;
    // A character outside the basic plane takes two QChars, and removing one would leave a broken
    // half. With the caret at 5 and a pair at 3 and 4, start moves from 4 to 3 and both units are
    // judged and removed together.
    if (text[start].isLowSurrogate() && start > 0 && text[start - 1].isHighSurrogate()) --start;
    const std::uint8_t c = AnsiByte(text.mid(start, caret - start));
    if (NodeNameCharRefused(c)) {
        text.remove(start, caret - start);
        nodeName_->setText(text);
        // setText puts the cursor at the end of the line, so it is moved back to where the refused
        // character stood; otherwise the next key would land at the end.
        nodeName_->setCursorPosition(start);
        ui::MessageBeep(ui::MB_OK);
        return;
    }
    if (c == ' ') {
        // Replaces every space in the text, not just the one before the caret: "lab 2 " with the
        // caret at 6 becomes "lab_2_". One character replaces one, so the length is unchanged and
        // the old caret position still fits.
        text.replace(QChar(' '), QChar('_'));
        nodeName_->setText(text);
        nodeName_->setCursorPosition(caret);
    }
}

// ---- TCP/IP

ConfigureIp::ConfigureIp() : SheetPage(QStringLiteral("ConfigureIp"), QStringLiteral("TCP/IP")) {}

void ConfigureIp::BuildControls() { BuildConfigureTemplate(this, IpTemplate()); }

BOOL ConfigureIp::OnInitDialog()
{
    SheetPage::OnInitDialog();
    // The limits come from the parameters themselves, so the spins follow the model without
    // numbers kept here.
    model_->psTCPIPBootTries.SetSpinRange(*this, kBootTriesSpin);
    model_->psTCPIPTimeout.SetSpinRange(*this, kTimeoutSpin);
    const bool method = model_->IpMethodSupported.Get();
    // Each of these options has its own bit in the TCP/IP capability: 10 for No Router, 11 for No
    // Subnet, and 7, 8 and 9 for DHCP, RARP and Bootp. The group frame, Auto and Static depend on
    // the general method flag instead, so a radio can be enabled while the frame around it is not.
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
    // On load the index must be fetched before DDX_Radio shows it; on save DDX_Radio fills it
    // first and the last line passes it on. Static, for example, travels as 1 both ways.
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

// The limits are also written out in the two message texts below, so a changed number has to be
// changed there as well.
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
    BuildConfigureTemplate(
        this, InternetTemplate(),
        [this](int id) {
            if (id == kChangePassword) OnChangePop3Password();
        },
        [this](int id, UINT code) {
            // Checks the frequency as soon as the user leaves the box; OnKillActive repeats the
            // check when the page itself is left.
            if (id == kPolling && code == EN_KILLFOCUS) OnKillFocusPolling();
        });
}

BOOL ConfigureInternet::OnInitDialog()
{
    // The same flag guards the exchange in DoDataExchange, so the hidden box is neither filled nor
    // read. Both places must keep the same condition.
    if (model_->Pop3TimeoutSupported.Get()) {
        model_->psPOP3Timeout.SetSpinRange(*this, kTimeoutSpin);
    } else {
        for (int id : {kTimeout, kTimeoutLabel, kTimeoutUnit, kTimeoutSpin}) ShowControl(id, false);
    }
    const TftpAddress* record = CurrentDeviceRecord();
    // The spin's range follows the hardware type of the record: 0 to 3600 for the one type, 10 to
    // 32767 for others and when there is no record. The checks on typed values go by a capability
    // bit instead.
    if (record && record->hardwareType == kShortPollingHardware)
        SetRange(kPollingSpin, 0, kShortPollingHigh);
    else
        SetRange(kPollingSpin, kPollingLow, kPollingHigh);
    return SheetPage::OnInitDialog();
}

void ConfigureInternet::DoDataExchange(CDataExchange* dx)
{
    // The status is fetched anew on each load, which is how a password change reaches the screen:
    // OnChangePop3Password calls UpdateData(FALSE) and the new text is shown.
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

// Text that does not begin with a number counts as 0.
int ConfigureInternet::PollingValue() const
{
    const std::string text = GetControlText(kPolling);
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // strtol stops at the first character that is no digit, so "25 sec" gives 25. Where long is
    // wider than int a plain cast could wrap, so "3000000000" becomes INT_MAX and still counts as
    // too high.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A box takes the focus itself; that loss is not the user's, so it is not checked.
void ConfigureInternet::OnKillFocusPolling()
{
    // live_ is cleared by OnCancel, so a page being cancelled raises no message. The modal test
    // also stops the boxes below from starting this check again when they take the focus.
    if (live_ != 1 || ui::InModalBox()) return;
    const int value = PollingValue();
    const bool available = CapabilityBitAvailable(kCapabilityInternet, kPollingBit);
    // The capability bit picks which bound is checked. With it, 5 is corrected to 10; without it,
    // 5 passes and 4000 is corrected to 3600. The bound itself is accepted in both cases.
    if (available && value < kPollingLow) {
        ui::AfxMessageBox(QString::fromLatin1(kPollingLowText));
        SetControlInt(kPolling, kPollingLow);
        // The focus has already left the box, so it is brought back to let the user see and change
        // the corrected number.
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
    // Tests the value again because the page can be left while the frequency box still has the
    // focus, when no focus loss has checked it yet.
    const int value = PollingValue();
    const bool available = CapabilityBitAvailable(kCapabilityInternet, kPollingBit);
    if (available && value < kPollingLow) {
        SetControlInt(kPolling, kPollingLow);
        FocusControl(kPolling);
        ui::AfxMessageBox(QString::fromLatin1(kPollingLowText));
        // As in an MFC property page, FALSE keeps this page in front. The box already holds the
        // corrected number, so a second attempt to leave passes this check unless the user types
        // another bad value.
        return FALSE;
    }
    if (!available && value > kShortPollingHigh) {
        SetControlInt(kPolling, kShortPollingHigh);
        FocusControl(kPolling);
        ui::AfxMessageBox(QString::fromLatin1(kPollingHighText));
        return FALSE;
    }
    // Reached only with a value that passed, so the base class does not handle the leave while a
    // refused number is in the box.
    return SheetPage::OnKillActive();
}

void ConfigureInternet::OnCancel()
{
    // Must come before the base call: closing the page can take the focus from the frequency box,
    // and the user would then get a complaint about a number that is being thrown away.
    live_ = 0;
    SheetPage::OnCancel();
}

void ConfigureInternet::OnChangePop3Password()
{
    // Stores the page in the model first, because UpdateData(FALSE) below refills the boxes from
    // the model and would overwrite a name or address just typed. If the save fails, the password
    // dialog does not open.
    if (!UpdateData(TRUE)) return;
    ChangePassword dialog(this);
    // After a cancelled dialog the page is not reloaded, as the status line has nothing new to
    // show.
    if (dialog.DoModal(model_->Pop3Password) == ui::IDOK) UpdateData(FALSE);
}

// ---- NetBIOS

ConfigureNetBEUI::ConfigureNetBEUI() : SheetPage(QStringLiteral("ConfigureNetBEUI"), QStringLiteral("NetBIOS")) {}

void ConfigureNetBEUI::BuildControls() { BuildConfigureTemplate(this, NetBEUITemplate()); }

BOOL ConfigureNetBEUI::OnInitDialog()
{
    SheetPage::OnInitDialog();
    // The domain box depends on bit 0 of the NetBIOS capability, while the four WINS controls
    // depend on NetBIOS over IP; either part can be enabled without the other.
    EnableControl(kDomain, CapabilityBitAvailable(kCapabilityNetBios, 0));
    const bool overIp = model_->psNetBIOSIPSupported.Get();
    for (int id : {kPrimaryWins, kSecondaryWins, kWinsAuto, kWinsStatic}) EnableControl(id, overIp);
    return TRUE;
}

void ConfigureNetBEUI::DoDataExchange(CDataExchange* dx)
{
    // The computer name is shown on load and skipped on save, which fits its read-only box. The
    // WINS index has to be read here, before DDX_Radio below uses it to set the radios.
    if (!dx->m_bSaveAndValidate) {
        QString name = ui::ToControl(model_->GetNetBiosName());
        ui::DDX_Text(dx, kComputerName, name);
        winsIndex_ = model_->GetNetBiosNameServerMethod();
    }
    model_->psNetBEUIDomain.ExchangeEdit(dx, kDomain);
    model_->psNetBIOSPrimaryNameServer.Exchange(dx, kPrimaryWins);
    model_->psNetBIOSSecondaryNameServer.Exchange(dx, kSecondaryWins);
    ui::DDX_Radio(dx, kWinsAuto, winsIndex_);
    // Follows DDX_Radio, which has just put the chosen radio into winsIndex_: 0 for Auto, 1 for
    // Static.
    if (dx->m_bSaveAndValidate) model_->SetNetBiosNameServerMethod(winsIndex_);
}

// ---- Banyan Vines

ConfigureBanyan::ConfigureBanyan() : SheetPage(QStringLiteral("ConfigureBanyan"), QStringLiteral("Banyan Vines")) {}

void ConfigureBanyan::BuildControls()
{
    BuildConfigureTemplate(this, BanyanTemplate(), [this](int id) {
        if (id == kChangePassword) OnChangePassword();
    });
}

BOOL ConfigureBanyan::OnInitDialog()
{
    // As on the other pages with spins, the limits are taken from the parameters and set on the
    // spin, while the number itself moves through DoDataExchange.
    model_->psBanyanTimeout.SetSpinRange(*this, kTimeoutSpin);
    model_->psBanyanHopCount.SetSpinRange(*this, kHopCountSpin);
    return SheetPage::OnInitDialog();
}

void ConfigureBanyan::DoDataExchange(CDataExchange* dx)
{
    // Read on load so that the reload after a password change shows the new status. On save the
    // text just goes from the label back into banyanStatus_, not into the model.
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
    // The same order as for the POP3 password: save the boxes, open the dialog, then reload after
    // OK. Without the save, a login name or timeout typed before the click would be lost in the
    // reload.
    if (!UpdateData(TRUE)) return;
    ChangePassword dialog(this);
    if (dialog.DoModal(model_->BanyanPassword) == ui::IDOK) UpdateData(FALSE);
}

// ---- LAT and AppleTalk

ConfigureLat::ConfigureLat() : SheetPage(QStringLiteral("ConfigureLat"), QStringLiteral("LAT")) {}

void ConfigureLat::BuildControls() { BuildConfigureTemplate(this, LatTemplate()); }

BOOL ConfigureLat::OnInitDialog()
{
    // Each range goes to the spin's id, not the edit's; the exchange below uses the edit ids.
    model_->psLATCircuitTimer.SetSpinRange(*this, kCircuitTimerSpin);
    model_->psLATKeepAliveTimer.SetSpinRange(*this, kKeepAliveSpin);
    return SheetPage::OnInitDialog();
}

// The edits hold plain numbers, and the units, milliseconds for the circuit timer and seconds for
// the keep-alive, appear only as captions in LatTemplate.
void ConfigureLat::DoDataExchange(CDataExchange* dx)
{
    model_->psLATCircuitTimer.ExchangeEdit(dx, kCircuitTimer);
    model_->psLATKeepAliveTimer.ExchangeEdit(dx, kKeepAlive);
}

ConfigureAppleTalk::ConfigureAppleTalk() : SheetPage(QStringLiteral("ConfigureAppleTalk"), QStringLiteral("AppleTalk"))
{}

void ConfigureAppleTalk::BuildControls() { BuildConfigureTemplate(this, AppleTalkTemplate()); }

// The zone is the page's one value, so it needs no OnInitDialog of its own for ranges or enabling.
void ConfigureAppleTalk::DoDataExchange(CDataExchange* dx) { model_->psAppleTalkZone.ExchangeEdit(dx, kZone); }

}  // namespace quorvel::admin::app
