// The Preferences sheet over its four pages, and the command that runs it.

#include "quorvel/admin/app/options/options_sheet.h"

namespace quorvel::admin::app {

// ---- the sheet

OptionsSheet::OptionsSheet(QWidget* parent, int selectPage)
    : CPropertySheet(QStringLiteral("Preferences"), parent, selectPage)
{
    setObjectName(QStringLiteral("OptionsSheet"));
    SetSwallowHelp(true);
}

int OptionsSheet::Run()
{
    // The pages are wired and added on the first run only, so a second Run does not add them
    // twice. All four share the sheet's options_, and the order of adding sets the tab index:
    // IPX/SPX is 2.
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
    // Edits stay in the sheet's copy until this point, so any result other than OK leaves the live
    // settings as they were.
    if (result == ui::IDOK) sheet.Copy().Apply();
    return result;
}

}  // namespace quorvel::admin::app
