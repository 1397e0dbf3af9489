// The link to the maker's quick-setup program "Jessaly": the settings file
// jessaly.ini in the Windows directory that the driver and the program share
// (the job settings of the items it shows, by printer), the program's start,
// and the "Setting" dialog (272) that picks the items.
#pragma once

#include "sheet_context.h"

#include <string>

class QWidget;

namespace quorvel::driver::ui {

// The items and their bits; only these count.
enum : DWORD {
    kQuickSource = 0x001,
    kQuickMediaType = 0x002,
    kQuickMultiplePage = 0x100,
    kQuickManualDuplex = 0x200,
    kQuickTonerSave = 0x400,
    kQuickItemMask = 0x703,
};

inline constexpr const char* kQuickSetupIni = "jessaly.ini";
inline constexpr const char* kQuickSetupWindowClass = "Jessaly";
inline constexpr int kQuickSetupDialog = 272;

// The settings file's Windows path: the Windows directory and "jessaly.ini".
std::string QuickSetupIniPath();
// The language code of a locale identifier ("ENG" for 1033; "SCH" for any other).
const char* LanguageCode(int localeId);
// The code of win.ini [Fevrin] SplLang.
std::string GetQuickSetupLanguage();
// "10,11,12,1,2" for the bits (in that order), and back (other numbers ignored).
std::string QuickItemList(DWORD bits);
DWORD QuickItemBits(const std::string& list);

// The model file: the driver's data file with everything after the first "."
// of its name "INI". False without driver information or a data file.
bool GetModelIniName(HANDLE printer, std::string* path, std::string* fileName);

// Starts <driver directory>\2\Jessaly.EXE with "0" when the program's window is
// there and the devmode's quick print setup flag is clear, "1" otherwise;
// nothing when neither the window nor the flag is. kWinExecStarted (33) when
// started, 0 when nothing was, ERROR_FILE_NOT_FOUND when the program is missing.
UINT StartQuickSetupProgram(const DriverDevmode& dm);

// The printer's settings into the devmode, as a sheet opens.
void SyncQuickSetupIni(HANDLE printer, DriverDevmode* dm, bool makerProcessor);
// The devmode's settings back, as the document sheet ends with OK.
void SaveQuickSetupIni(HANDLE printer, const DriverDevmode& dm, bool makerProcessor);
// The items the program shows for the printer (0 when the link is off).
DWORD GetQuickSetupItems(HANDLE printer, const DriverDevmode& dm);
void SaveQuickSetupItems(HANDLE printer, const DriverDevmode& dm, DWORD bits);

// The same for a context: its printer, its working devmode and whether it
// prints through the maker's processor.
void SyncQuickSetupIni(SheetContext* context);
void SaveQuickSetupIni(SheetContext* context);
DWORD GetQuickSetupItems(SheetContext* context);
void SaveQuickSetupItems(SheetContext* context, DWORD items);
// The Setting dialog owned by a sheet window over the context's items:
// non-zero when it ended with OK, the chosen set in `items`.
int RunQuickSetupSettingDialog(std::uintptr_t owner, SheetContext* context, DWORD* items);

// The "Setting" dialog over `*bits`: IDOK (1) or 0 for Cancel; the chosen set
// is handed back either way.
int RunQuickSetupDialog(QWidget* owner, const SheetContext* context, DWORD* bits);

}  // namespace quorvel::driver::ui
