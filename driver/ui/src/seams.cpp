// The places where pages and dialogs of later work plug in. Until each is
// built it does nothing, and a page is an empty one that still takes its
// place and title in the sheet.
#include "kelduin.h"

#include <quorvel/ui/dialog.h>

namespace quorvel::kelduin {

namespace {

enum : WORD { kDeviceOptionsTitle = 1110 };
enum : int { kDeviceOptionsPage = 113 };

class PlaceholderPage : public ui::CPropertyPage {
public:
    PlaceholderPage(int templateId, const std::u16string& title)
        : CPropertyPage(QString::number(templateId), QString::fromStdU16String(title))
    {}
};

ui::CPropertyPage* Placeholder(LPARAM parameter, int templateId, WORD title)
{
    auto* context = reinterpret_cast<SheetContext*>(parameter);
    const WORD language = IsValidContext(context) ? context->LanguageIndex() : kDefaultLanguageIndex;
    return new PlaceholderPage(templateId, LoadText(language * 1000u + title));
}

}  // namespace

void ShowAboutDialog(SheetContext*, std::uintptr_t) {}

ui::CPropertyPage* CreateDeviceOptionsPage(LPARAM context)
{
    return Placeholder(context, kDeviceOptionsPage, kDeviceOptionsTitle);
}

}  // namespace quorvel::kelduin
