// "Configure New Print Servers" and its "Configure TCP/IP Address" step.

#include "quorvel/admin/app/servers/servers_dialogs.h"
#include "quorvel/ui/ddx.h"

#include "quorvel/ui/commctrl.h"

#include <QTreeWidget>

namespace quorvel::admin::app {

using namespace ui;

namespace {

// Two buttons at the right, one above the other.
constexpr DlgRect kFirstButton{160, 6, 53, 15};
// With buttons 15 high, a step of 19 leaves 4 units between them: the second starts at 6 + 19 =
// 25.
constexpr int kButtonStep = 19;

// A caption must come directly before its edit in the list, because its mnemonic leads to the
// control that follows.
DlgTemplate SetupIpTemplate()
{
    DlgTemplate t = ui::Dialog("187", "Configure TCP/IP Address", 220, 92,
                               {LText(-1, "Enter the TCP/IP configuration for this Print Server.", {7, 6, 147, 22})});
    Append(t.items, OkCancelButtons(kFirstButton, 0, kButtonStep));
    Append(t.items, {
                        LText(-1, "IP &Address", {7, 37, 60, 8}),
                        EditText(SetupIp::kAddress, {67, 34, 87, 14}, 15),
                        LText(-1, "&Subnet Mask", {7, 55, 60, 8}),
                        EditText(SetupIp::kMask, {67, 52, 87, 14}, 15),
                        LText(-1, "&Gateway", {7, 72, 60, 8}),
                        EditText(SetupIp::kGateway, {67, 69, 87, 14}, 15),
                    });
    return t;
}

// Close carries IDOK, so Enter and the button both end the dialog with that result; there is no
// Cancel to offer, as servers are configured while the list is open.
DlgTemplate SetupNewServerTemplate()
{
    return ui::Dialog("188", "Configure New Print Servers", 220, 135,
                      {
                          LText(-1,
                                "These Print Servers do not have addresses currently assigned to them. "
                                "Double-click an address to configure the Print Server.",
                                {7, 6, 147, 31}),
                          DefPushButton(IDOK, "Close", kFirstButton),
                          PushButton(SetupNewServer::kConfigure, "&Configure",
                                     {kFirstButton.x, kFirstButton.y + kButtonStep, kFirstButton.cx, kFirstButton.cy}),
                          ListView(SetupNewServer::kList, {7, 43, 147, 86}),
                      });
}

}  // namespace

// ---- SetupIp ----------------------------------------------------------------

SetupIp::SetupIp(QWidget* parent) : CDialog(QStringLiteral("187"), parent) { SetSwallowHelp(true); }

void SetupIp::BuildControls() { BuildTemplate(this, SetupIpTemplate()); }

// Runs in both directions. The host check applies only when saving and must follow the address's
// Exchange, since until then address_ does not hold the typed text.
void SetupIp::DoDataExchange(ui::CDataExchange* dx)
{
    address_.Exchange(dx, kAddress);
    // The wildcard (an empty text gives it) and the broadcast address cannot be a server's own.
    if (dx->m_bSaveAndValidate && !SetupNewServer::CheckAddress(address_.GetText())) dx->Fail();
    mask_.Exchange(dx, kMask);
    gateway_.Exchange(dx, kGateway);
}

// ---- SetupNewServerDialog ---------------------------------------------------

SetupNewServerDialog::SetupNewServerDialog(TelvarDoc& doc, QWidget* parent)
    : CDialog(QStringLiteral("188"), parent), logic_(*this, doc)

{
    SetSwallowHelp(true);
}

// The button and a double-click on the list both end in the logic's OnConfigure, so the two cannot
// drift apart.
void SetupNewServerDialog::BuildControls()
{
    BuildTemplate(this, SetupNewServerTemplate(), [this](int id) {
        if (id == SetupNewServer::kConfigure) logic_.OnConfigure();
    });
    if (auto* list = FindControlAs<QTreeWidget>(this, SetupNewServer::kList))
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDoubleClick(); });
}

// The logic runs before the base class here, the reverse of SearchingDialog, and the base's result
// is returned.
BOOL SetupNewServerDialog::OnInitDialog()
{
    logic_.OnInitDialog();
    return CDialog::OnInitDialog();
}

// Any end other than IDOK gives no addresses. The texts are copied out of the parameters while the
// local dialog still exists, in the order address, gateway, mask, which differs from the order on
// screen.
std::optional<SetupAddresses> SetupNewServerDialog::AskAddresses()
{
    SetupIp ask(this);
    if (ask.DoModal() != IDOK) return std::nullopt;
    return ask.Addresses();
}

}  // namespace quorvel::admin::app
