// The User Defined Size dialog (142) and the printer's saved custom paper
// sizes, the printer-data value "CstPaper": ANSI text and its NUL of records
// "name,unit,width,length;" (unit 0 millimetres, else inches; sizes in tenths
// of a millimetre whatever the unit).
#pragma once

#include "sheet_context.h"

#include <string>
#include <vector>

class QWidget;

namespace quorvel::driver::ui {

inline constexpr const WCHAR* kCustomPaperValue = u"CstPaper";
inline constexpr DWORD kCustomPaperReadBytes = 560;
inline constexpr std::size_t kMaxCustomPapers = 16;
inline constexpr std::size_t kCustomNameLength = 16;

// The limits in tenths of a millimetre, and the same in hundredths of an inch.
inline constexpr int kCustomWidthMin = 699, kCustomWidthMax = 2159;
inline constexpr int kCustomLengthMin = 1270, kCustomLengthMax = 3556;
inline constexpr int kCustomWidthMinInch = 275, kCustomWidthMaxInch = 850;
inline constexpr int kCustomLengthMinInch = 500, kCustomLengthMaxInch = 1400;

enum : UINT {
    kTextCustomCaption = 1177,
    kTextCustomNotSaved = 1308,  // ours: the write refused
};

// The dialog's controls.
enum : int {
    kIdcCustomNameLabel = 125,
    kIdcCustomName = 126,
    kIdcCustomUnitGroup = 127,
    kIdcCustomMm = 128,
    kIdcCustomInch = 129,
    kIdcWidthRangeLabel = 130,
    kIdcRangeMin1 = 131,
    kIdcRangeMax1 = 132,
    kIdcLengthRangeLabel = 133,
    kIdcRangeMin2 = 134,
    kIdcRangeMax2 = 135,
    kIdcWidthLabel = 136,
    kIdcLengthLabel = 137,
    kIdcCustomWidth = 138,
    kIdcCustomLength = 139,
    kIdcCustomSave = 140,
    kIdcCustomDelete = 141,
};
inline constexpr int kUserDefinedSizeDialog = 142;

struct CustomPaper {
    std::u16string name;  // at most 16 characters
    DWORD unit = 0;       // 0 millimetres, 1 inches
    DWORD width = 0;      // tenths of a millimetre
    DWORD length = 0;
    bool operator==(const CustomPaper&) const = default;
};

// The records of a value's bytes (up to its first NUL): a record counts only
// with its ";", a name keeps its first 16 characters, at most 16 records.
std::vector<CustomPaper> ParseCustomPapers(const BYTE* data, DWORD size);
// The ANSI text of the records, without the NUL.
std::string FormatCustomPapers(const std::vector<CustomPaper>& papers);
// The printer's list: empty when the value is missing or longer than 560 bytes.
std::vector<CustomPaper> ReadCustomPapers(HANDLE printer);
// Writes the list through a second handle with every printer right, opened by
// the printer's full name; false when that open or the write is refused.
bool WriteCustomPapers(HANDLE printer, const std::vector<CustomPaper>& papers);

// Reads and stores the devmode's custom fields.
std::u16string CustomName(const DriverDevmode& dm);
void SetCustomName(DriverDevmode* dm, const std::u16string& name);

// The dialog over the devmode's custom size, owned by `owner`: IDOK or
// IDCANCEL; Cancel (and the close box) puts back the unit and sizes it found.
int RunUserDefinedSize(QWidget* owner, DriverDevmode* dm, SheetContext* context);
// The same owned by a sheet window, on the private part of the context's devmode.
int RunUserDefinedSize(std::uintptr_t owner, BYTE* privatePart, SheetContext* context);

}  // namespace quorvel::driver::ui
