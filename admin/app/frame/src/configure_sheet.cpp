// The configure sheet's seam and its interim product form: one page, the node name.
#include "quorvel/admin/app/configure_sheet.h"

#include <QLabel>
#include <QLineEdit>

namespace quorvel::admin::app {

namespace {

// A function-local static is built at the first call, so a factory may be set even from another
// file's static initialisation.
ConfigureSheetFactory& Factory()
{
    static ConfigureSheetFactory factory;
    return factory;
}

// The node name, exchanged through the model's own parameter.
class NodeNamePage : public ui::CPropertyPage {
public:
    enum : int { kNodeName = 1042 };

    explicit NodeNamePage(PrintServer& server)
        : CPropertyPage(QStringLiteral("ConfigureGeneral"), QStringLiteral("General")), server_(server)
    {}

protected:
    void BuildControls() override
    {
        auto* label = new QLabel(QStringLiteral("&Node Name:"), this);
        label->setGeometry(10, 14, 90, 22);
        auto* edit = new QLineEdit(this);
        ui::SetControlId(edit, kNodeName);
        edit->setGeometry(100, 14, 200, 22);
        label->setBuddy(edit);
    }
    // The edit is exchanged directly with the caller's server, held by reference, which must
    // outlive the page.
    void DoDataExchange(ui::CDataExchange* dx) override { server_.psNodeName.ExchangeEdit(dx, kNodeName); }

private:
    PrintServer& server_;
};

}  // namespace

ConfigureSheet::ConfigureSheet(const QString& caption, QWidget* parent) : CPropertySheet(caption, parent)
{
    setObjectName(QStringLiteral("ConfigureSheet"));
    SetSwallowHelp(true);
}

ConfigureSheet::~ConfigureSheet() = default;

int ConfigureSheet::AddPagesAndRun(PrintServer& server)
{
    // pages_ keeps the page alive while the sheet, which gets a bare pointer, shows it; the page
    // therefore has to be stored before AddPage. Each call appends another page.
    pages_.push_back(std::make_unique<NodeNamePage>(server));
    AddPage(pages_.back().get());
    resize(340, 160);
    return DoModal();
}

void SetConfigureSheetFactory(ConfigureSheetFactory factory) { Factory() = std::move(factory); }

// A factory that is set takes over completely; otherwise the default sheet is built. Either way
// the caller owns the result.
std::unique_ptr<ConfigureSheet> MakeConfigureSheet(const QString& caption, QWidget* parent)
{
    if (Factory()) return Factory()(caption, parent);
    return std::make_unique<ConfigureSheet>(caption, parent);
}

}  // namespace quorvel::admin::app
