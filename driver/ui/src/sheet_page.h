// A page of ours built from a template and shown on the document sheet: the
// sheet told of a change, and a command message sent to the page taken by the
// template's handlers, as its controls' own clicks and notifications are.
#pragma once

#include <quorvel/cpsui/compstui.h>
#include <quorvel/ui/dlgtemplate.h>

namespace quorvel::driver::ui {

class TemplateSheetPage : public quorvel::ui::CTemplatePage {
public:
    using CTemplatePage::CTemplatePage;

protected:
    using CTemplatePage::OnCommand;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        const int id = int(wParam & 0xFFFF);
        const UINT code = UINT((wParam >> 16) & 0xFFFF);
        if (code == quorvel::ui::BN_CLICKED) return OnCommand(id) ? TRUE : FALSE;
        if (OnControlNotify(id, code)) return TRUE;
        return CTemplatePage::OnCommand(wParam, lParam);
    }
    void Changed()
    {
        if (GetSheet()) GetSheet()->SendMessage(PSM_CHANGED, WPARAM(GetSafeHwnd()), 0);
    }
};

}  // namespace quorvel::driver::ui
