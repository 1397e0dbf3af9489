// The configure sheet: its pages in their order, their NetWare tab titles and its ends.

#include "quorvel/admin/app/configure/configure_sheet.h"

#include "quorvel/ui/ddx.h"

#include <QSignalBlocker>

namespace quorvel::admin::app {

// ---- what a page asks of its sheet

const TftpAddress* SheetPage::CurrentDeviceRecord() const
{
    const auto* sheet = dynamic_cast<const ConfigureSheet*>(GetSheet());
    return sheet ? sheet->GetDeviceRecord() : nullptr;
}

bool SheetPage::CapabilityBitAvailable(int tag, int bit) const
{
    const auto* sheet = dynamic_cast<const ConfigureSheet*>(GetSheet());
    return !sheet || sheet->Capabilities().BitAvailable(tag, bit);
}

// ---- the sheet

ConfigureSheet::ConfigureSheet(const QString& caption, QWidget* parent) : CPropertySheet(caption, parent, 0)
{
    setObjectName(QStringLiteral("ConfigureSheet"));
    // F1 is answered and shows nothing, on the sheet and on every page.
    SetSwallowHelp(true);
    SetApplyButton(false);
}

ConfigureSheet::~ConfigureSheet()
{
    // The list goes first; the pages then go in the reverse order of their making. They
    // leave the tabs quietly first, so no removal shows (and builds) another page.
    capabilities_.Clear();
    if (QWidget* tabs = ui::FindControl(this, ui::AFX_IDC_TAB_CONTROL)) {
        const QSignalBlocker quiet(tabs);
        for (int i = GetPageCount() - 1; i >= 0; --i) GetPage(i)->setParent(nullptr);
    }
}

ui::CPropertyPage* ConfigureSheet::PageFor(const PlannedPage& planned, PrintServer& model, int tabIndex)
{
    SheetPage* page = nullptr;
    switch (planned.page) {
        case ConfigurePageKind::kGeneral: page = &general_; break;
        case ConfigurePageKind::kControl: page = &control_; break;
        case ConfigurePageKind::kServices: page = &services_; break;
        case ConfigurePageKind::kTcpIp: page = &ip_; break;
        case ConfigurePageKind::kInternet: page = &internet_; break;
        case ConfigurePageKind::kNetBios: page = &netBeui_; break;
        case ConfigurePageKind::kBanyan: page = &banyan_; break;
        case ConfigurePageKind::kNetwareControl: page = &netwareControl_; break;
        case ConfigurePageKind::kAppleTalk: page = &appleTalk_; break;
        case ConfigurePageKind::kLat: page = &lat_; break;
        case ConfigurePageKind::kConsole: page = &tessik_; break;
        case ConfigurePageKind::kNetware: {
            const int i = netwarePageCount_++;
            if (i >= kMaxNetwarePages || planned.serviceIndex < 0 || planned.serviceIndex >= PrintServer::kMaxServices)
                return nullptr;
            ConfigureNetware& netware = netware_[std::size_t(i)];
            netware.SetService(&model.Services[planned.serviceIndex], planned.serviceIndex, tabIndex, planned.title);
            page = &netware;
            break;
        }
    }
    if (page) page->SetModel(&model);
    return page;
}

void ConfigureSheet::AddPages(PrintServer& model)
{
    if (pagesAdded_) return;
    pagesAdded_ = true;
    capabilities_.Clear();
    plan_ = PlanConfigurePages(model, record_, capabilities_);
    netwarePageCount_ = 0;
    for (const PlannedPage& planned : plan_) {
        ui::CPropertyPage* page = PageFor(planned, model, GetPageCount());
        if (!page) continue;
        if (planned.page == ConfigurePageKind::kNetware) netwarePagesAdded_ = true;
        AddPage(page);
    }
    EnsureCreated();
    // The NetWare tabs show the page's caption until they get their titles here.
    if (netwarePagesAdded_) {
        for (int i = 0; i < netwarePageCount_ && i < kMaxNetwarePages; ++i) {
            const ConfigureNetware& page = netware_[std::size_t(i)];
            if (!page.GetTitle().empty()) SetTabText(page.GetTabIndex(), ui::ToControl(page.GetTitle()));
        }
    }
    // The caption bar's context-help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
}

int ConfigureSheet::AddPagesAndRun(PrintServer& model)
{
    AddPages(model);
    return DoModal();
}

int RunConfigureSheet(QWidget* parent, const std::string& caption, TftpAddress& record, PrintServer& server)
{
    ConfigureSheet sheet(ui::ToControl(caption), parent);
    sheet.SetDeviceRecord(&record);
    return sheet.AddPagesAndRun(server);
}

}  // namespace quorvel::admin::app
