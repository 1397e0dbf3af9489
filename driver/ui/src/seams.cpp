// The places where pages, dialogs and settings files of later work plug in.
// Until each is built it does nothing, and a page is an empty one that still
// takes its place and title in the sheet.
#include "kelduin.h"

#include <quorvel/ui/dialog.h>

namespace quorvel::kelduin {

namespace {

// Titles are offsets within a language's block of 1000 strings: Placeholder turns 1110 for
// language 2 into string 3110.
enum : WORD { kDeviceOptionsTitle = 1110, kManualDuplexTitle = 1164, kWatermarkTitle = 1250 };
enum : int { kDeviceOptionsPage = 113, kManualDuplexPage = 158, kWatermarkPage = 210 };

class PlaceholderPage : public ui::CPropertyPage {
public:
    PlaceholderPage(int templateId, const std::u16string& title)
        : CPropertyPage(QString::number(templateId), QString::fromStdU16String(title))
    {}
};

// The parameter carries a SheetContext pointer. When IsValidContext refuses it, the page is still
// made, with its title in the default language. The page comes from new and nothing here keeps or
// frees it, so it passes to the caller.
ui::CPropertyPage* Placeholder(LPARAM parameter, int templateId, WORD title)
{
    auto* context = reinterpret_cast<SheetContext*>(parameter);
    const WORD language = IsValidContext(context) ? context->LanguageIndex() : kDefaultLanguageIndex;
    return new PlaceholderPage(templateId, LoadText(language * 1000u + title));
}

}  // namespace

void RegisterSpinClass(HANDLE) {}

void UnregisterSpinClass(HANDLE) {}

void SyncQuickSetupIni(SheetContext*) {}

void SaveQuickSetupIni(SheetContext*) {}

DWORD GetQuickSetupItems(SheetContext*) { return 0; }

// Zero reads as a dialog that did not end with OK; the DWORD is left unwritten, so a caller must
// not take a new set from it.
int RunQuickSetupSettingDialog(std::uintptr_t, SheetContext*, DWORD*) { return 0; }

void SaveQuickSetupItems(SheetContext*, DWORD) {}

void PreloadWatermark(SheetContext*) {}

void MergeMasterWatermarks(const std::string&) {}

// The section is named after the printer. The name lies inside the info block, which goes away on
// return, so a copy is handed out. A failed query and a missing name both give an empty string.
std::u16string GetWatermarkSection(HANDLE printer)
{
    Block info = GetPrinterInfo(printer, 2);
    if (!info) return {};
    const WCHAR* name = reinterpret_cast<const PRINTER_INFO_2W*>(info.get())->pPrinterName;
    return name ? std::u16string(name) : std::u16string();
}

void ShowAboutDialog(SheetContext*, std::uintptr_t) {}

// Answers as a cancelled dialog would, with the caller's bytes untouched.
int RunUserDefinedSize(std::uintptr_t, BYTE*, SheetContext*) { return ui::IDCANCEL; }

ui::CPropertyPage* CreateDeviceOptionsPage(LPARAM context)
{
    return Placeholder(context, kDeviceOptionsPage, kDeviceOptionsTitle);
}

ui::CPropertyPage* CreateManualDuplexPage(LPARAM context)
{
    return Placeholder(context, kManualDuplexPage, kManualDuplexTitle);
}

ui::CPropertyPage* CreateWatermarkPage(LPARAM context) { return Placeholder(context, kWatermarkPage, kWatermarkTitle); }

}  // namespace quorvel::kelduin
