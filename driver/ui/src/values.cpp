/*
 * Turns lengths into dialog text and back, and holds the printer sheet's shared helpers for
 * messages, help and stored data. A length is a whole number, in hundredths when shown in inches
 * and in tenths otherwise, so no floating point is involved. FormatValue and ParseValue do the
 * conversion; ShowValue, ReadValue and ValidateValue apply it to a control. Messages and help
 * topics are numbered by language, 1000 to each, and a box is owned by the sheet's window when
 * there is one.
 */
#include "values.h"

#include "entry.h"
#include "printerdata_io.h"
#include "sheet_context.h"

#include <quorvel/core/codepage.h>
#include <quorvel/core/muldiv.h>
#include <quorvel/ui/services.h>
#include <quorvel/ui/window.h>

#include <cstdlib>

namespace quorvel::driver::ui {

namespace {

// Characters of a control's text that are read; the rest is cut off before parsing.
constexpr std::size_t kReadChars = 29;
constexpr long long kTooLarge = 1000000000;  // beyond every range, and far from overflow

}  // namespace

std::string FormatValue(int value, bool inches)
{
    const int places = inches ? 2 : 1;
    const int scale = inches ? 100 : 10;
    // Widened first, because the magnitude of the lowest int does not fit an int.
    const long long magnitude = std::llabs(static_cast<long long>(value));
    std::string out = value < 0 ? "-" : "";
    out += std::to_string(magnitude / scale) + ".";
    std::string fraction = std::to_string(magnitude % scale);
    // Pads with leading zeros: 805 in inches has the remainder 5, which becomes "05" and gives
    // "8.05". The remainder never has more digits than places, so the count cannot go below zero.
    fraction.insert(0, std::size_t(places) - fraction.size(), '0');
    // Inches drop a final 0 of the two places: 8.50 is 8.5, 8.00 is 8.0.
    if (inches && fraction[1] == '0') fraction.resize(1);
    return out + fraction;
}

// Accepts blanks, a minus sign, digits and a fraction after a point, whatever the user's locale.
// Too many decimals are cut, not rounded: in inches "8.5" gives 850 and "8.256" gives 825.
std::optional<int> ParseValue(std::string_view text, bool inches)
{
    text = text.substr(0, std::min(text.size(), kReadChars));
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    blanks();
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
        blanks();
    }
    long long whole = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        whole = whole * 10 + (text[i] - '0');
        digits = true;
        // Tested after each digit, so the sum cannot overflow however many digits follow.
        if (whole > kTooLarge) return std::nullopt;
    }
    const int places = inches ? 2 : 1;
    long long fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (int p = 0; p < places; ++p) {
            fraction *= 10;
            if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                fraction += text[i] - '0';
                digits = true;
                ++i;
            } else {
                // Moving to the end makes the remaining places count 0 as well: "8.x5" in inches
                // is 800, not 805.
                i = text.size();  // a missing place counts 0; what follows is ignored
            }
        }
    } else if (i < text.size()) {
        // Anything but a point after the whole digits rejects the text, even a trailing blank.
        return std::nullopt;
    } else {
        for (int p = 0; p < places; ++p) fraction *= 10;
    }
    // Refuses an empty text, "-" and "."; ".5" passes, as one digit on either side of the point is
    // enough.
    if (!digits) return std::nullopt;
    const long long value = whole * (inches ? 100 : 10) + fraction;
    return static_cast<int>(negative ? -value : value);
}

void ShowValue(quorvel::ui::DialogView& view, int id, int value, bool inches)
{
    view.SetControlText(id, FormatValue(value, inches));
}

std::optional<int> ReadValue(const quorvel::ui::DialogView& view, int id, bool inches)
{
    return ParseValue(view.GetControlText(id), inches);
}

// Both limits are included and are in the same unit as the value. Unreadable text and a value out
// of range both give -1, so `minimum` must not be negative if the caller is to tell them apart. A
// `message` of 0 fails without a box.
int ValidateValue(quorvel::ui::DialogView& view, int id, bool inches, int minimum, int maximum, UINT message,
                  const SheetContext* context, QWidget* fallbackOwner)
{
    const std::optional<int> v = ReadValue(view, id, inches);
    if (v && *v >= minimum && *v <= maximum) return *v;
    if (message)
        ContextBox(context, fallbackOwner, message, kTextUserDefinedSize,
                   quorvel::ui::MB_OK | quorvel::ui::MB_ICONHAND);
    return -1;
}

QString ContextText(const SheetContext* context, UINT base)
{
    const UINT language = context ? context->LanguageIndex() : GetDefaultLanguageIndex();
    // Language 8 and base 25 load text 8025, so base ids must stay below 1000.
    return QString::fromStdU16String(LoadText(language * 1000 + base));
}

QWidget* BoxOwner(const SheetContext* context, QWidget* fallback)
{
    // Falls back when there is no context, no sheet window yet, or no window object for the
    // handle.
    if (context && context->sheetWindow)
        if (quorvel::ui::CWnd* sheet = quorvel::ui::CWnd::FromHandle(quorvel::ui::HWND(context->sheetWindow)))
            return sheet->Widget();
    return fallback;
}

int ContextBox(const SheetContext* context, QWidget* fallback, UINT text, UINT caption, UINT type)
{
    return quorvel::ui::MessageBox(BoxOwner(context, fallback), ContextText(context, text),
                                   ContextText(context, caption), type);
}

namespace {

QString HelpFile(const SheetContext* context)
{
    // The context itself must not be null here, unlike in ContextText; only its help file may be.
    return QString::fromStdU16String(context->helpFile ? context->helpFile : u"");
}

}  // namespace

void ShowContextHelp(const SheetContext* context, UINT base)
{
    quorvel::ui::WinHelp(HelpFile(context), quorvel::ui::HELP_CONTEXT, context->LanguageIndex() * 1000u + base);
}

void CloseContextHelp(const SheetContext* context)
{
    quorvel::ui::WinHelp(HelpFile(context), quorvel::ui::HELP_QUIT, 0);
}

// Opens the printer a second time by name, because the handle passed in may lack the right to
// write. The information block must live until that open, since the name points into it.
bool SetPrinterDataAllRights(HANDLE printer, const WCHAR* name, DWORD type, const BYTE* data, DWORD size)
{
    Block info = GetPrinterInfo(printer, 2);
    if (!info) return false;
    auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info.get());
    WCHAR raw[] = u"RAW";
    PRINTER_DEFAULTSW defaults{raw, nullptr, PRINTER_ALL_ACCESS};
    HANDLE all = nullptr;
    if (!OpenPrinterW(p->pPrinterName, &all, &defaults)) return false;
    // SetPrinterDataW returns its error code directly, so the last error is not consulted.
    const DWORD rc = SetPrinterDataW(all, name, type, data, size);
    ClosePrinter(all);
    return rc == ERROR_SUCCESS;
}

// 2159 tenths of a millimetre are 850 hundredths of an inch, and back again. Small values do not
// survive the round trip: 1 becomes 0, so converting repeatedly can shift a stored length.
int TenthsMmToHundredthsInch(int value) { return MulDiv(value, 100, 254); }
int HundredthsInchToTenthsMm(int value) { return MulDiv(value, 254, 100); }

}  // namespace quorvel::driver::ui
