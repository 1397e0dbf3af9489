// Kelduin, the configuration library: what its parts share. The exports are
// thin frames over these (exports.cpp); the unit tests call them directly.
#pragma once

#include <quorvel/core/module.h>
#include <quorvel/core/types.h>
#include <quorvel/description/cache.h>
#include <quorvel/description/devmode.h>
#include <quorvel/description/image.h>
#include <quorvel/description/printer_data.h>
#include <quorvel/spoolnt/spoolnt.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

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
// Bit k for every language k (0..11) whose own name this library holds.
DWORD GetLanguageMask();
WORD GetDefaultLanguageIndex();
// The spin control's window class "KelduinMUScroll" (spin.cpp): its atom,
// registered on the first call and kept.
WORD RegisterSpinClass(HANDLE module);
void UnregisterSpinClass(HANDLE module);

// ---- Description loading and the cache (cache.cpp) -----------------------------

// The configuration lock: guards the cached description and every load.
std::recursive_mutex& ConfigLock();

// The 24.8 value of the first FileVersion's quoted text, or false.
bool FindFileVersion(const char* text, size_t length, DWORD* value);
// Host paths. Parses when the cache is stale and then rewrites it.
PrinterDescription* LoadPrinterDescription(const WCHAR* descriptionName, desc::LoadSource* source = nullptr);
// The packed image (kind slots zeroed) through a temporary file and a rename.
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
    LONG* resolutions;  // pairs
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
// Seams of later parts: quick-setup settings and the watermark preload.
void SyncQuickSetupIni(SheetContext* context);
void PreloadWatermark(SheetContext* context);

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

// ---- Document exports (exports.cpp) ---------------------------------------------

LONG DocumentPropertiesNoUI(DOCUMENTPROPERTYHEADER* request);

}  // namespace quorvel::kelduin

// The exports, as the spooler and applications find them by name.
extern "C" {
QUORVEL_EXPORT BOOL DllInitialize(HANDLE module, ULONG reason, void* reserved);
QUORVEL_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, WCHAR* deviceName, WORD capability, void* output,
                                           DEVMODEW* devmode);
QUORVEL_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info);
QUORVEL_EXPORT LONG DrvDocumentPropertySheets(void* callRecord, LPARAM parameter);
QUORVEL_EXPORT LONG DrvDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName, DEVMODEW* out,
                                          DEVMODEW* in, DWORD mode);
QUORVEL_EXPORT LONG DrvAdvancedDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName,
                                                  DEVMODEW* out, DEVMODEW* in);
QUORVEL_EXPORT BOOL DrvConvertDevMode(WCHAR* printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode);
QUORVEL_EXPORT LONG DrvDevicePropertySheets(void* callRecord, LPARAM parameter);
QUORVEL_EXPORT BOOL PrinterProperties(std::uintptr_t window, HANDLE printer);
QUORVEL_EXPORT BOOL DrvUpgradePrinter(DWORD level, BYTE* upgradeInfo);
QUORVEL_EXPORT BOOL DrvPrinterEvent(WCHAR* printerName, int event, DWORD flags, LPARAM parameter);
}
