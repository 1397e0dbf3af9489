// Sizes typed in dialogs: shown with their unit's implied decimals (one for
// tenths of a millimetre, two for hundredths of an inch), read back from the
// control, and checked against a range with the error box. The User Defined
// Size dialog and the Manual Duplex page share them.
#pragma once

#include "sheet_context.h"

#include <quorvel/ui/dialog_view.h>

#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace quorvel::driver::ui {

// Texts of the dialogs.
enum : UINT {
    kTextUserDefinedSize = 1159,  // the caption of the range boxes
    kTextWidthRange = 1160,
    kTextLengthRange = 1161,
};

// 2159 "215.9" in millimetres; 850 "8.5", 800 "8.0", 827 "8.27" in inches; -5 "-0.5".
std::string FormatValue(int value, bool inches);
// At most 29 characters: blanks, one minus and blanks, digits, an optional
// "." and the unit's decimal places (missing ones 0, the rest ignored).
// Anything else, or no digit at all, is none.
std::optional<int> ParseValue(std::string_view text, bool inches);

void ShowValue(quorvel::ui::DialogView& view, int id, int value, bool inches);
std::optional<int> ReadValue(const quorvel::ui::DialogView& view, int id, bool inches);
// The control's value when it lies in min..max; otherwise -1, after the error
// box L+message under L+1159 when a message is given.
int ValidateValue(quorvel::ui::DialogView& view, int id, bool inches, int minimum, int maximum, UINT message,
                  const SheetContext* context, QWidget* fallbackOwner);

// Text L×1000 + base of the context's language.
QString ContextText(const SheetContext* context, UINT base);
// The window boxes of a sheet belong to: the sheet's, else the given one.
QWidget* BoxOwner(const SheetContext* context, QWidget* fallback);
// A box with the context's texts L+text under L+caption.
int ContextBox(const SheetContext* context, QWidget* fallback, UINT text, UINT caption, UINT type);
// Help topic L×1000 + base in the context's help file (none: an empty name),
// and that help closed.
void ShowContextHelp(const SheetContext* context, UINT base);
void CloseContextHelp(const SheetContext* context);

// Writes a printer-data value through a second handle with every printer
// right, opened by the printer's full name; false when the open or the write
// is refused (an ordinary user).
bool SetPrinterDataAllRights(HANDLE printer, const WCHAR* name, DWORD type, const BYTE* data, DWORD size);

// Tenths of a millimetre and hundredths of an inch, to the nearest.
int TenthsMmToHundredthsInch(int value);
int HundredthsInchToTenthsMm(int value);

}  // namespace quorvel::driver::ui
