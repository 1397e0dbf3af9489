// Read-only questions the drivers ask of a loaded description.
#pragma once

#include <quorvel/driver/description/image.h>

namespace quorvel::driver::description {

// Resolutions and options
DWORD GetDefaultResolution(const PrinterDescription* image);
DWORD FindResolutionOption(const PrinterDescription* image, DWORD dpi);  // option offset or 0
DWORD FindOptionByName(const DescView& v, DWORD firstOption, const char* name, int* index);
DWORD FindInputSlotOption(const PrinterDescription* image, const char* name, int* index);
const char* GetBooleanInvocation(const DescView& v, DWORD feature, bool value);
const char* GetManualFeedInvocation(const PrinterDescription* image, bool value);
const char* GetCollateInvocation(const PrinterDescription* image, bool value);
bool HasDuplexOptions(const PrinterDescription* image);
DWORD GetDefaultOptionValue(const DescView& v, DWORD feature, DWORD index);
DWORD GetDefaultMultiplePage(const PrinterDescription* image);
DWORD GetDefaultTonerSaveMode(const PrinterDescription* image);
DWORD GetDefaultMediaType(const PrinterDescription* image);
DWORD GetDefaultZtq(const PrinterDescription* image);
DWORD GetDefaultPageProtect(const PrinterDescription* image);
DWORD GetDefaultGraphicsMode(const PrinterDescription* image);
DWORD GetDefaultTtMode(const PrinterDescription* image);
DWORD GetDefaultBiasVolt(const PrinterDescription* image);
WORD GetListNumber(const char* text, int n);
WORD GetSleepModeValue(const PrinterDescription* image, int n);
DWORD TrayNameToBin(const char* keyword);
DWORD PaperNameToNumber(const char* keyword);
DWORD GetHalftonePatternSize(DWORD xdpi, DWORD ydpi, bool reduced);

// Selections and constraints. Feature indexes are positions in the feature
// list (UI features first); 255 as an option means none.
DWORD GetDefaultSelections(const PrinterDescription* image, BYTE* out);
DWORD ResolveInstallableDefaults(const PrinterDescription* image, BYTE* out);
bool GetFeatureAndOption(const PrinterDescription* image, WORD feature, WORD option, DWORD* outFeature,
                         DWORD* outOption);
bool IsNoneOrFalseOption(const PrinterDescription* image, WORD feature, WORD option);
bool IsConstrained(const PrinterDescription* image, WORD featureA, WORD optionA, WORD featureB, WORD optionB);
DWORD FindConflict(const PrinterDescription* image, const BYTE* installable, const BYTE* ui, WORD feature, WORD option);

// Paper
struct FormRecord {
    DWORD flags;  // 0 user form, 1 built-in, 2 printer form
    WCHAR name[32];
    DWORD width, height;
    LONG left, top, right, bottom;
    bool fromDescription;  // made by GetPaperFromDevmode: lengths in 24.8 points, not micrometres
};
enum : DWORD { kFormUser = 0, kFormBuiltin = 1, kFormPrinter = 2 };

// A paper as the paper queries answer it: its form name, keyword, area and size.
struct PaperRecord {
    WCHAR formName[32];
    char keyword[32];
    DWORD area[4];  // lower-left x, y, upper-right x, y
    DWORD extra[2];
    DWORD width, height;
    DWORD zero;
    WORD optionIndex;
};

// The description's paper for a form (its PageSize option by name; null paper: only whether
// there is one), and the form a new devmode starts with.
bool GetPaperFromForm(const PrinterDescription* image, const FormRecord* form, PaperRecord* paper);
const WCHAR* GetDefaultFormName(bool metric);

}  // namespace quorvel::driver::description
