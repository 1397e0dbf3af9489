// "Configure New Print Servers" and its "Configure TCP/IP Address" step.

#include "quorvel/admin/app/servers_dialogs.h"
#include "quorvel/ui/ddx.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace quorvel::admin::app {

using ui::SetControlId;

namespace {

QPushButton* Button(QWidget* parent, int id, const char* text, int x, int y)
{
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    SetControlId(b, id);
    b->setGeometry(x, y, 80, 24);
    return b;
}

}  // namespace

// ---- SetupIp ----------------------------------------------------------------

SetupIp::SetupIp(QWidget* parent) : CDialog(QStringLiteral("187"), parent) { SetSwallowHelp(true); }

void SetupIp::BuildControls()
{
    setWindowTitle(QStringLiteral("Configure TCP/IP Address"));
    setFixedSize(330, 150);
    auto* text = new QLabel(QStringLiteral("Enter the TCP/IP configuration for this Print Server."), this);
    text->setWordWrap(true);
    text->setGeometry(10, 10, 220, 36);
    Button(this, ui::IDOK, "OK", 240, 10)->setDefault(true);
    Button(this, ui::IDCANCEL, "Cancel", 240, 40);
    int y = 56;
    for (auto [id, caption] : {std::pair{int(kAddress), "IP &Address"}, std::pair{int(kMask), "&Subnet Mask"},
                               std::pair{int(kGateway), "&Gateway"}}) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setGeometry(10, y, 90, 22);
        auto* edit = new QLineEdit(this);
        SetControlId(edit, id);
        edit->setMaxLength(15);
        edit->setGeometry(100, y, 130, 22);
        label->setBuddy(edit);
        y += 28;
    }
}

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

void SetupNewServerDialog::BuildControls()
{
    setWindowTitle(QStringLiteral("Configure New Print Servers"));
    setFixedSize(330, 220);
    auto* text = new QLabel(QStringLiteral("These Print Servers do not have addresses currently assigned to them. "
                                           "Double-click an address to configure the Print Server."),
                            this);
    text->setWordWrap(true);
    text->setGeometry(10, 10, 220, 50);
    Button(this, ui::IDOK, "Close", 240, 10)->setDefault(true);
    connect(Button(this, SetupNewServer::kConfigure, "&Configure", 240, 40), &QPushButton::clicked, this,
            [this] { logic_.OnConfigure(); });
    auto* list = new QTreeWidget(this);
    SetControlId(list, SetupNewServer::kList);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setColumnCount(0);
    list->header()->setStretchLastSection(false);
    list->setGeometry(10, 70, 220, 140);
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDoubleClick(); });
}

BOOL SetupNewServerDialog::OnInitDialog()
{
    logic_.OnInitDialog();
    return CDialog::OnInitDialog();
}

std::optional<SetupAddresses> SetupNewServerDialog::AskAddresses()
{
    SetupIp ask(this);
    if (ask.DoModal() != ui::IDOK) return std::nullopt;
    return ask.Addresses();
}

}  // namespace quorvel::admin::app
