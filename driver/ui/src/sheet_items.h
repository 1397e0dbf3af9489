// Option sets: the driver's item codes and templates, the two-pass builder
// of a sheet's items, and the features items stand for.
#pragma once

#include "sheet_context.h"

#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>

#include <cstdint>

namespace quorvel::driver::ui {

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
// Adds a sheet's items; run once to count, once to fill.
using TreeBuilder = BOOL (*)(BuilderState* state);

// The pages an option set asks the sheet library for.
enum : DWORD { kDocumentPages = 1, kAdvancedDocumentPages = 2, kPrinterPages = 3 };

// A sheet's option set: the context's form, bin, resolution and value lists
// filled, then the builder run to count and again to fill; null on failure.
COMPROPSHEETUI* BuildOptionSheet(SheetContext* context, DWORD dialogPages, TreeBuilder builder);
// A type of `count` choices allocated in the heap; its choices, null when exhausted.
OPTPARAM* InitOptionType(OPTTYPE* type, BYTE kind, WORD count, Arena* heap);
// One item from a template (its choices are the template's pairs; `choices`
// other than -1 gives that many zero-filled choices for the caller to fill).
// The item made comes back through `made` (null while counting).
BOOL AddOptionItem(BuilderState* state, const WORD* templ, LONG_PTR selection, OPTITEM** made = nullptr,
                   int choices = -1);
// Whether an item's box is checked.
inline bool BoxChecked(const OPTITEM& item) { return (item.Flags & OPTIF_ECB_CHECKED) != 0; }
// A header item (level 1, no type) with its name, icon and help.
BOOL AddHeaderItem(BuilderState* state, DWORD nameId, DWORD iconId, DWORD helpIndex, OPTITEM** made = nullptr);
// An item's or choice's text: its own, the sheet library's string, or ours
// (into the 64-character buffer).
const WCHAR* LoadItemText(WCHAR* buffer64, const CPSUITEXT& text, const SheetContext* context);
// Options with a keyword; each one's invocation as a signed decimal number
// (0 without one, saturated beyond 32 bits) into `values` when given.
DWORD GetFeatureOptionValues(LONG* values, const PrinterDescription* image, DWORD feature);
// The value table of a feature kind (7 to 12) and its count.
const LONG* FeatureValues(const SheetContext* context, int kind, DWORD* count);

// The feature an item stands for (its image offset), 0 for none; and its UI index.
DWORD ItemFeature(const SheetContext* context, const OPTITEM& item);
WORD FeatureUiIndex(const PrinterDescription* image, DWORD feature);
// The UI index of the feature of a kind.
WORD KindUiIndex(const PrinterDescription* image, int kind);

// Whether any item carries the sheet library's changed-once flag.
BOOL AnyItemChangedOnce(const OPTITEM* items, WORD count);
// The form list's index of a form name: by keyword, else the spooler form of
// that name by its page size; 0 when neither.
DWORD FindFormIndex(SheetContext* context, const WCHAR* formName);
// CommonPropertySheetUIW of the sheet library, loaded by name for the call; -1 when it cannot be.
LONG CallCommonPropertySheetUI(std::uintptr_t owner, PFNPROPSHEETUI sheetFunction, LPARAM parameter, DWORD* result);

}  // namespace quorvel::driver::ui
