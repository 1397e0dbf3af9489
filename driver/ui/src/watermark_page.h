// The Watermark page (210): watermark printing on or off, the current
// watermark chosen from the saved list, three printing options, and the
// Watermark Setting dialog behind Edit and New.
#pragma once

#include "sheet_context.h"
#include "sheet_page.h"
#include "watermark_preview.h"

#include <quorvel/ui/dlgtemplate.h>

#include <memory>
#include <string>

namespace quorvel::driver::ui {

inline constexpr int kWatermarkPageId = 210;

enum : int {
    kIdcUseWatermark = 211,
    kIdcSelectLabel = 214,
    kIdcWatermarkEdit = 215,
    kIdcWatermarkDelete = 216,
    kIdcPrintGroup = 217,
    kIdcInBackground = 218,
    kIdcFirstPageOnly = 219,
    kIdcWatermarkNew = 225,
    kIdcOutline = 270,
    kIdcWatermarkDefault = 157,
};

enum : UINT { kTextWatermarkTitle = 1250, kHelpWatermarkPage = 2021 };
enum : UINT { LBN_SELCHANGE = 1 };

class WatermarkPage : public TemplateSheetPage {
public:
    explicit WatermarkPage(SheetContext* context);
    ~WatermarkPage() override;

    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;
    void OnReset() override;
    void OnHelp() override;
    Preview* PreviewOf() const { return preview_.get(); }

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;
    bool OnControlNotify(int id, UINT code) override;
    using TemplateSheetPage::OnCommand;

private:
    void SetUp();
    void Enable();
    void OpenDialog();
    void CloseHelp();

    SheetContext* context_;
    std::unique_ptr<Preview> preview_;
    DWORD onAtOpening_ = 0;
    // The Current found at opening, put back on Cancel while a selection in the
    // list was the last change to it.
    std::string currentAtOpening_;
    bool currentBySelection_ = false;
    bool helpOpen_ = false;
    int quiet_ = 0;  // the page's own changes to the list: no selection of the user's
};

// The page's factory for the document sheet (the context as its parameter).
quorvel::ui::CPropertyPage* CreateWatermarkPage(LPARAM context);

// The page's template, shared with its tests.
quorvel::ui::DlgTemplate WatermarkPageTemplate(const SheetContext* context);

}  // namespace quorvel::driver::ui
