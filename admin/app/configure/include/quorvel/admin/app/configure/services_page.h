// The Services page of the configure sheet and its service editor.
#pragma once

#include "quorvel/admin/app/configure/general_pages.h"
#include "quorvel/admin/model/configure_pages.h"
#include "quorvel/admin/model/print_server.h"
#include "quorvel/ui/dialog.h"

#include <vector>

namespace quorvel::admin::app {

// Template 142: the list of services; the model changes only through the editor.
class ConfigureServices : public SheetPage {
public:
    // The template's controls: the services' list and its Edit button.
    enum : int { kList = 1052, kEdit = 1107 };
    // The list leaves this much room beside the service names.
    static constexpr int kOtherColumns = 200;
    ConfigureServices();

    // Opens the selected service's editor; OK there writes it back into the model.
    void OnEditService();

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;
};

// Template 143: one service, edited on a copy that OK writes back.
class ConfigureService : public ui::CDialog {
public:
    // The template's controls.
    enum : int {
        kName = 1055,
        kStreetTalk = 1056,
        kStreetTalkLabel = 1176,
        kFilter = 1058,
        kTcpIp = 1063,
        kNetware = 1062,
        kLat = 1061,
        kDlc = 1065,
        kAppleTalk = 1059,
        kNetBios = 1064,
        kBanyan = 1060,
        kBeginning = 1066,
        kEnd = 1067,
        kBidirectional = 1175,
    };
    explicit ConfigureService(QWidget* parent = nullptr);

    // Copies the model's service at the index and runs the editor; its result.
    int DoModal(PrintServer& model, int serviceIndex);
    const ZuvService& GetService() const { return service_; }

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    // Clears the boxes of the protocols the server lacks.
    void ClearUnsupported();

    int serviceIndex_ = 0;
    PrintServer* model_ = nullptr;
    std::vector<ControlStringChoice> strings_;  // the combo positions' string indexes
    int filterIndex_ = 0;
    int beginning_ = 0;
    int end_ = 0;
    ZuvService service_;
};

}  // namespace quorvel::admin::app
