// Kelduin, the configuration library: what its parts share. The exports are
// thin frames over these (exports.cpp); the unit tests call them directly.
#pragma once

#include <quorvel/core/module.h>
#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>
#include <quorvel/description/cache.h>
#include <quorvel/description/devmode.h>
#include <quorvel/description/image.h>
#include <quorvel/description/printer_data.h>
#include <quorvel/spoolnt/spoolnt.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class QWidget;

namespace quorvel::kelduin {

using desc::DriverDevmode;
using desc::PrinterDataRecord;
using desc::PrinterDescription;

// ---- Module and texts (entry.cpp) ---------------------------------------------

inline constexpr WORD kDefaultLanguageIndex = 11;
inline constexpr UINT kLanguageNameId = 1060;

BOOL ProcessAttach(HANDLE module);
BOOL ProcessDetach();
HANDLE ModuleHandle();
// A text by its full id (language index × 1000 + base id); empty when missing.
std::u16string LoadText(UINT id);
bool HasText(UINT id);
// A text with its markers filled: each `marker` in turn takes the next value,
// and what is left stands as written. A text of the string files is never a
// format, so a translation's other or extra markers cannot reach an argument.
std::u16string FillMarkers(std::u16string_view text, std::u16string_view marker,
                           std::initializer_list<std::u16string_view> values);
// Bit k for every language k (0..11) whose own name this library holds.
DWORD GetLanguageMask();
WORD GetDefaultLanguageIndex();

// ---- Description loading and the cache (cache.cpp) -----------------------------

// The configuration lock: guards the cached description and every load.
std::recursive_mutex& ConfigLock();

// The 24.8 value of the first FileVersion's quoted text, or false.
bool FindFileVersion(const char* text, size_t length, DWORD* value);
// Host paths. Parses when the cache is stale and then rewrites it.
PrinterDescription* LoadPrinterDescription(const WCHAR* descriptionName, desc::LoadSource* source = nullptr);
// The packed image (kind slots zeroed), saved whole by the platform's atomic save.
bool WriteBpdFile(const WCHAR* descriptionName, const PrinterDescription* image);

PrinterDescription* LoadDescriptionForPrinter(HANDLE printer, bool useCache);
void ReleaseDescription(PrinterDescription* image);
void ResetDescriptionCache();
void FreeDescriptionCache();
// For the tests: the cached description and its use count.
const PrinterDescription* CachedDescription();
WORD CacheUseCount();

// ---- Spooler queries and printer data (printerdata.cpp) -------------------------

struct FreeDelete {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<BYTE, FreeDelete>;

// The spooler's size-then-fetch protocol into one malloc'ed block; nullptr, with the last
// error, when either call fails.
Block FetchSized(const std::function<BOOL(BYTE* buffer, DWORD size, DWORD* needed)>& call);
Block GetPrinterInfo(HANDLE printer, DWORD level);  // PRINTER_INFO_2W at level 2
Block GetPrinterDriverInfo(HANDLE printer, DWORD level);
Block GetPrinterForms(HANDLE printer, DWORD* count);  // FORM_INFO_1W records
// The driver's data file as a host path, from level-2 driver information.
std::u16string DataFileHostPath(const DRIVER_INFO_2W* info);

bool IsMetricCountry();
// The library's default record with the user-side flags (metric, code page).
PrinterDataRecord* BuildDefaultPrinterData(HANDLE printer, const PrinterDescription* image);
// The stored record read defensively into a zeroed 108-byte record: at most the
// value's length, its size field and 108 bytes; a value shorter than 22 bytes
// or of a later version counts as missing (the default record).
PrinterDataRecord* ReadStoredPrinterData(HANDLE printer, const PrinterDescription* image);
bool WritePrinterDataValue(HANDLE printer, const BYTE* data, DWORD size, int pair);
bool WriteTrayFormTable(HANDLE printer, const BYTE* table, DWORD size);
bool WritePrinterDataRecord(HANDLE printer, const PrinterDataRecord& record);
bool WriteDeviceHalftoneInfo(HANDLE printer, const BYTE* info132);
bool ReadDwordValue(HANDLE printer, const WCHAR* name, DWORD* value);

// ---- Devmodes (devmode.cpp) -----------------------------------------------------

bool IsMakerPrintProcessor(HANDLE printer);
// The byte count a caller's devmode claims (dmSize + dmDriverExtra), 0 for none.
DWORD CallerDevmodeBytes(const DEVMODEW* devmode);
bool SetDefaultDevmode(DriverDevmode* dm, const WCHAR* deviceName, const PrinterDescription* image, bool metric,
                       HANDLE printer);
bool MergeDevmode(DriverDevmode* dm, const DEVMODEW* caller, const PrinterDescription* image, HANDLE printer);
void DecideHelperProgram(BYTE* publicPart, BYTE* privatePart);
bool CopyDevmodeOut(const DriverDevmode& dm, const DEVMODEW* header, DEVMODEW* out);

struct DevmodeVersions {
    WORD driverVersion;
    WORD driverExtra;
    WORD version351;
    WORD extra351;
};
inline constexpr DevmodeVersions kDevmodeVersions{0x40A, desc::kPrivateDevmodeSize, 0x350, 112};
enum : int { kConvertFailed = 0, kConvertDone = 1, kConvertDefaults = 2 };
int ConvertDevModeWorker(const WCHAR* printerName, const DEVMODEW* in, DEVMODEW* out, LONG* count, DWORD mode,
                         const DevmodeVersions& versions);
const char* GetDuplexInvocation(const PrinterDescription* image, const char* keyword);
const char* DuplexOptionKeyword(SHORT duplex);

// ---- Forms and the sheet context (context.cpp) ----------------------------------

// The context's private heap: blocks from chunks of 8192 bytes and more,
// released in one sweep. FailAt makes the k-th allocation from now fail.
class Arena {
public:
    ~Arena();
    void* Alloc(size_t bytes);  // zero-filled; null when exhausted
    static void FailAt(long k);

private:
    struct Chunk;
    Chunk* chunks_ = nullptr;
};

inline constexpr DWORD kFormNameChars = 64;
inline constexpr DWORD kBinNameChars = 24;

// The watermark pages' editing state. Its bitmap and names are the process's
// memory (large and replaced often), freed by ReleaseWatermarkState and by
// CloseSheetContext, never left to the arena.
struct WatermarkState {
    BYTE* bitmap;  // packed: the 40-byte header, the colour table, the rows
    DWORD bitmapSize;
    DWORD colourCount;
    DWORD bitmapGeneration;  // counts the bitmaps held, so a picture made of one is not made again
    WCHAR* bitmapFile;       // 260 characters, or none
    std::uintptr_t pageWindow;
    WORD currentIndex;  // 0xFFFF: none
    WORD style;         // 0 text, 1 bitmap
    LONG rect[4];       // left, top, right, bottom in the preview's page
    BYTE dragging;
    BYTE autoCenter;
    WCHAR* tempFile;  // 260 characters, or none
};
inline constexpr WORD kNoWatermark = 0xFFFF;
inline constexpr DWORD kWatermarkPathChars = 260;

struct SheetContext {
    SheetContext* selfHead;
    std::uintptr_t sheetWindow;
    DWORD updatePermission;
    DWORD conflictsIgnored;
    HANDLE printer;
    PrinterDescription* description;
    Arena* heap;
    void* sheetCallback;
    HANDLE sheetHandle;
    HANDLE optionPages;
    WCHAR* helpFile;
    DWORD makerProcessor;
    WCHAR* driverName;
    DWORD userDefault;
    BYTE printerData[desc::kPrinterDataSize];
    DriverDevmode devmode;
    DWORD formCount;
    WCHAR* formNames;  // kFormNameChars each
    WORD* paperNumbers;
    DWORD binCount;
    WCHAR* binNames;  // kBinNameChars each
    DWORD resolutionCount;
    LONG* resolutions;     // pairs
    BYTE* formPageSizes;   // the PageSize option each form stands for (255: none)
    DWORD valueCounts[6];  // MediaType, MultiplePage, TonerSaveMode, PageProtect, ZTQ, GraphicsMode
    LONG* values[6];
    COMPROPSHEETUI* optionSet;  // the set a sheet shows
    WCHAR* printerName;         // the printer sheet's title
    WatermarkState watermark;
    WORD trayItemCount;
    void* firstTrayItem;
    void* halftoneInfo;
    SheetContext* selfTail;

    PrinterDataRecord Record() const;
    WORD LanguageIndex() const { return desc::LoadWord(printerData + 20); }
};

bool RegisterDescriptionForms(HANDLE printer, const PrinterDescription* image);
void RefreshDescriptionForms(HANDLE printer, const PrinterDescription* image);
int RefreshDefaultDevmode(HANDLE printer, const PrinterDescription* image);
SheetContext* CreateSheetContext(HANDLE printer, const DEVMODEW* caller);
void CloseSheetContext(SheetContext* context);
// A live context whose both self pointers are intact; looked up before it is read.
bool IsValidContext(const SheetContext* context);
WCHAR* HeapWideFromAnsi(const char* ansi, Arena* heap);
WCHAR* HeapWideCopy(const WCHAR* wide, Arena* heap);
WCHAR* GetHelpFilePath(HANDLE printer, Arena* heap);

// ---- Capabilities (caps.cpp) ----------------------------------------------------

DWORD DeviceCapabilities(HANDLE printer, const WCHAR* deviceName, WORD capability, void* output,
                         const DEVMODEW* devmode);
DWORD EnumPaperInfo(const PrinterDataRecord* record, const PrinterDescription* image, WCHAR* names, WORD* numbers,
                    LONG* sizes, const BYTE* privatePart);
DWORD GetPaperExtent(const PrinterDescription* image, const FORM_INFO_1W* forms, DWORD count, WORD code);
DWORD GetBinNames(const PrinterDataRecord* record, WCHAR* names, const PrinterDescription* image);
DWORD GetBins(WORD* bins, const PrinterDescription* image);
DWORD GetResolutions(LONG* pairs, const PrinterDescription* image);
// The bin of InputSlot option i, and back (-1 when the bin names no option).
WORD InputSlotBin(DWORD index);
int BinToInputSlot(const PrinterDescription* image, SHORT bin);

// ---- Job query and devmode mapping (query.cpp) ----------------------------------

BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info);
BOOL CheckFormInTray(DEVQUERYPRINT_INFO* info, const PrinterDescription* image, const DriverDevmode& merged);
BOOL CheckConstraints(DEVQUERYPRINT_INFO* info, const PrinterDescription* image, DriverDevmode* merged);
// "%!" a string id, "%s" a wide string, "%d %u %x %X" a LONG, "%c" a character.
DWORD FormatErrorText(WCHAR* buffer, DWORD size, DWORD* needed, const WCHAR* format, ...);
WORD MapPublicFieldsToSelections(DriverDevmode* dm, DWORD mask, const PrinterDescription* image);
void MarkPublicFeatures(const PrinterDescription* image, BYTE* selections);
UINT OptionStringId(const char* keyword);
UINT PaperStringId(const char* keyword);

// ---- Option sets and conflicts (optionset.cpp, conflicts.cpp) -------------------

// The driver's item codes, kept as each item's user data. An item whose user
// data is 0x10000 or more carries a feature of the description instead (the
// address of its record in the image).
enum ItemCode : WORD {
    kCodeNone = 0,  // the header and the colour-adjustment push button
    kCodeMemory = 1,
    kCodeHalftone = 2,
    kCodeHalftoneSetup = 3,
    kCodeOrientation = 9,
    kCodeScale = 10,
    kCodeCopies = 11,
    kCodeColor = 12,
    kCodeDuplex = 13,
    kCodeMetafile = 15,
    kCodeResolution = 22,
    kCodeSource = 23,
    kCodeForm = 24,
    kCodeSleep = 26,
    kCodeMultiplePage = 27,
    kCodeTonerSave = 28,
    kCodeMediaType = 29,
    kCodeErrorPrint = 30,
    kCodeZtq = 31,
    kCodePageProtect = 32,
    kCodeLanguage = 33,
    kCodeTrueType = 35,
    kCodeGraphicsMode = 36,
    kCodeQuickSetup = 37,
    kCodeBorderLine = 38,
    kCodeFirstTray = 256,
};
inline constexpr ULONG_PTR kFeatureUserData = 0x10000;

// Item templates are WORD lists: name, level, public id, code, help, choice
// count, type, then count (text, icon) pairs and kTemplateEnd. A text or help
// number written Lx(n) is n in the context's language block (L × 1000 + n).
inline constexpr WORD kTemplateEnd = 0xDEAD;
inline constexpr WORD kLanguageRelative = 0x8000;
constexpr WORD Lx(WORD base) { return WORD(kLanguageRelative | base); }
// A template word as a text or help id for the language block.
DWORD TemplateId(WORD value, WORD language);

// Where a tree builder is: counting (no arrays yet) or filling them.
struct BuilderState {
    WORD itemCount;
    WORD typeCount;
    OPTITEM* nextItem;
    OPTTYPE* nextType;
    SheetContext* context;
    WORD itemLimit;  // the arrays' sizes while filling
    WORD typeLimit;
};
using TreeBuilder = BOOL (*)(BuilderState* state);

enum : DWORD { kDocumentPages = 1, kAdvancedDocumentPages = 2, kPrinterPages = 3 };

COMPROPSHEETUI* BuildOptionSheet(SheetContext* context, DWORD dialogPages, TreeBuilder builder);
OPTPARAM* InitOptionType(OPTTYPE* type, BYTE kind, WORD count, Arena* heap);
// One item from a template (its choices are the template's pairs; `choices`
// other than -1 gives that many zero-filled choices for the caller to fill).
// The item made comes back through `made` (null while counting).
BOOL AddOptionItem(BuilderState* state, const WORD* templ, LONG_PTR selection, OPTITEM** made = nullptr,
                   int choices = -1);
BOOL AddHeaderItem(BuilderState* state, DWORD nameId, DWORD iconId, DWORD helpIndex, OPTITEM** made = nullptr);
const WCHAR* LoadItemText(WCHAR* buffer64, const CPSUITEXT& text, const SheetContext* context);
// Options with a keyword; each one's invocation as a signed decimal number
// (0 without one, saturated beyond 32 bits) into `values` when given.
DWORD GetFeatureOptionValues(LONG* values, const PrinterDescription* image, DWORD feature);
// The value table of a feature kind (7 to 12) and its count.
const LONG* FeatureValues(const SheetContext* context, int kind, DWORD* count);

// The feature an item stands for (its image offset), 0 for none; and its UI index.
DWORD ItemFeature(const SheetContext* context, const OPTITEM& item);
WORD FeatureUiIndex(const PrinterDescription* image, DWORD feature);
WORD KindUiIndex(const PrinterDescription* image, int kind);

void SetConflictMark(OPTITEM* item, int choice, DWORD code);
void UpdateConflictMarks(SheetContext* context, OPTITEM* items, WORD count);
// The option a Source choice stands for, -1 for the automatic and manual choices.
int SourceChoiceOption(const SheetContext* context, int choice);
enum : LONG { kConflictResolve = 108, kConflictIgnore = 101 };
LONG ShowConflicts(SheetContext* context, OPTITEM* items, WORD count, bool closing);
LONG CheckItemConflictsAtApply(SheetContext* context, OPTITEM* items, WORD count);
BOOL AnyItemChangedOnce(const OPTITEM* items, WORD count);
DWORD FindFormIndex(SheetContext* context, const WCHAR* formName);
LONG CallCommonPropertySheetUI(std::uintptr_t owner, PFNPROPSHEETUI sheetFunction, LPARAM parameter, DWORD* result);
// Dialog 100 for one item, owned by the sheet window: Resolve 108, Cancel 2 or Ignore 101.
LONG RunConflictsDialog(SheetContext* context, OPTITEM* item, bool closing);

// ---- The document tree and its callback (doctree.cpp, doccallback.cpp) ----------

BOOL BuildDocumentTree(BuilderState* state);
// The icon of a form name: an envelope for a word "Env" or one starting "Envelope".
DWORD FormIconId(const WCHAR* name, WORD language);
// The Source choice a devmode's dmDefaultSource stands for.
LONG SourceShownChoice(const SheetContext* context, const DriverDevmode& dm);
LONG DocumentSheetCallback(CPSUICBPARAM* param);
// Writes the items' choices into the devmode; the UI index of the last
// feature touched, 0xFFFF when none. `userChange` is the user's own change of
// these items (only that opens the User Defined Size dialog).
WORD ApplyItemsToDevmode(SheetContext* context, DriverDevmode* dm, OPTITEM* items, WORD count, bool userChange = false);

// ---- Document sheets (docsheet.cpp) --------------------------------------------

LONG DocumentPropertiesNoUI(DOCUMENTPROPERTYHEADER* request);
LONG RunDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName, DEVMODEW* out, DEVMODEW* in,
                           DWORD mode);
LONG DocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter);

// ---- The printer sheet and its trays (devsheet.cpp, trays.cpp) -------------------

BOOL BuildDeviceTree(BuilderState* state);
LONG DeviceSheetCallback(CPSUICBPARAM* param);
// The device items into the context's record copy (memory, halftone, language).
void ApplyDeviceItems(SheetContext* context, OPTITEM* items, WORD count);
LONG DevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter);
BOOL RunPrinterProperties(std::uintptr_t window, HANDLE printer);
// Tray item `tray` (an InputSlot option, or the manual feed after them) with its papers.
BOOL MakeTrayPaperList(BuilderState* state, int tray, const WORD* templ);
BOOL MakeTrayChoiceType(SheetContext* context, OPTITEM* item, int tray, WORD language);
// The base id of a tray text of any of our languages, 0 for none.
UINT TrayTextToId(const WCHAR* text);
// The tray item a stored table's tray name stands for, -1 for none.
int FindTrayItem(const SheetContext* context, const WCHAR* text);
void LoadTrayFormSelections(SheetContext* context, const BYTE* entries);
void RefreshTrayItems(SheetContext* context, int changed);
void UpdateTrayAvailability(SheetContext* context);
// The table of the trays' papers (size word first); its size, measured when buffer is null.
DWORD BuildTrayFormTable(const SheetContext* context, BYTE* buffer);
bool SaveTrayFormTable(SheetContext* context);

// ---- Pages and dialogs of the sheets (devoptions.cpp, about.cpp) ------------------

// The Device Options page (113), made from the context as its parameter.
ui::CPropertyPage* CreateDeviceOptionsPage(LPARAM context);
void SetDeviceOptionsTexts(ui::CPropertyPage* page, SheetContext* context);
// The About dialog (110), owned by the sheet window.
void ShowAboutDialog(SheetContext* context, std::uintptr_t owner);

// ---- The upgrade and the printer events (upgrade.cpp) -----------------------------

BOOL UpgradePrinterData(HANDLE printer, const PrinterDescription* image);
BOOL RepairTrayFormTable(HANDLE printer);
LONG SetUserModeDriver(HANDLE printer);
DWORD InstallPrintProcessor(HANDLE printer);
// The spool helper's language (win.ini [Fevrin] SplLang); a set value stays unless forced.
void WriteSplLang(WORD languageIndex, bool force);
BOOL RunUpgradePrinter(DWORD level, BYTE* upgradeInfo);
BOOL RunPrinterEvent(WCHAR* printerName, int event);

// ---- Placement and icons (placement.cpp, icons.cpp) -----------------------------

// The ancestor with the widest window (at most 31 walked; a longer chain
// gives the direct parent), the window itself when none is wider.
QWidget* FindWidestAncestor(QWidget* window);
// Centred across and two fifths down over the widest ancestor's client area,
// kept inside the screen; repainted only when shown.
void CenterDialogOverSheet(QWidget* dialog);
// The property-sheet library's icon loader over this library's pictures.
BOOL LoadLibraryIcon(HINSTANCE caller, DWORD id, WCHAR* path, int size);
int LoadLibraryString(HINSTANCE caller, UINT id, WCHAR* buffer, int size);

// ---- The pages and dialogs of the document sheet and their settings files --------

// The spin control's window class "KelduinMUScroll" (spin.cpp): its atom,
// registered on the first call and kept.
WORD RegisterSpinClass(HANDLE module);
void UnregisterSpinClass(HANDLE module);
// The quick-setup program's settings file (quick_setup.cpp): taken into the
// working devmode when a context is made, written back when a document sheet
// ends with OK.
void SyncQuickSetupIni(SheetContext* context);
void SaveQuickSetupIni(SheetContext* context);
// The items the quick-setup program shows (0: the link is off), the Setting
// dialog (272) over them (non-zero when it ended with OK) and their store.
DWORD GetQuickSetupItems(SheetContext* context);
int RunQuickSetupSettingDialog(std::uintptr_t owner, SheetContext* context, DWORD* items);
void SaveQuickSetupItems(SheetContext* context, DWORD items);
// The printer's current watermark into a new context's devmode (watermark_file.cpp).
void PreloadWatermark(SheetContext* context);
// The master copy of the watermark settings file merged into the user copy,
// and the printer's section in it: its full name, else the devmode's device name.
void MergeMasterWatermarks(const std::string& userCopyPath);
std::u16string GetWatermarkSection(HANDLE printer, const DriverDevmode* devmode = nullptr);
// The User Defined Size dialog on the private devmode (custom_size.cpp): IDOK or IDCANCEL.
int RunUserDefinedSize(std::uintptr_t owner, BYTE* privatePart, SheetContext* context);
// The document sheet's pages Manual Duplex (158, manual_duplex.cpp) and
// Watermark (210, watermark_page.cpp), each made from the context as its parameter.
ui::CPropertyPage* CreateManualDuplexPage(LPARAM context);
ui::CPropertyPage* CreateWatermarkPage(LPARAM context);

}  // namespace quorvel::kelduin

// The exports, as the spooler and applications find them by name.
extern "C" {
QUORVEL_EXPORT BOOL DllInitialize(HANDLE module, ULONG reason, void* reserved);
QUORVEL_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, WCHAR* deviceName, WORD capability, void* output,
                                           DEVMODEW* devmode);
QUORVEL_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info);
QUORVEL_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter);
QUORVEL_EXPORT LONG DrvDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName, DEVMODEW* out,
                                          DEVMODEW* in, DWORD mode);
QUORVEL_EXPORT LONG DrvAdvancedDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName,
                                                  DEVMODEW* out, DEVMODEW* in);
QUORVEL_EXPORT BOOL DrvConvertDevMode(WCHAR* printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode);
QUORVEL_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter);
QUORVEL_EXPORT BOOL PrinterProperties(std::uintptr_t window, HANDLE printer);
QUORVEL_EXPORT BOOL DrvUpgradePrinter(DWORD level, BYTE* upgradeInfo);
QUORVEL_EXPORT BOOL DrvPrinterEvent(WCHAR* printerName, int event, DWORD flags, LPARAM parameter);
}
